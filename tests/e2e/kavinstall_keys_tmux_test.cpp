// kavinstall --keys against the same keys typed in a real terminal: each case runs once
// unattended (--keys, --screens, no terminal, TERM unset, standard input closed) and once in
// tmux, each over a fresh demo drive. The tmux run is typed key by key: before each key the
// pane must show exactly the screen that --screens recorded at that key wait, and a run that
// ends in the fatal pause must show the recorded pause screen too. Then both runs must have
// ended with the same status and left the same files (names, contents, installed files' dates),
// and the terminal's run, given --screens too, must have recorded the same screens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "demo_install.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;
using tmux_test::Shell;
using tmux_test::TmuxSession;

const std::string Kavinstall = kav_test::KavinstallBinary();

struct Case {
    const char* name;    // the test's name
    const char* script;  // the --keys script (no ';' in it: tmux would take it as a separator)
    int status;          // the status of both runs; -1: whatever the two agree on
};

// The screen as 25 lines without trailing blanks, whether it came from the record or the pane.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        start = end + 1;
    }
    lines.resize(25);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The record split at its form-feed lines.
std::vector<std::vector<std::string>> RecordedScreens(const std::string& record) {
    std::vector<std::vector<std::string>> screens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = record.find("\f\n", start);
        screens.push_back(Lines(record.substr(start, separator - start)));
        if (separator == std::string::npos) break;
        start = separator + 2;
    }
    return screens;
}

// The script as tmux send-keys arguments, one a key, read as --keys reads it.
std::vector<std::string> TmuxKeys(const std::string& script) {
    static const std::map<std::string, std::string> Names = {
        {"Enter", "Enter"},      {"Esc", "Escape"}, {"Space", "Space"}, {"Tab", "Tab"},
        {"Backspace", "BSpace"}, {"Ctrl-C", "C-c"}, {"Up", "Up"},       {"Down", "Down"}};
    std::vector<std::string> keys;
    std::size_t i = 0;
    while (i < script.size()) {
        if (script[i] == ' ') {
            ++i;
        } else if (script[i] == '"') {
            for (++i; script[i] != '"'; ++i) {
                if (script[i] == '\\' && (script[i + 1] == '"' || script[i + 1] == '\\')) ++i;
                keys.push_back("-l " + Quote(std::string(1, script[i])));
            }
            ++i;
        } else {
            const std::size_t end = std::min(script.find(' ', i), script.size());
            const std::string word = script.substr(i, end - i);
            const auto named = Names.find(word);
            keys.push_back(named != Names.end() ? named->second : "-l " + Quote(word));
            i = end;
        }
    }
    return keys;
}

// Every file under root: its relative path and contents, and for the installed ones (under KAV)
// the modification time too.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), root).string();
        std::string value = ReadFile(entry.path());
        if (relative.rfind("KAV/", 0) == 0) {
            struct stat info {};
            stat(entry.path().c_str(), &info);
            value += "\nmtime " + std::to_string(info.st_mtime);
        }
        files[relative] = value;
    }
    return files;
}

// Polls the pane until it shows the screen; false (screen: the pane then) when it never does.
bool WaitForScreen(const TmuxSession& tmux, const std::vector<std::string>& expected,
                   std::string& screen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        screen = Joined(Lines(tmux.Screen()));
        if (screen == Joined(expected)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name << ": " << c.script;
}

class KeysAsTyped : public testing::TestWithParam<Case> {};

TEST_P(KeysAsTyped, SameScreensSameFilesSameStatus) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(Kavinstall.c_str(), X_OK), 0) << Kavinstall;
    const Case& c = GetParam();
    TmuxSession tmux("kavinstall-keys");
    ASSERT_FALSE(tmux.root().empty());
    const fs::path unattended = tmux.root() / "unattended" / "C";
    const fs::path typed = tmux.root() / "typed" / "C";
    ASSERT_TRUE(kav_test::MakeDemoDrive(unattended));
    ASSERT_TRUE(kav_test::MakeDemoDrive(typed));

    // Unattended: no terminal at all.
    const fs::path record = tmux.root() / "screens";
    const fs::path errors = tmux.root() / "stderr";
    const std::string run = "cd " + Quote((unattended / "KAV2").string()) + " && env -u TERM " +
                            Quote(Kavinstall) + " -d " + Quote("C=" + unattended.string()) +
                            " --keys " + Quote(c.script) + " --screens " + Quote(record.string()) +
                            " </dev/null >/dev/null 2>" + Quote(errors.string()) + "; echo $?";
    const int unattendedStatus = std::stoi(Shell(run));
    const auto screens = RecordedScreens(ReadFile(record));
    const auto keys = TmuxKeys(c.script);
    // A screen a key (each key was read at a wait), and the pause's screen after the last one
    // when the run ended in it.
    ASSERT_TRUE(screens.size() == keys.size() || screens.size() == keys.size() + 1)
        << screens.size() << " screens for " << keys.size() << " keys";
    if (c.status >= 0) {
        EXPECT_EQ(unattendedStatus, c.status) << ReadFile(errors);
    }

    // Typed in tmux, key by key, each at the screen the record shows for it.
    // The terminal's run keeps a record of its own, which must be the unattended one.
    const fs::path typedRecord = tmux.root() / "typed-screens";
    tmux.Start("cd " + Quote((typed / "KAV2").string()) + " && LANG=C.UTF-8 " + Quote(Kavinstall) +
               " -d " + Quote("C=" + typed.string()) + " --screens " + Quote(typedRecord.string()) +
               tmux.StatusThenSleep());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        std::string screen;
        ASSERT_TRUE(WaitForScreen(tmux, screens[i], screen))
            << "screen " << i << " of the record:\n"
            << Joined(screens[i]) << "the terminal shows:\n"
            << screen;
        if (i >= keys.size()) break;
        tmux.Keys(keys[i]);
        // A lone ESC is told from the start of a key's sequence by a pause after it.
        if (keys[i] == "Escape") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(tmux.WaitForStatus(std::chrono::seconds(10)),
              std::to_string(unattendedStatus) + "\n");
    EXPECT_EQ(Files(unattended), Files(typed));
    EXPECT_EQ(ReadFile(typedRecord), ReadFile(record));
}

// Every menu choice after the same destination, destinations refused three ways (a PATH
// directory that does not exist, a typed one that does not exist, N at the confirmation), a
// refused key, ESC at the menu, Ctrl-C at a prompt.
const Case Cases[] = {
    {"AllFiles", "Enter 3 y 1 Space Enter", 0},
    {"AOnly", "Enter 3 y 2 Space Enter", 0},
    {"BOnly", "Enter 3 y 3 Space Enter", 0},
    {"COnly", "Enter 3 y 4 Space Enter", 0},
    {"AAndB", "Enter 3 y 5 Space Enter", 0},
    {"AAndC", "Enter 3 y 6 Space Enter", 0},
    {"BAndC", "Enter 3 y 7 Space Enter", 0},
    {"PathDirectoryMissing", "Enter 4", -1},
    {"TypedDirectoryMissing", "Enter Enter \"C:\\NOWHERE\" Enter", -1},
    {"TypedDestinationCorrected",
     "Enter Enter \"C:\\KAX\" Backspace X Backspace V Enter y x 2 Space Enter", 0},
    {"RefusedAtTheConfirmation", "Enter 3 n 2 q y Esc", 0},
    {"CtrlCAtTheMenu", "Enter 3 y Ctrl-C", 255},
};

INSTANTIATE_TEST_SUITE_P(Kavinstall, KeysAsTyped, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

// What only the unattended run has: keys that run out, keys left over, a script refused before
// anything is shown, and no terminal needed for any of it.
TEST(KavinstallKeys, RunningOutLeftOverAndMalformed) {
    ASSERT_EQ(access(Kavinstall.c_str(), X_OK), 0) << Kavinstall;
    TmuxSession scratch("kavinstall-keys");  // only its temporary directory
    const fs::path drive = scratch.root() / "C";
    ASSERT_TRUE(kav_test::MakeDemoDrive(drive));
    struct Unattended {
        const char* script;
        int status;
        const char* error;  // standard error, whole
        int screens;        // screens in the record; -1: no record is made
    };
    // Every run that started ends with the installer's line on what it installed.
    const Unattended cases[] = {
        {"Enter 3", 1,
         "kavinstall: the keys ran out at the prompt \"Destination is: C:\\KAV\\ Is this the "
         "correct destination? (Y/N/ESC)\" in the window \"GATHERING INFORMATION\"\n"
         "kavinstall: nothing installed: the keys of --keys ran out (exit status 1)\n",
         3},
        {"", 1,
         "kavinstall: the keys ran out at the prompt \"Hit ESC to abort installation, any other "
         "key to proceed\" in the window \"G_R_E_E_T_I_N_G_S !\"\n"
         "kavinstall: nothing installed: the keys of --keys ran out (exit status 1)\n",
         1},
        {"Esc y y y", 0, "kavinstall: nothing installed: the installation was given up (ESC)\n", 1},
        {"Enter yes", 1,
         "kavinstall: --keys: unknown key 'yes' (one character, a key's name, or \"text\" in "
         "quotes) at character 7\n",
         -1},
    };
    for (const Unattended& c : cases) {
        SCOPED_TRACE(c.script);
        const fs::path record = scratch.root() / "screens";
        fs::remove(record);
        const std::string run = "cd " + Quote((drive / "KAV2").string()) + " && env -u TERM " +
                                Quote(Kavinstall) + " -d " + Quote("C=" + drive.string()) +
                                " --keys " + Quote(c.script) + " --screens " +
                                Quote(record.string()) + " </dev/null 2>&1 >/dev/null; echo $?";
        const std::string out = Shell(run);
        EXPECT_EQ(out, c.error + std::to_string(c.status) + "\n");
        if (c.screens < 0) {
            EXPECT_FALSE(fs::exists(record));
        } else {
            EXPECT_EQ(RecordedScreens(ReadFile(record)).size(),
                      static_cast<std::size_t>(c.screens));
        }
    }
    // The record on standard output, and refused there without --keys (the terminal's).
    const std::string toStdout =
        Shell("cd " + Quote((drive / "KAV2").string()) + " && " + Quote(Kavinstall) + " -d " +
              Quote("C=" + drive.string()) + " --keys Esc --screens - </dev/null 2>/dev/null");
    const auto shown = RecordedScreens(toStdout);
    ASSERT_EQ(shown.size(), 1u) << toStdout;
    EXPECT_NE(shown[0][23].find("Hit ESC to abort installation"), std::string::npos) << toStdout;
    EXPECT_EQ(
        Shell(Quote(Kavinstall) + " -d " + Quote("C=" + drive.string()) +
              " --screens - </dev/null 2>&1; echo $?"),
        "kavinstall: --screens - needs --keys: standard output is the installer's screen\n1\n");
}

}  // namespace
