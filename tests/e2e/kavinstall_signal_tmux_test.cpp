// Signals at a few points of a real installation in tmux: SIGTERM and SIGHUP end the run
// through the exit chain with 128 + the signal's number, Ctrl-C (SIGINT, the PC's Ctrl-Break)
// with 255. Every time the terminal is given back as it was (the alternate screen left, the
// shell's text visible again, echo and line editing back), no incomplete output file stays, and
// the files completed before stay. Also the host's file size limit (ulimit -f), which must fail
// a write instead of killing the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t BigSize = 512ull << 20;  // the large entry: long enough to be caught

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string Quote(const std::string& text) {
    std::string q = "'";
    for (const char c : text) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test's binaries and a demo drive whose archive A holds a small file and then a large one.
struct Installation {
    std::string kavinstall = std::string(KAV_BINARY_DIR) + "/src/installer/kavinstall";
    std::string mkarc = std::string(KAV_BINARY_DIR) + "/src/tools/mkarc/mkarc";
    fs::path root;
    fs::path drive;
    std::string socket;

    Installation() {
        std::string pattern = (fs::temp_directory_path() / "kavinstall-signal-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root = pattern;
        drive = root / "C";
        socket = (root / "tmux.sock").string();
    }
    ~Installation() {
        Tmux("kill-server");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    bool MakeDrive() const {
        const std::string make = "bash " + Quote(std::string(KAV_SOURCE_DIR) + "/demo/make-drive") +
                                 " " + Quote(mkarc) + " " + Quote(drive.string()) + " >/dev/null";
        if (std::system(make.c_str()) != 0) return false;
        // Archive A: SMALL.TXT, then BIG.DAT (zeros, packed: a small archive, a long write).
        const fs::path work = root / "work";
        fs::create_directories(work);
        const std::string archive =
            "cd " + Quote(work.string()) + " && printf 'a small file\\r\\n' > SMALL.TXT && " +
            "head -c " + std::to_string(BigSize) + " /dev/zero > BIG.DAT && " + Quote(mkarc) + " " +
            Quote((drive / "KAV2" / "KAV2A.ARC").string()) +
            " -m 2 SMALL.TXT -m 3 BIG.DAT && rm BIG.DAT";
        return std::system(archive.c_str()) == 0;
    }

    std::string Tmux(const std::string& args) const {
        return Shell("tmux -S " + Quote(socket) + " " + args + " 2>/dev/null");
    }
    // The installer in a shell that stays, so the terminal's own screen can be read back after
    // it: its pid, its exit code and the terminal modes afterwards land in files.
    void Start(const std::string& prefix = "") const {
        const std::string run =
            "cd " + Quote((drive / "KAV2").string()) + " && printf 'before the installer\\n'; " +
            prefix + "LANG=C.UTF-8 bash -c " +
            Quote("echo $$ > " + Quote((root / "pid").string()) + "; exec " + Quote(kavinstall) +
                  " -d " + Quote("C=" + drive.string())) +
            "; echo $? > " + Quote((root / "exit-code").string()) + "; stty -a > " +
            Quote((root / "stty").string()) + "; printf 'after the installer\\n'; sleep 120";
        Tmux("-f /dev/null new-session -d -x 80 -y 25 -s kav " + Quote(run));
    }
    void Keys(const std::string& keys) const { Tmux("send-keys -t kav " + keys); }
    std::string Screen() const { return Tmux("capture-pane -p -t kav"); }
    bool WaitFor(const std::string& text, std::chrono::seconds limit = 20s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    pid_t Pid() const { return static_cast<pid_t>(std::atoi(ReadFile(root / "pid").c_str())); }
    // The exit code once the installer has ended, or -1 after the time limit.
    int ExitCode(std::chrono::seconds limit = 30s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (WaitFor("after the installer", 1s)) {
                return std::atoi(ReadFile(root / "exit-code").c_str());
            }
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
    fs::path Dest(const char* name) const { return drive / "KAV" / name; }

    // Greeting, the destination list (C:\KAV is the third PATH directory), confirmation,
    // archive A only: the extraction of the small file, then of the large one.
    bool ToTheLargeEntry() const {
        if (!WaitFor("Hit ESC to abort installation")) return false;
        Keys("Enter");
        if (!WaitFor("or hit RETURN to select a different directory")) return false;
        Keys("3");
        if (!WaitFor("Is this the correct destination?")) return false;
        Keys("y");
        if (!WaitFor("Please select the number above")) return false;
        Keys("2");
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            std::error_code error;
            const auto size = fs::file_size(Dest("BIG.DAT"), error);
            if (!error && size > 0 && size < BigSize) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // The terminal as it was: the alternate screen left, the shell's text back, no frame of the
    // installer's screen left over, echo and canonical input on.
    void ExpectTerminalBack() const {
        const std::string screen = Screen();
        EXPECT_NE(screen.find("before the installer"), std::string::npos) << screen;
        EXPECT_NE(screen.find("after the installer"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("═"), std::string::npos) << screen;
        EXPECT_EQ(Tmux("display -p -t kav '#{alternate_on}'"), "0\n");
        const std::string modes = ReadFile(root / "stty");
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    }
};

bool Available(const Installation& in) {
    return !Shell("command -v tmux").empty() && access(in.kavinstall.c_str(), X_OK) == 0 &&
           access(in.mkarc.c_str(), X_OK) == 0 && !in.root.empty();
}

class KavinstallSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(Available(in)) << in.kavinstall;
        ASSERT_TRUE(in.MakeDrive());
    }
    Installation in;
};

TEST_F(KavinstallSignals, TermDuringTheGreeting) {
    in.Start();
    ASSERT_TRUE(in.WaitFor("Hit ESC to abort installation")) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
    EXPECT_TRUE(fs::is_empty(in.drive / "KAV"));
}

TEST_F(KavinstallSignals, CtrlCDuringTheGreeting) {
    in.Start();
    ASSERT_TRUE(in.WaitFor("Hit ESC to abort installation")) << in.Screen();
    in.Keys("C-c");
    EXPECT_EQ(in.ExitCode(), 255);
    in.ExpectTerminalBack();
    EXPECT_TRUE(fs::is_empty(in.drive / "KAV"));
}

TEST_F(KavinstallSignals, TermAndHangUpAtAPrompt) {
    in.Start();
    ASSERT_TRUE(in.WaitFor("Hit ESC to abort installation")) << in.Screen();
    in.Keys("Enter");
    ASSERT_TRUE(in.WaitFor("or hit RETURN to select a different directory")) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();

    in.Tmux("kill-server");
    in.Start();
    ASSERT_TRUE(in.WaitFor("Hit ESC to abort installation")) << in.Screen();
    in.Keys("Enter");
    ASSERT_TRUE(in.WaitFor("or hit RETURN to select a different directory")) << in.Screen();
    in.Keys("3");
    ASSERT_TRUE(in.WaitFor("Is this the correct destination?")) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGHUP), 0);
    EXPECT_EQ(in.ExitCode(), 129);
    in.ExpectTerminalBack();
}

TEST_F(KavinstallSignals, CtrlCAtAPrompt) {
    in.Start();
    ASSERT_TRUE(in.WaitFor("Hit ESC to abort installation")) << in.Screen();
    in.Keys("Enter");
    ASSERT_TRUE(in.WaitFor("or hit RETURN to select a different directory")) << in.Screen();
    in.Keys("C-c");
    EXPECT_EQ(in.ExitCode(), 255);
    in.ExpectTerminalBack();
}

// SIGTERM while the large entry is written: the part written is deleted, the small file
// extracted before stays.
TEST_F(KavinstallSignals, TermDuringTheExtractionOfALargeEntry) {
    in.Start();
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

// Ctrl-C while the large entry is written: the run ends with 255, and the large file is either
// gone or complete, never cut short.
TEST_F(KavinstallSignals, CtrlCDuringTheExtractionOfALargeEntry) {
    in.Start();
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    in.Keys("C-c");
    EXPECT_EQ(in.ExitCode(), 255);
    in.ExpectTerminalBack();
    std::error_code error;
    const auto size = fs::file_size(in.Dest("BIG.DAT"), error);
    EXPECT_TRUE(error || size == BigSize) << size;
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

// The host's file size limit: the write past it fails as a full disk ("Disk Full"), the file cut
// short is deleted, the run ends normally after the message's pause.
TEST_F(KavinstallSignals, FileSizeLimitMakesTheDiskFull) {
    in.Start("ulimit -f 1024; ");  // 1 MB
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    ASSERT_TRUE(in.WaitFor("Disk Full")) << in.Screen();
    EXPECT_EQ(in.ExitCode(), 0);
    in.ExpectTerminalBack();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

}  // namespace
