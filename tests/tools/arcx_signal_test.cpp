// arcx interrupted while it writes a large entry, as a process: by every signal that ends a
// process by default, by SIGKILL, by the host's file size limit, by a reader that goes away,
// and by a file that appears under the entry's name. Afterwards the destination holds complete
// entries under their own names and nothing else: no part of an entry, no temporary name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"
#include "tmux_session.h"

namespace {

using namespace arcx_test;
using namespace std::chrono_literals;

constexpr std::uint32_t BigSize = 512u << 20;  // long enough to be caught while it is written
const std::string Small = "a small file\r\n";

// SMALL.TXT stored, then BIG.DAT of zeros packed: a small archive, a long write.
Bytes TwoEntries() {
    Bytes packed = {0};  // a zero, then repeats of it 254 more at a time
    std::uint32_t left = BigSize - 1;
    for (; left >= 254; left -= 254) {
        packed.push_back(0x90);
        packed.push_back(0xFF);
    }
    if (left > 0) {
        packed.push_back(0x90);
        packed.push_back(static_cast<std::uint8_t>(left + 1));
    }
    return ArcBuilder()
        .entry("SMALL.TXT", 2, Text(Small))
        .raw("BIG.DAT", 3, packed)
        .originalSize(BigSize)
        .crc(0)  // the CRC-16 of any number of zero bytes
        .bytes();
}

// The status as a shell reports it: 128 + the signal's number for a process a signal ended.
int ShellStatus(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// arcx started in the test's directory with standard input from /dev/null and standard output
// and error into files, unless setUp (run in the child before exec) says otherwise.
struct ArcxRun {
    TempDir dir;
    fs::path archive = dir / "TWO.ARC";
    fs::path out = dir / "out";
    pid_t pid = -1;

    ArcxRun() {
        const Bytes arc = TwoEntries();
        WriteWholeFile(archive, std::string(arc.begin(), arc.end()));
        fs::create_directory(out);
    }
    ~ArcxRun() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void Start(std::vector<std::string> args, const std::function<void()>& setUp = {}) {
        const std::string binary = ArcxBinary();
        args.insert(args.begin(), binary);
        const std::string stdoutPath = (dir / "stdout").string();
        const std::string stderrPath = (dir / "stderr").string();
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit noCore{0, 0};  // a core dump of SIGQUIT is no concern of the test
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (setUp) setUp();
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
    }
    // Extracts TWO.ARC into out/ with the options.
    void Extract(std::vector<std::string> options = {}, const std::function<void()>& setUp = {}) {
        std::vector<std::string> args = {"x", "-d", "out"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("TWO.ARC");
        Start(args, setUp);
    }

    // Waits until arcx holds the large entry's file open with part of it written (more than the
    // small entry has).
    bool WritingTheLargeEntry() const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        while (std::chrono::steady_clock::now() < end) {
            std::error_code error;
            for (const auto& fd : fs::directory_iterator(fds, error)) {
                const std::string target = fs::read_symlink(fd.path(), error).string();
                if (error || target.rfind(out.string() + "/", 0) != 0) continue;
                const auto size = fs::file_size(fd.path(), error);
                if (!error && size > Small.size() && size < BigSize) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return ShellStatus(status);
    }
    std::string Stderr() const { return ReadWholeFile(dir / "stderr"); }
    std::uint64_t BigFileSize() const { return fs::file_size(out / "BIG.DAT"); }
};

// ---- One table over the signals ------------------------------------------------------------
struct SignalCase {
    int sig;
    bool ignored;  // SIGPIPE and SIGXFSZ: the extraction goes on to its end
};

std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases = {
        {SIGHUP, false},
        {SIGINT, false},
        {SIGQUIT, false},
        {SIGPIPE, true},
        {SIGALRM, false},
        {SIGTERM, false},
        {SIGUSR1, false},
        {SIGUSR2, false},
        {SIGXCPU, false},
        {SIGXFSZ, true},
        {SIGVTALRM, false},
        {SIGPROF, false},
        {SIGPOLL, false},
        {SIGPWR, false},
        {SIGSTKFLT, false},
        // The ones that dump core: a watchdog's ABRT, or a fault of arcx's own.
        {SIGABRT, false},
        {SIGSEGV, false},
        {SIGBUS, false},
        {SIGILL, false},
        {SIGFPE, false},
        {SIGTRAP, false},
        {SIGSYS, false},
    };
    cases.push_back({SIGRTMIN, false});
    cases.push_back({SIGRTMAX, false});
    return cases;
}

std::string SignalWord(int sig) {
    if (sig == SIGRTMIN) return "RTMIN";
    if (sig == SIGRTMAX) return "RTMAX";
    return sigabbrev_np(sig);
}

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << "SIG" << SignalWord(c.sig);
}

class ArcxSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ArcxSignal, WhileALargeEntryIsWritten) {
    ArcxRun run;
    run.Extract();
    ASSERT_TRUE(run.WritingTheLargeEntry());
    ASSERT_EQ(::kill(run.pid, GetParam().sig), 0);
    if (GetParam().ignored) {
        EXPECT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_EQ(Names(run.out), (std::set<std::string>{"BIG.DAT", "SMALL.TXT"}));
        EXPECT_EQ(run.BigFileSize(), BigSize);
    } else {
        EXPECT_EQ(run.Wait(), 128 + GetParam().sig);
        EXPECT_EQ(Names(run.out), std::set<std::string>{"SMALL.TXT"});
    }
    EXPECT_EQ(ReadWholeFile(run.out / "SMALL.TXT"), Small);
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, ArcxSignal, ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& c) {
                             return SignalWord(c.param.sig);
                         });

// In the child: a file system without unnamed files, so that the entry is written under a
// temporary name of arcx's (the preloaded library refuses O_TMPFILE).
void WithoutUnnamedFiles() {
    ::setenv("LD_PRELOAD", NO_UNNAMED_FILES_LIBRARY, 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

bool IsTemporaryName(const std::string& name) {
    return name.rfind(".arcx", 0) == 0;
}

// The same signals with the entry under a temporary name: the handler removes it.
class ArcxSignalWithoutUnnamedFiles : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ArcxSignalWithoutUnnamedFiles, LeaveNoTemporaryName) {
    ArcxRun run;
    run.Extract({}, WithoutUnnamedFiles);
    ASSERT_TRUE(run.WritingTheLargeEntry());
    ASSERT_EQ(::kill(run.pid, GetParam().sig), 0);
    if (GetParam().ignored) {
        EXPECT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_EQ(Names(run.out), (std::set<std::string>{"BIG.DAT", "SMALL.TXT"}));
    } else {
        EXPECT_EQ(run.Wait(), 128 + GetParam().sig);
        EXPECT_EQ(Names(run.out), std::set<std::string>{"SMALL.TXT"});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, ArcxSignalWithoutUnnamedFiles,
                         ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& c) {
                             return SignalWord(c.param.sig);
                         });

// Started with SIGHUP and SIGINT ignored (nohup, a background job): they stay ignored.
TEST(ArcxSignals, SignalsThatArrivedIgnoredStayIgnored) {
    ArcxRun run;
    run.Extract({}, [] {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
    });
    ASSERT_TRUE(run.WritingTheLargeEntry());
    ASSERT_EQ(::kill(run.pid, SIGHUP), 0);
    ASSERT_EQ(::kill(run.pid, SIGINT), 0);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_EQ(run.BigFileSize(), BigSize);
}

// Nothing can act on SIGKILL: the entry's file has no name until it is complete, so nothing
// stays of it.
TEST(ArcxSignals, KillLeavesOnlyCompleteNamedEntries) {
    ArcxRun run;
    run.Extract();
    ASSERT_TRUE(run.WritingTheLargeEntry());
    ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    EXPECT_EQ(Names(run.out), std::set<std::string>{"SMALL.TXT"});
    EXPECT_EQ(ReadWholeFile(run.out / "SMALL.TXT"), Small);
}

// Without unnamed files nothing can remove the temporary name after SIGKILL, but the entry's own
// name never shows a part of it.
TEST(ArcxSignals, KillWithoutUnnamedFilesLeavesNoPartUnderTheName) {
    ArcxRun run;
    run.Extract({}, WithoutUnnamedFiles);
    ASSERT_TRUE(run.WritingTheLargeEntry());
    ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    std::set<std::string> names = Names(run.out);
    std::erase_if(names, IsTemporaryName);
    EXPECT_EQ(names, std::set<std::string>{"SMALL.TXT"});
}

// ulimit -f: the write past the limit fails as on a full disk, instead of SIGXFSZ killing arcx.
TEST(ArcxSignals, FileSizeLimitFailsTheWrite) {
    ArcxRun run;
    run.Extract({}, [] {
        const rlimit oneMegabyte{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &oneMegabyte);
    });
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_EQ(run.Stderr(), "arcx: TWO.ARC: BIG.DAT: write error: File too large\n");
    EXPECT_EQ(Names(run.out), std::set<std::string>{"SMALL.TXT"});
}

// ---- On a terminal ----------------------------------------------------------------------------
// arcx x in tmux with its progress line on the terminal, fed through a FIFO that stops in the
// middle of the large entry; a signal from the terminal's keys or from outside then ends it:
// 128 + the signal's number, the progress line gone, every terminal mode as before, nothing of
// the large entry left.
struct TerminalCase {
    const char* key;  // tmux send-keys word, or nullptr: sent with kill
    int sig;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << "SIG" << SignalWord(c.sig) << (c.key != nullptr ? " from its key" : " by kill");
}

class ArcxSignalOnATerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ArcxSignalOnATerminal, EndsCleanly) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    using tmux_test::Quote;
    ArcxRun run;
    tmux_test::TmuxSession tmux("arcx-signal");
    const std::string d = Quote(run.dir.path().string());
    // The first 2 MB of the archive, a little more a second later (so that the progress line
    // shows), then nothing until the signal.
    const std::string feeder =
        "{ head -c 2000000 TWO.ARC; sleep 1; tail -c +2000001 TWO.ARC | "
        "head -c 200000; sleep 60; } > feed &";
    // arcx is the child of a perl system(), which waits with SIGINT and SIGQUIT ignored and says
    // how it ended: a shell would end itself on a child that Ctrl-C ended, as it should.
    const std::string status =
        "system(@ARGV); printf(\"EXIT=%d\\n\", ($? & 127) ? 128 + ($? & 127) : $? >> 8)";
    tmux.Start("set -m; ulimit -c 0; cd " + d + " && mkfifo feed && stty -a > stty-before; " +
               feeder + " perl -e " + Quote(status) + " sh -c " +
               Quote("echo $$ > pid; exec " + ArcxBinary() + " x -d out feed") +
               "; stty -a > stty-after; exec sleep 120");
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("B/s", screen)) << screen;  // the progress line: "... MiB/s"
    if (GetParam().key != nullptr) {
        tmux.Keys(GetParam().key);
    } else {
        const pid_t pid = std::atoi(ReadWholeFile(run.dir / "pid").c_str());
        ASSERT_EQ(::kill(pid, GetParam().sig), 0);
    }
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << tmux.Screen();
    EXPECT_NE(screen.find("EXIT=" + std::to_string(128 + GetParam().sig)), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("B/s"), std::string::npos) << screen;
    EXPECT_EQ(Names(run.out), std::set<std::string>{"SMALL.TXT"});
    for (int i = 0; i < 100 && ReadWholeFile(run.dir / "stty-after").empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadWholeFile(run.dir / "stty-after"), ReadWholeFile(run.dir / "stty-before"));
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndKill, ArcxSignalOnATerminal,
    ::testing::Values(TerminalCase{"C-c", SIGINT}, TerminalCase{"'C-\\'", SIGQUIT},
                      TerminalCase{nullptr, SIGTERM}, TerminalCase{nullptr, SIGHUP},
                      TerminalCase{nullptr, SIGABRT}, TerminalCase{nullptr, SIGSEGV}),
    [](const ::testing::TestParamInfo<TerminalCase>& c) { return SignalWord(c.param.sig); });

// ---- At the overwrite question -----------------------------------------------------------------
// A signal that dumps core while arcx waits for the answer about SMALL.TXT, which is there: the
// status says the signal, the terminal is as before, SMALL.TXT is the file that was there and
// nothing else is in the destination.
class ArcxCoreSignalAtTheQuestion : public ::testing::TestWithParam<int> {};

TEST_P(ArcxCoreSignalAtTheQuestion, EndsCleanly) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    using tmux_test::Quote;
    ArcxRun run;
    WriteWholeFile(run.out / "SMALL.TXT", "theirs");
    tmux_test::TmuxSession tmux("arcx-question");
    const std::string status =
        "system(@ARGV); printf(\"EXIT=%d\\n\", ($? & 127) ? 128 + ($? & 127) : $? >> 8)";
    tmux.Start("set -m; ulimit -c 0; cd " + Quote(run.dir.path().string()) +
               " && stty -a > stty-before; perl -e " + Quote(status) + " sh -c " +
               Quote("echo $$ > pid; exec " + ArcxBinary() + " x -d out TWO.ARC") +
               "; stty -a > stty-after; exec sleep 120");
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("replace?", screen)) << screen;
    const pid_t pid = std::atoi(ReadWholeFile(run.dir / "pid").c_str());
    ASSERT_EQ(::kill(pid, GetParam()), 0);
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << tmux.Screen();
    EXPECT_NE(screen.find("EXIT=" + std::to_string(128 + GetParam())), std::string::npos) << screen;
    EXPECT_EQ(Names(run.out), std::set<std::string>{"SMALL.TXT"});
    EXPECT_EQ(ReadWholeFile(run.out / "SMALL.TXT"), "theirs");
    for (int i = 0; i < 100 && ReadWholeFile(run.dir / "stty-after").empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadWholeFile(run.dir / "stty-after"), ReadWholeFile(run.dir / "stty-before"));
}

INSTANTIATE_TEST_SUITE_P(CoreSignals, ArcxCoreSignalAtTheQuestion,
                         ::testing::Values(SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
                                           SIGSYS),
                         [](const ::testing::TestParamInfo<int>& c) {
                             return SignalWord(c.param);
                         });

// ---- A reader that has gone ------------------------------------------------------------------
// The read end of a pipe closed before arcx writes: every write into it fails with EPIPE.
int ClosedPipe() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[0]);
    return ends[1];
}

// Messages into a closed pipe: the first one, about an entry already complete under its name,
// ends the run as SIGPIPE would have; no later entry is begun.
TEST(ArcxClosedPipe, MessagesEndTheRunAfterTheEntryIsInPlace) {
    ArcxRun run;
    ArcBuilder()
        .entry("A.TXT", 2, Text("first"))
        .badCrc()
        .entry("B.TXT", 2, Text("second"))
        .badCrc()
        .writeTo((run.dir / "BAD.ARC").string());
    run.Start({"x", "-d", "out", "BAD.ARC"}, [] { ::dup2(ClosedPipe(), 2); });
    EXPECT_EQ(run.Wait(), 128 + SIGPIPE);
    EXPECT_EQ(Names(run.out), std::set<std::string>{"A.TXT"});
    EXPECT_EQ(ReadWholeFile(run.out / "A.TXT"), "first");
}

// Standard output into a closed pipe: the listing, the test's summary and the printed entries
// end with SIGPIPE's status; with SIGPIPE ignored from the start, it is a write error, said on
// standard error.
TEST(ArcxClosedPipe, StandardOutputEndsTheRun) {
    struct Case {
        std::vector<std::string> args;
        bool pipeIgnored;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"l", "TWO.ARC"}, false, 128 + SIGPIPE, ""},
        {{"t", "TWO.ARC"}, false, 128 + SIGPIPE, ""},
        {{"p", "TWO.ARC"}, false, 128 + SIGPIPE, ""},
        {{"l", "TWO.ARC"}, true, 2, "arcx: write error on standard output: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.pipeIgnored ? ", SIGPIPE ignored" : ""));
        ArcxRun run;
        const bool ignored = c.pipeIgnored;
        run.Start(c.args, [ignored] {
            if (ignored) std::signal(SIGPIPE, SIG_IGN);
            ::dup2(ClosedPipe(), 1);
        });
        EXPECT_EQ(run.Wait(), c.status);
        EXPECT_EQ(run.Stderr(), c.err);
    }
}

// ---- A file that appears under the entry's name while it is written ---------------------------
// -n and the default never replace it (the default says so, as for a file there before);
// -o puts the complete entry in its place.
TEST(ArcxExtract, AFileThatAppearsWhileTheEntryIsWritten) {
    struct Case {
        const char* option;
        int status;
        std::string err;
        bool replaced;
    };
    const Case cases[] = {
        {"-n", 0, "", false},
        {nullptr, 1,
         "arcx: TWO.ARC: BIG.DAT: exists, kept (-o overwrites, -n keeps without a word)\n", false},
        {"-o", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option != nullptr ? c.option : "no option");
        ArcxRun run;
        run.Extract(c.option != nullptr ? std::vector<std::string>{c.option}
                                        : std::vector<std::string>{});
        ASSERT_TRUE(run.WritingTheLargeEntry());
        WriteWholeFile(run.out / "BIG.DAT", "theirs");
        EXPECT_EQ(run.Wait(), c.status);
        EXPECT_EQ(run.Stderr(), c.err);
        EXPECT_EQ(Names(run.out), (std::set<std::string>{"BIG.DAT", "SMALL.TXT"}));
        if (c.replaced) {
            EXPECT_EQ(run.BigFileSize(), BigSize);
        } else {
            ASSERT_EQ(run.BigFileSize(), 6u);  // not the entry, before its bytes are compared
            EXPECT_EQ(ReadWholeFile(run.out / "BIG.DAT"), "theirs");
        }
    }
}

}  // namespace
