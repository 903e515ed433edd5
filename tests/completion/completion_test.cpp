// The bash completion scripts, each loaded into a bash of its own: a command line typed up to the
// cursor goes in, the completions the script offers come out. The line is split into words as
// bash splits it for completion (at blanks, and around '='), in a directory that holds a
// directory "out" and an archive "DEMO.ARC" written by the ARC writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "arc_builder.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The bash program: loads the script, sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT
// for the line, calls the function that `complete` registered for the command, prints COMPREPLY.
const char* const Harness = R"(
source "$1" || exit 1
line=$2
split=${line//=/ = }
read -ra COMP_WORDS <<<"$split"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line COMP_POINT=${#line}
completion=$(complete -p "${COMP_WORDS[0]}") || exit 1
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$completion")
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

class Completion : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kav_completion_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "out");
        fs::create_directory(dir_ / "out" / "sub");
        for (const char* name : {"DISK1.IMA", "cd.iso", "notes.txt"})
            std::fclose(std::fopen((dir_ / "out" / name).string().c_str(), "w"));
        ArcBuilder()
            .entry("KAV.DOC", 2, Text("the manual"))
            .entry("README.DOC", 3, Text("read me"))
            .entry("ORDER.FRM", 2, Text("order form"))
            .writeTo((dir_ / "DEMO.ARC").string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The completions, sorted, of line for the script completion/NAME, with the built programs
    // first on the PATH.
    std::vector<std::string> Complete(const std::string& script, const std::string& line) const {
        const std::string path = std::string(KAV_BINARY_DIR) +
                                 "/src/tools/arcx:" + std::string(KAV_BINARY_DIR) +
                                 "/src/installer:" + std::getenv("PATH");
        const std::string command = "cd " + Quote(dir_.string()) + " && PATH=" + Quote(path) +
                                    " bash --norc --noprofile -c " + Quote(Harness) + " bash " +
                                    Quote(std::string(KAV_SOURCE_DIR) + "/completion/" + script) +
                                    " " + Quote(line) + " 2>&1";
        std::vector<std::string> words;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return words;
        char buffer[4096];
        std::string out;
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
        std::istringstream lines(out);
        for (std::string word; std::getline(lines, word);)
            if (!word.empty()) words.push_back(word);
        std::sort(words.begin(), words.end());
        return words;
    }

    fs::path dir_;
};

struct Case {
    const char* script;
    const char* line;  // up to the cursor
    std::vector<std::string> expected;
};

TEST_F(Completion, OffersWhatTheCommandLineTakesNext) {
    const Case cases[] = {
        {"arcx",
         "arcx ",
         {"c", "convert", "create", "extract", "i", "identify", "l", "list", "p", "print", "t",
          "test", "x"}},
        {"arcx", "arcx c --s", {"--sort", "--squash"}},
        {"arcx", "arcx x --d", {"--directory"}},
        {"arcx", "arcx x --no", {"--no-overwrite"}},
        {"arcx", "arcx l --j", {"--jobs", "--json", "--jsonl"}},
        {"arcx", "arcx list --s", {"--salvage"}},
        {"arcx", "arcx t --codepage ", {"437", "850"}},
        {"arcx", "arcx t -T ", {"DEMO.ARC", "out"}},
        {"arcx", "arcx -o x --v", {"--verbose", "--version"}},
        {"arcx", "arcx x -d ", {"out"}},
        {"arcx", "arcx x --directory=o", {"out"}},
        {"arcx", "arcx t DE", {"DEMO.ARC"}},
        // Entry names come from the archive, matched in any case as arcx matches them.
        {"arcx", "arcx x -d out DEMO.ARC ", {"KAV.DOC", "ORDER.FRM", "README.DOC"}},
        {"arcx", "arcx p DEMO.ARC re", {"README.DOC"}},
        // For l and t the operands after the first may also be further archives.
        {"arcx", "arcx t DEMO.ARC D", {"DEMO.ARC"}},
        {"arcx", "arcx x -- DEMO.ARC k", {"KAV.DOC"}},
        {"arcx", "arcx x --directory=out DEMO.ARC k", {"KAV.DOC"}},
        {"arcx", "arcx -od out x DEMO.ARC o", {"ORDER.FRM"}},
        {"arcx", "arcx x missing.arc ", {}},
        {"arcx", "arcx x - ", {}},  // standard input is never read by the completion
        {"kavinstall", "kavinstall --m", {"--mono"}},
        {"kavinstall", "kavinstall --d", {"--dosbox", "--drive"}},
        {"kavinstall", "kavinstall -d c", {"C="}},
        {"kavinstall", "kavinstall -d C=o", {"out"}},
        {"kavinstall", "kavinstall --drive A=", {"out"}},
        // Disk images by their suffix, in any case; other files are no drive.
        {"kavinstall", "kavinstall -d A=out/", {"out/DISK1.IMA", "out/cd.iso", "out/sub"}},
        {"kavinstall", "kavinstall --lastdrive f", {"F"}},
        {"kavinstall", "kavinstall --dosbox DE", {"DEMO.ARC"}},
        {"kavinstall", "kavinstall --dosbox au", {"auto"}},
        {"kavinstall", "kavinstall --path ", {}},
        {"kavinstall", "kavinstall --k", {"--keys"}},
        {"kavinstall", "kavinstall --keys E", {"End", "Enter", "Esc"}},
        {"kavinstall", "kavinstall --screens DE", {"DEMO.ARC"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Complete(c.script, c.line), c.expected) << c.line;
}

// The long options of a program's --help: the "--name" words of its option lines (those that
// begin with blanks and a '-').
std::vector<std::string> LongOptionsOfHelp(const std::string& program) {
    std::vector<std::string> options;
    FILE* pipe = ::popen((program + " --help").c_str(), "r");
    if (pipe == nullptr) return options;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        const std::size_t first = text.find_first_not_of(' ');
        if (first == 0 || first == std::string::npos || text[first] != '-') continue;
        for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
            std::size_t end = at + 2;
            while (end < text.size() &&
                   (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            options.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    ::pclose(pipe);
    std::sort(options.begin(), options.end());
    options.erase(std::unique(options.begin(), options.end()), options.end());
    return options;
}

// A long option added to a program is offered by its completion too.
TEST_F(Completion, OffersEveryLongOptionOfTheHelp) {
    const std::string bin = KAV_BINARY_DIR;
    EXPECT_EQ(Complete("arcx", "arcx --"), LongOptionsOfHelp(bin + "/src/tools/arcx/arcx"));
    EXPECT_EQ(Complete("kavinstall", "kavinstall --"),
              LongOptionsOfHelp(bin + "/src/installer/kavinstall"));
}

}  // namespace
