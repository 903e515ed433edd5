// Signals at a prompt and while a large entry is written, in a real installation in tmux: every
// signal whose default action ends the process ends the run through the exit chain with 128 +
// its number (Ctrl-C, the PC's Ctrl-Break, with 255), SIGPIPE and SIGXFSZ are ignored, and a
// signal that arrived ignored stays ignored. Every time the terminal is given back exactly as it
// was (the alternate screen left, the shell's text visible again, `stty -a` as before), no
// incomplete output file stays, and the files completed before stay. Also Ctrl-Z and SIGCONT,
// and the host's file size limit (ulimit -f), which must fail a write instead of killing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_install.h"
#include "tmux_session.h"

#if defined(__SANITIZE_ADDRESS__)
#define KAV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAV_SANITIZED 1
#endif
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;

constexpr std::uint64_t BigSize = 512ull << 20;  // the large entry: long enough to be caught

// The CRC-16/ARC of a text (polynomial 0xA001, reflected, initial value 0).
std::uint16_t Crc16(const std::string& text) {
    std::uint16_t crc = 0;
    for (const char c : text) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// An ARC entry header: marker, method, 13-byte name, sizes, date 14 May 1991, time 12:00.
std::string Header(int method, const std::string& name, std::uint64_t compressed, std::uint16_t crc,
                   std::uint64_t original) {
    std::string h = {'\x1A', static_cast<char>(method)};
    std::string field = name;
    field.resize(13, '\0');
    h += field;
    const auto le = [&h](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(compressed, 4);
    le((11 << 9) | (5 << 5) | 14, 2);
    le(12 << 11, 2);
    le(crc, 2);
    le(original, 4);
    return h;
}

// The prompts of the run, each with the answer that goes on: into the destination list, C:\KAV
// (the third PATH directory), yes, archive A only.
struct Prompt {
    const char* text;
    const char* answer;
};
constexpr Prompt Prompts[] = {{"Hit ESC to abort installation", "Enter"},
                              {"or hit RETURN to select a different directory", "3"},
                              {"Is this the correct destination?", "y"},
                              {"Please select the number above", "2"}};

// The test's binaries and a demo drive whose archive A holds a small file and then a large one.
struct Installation {
    std::string kavinstall = kav_test::KavinstallBinary();
    std::string mkarc = kav_test::MkarcBinary();
    tmux_test::TmuxSession tmux{"kavinstall-signal"};
    fs::path root = tmux.root();
    fs::path drive = root / "C";

    bool MakeDrive() const {
        if (!kav_test::MakeDemoDrive(drive)) return false;
        // Archive A: SMALL.TXT stored, then BIG.DAT of zeros packed (a small archive, a long
        // write), laid out here byte by byte: encoding half a gigabyte would take the writer
        // long in a sanitizer build.
        std::ofstream out(drive / "KAV2" / "KAV2A.ARC", std::ios::binary | std::ios::trunc);
        const std::string small = "a small file\r\n";
        out << Header(2, "SMALL.TXT", small.size(), Crc16(small), small.size()) << small;
        std::string packed(1, '\0');  // a zero, then repeats of it 254 more at a time
        std::uint64_t left = BigSize - 1;
        std::string repeats;
        for (; left >= 254; left -= 254)
            repeats += "\x90\xFF";
        packed += repeats;
        if (left > 0) packed += std::string("\x90") + static_cast<char>(left + 1);
        // The CRC-16 of any number of zero bytes is 0.
        out << Header(3, "BIG.DAT", packed.size(), 0, BigSize) << packed << '\x1A' << '\0';
        return out.good();
    }

    // The installer in a shell that stays, so the terminal's own screen can be read back after
    // it: its pid, its exit code and the terminal modes before and afterwards land in files.
    // prefix comes before the installer's command, suffix between it and the exit code's echo.
    void Start(const std::string& prefix = "", const std::string& suffix = "") const {
        const std::string run =
            "cd " + Quote((drive / "KAV2").string()) + " && stty -a > " +
            Quote((root / "stty-before").string()) + "; printf 'before the installer\\n'; " +
            prefix + "LANG=C.UTF-8 bash -c " +
            Quote("echo $$ > " + Quote((root / "pid").string()) + "; exec " + Quote(kavinstall) +
                  " -d " + Quote("C=" + drive.string())) +
            suffix + "; echo $? > " + Quote((root / "exit-code").string()) + "; stty -a > " +
            Quote((root / "stty").string()) + "; printf 'after the installer\\n'; sleep 120";
        tmux.Start(run);
    }
    void Keys(const std::string& keys) const { tmux.Keys(keys); }
    std::string Screen() const { return tmux.Screen(); }
    bool WaitFor(const std::string& text, std::chrono::seconds limit = 20s) const {
        return tmux.WaitFor(text, limit);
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

    // Waits for the installer's prompts up to Prompts[n], answering each before it; false when
    // one of them does not come.
    bool ToPrompt(int n) const {
        for (int i = 0; i <= n; ++i) {
            if (!WaitFor(Prompts[i].text)) return false;
            if (i < n) Keys(Prompts[i].answer);
        }
        return true;
    }

    // Archive A chosen: the extraction of the small file, then of the large one, caught while
    // the large one is written. The small file is written unnamed too, so an unnamed file only
    // counts as the large entry once the small one stands under its name.
    bool ToTheLargeEntry() const {
        if (!ToPrompt(3)) return false;
        Keys(Prompts[3].answer);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            const bool smallNamed = fs::exists(Dest("SMALL.TXT"));
            const std::uint64_t size = smallNamed ? PartWritten() : 0;
            if (size > 0 && size < BigSize) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // The bytes of the large entry written so far: the installer writes it unnamed and names it
    // at its close, so it is found among the process's descriptors, as a deleted file of the
    // destination directory ("<dir>/#<inode> (deleted)"), or under its name on a file system
    // without unnamed files.
    std::uint64_t PartWritten() const {
        std::error_code error;
        if (const auto size = fs::file_size(Dest("BIG.DAT"), error); !error) return size;
        const fs::path fds = fs::path("/proc") / std::to_string(Pid()) / "fd";
        const std::string unnamed = (drive / "KAV").string() + "/#";
        for (const auto& fd : fs::directory_iterator(fds, error)) {
            std::error_code unreadable;
            const std::string target = fs::read_symlink(fd.path(), unreadable).string();
            if (unreadable || !target.starts_with(unnamed)) continue;
            if (const auto size = fs::file_size(fd.path(), unreadable); !unreadable) return size;
        }
        return 0;
    }

    // The terminal as it was: the alternate screen left, the shell's text back, no frame of the
    // installer's screen left over, every terminal mode as before.
    void ExpectTerminalBack() const {
        const std::string screen = Screen();
        EXPECT_NE(screen.find("before the installer"), std::string::npos) << screen;
        EXPECT_NE(screen.find("after the installer"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("═"), std::string::npos) << screen;
        EXPECT_EQ(tmux.Display("#{alternate_on}"), "0\n");
        const std::string before = ReadFile(root / "stty-before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(ReadFile(root / "stty"), before);
    }

    // The terminal's modes now, read from the pane's own device while the installer runs.
    std::string PaneModes() const {
        const std::string tty = tmux.Display("#{pane_tty}");
        return tmux_test::Shell("stty -a < " + Quote(tty.substr(0, tty.size() - 1)));
    }
};

bool Available(const Installation& in) {
    return tmux_test::HaveTmux() && access(in.kavinstall.c_str(), X_OK) == 0 &&
           access(in.mkarc.c_str(), X_OK) == 0 && !in.root.empty();
}

class KavinstallSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(Available(in)) << in.kavinstall;
        ASSERT_TRUE(in.MakeDrive());
    }
    Installation in;
};

// ---- One table over the signals ---------------------------------------------------------------
// How a signal reaches the installer: from the terminal by its key where it has one, otherwise
// from another process; and what it does.
struct SignalCase {
    int sig;
    const char* key;  // tmux send-keys word, or nullptr: sent with kill
    bool ignored;     // SIGPIPE and SIGXFSZ: the run goes on as if nothing came
};

std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases = {
        {SIGHUP, nullptr, false},  {SIGINT, "C-c", false},      {SIGQUIT, "C-\\\\", false},
        {SIGPIPE, nullptr, true},  {SIGALRM, nullptr, false},   {SIGTERM, nullptr, false},
        {SIGUSR1, nullptr, false}, {SIGUSR2, nullptr, false},   {SIGXCPU, nullptr, false},
        {SIGXFSZ, nullptr, true},  {SIGVTALRM, nullptr, false}, {SIGPROF, nullptr, false},
        {SIGPOLL, nullptr, false}, {SIGPWR, nullptr, false},    {SIGSTKFLT, nullptr, false},
    };
    cases.push_back({SIGRTMIN, nullptr, false});
    cases.push_back({SIGRTMAX, nullptr, false});
    return cases;
}

// Ctrl-C is the PC's Ctrl-Break, which ends the installer with 255; every other signal that ends
// it gives 128 + its number, as a shell reports a process the signal killed.
int ExpectedExitCode(int sig) {
    return sig == SIGINT ? 255 : 128 + sig;
}

std::string SignalWord(int sig) {
    if (sig == SIGRTMIN) return "RTMIN";
    if (sig == SIGRTMAX) return "RTMAX";
    return sigabbrev_np(sig);
}

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << "SIG" << SignalWord(c.sig);
}

std::string SignalName(const ::testing::TestParamInfo<SignalCase>& info) {
    return SignalWord(info.param.sig);
}

class KavinstallSignal : public KavinstallSignals,
                         public ::testing::WithParamInterface<SignalCase> {
  protected:
    void Send() const {
        if (GetParam().key != nullptr) {
            in.Keys(GetParam().key);
        } else {
            ASSERT_EQ(kill(in.Pid(), GetParam().sig), 0);
        }
    }
};

// At the destination list, the signal ends the run with nothing written, or (ignored) the list
// stays and takes its answer.
TEST_P(KavinstallSignal, AtAPrompt) {
    in.Start();
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    Send();
    if (GetParam().ignored) {
        std::this_thread::sleep_for(300ms);
        in.Keys(Prompts[1].answer);
        ASSERT_TRUE(in.WaitFor(Prompts[2].text)) << in.Screen();
        ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
        EXPECT_EQ(in.ExitCode(), 143);
    } else {
        EXPECT_EQ(in.ExitCode(), ExpectedExitCode(GetParam().sig));
    }
    in.ExpectTerminalBack();
    EXPECT_TRUE(fs::is_empty(in.drive / "KAV"));
}

// While the large entry is written: the part written is deleted and the small file extracted
// before stays. Ctrl-Break lets the entry finish first (the file is complete, never cut short);
// an ignored signal lets the whole run go on.
TEST_P(KavinstallSignal, WhileALargeEntryIsWritten) {
    in.Start();
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    Send();
    if (GetParam().ignored) {
        ASSERT_TRUE(in.WaitFor("any key to", 60s)) << in.Screen();
        EXPECT_EQ(fs::file_size(in.Dest("BIG.DAT")), BigSize);
        ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
        EXPECT_EQ(in.ExitCode(), 143);
    } else if (GetParam().sig == SIGINT) {
        EXPECT_EQ(in.ExitCode(), 255);
        std::error_code error;
        const auto size = fs::file_size(in.Dest("BIG.DAT"), error);
        EXPECT_TRUE(error || size == BigSize) << size;
    } else {
        EXPECT_EQ(in.ExitCode(), ExpectedExitCode(GetParam().sig));
        EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    }
    in.ExpectTerminalBack();
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(in.drive / "KAV"), fs::directory_iterator()),
              GetParam().sig == SIGINT || GetParam().ignored ? 2 : 1)
        << "only the entries' own names";
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, KavinstallSignal, ::testing::ValuesIn(SignalCases()),
                         SignalName);

// ---- The program's own faults -----------------------------------------------------------------
// ABRT, SEGV, BUS, ILL, FPE, TRAP and SYS cannot wait for the next key wait: the handler gives
// the terminal back and deletes the entry being written at once, then the signal takes its
// default action (the shell reports it killed with 128 + its number; cores are switched off
// here with ulimit -c 0).
class KavinstallCoreSignal : public KavinstallSignals, public ::testing::WithParamInterface<int> {
  protected:
    // The signal's own end: killed by it, or, in a sanitizer build, the sanitizer's report of a
    // SEGV, BUS or FPE (its handler was there first and takes the signal over after the hooks).
    // The report may scroll the shell's earlier lines away: the modes and the normal screen are
    // what must be back then.
    void ExpectTheSignalsOwnEnd() const {
        const int code = in.ExitCode();
#ifdef KAV_SANITIZED
        const int sig = GetParam();
        if (code == 1 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE)) {
            EXPECT_NE(in.Screen().find("Sanitizer"), std::string::npos) << in.Screen();
            EXPECT_EQ(in.tmux.Display("#{alternate_on}"), "0\n");
            EXPECT_EQ(ReadFile(in.root / "stty"), ReadFile(in.root / "stty-before"));
            return;
        }
#endif
        EXPECT_EQ(code, 128 + GetParam());
        in.ExpectTerminalBack();
    }
};

std::string CoreSignalName(const ::testing::TestParamInfo<int>& info) {
    return sigabbrev_np(info.param);
}

TEST_P(KavinstallCoreSignal, AtAPrompt) {
    in.Start("ulimit -c 0; ");
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), GetParam()), 0);
    ExpectTheSignalsOwnEnd();
    EXPECT_TRUE(fs::is_empty(in.drive / "KAV"));
}

TEST_P(KavinstallCoreSignal, WhileALargeEntryIsWritten) {
    in.Start("ulimit -c 0; ");
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), GetParam()), 0);
    ExpectTheSignalsOwnEnd();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

INSTANTIATE_TEST_SUITE_P(EveryCoreSignal, KavinstallCoreSignal,
                         ::testing::Values(SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
                                           SIGSYS),
                         CoreSignalName);

// ---- The host's own side ------------------------------------------------------------------------
// The line on standard error once the terminal is back: it stands on the shell's screen between
// what the shell wrote before and after.
TEST_F(KavinstallSignals, TheHostLineFollowsTheRestoredTerminal) {
    struct Case {
        const char* how;
        const char* line;
    };
    in.Start();
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    in.Keys("Escape");
    EXPECT_EQ(in.ExitCode(), 0);
    in.ExpectTerminalBack();
    const std::string screen = in.Screen();
    const std::size_t line =
        screen.find("kavinstall: nothing installed: the installation was given up (ESC)");
    EXPECT_NE(line, std::string::npos) << screen;
    EXPECT_LT(screen.find("before the installer"), line);
    EXPECT_GT(screen.find("after the installer"), line);
}

// Standard error closed at start: /dev/null takes descriptor 2, so the files the installer
// opens (the archive, the entry being written) never get 0, 1 or 2. Standard output closed: it
// is no terminal, and the installer says so on standard error and ends with 1.
TEST_F(KavinstallSignals, ClosedStandardDescriptorsAreNeverItsFiles) {
    in.Start("", " 2>&-");
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    const fs::path fds = "/proc/" + std::to_string(in.Pid()) + "/fd";
    EXPECT_EQ(fs::read_symlink(fds / "2"), "/dev/null");
    bool sawEntry = false;
    for (const auto& fd : fs::directory_iterator(fds)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(fd.path(), error);
        // The entry is written unnamed ("<dir>/#<inode> (deleted)") until its close, or under
        // its name on a file system without unnamed files.
        const std::string name = target.filename().string();
        if (error || (name != "BIG.DAT" &&
                      !(target.parent_path() == in.drive / "KAV" && name.starts_with("#"))))
            continue;
        sawEntry = true;
        EXPECT_GT(std::stoi(fd.path().filename().string()), 2) << target;
    }
    EXPECT_TRUE(sawEntry);
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
}

TEST_F(KavinstallSignals, ClosedStandardOutputIsNoTerminal) {
    in.Start("", " >&-");
    EXPECT_EQ(in.ExitCode(), 1);
    const std::string screen = in.Screen();
    EXPECT_NE(screen.find("kavinstall: standard input and output must be a terminal"),
              std::string::npos)
        << screen;
}

// Started with SIGHUP, SIGINT and SIGUSR1 ignored (as nohup and a background job start it): they
// stay ignored, Ctrl-C included, and the run goes on.
TEST_F(KavinstallSignals, SignalsThatArrivedIgnoredStayIgnored) {
    in.Start("trap '' HUP INT USR1; ");
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGHUP), 0);
    ASSERT_EQ(kill(in.Pid(), SIGUSR1), 0);
    in.Keys("C-c");
    std::this_thread::sleep_for(300ms);
    in.Keys(Prompts[1].answer);
    ASSERT_TRUE(in.WaitFor(Prompts[2].text)) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
}

// Ctrl-Z gives the terminal back while the installer is stopped; fg brings its screen back as it
// was, and the run goes on. The shell runs it as a job (set -m), as an interactive shell does: a
// stop signal never reaches a process group without one.
TEST_F(KavinstallSignals, StoppedAndContinuedRedraws) {
    const fs::path goOn = in.root / "go-on";
    in.Start("set -m; ", "; while [ ! -e " + Quote(goOn.string()) + " ]; do sleep 0.05; done; fg");
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    const std::string inRun = in.Screen();
    in.Keys("C-z");
    const pid_t pid = in.Pid();
    const auto stopped = [pid] {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T';
    };
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!stopped() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(stopped());
    EXPECT_TRUE(in.WaitFor("before the installer")) << in.Screen();
    EXPECT_EQ(in.tmux.Display("#{alternate_on}"), "0\n");
    EXPECT_EQ(in.PaneModes(), ReadFile(in.root / "stty-before"));
    std::ofstream{goOn};
    std::string screen;
    ASSERT_TRUE(in.tmux.WaitFor(Prompts[1].text, screen)) << screen;
    EXPECT_EQ(in.tmux.Display("#{alternate_on}"), "1\n");
    EXPECT_EQ(screen, inRun);
    in.Keys(Prompts[1].answer);
    ASSERT_TRUE(in.WaitFor(Prompts[2].text)) << in.Screen();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
}

// The host's file size limit: the write past it fails as a full disk ("Disk Full"), the file cut
// short is deleted, the run ends after the message's pause with the DOS code of a full disk.
TEST_F(KavinstallSignals, FileSizeLimitMakesTheDiskFull) {
    in.Start("ulimit -f 1024; ");  // 1 MB
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    ASSERT_TRUE(in.WaitFor("Disk Full")) << in.Screen();
    EXPECT_EQ(in.ExitCode(), 101);
    in.ExpectTerminalBack();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

}  // namespace
