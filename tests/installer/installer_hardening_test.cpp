// Bad input at every prompt of a whole installation: random keys (function and cursor keys,
// control characters, Alt combinations, raw key words), typed lines longer than the line input
// takes, and archives whose entry names hold control characters, slashes, drive letters and
// "..". Whatever comes, nothing crashes, every end is orderly, and nothing outside the one
// destination directory the user confirmed is touched.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "installer_test_support.h"
#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {

// Every file and directory below the drives' roots, with the files' contents.
std::map<std::string, std::string> Snapshot(const TempDrives& drives) {
    std::map<std::string, std::string> tree;
    for (const char letter : {'C', 'D'}) {
        for (const auto& entry : fs::recursive_directory_iterator(drives.path(letter))) {
            const std::string path = entry.path().string();
            tree[path] = "<dir>";
            if (!entry.is_directory()) {
                std::ifstream in(path, std::ios::binary);
                tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
    }
    return tree;
}

std::set<std::string> created;  // host paths the run created files under

// The run touched only files directly in one directory (the destination), and only files it
// created there; no directory appeared or went away.
void ExpectOnlyTheDestinationTouched(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
    std::set<std::string> parents;
    for (const std::string& path : created)
        parents.insert(fs::path(path).parent_path().string());
    EXPECT_LE(parents.size(), 1u) << "files created in more than one directory";
    for (const auto& [path, contents] : after) {
        const auto was = before.find(path);
        if (was != before.end() && was->second == contents) continue;
        EXPECT_TRUE(created.count(path) == 1) << "changed but not extracted: " << path;
        EXPECT_NE(contents, "<dir>") << "a directory appeared: " << path;
    }
    for (const auto& [path, contents] : before) {
        if (after.count(path) == 0) {
            EXPECT_TRUE(created.count(path) == 1) << "went away: " << path;
        }
    }
}

class InstallerHardening : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteArchives(drives, "C:\\KAV2");
        drives.mkdir("C:\\KAV");
        drives.mkdir("D:\\TOOLS");
        drives.mkdir("C:\\UTIL");  // the start-up directory, made before any snapshot
        drives.write("C:\\KAV\\KAV.EXE", "the user's old program");
        drives.write("D:\\TOOLS\\KEEP.TXT", "keep");
        created.clear();
        dos::HostFaults.beforeCreate = [](const std::string& hostPath) {
            created.insert(hostPath);
        };
    }
    void TearDown() override { dos::HostFaults = dos::Faults{}; }

    // The end every run must have, whatever the keys: orderly (0), Ctrl-Break (255), the end
    // of the scripted keys (253) or a failure the screen reported with "Returning to DOS" (its
    // own code); the screen blank and the user's directory back.
    void ExpectOrderlyEnd(const ConsoleRun& run) const {
        const bool reported = run.output.find("Returning to DOS") != std::string::npos;
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 255 || run.exitCode == 253 ||
                    (reported && run.exitCode != 0))
            << run.exitCode;
        EXPECT_TRUE(ScreenIsBlank(run.afterExit)) << run.afterExit.Text();
        EXPECT_EQ(DosCurrentDirectory(), "C:\\UTIL");
    }

    TempDrives drives{'C', 'D'};
};

// A random key script: mostly keys that some prompt takes (digits, Y, N, A, Enter), mixed with
// keys that none takes and bits of paths.
std::string RandomKeys(std::mt19937& random) {
    static const std::vector<std::string> Tokens = {"{Enter}",     "{Enter}",
                                                    "{Enter}",     "{Esc}",
                                                    "1",           "1",
                                                    "2",           "3",
                                                    "4",           "7",
                                                    "y",           "Y",
                                                    "n",           "N",
                                                    "a",           "A",
                                                    "x",           "{F1}",
                                                    "{F10}",       "{F12}",
                                                    "{Up}",        "{Down}",
                                                    "{Left}",      "{Home}",
                                                    "{PgDn}",      "{Ins}",
                                                    "{Del}",       "{Tab}",
                                                    "{Backspace}", "{ShiftTab}",
                                                    "{Ctrl-A}",    "{Ctrl-G}",
                                                    "{Ctrl-H}",    "{Ctrl-J}",
                                                    "{Ctrl-M}",    "{Ctrl-Z}",
                                                    "{Alt-X}",     "{Alt-1}",
                                                    "{0x0000}",    "{0xFF00}",
                                                    "{0x00FF}",    "{0x4700}",
                                                    "{{",          "\\",
                                                    "C:",          "D:",
                                                    ":",           ".",
                                                    "..\\",        "KAV",
                                                    "KAV2",        "TOOLS",
                                                    "C:\\KAV2",    "D:\\TOOLS",
                                                    "\\KAV",       "é",
                                                    "░",           std::string(130, 'W')};
    std::uniform_int_distribution<std::size_t> pick(0, Tokens.size() - 1);
    std::uniform_int_distribution<int> length(5, 60);
    std::string script;
    for (int n = length(random); n > 0; --n)
        script += Tokens[pick(random)];
    if (random() % 16 == 0) script += "{Ctrl-Break}";
    return script;
}

TEST_F(InstallerHardening, RandomKeysAtEveryPrompt) {
    // D: is a small disk (the request for another disk), D:\TOOLS holds an old program (the
    // stale program warning); every other run has the archives off the PATH (their location is
    // asked for, and a drive when the typed path lacks one).
    drives.limit('D', 3000);
    drives.write("D:\\TOOLS\\KAV.COM", "an old program");
    static const char* const Prompts[] = {
        "Enter the location of the archives.", "What is the drive?",
        "Enter the destination path",          "Is this the correct destination?",
        "Please select the number above",      "Overwrite(Y/N/All/ESC)?",
        "You don't have enough space",         "CAUTION:"};
    std::map<std::string, int> reached;
    std::mt19937 random(20261221);
    int extracted = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string keys = RandomKeys(random);
        const char* path =
            i % 2 == 0 ? "C:\\KAV;C:\\KAV2;D:\\;D:\\TOOLS" : "C:\\KAV;D:\\;D:\\TOOLS";
        SCOPED_TRACE(std::string(path) + " " + keys);
        // Every run starts from the same drives: what an earlier one extracted is removed.
        for (const std::string& file : created)
            fs::remove(file);
        created.clear();
        drives.write("C:\\KAV\\KAV.EXE", "the user's old program");
        const auto before = Snapshot(drives);
        const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", path, keys);
        ExpectOrderlyEnd(run);
        ExpectOnlyTheDestinationTouched(before, Snapshot(drives));
        if (!created.empty()) ++extracted;
        for (const char* prompt : Prompts) {
            if (run.output.find(prompt) != std::string::npos) ++reached[prompt];
        }
        if (HasFailure()) break;
    }
    // The keys reach the extraction and every prompt, so the checks above mean something.
    EXPECT_GE(extracted, 10);
    for (const char* prompt : Prompts) {
        EXPECT_GE(reached[prompt], 1) << prompt;
    }
}

// A typed destination of 200 characters: the line input refuses every character past 126 with
// the bell; the destination (a relative path of 8.3 components) does not exist.
TEST_F(InstallerHardening, TypedLineLongerThanTheLineInputTakes) {
    const auto before = Snapshot(drives);
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV;C:\\KAV2",
                                            "{Enter}{Enter}" + std::string(200, 'A') + "{Enter}");
    EXPECT_GE(run.bells, 74);
    EXPECT_NE(FindLine(run.output, "Path Not Found"), std::string::npos) << run.output;
    ExpectOrderlyEnd(run);
    EXPECT_FALSE(run.scriptEnded);
    ExpectOnlyTheDestinationTouched(before, Snapshot(drives));
    EXPECT_TRUE(created.empty());
}

// Control characters and extended keys inside typed paths, at both path prompts.
TEST_F(InstallerHardening, ControlCharactersInTypedPaths) {
    fs::remove_all(drives.host("C:\\KAV2"));  // the archives are asked for
    WriteArchives(drives, "D:\\ARCS");
    const auto before = Snapshot(drives);
    const struct {
        const char* keys;
        int exitCode;  // a destination that does not exist is "Path Not Found"
    } cases[] = {{"{Enter}D:\\AR{Ctrl-A}CS{Enter}", 0},
                 {"{Enter}D:\\{Tab}ARCS{F1}{Enter}", 0},
                 {"{Enter}D:\\ARCS{Ctrl-H}S{Enter}{Enter}C:\\K{Ctrl-G}AV{Enter}", 0},
                 {"{Enter}D:\\ARCS{Enter}{Enter}C:\\{Ctrl-Z}{0x00FF}{Enter}", dos::PathNotFound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Two keys more than the dialogs need: the end after a failed location waits for one.
        const ConsoleRun run =
            RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV", std::string(c.keys) + "{Esc}{Esc}");
        ExpectOrderlyEnd(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    }
    ExpectOnlyTheDestinationTouched(before, Snapshot(drives));
    EXPECT_TRUE(created.empty());
}

// Entry names that try to leave the destination or to talk to the terminal: each file lands
// in the destination under its last component; names that are no file name are skipped; a name
// with control characters is no valid DOS name, so its creation fails as DOS fails it ("File
// Not Found") and the installation ends there, with the files before it complete.
TEST_F(InstallerHardening, EntryNamesWithPathsDrivesDotsAndControlCharacters) {
    ArcBuilder arc;
    for (const char* name :
         {"..\\EVIL1.TXT", "C:\\EVIL2.TXT", "D:EVIL3.TXT", "/tmp/EVIL4", "..", ".", "", "\\",
          "DIR\\", "D:\\TOOLS\\", "CON", "A\x1b[2J.TXT", "LAST.TXT"}) {
        arc.entry(name, 2, Text(std::string("from ") + name));
    }
    arc.writeTo(drives.host("C:\\KAV2\\KAV2A.ARC"));
    drives.mkdir("D:\\KAV");
    const auto before = Snapshot(drives);
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "D:\\KAV;C:\\KAV2", "{Enter}1y2{Enter}");
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitCode, dos::FileNotFound);
    ExpectOnlyTheDestinationTouched(before, Snapshot(drives));
    for (const char* name : {"EVIL1.TXT", "EVIL2.TXT", "EVIL3.TXT", "EVIL4", "CON"}) {
        EXPECT_TRUE(drives.exists(std::string("D:\\KAV\\") + name)) << name;
    }
    EXPECT_FALSE(drives.exists("D:\\KAV\\LAST.TXT"));
    for (const std::string& path : created) {
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(drives.host("D:\\KAV"))) << path;
    }
    EXPECT_EQ(drives.read("D:\\TOOLS\\KEEP.TXT"), "keep");
    for (const char* skipped : {"Skipping: ", "Skipping: ..", "Skipping: ."}) {
        EXPECT_NE(FindLine(run.output, skipped), std::string::npos) << skipped;
    }
    const std::size_t at = FindLine(run.output, "Extracting: A\x1b[2J.TXT");
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_NE(FindLine(run.output, "File Not Found", at), std::string::npos) << run.output;
}

}  // namespace
