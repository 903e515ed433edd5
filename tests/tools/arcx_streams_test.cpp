// arcx on archives that are no regular file: standard input ("-") through a pipe, and a FIFO.
// Every command reads them front to back and gives what it gives for the same archive in a
// file; and archives that cannot be opened at all give one line on standard error, nothing
// on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include "arc_builder.h"
#include "arcx_run.h"
#include "json_check.h"
#include "tmux_session.h"

namespace {

using namespace arcx_test;

// A shell command in dir; standard output and error into files beside it.
ArcxResult RunShell(const TempDir& dir, const std::string& command) {
    const std::string line = "cd " + tmux_test::Quote(dir.path().string()) + " && (" + command +
                             ") > ../" + dir.path().filename().string() + ".out 2> ../" +
                             dir.path().filename().string() + ".err";
    const int status = std::system(line.c_str());
    ArcxResult r;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    const fs::path out = dir.path().string() + ".out", err = dir.path().string() + ".err";
    r.out = ReadWholeFile(out);
    r.err = ReadWholeFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

Bytes Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return b;
}

// Entries larger than the input buffer, of several methods, one the engine cannot decode
// (skipped by its size) and one it ends (another code width): every way of passing over data.
void WriteArchive(const fs::path& path) {
    ArcBuilder()
        .entry("BIG.TXT", 8, Noise(50000, 1))
        .entry("SQ.DAT", 4, Noise(30000, 2))
        .raw("LATER.BIN", 12, Noise(20000, 3))
        .raw("WIDE.DAT", 8, Bytes{11, 1, 2, 3})
        .entry("PACKED.TXT", 3, Noise(20000, 4))
        .entry("LAST.TXT", 9, Noise(40000, 5))
        .writeTo(path.string());
}

std::string Arcx() {
    return tmux_test::Quote(ArcxBinary());
}

TEST(ArcxStreams, EveryCommandReadsAPipeAndAFifoAsItReadsTheFile) {
    TempDir dir;
    WriteArchive(dir / "s.arc");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Command {
        std::string head;  // the command and its options, before the archive
        std::string rest;  // the NAMEs after it
    };
    const std::vector<Command> commands = {{"l", ""},
                                           {"l -j", ""},
                                           {"l", " '*' '*.TXT'"},
                                           {"t", ""},
                                           {"t -v", " sq.dat 'last.*'"},
                                           {"p", ""},
                                           {"p", " last.txt"},
                                           {"x -d out", ""},
                                           {"x -d out", " PACKED.TXT"}};
    for (const auto& [head, rest] : commands) {
        const std::string command = head + rest;
        SCOPED_TRACE(command);
        fs::remove_all(dir / "out");
        const ArcxResult file = RunShell(dir, Arcx() + " " + head + " s.arc" + rest);
        std::vector<std::string> files;
        if (command[0] == 'x') {
            for (const auto& f : fs::directory_iterator(dir / "out"))
                files.push_back(f.path().filename().string() + "=" + ReadWholeFile(f.path()));
            std::sort(files.begin(), files.end());
        }
        // The same run, the archive named "-" on a pipe and as the FIFO: the same output, and
        // the same messages under the other name.
        for (const std::string& source :
             {std::string("cat s.arc | ") + Arcx() + " " + head + " -" + rest,
              "cat s.arc > fifo & " + Arcx() + " " + head + " fifo" + rest +
                  "; code=$?; wait; exit $code"}) {
            SCOPED_TRACE(source);
            fs::remove_all(dir / "out");
            const ArcxResult piped = RunShell(dir, source);
            const std::string name =
                source[0] == 'c' && source.find("fifo") == std::string::npos ? "-" : "fifo";
            auto renamed = [&](std::string text) {
                for (std::size_t at = text.find("s.arc"); at != std::string::npos;
                     at = text.find("s.arc", at + name.size()))
                    text.replace(at, 5, name);
                return text;
            };
            EXPECT_EQ(piped.exitCode, file.exitCode) << piped.err;
            EXPECT_EQ(piped.out, renamed(file.out));
            EXPECT_EQ(piped.err, renamed(file.err));
            if (command[0] == 'x') {
                std::vector<std::string> got;
                for (const auto& f : fs::directory_iterator(dir / "out"))
                    got.push_back(f.path().filename().string() + "=" + ReadWholeFile(f.path()));
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, files);
            }
        }
    }
}

// l passes over the data on a pipe by reading it; data that ends early is found there too.
TEST(ArcxStreams, DataCutShortOnAPipeIsDamage) {
    TempDir dir;
    Bytes arc = ArcBuilder()
                    .entry("A.TXT", 2, Noise(100, 1))
                    .entry("B.TXT", 2, Noise(9000, 2))
                    .endMarker(false)
                    .bytes();
    arc.resize(arc.size() - 5000);
    WriteWholeFile(dir / "cut.arc", std::string(arc.begin(), arc.end()));
    for (const std::string source : {"cut.arc", "-"}) {
        SCOPED_TRACE(source);
        const ArcxResult r = RunShell(dir, "cat cut.arc | " + Arcx() + " l -j " + source);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(JsonProblem(r.out), "") << r.out;
        EXPECT_NE(r.out.find("\"error\": \"B.TXT: the archive ends inside this entry's data\""),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find(": B.TXT: the archive ends inside this entry's data\n"),
                  std::string::npos)
            << r.err;
    }
}

// An archive that cannot be opened: one line on standard error, nothing on standard output,
// whatever the command; the other archives of the run are read as usual.
TEST(ArcxStreams, ArchiveThatCannotBeOpenedGivesOneLineAndNoOutput) {
    TempDir dir;
    ArcBuilder().entry("A.TXT", 2, Text("a")).writeTo((dir / "good.arc").string());
    fs::create_directory(dir / "folder.arc");
    struct Case {
        std::string operand;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"missing.arc", "arcx: missing.arc: cannot open: no such file\n"},
        {"folder.arc", "arcx: folder.arc: cannot open: it is a directory\n"},
        {"/dev/null", "arcx: /dev/null: cannot open: not a regular file, nor a pipe or FIFO\n"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"l", "l -j", "t", "x", "p"}) {
            SCOPED_TRACE(c.operand + " " + command);
            const ArcxResult r = RunShell(dir, Arcx() + " " + command + " " + c.operand);
            EXPECT_EQ(r.exitCode, 2);
            // In JSON the archive has its object, with the error; elsewhere nothing.
            if (std::string_view(command) == "l -j") {
                EXPECT_EQ(JsonProblem(r.out), "") << r.out;
                std::string why = std::string(c.line).substr(8 + c.operand.size());
                why.pop_back();  // the message without "arcx: OPERAND: " and its newline
                EXPECT_NE(r.out.find("\"error\": \"" + why + "\""), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(r.err, c.line);
        }
    }
    // Among others: every archive has its object, and the JSON stays one document.
    const ArcxResult l = RunShell(dir, Arcx() + " l -j good.arc - < folder.arc");
    EXPECT_EQ(l.exitCode, 2);
    EXPECT_EQ(JsonProblem(l.out), "") << l.out;
    EXPECT_NE(l.out.find("\"archive\": \"good.arc\""), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\"archive\": \"-\""), std::string::npos) << l.out;
    EXPECT_EQ(l.err, "arcx: -: cannot open: it is a directory\n");
}

}  // namespace
