// The file of an extracted entry, on both paths: unnamed until it is complete (O_TMPFILE), and
// the temporary name of a file system without unnamed files. While it is written the entry's
// name never shows; named, it refuses a name that exists or replaces it in one step; dropped,
// nothing stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "arcx_run.h"
#include "platform/dos/dos.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"

namespace {

using namespace arcx_test;

// One test per path (param: unnamed files in use), in a directory of its own that is the working
// directory while the test runs.
class EntryFileTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        UnnamedFilesUsable = GetParam();
        ASSERT_TRUE(OpenEntryFile()) << std::strerror(errno);
        ASSERT_EQ(EntryOutput.unnamed, GetParam()) << "this file system has no unnamed files";
        sink = &UseEntryFileOutput();
    }
    void TearDown() override {
        DropEntryFile();
        UnnamedFilesUsable = true;
        (void)::chdir("/");
    }
    void Write(const std::string& text) const {
        EXPECT_TRUE(sink->Write(reinterpret_cast<const std::uint8_t*>(text.data()),
                                static_cast<std::uint32_t>(text.size())));
    }
    void Close(std::uint32_t stamp) const { EXPECT_TRUE(sink->Close(stamp)); }
    // What the directory shows of the file while it is written: nothing, or our temporary name.
    std::set<std::string> WhileWritten() const {
        if (GetParam()) return {};
        return {EntryOutput.temporaryName};
    }
    TempDir dir;
    ArcSink* sink = nullptr;  // the entry file's output
};

TEST_P(EntryFileTest, CompleteFileGetsItsNameAndStamp) {
    Write("complete ");
    EXPECT_EQ(Names(dir.path()), WhileWritten());
    Write("contents");
    const std::uint32_t stamp =
        ((11u << 9 | 5u << 5 | 14u) << 16) | (12u << 11);  // 1991-05-14 12:00
    Close(stamp);
    ASSERT_TRUE(NameEntryFile("A.TXT", false)) << std::strerror(errno);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"A.TXT"});
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "complete contents");
    std::int64_t seconds = 0;
    ASSERT_TRUE(dos::HostTimeOfStamp(stamp, seconds));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, seconds);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);  // as a file created by its name
    EXPECT_EQ(EntryOutput.fd, -1);
}

// A name taken while the entry was written (a plain file, a link, a directory) is refused: the
// file is kept open to be named again, or dropped; what has the name stays untouched.
TEST_P(EntryFileTest, ATakenNameIsNeverReplacedWithoutAsking) {
    Write("ours");
    WriteWholeFile(dir / "A.TXT", "theirs");
    fs::create_symlink("A.TXT", dir / "L.TXT");
    fs::create_directory(dir / "D.TXT");
    for (const char* name : {"A.TXT", "L.TXT", "D.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(NameEntryFile(name, false));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_GE(EntryOutput.fd, 0);
    }
    DropEntryFile();
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"A.TXT", "D.TXT", "L.TXT"}));
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "theirs");
}

TEST_P(EntryFileTest, ReplacingPutsTheCompleteFileInPlaceOfTheOldOne) {
    WriteWholeFile(dir / "TARGET", "theirs");
    fs::create_symlink("TARGET", dir / "A.TXT");
    Write("ours");
    Close(0);  // no valid stamp: the time of writing stays
    ASSERT_TRUE(NameEntryFile("A.TXT", true)) << std::strerror(errno);
    EXPECT_FALSE(fs::is_symlink(dir / "A.TXT"));
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "ours");
    EXPECT_EQ(ReadWholeFile(dir / "TARGET"), "theirs");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"A.TXT", "TARGET"}));
}

TEST_P(EntryFileTest, FailuresLeaveNothingBehind) {
    Write("part");
    DropEntryFile();
    EXPECT_TRUE(Names(dir.path()).empty());

    ASSERT_TRUE(OpenEntryFile());
    sink = &UseEntryFileOutput();
    Write("ours");
    Close(0);
    fs::create_directory(dir / "D.TXT");
    EXPECT_FALSE(NameEntryFile("D.TXT", true));  // a directory is in the way
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(EntryOutput.fd, -1);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"D.TXT"});
}

// A signal while the entry is written: on the temporary-name path the handler removes the name
// before the signal ends the process; the unnamed file goes with the process by itself.
TEST_P(EntryFileTest, ASignalLeavesNothingBehind) {
    DropEntryFile();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InstallArcxSignalHandlers();
        if (!OpenEntryFile()) ::_exit(1);
        sink = &UseEntryFileOutput();
        Write("part of an entry");
        ::raise(SIGTERM);
        ::_exit(2);  // not reached: SIGTERM ends the child
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(Names(dir.path()).empty());
}

// ---- Each host call of the naming failing ----------------------------------------------------
ssize_t FailWrite(int, const void*, std::size_t) {
    errno = EIO;
    return -1;
}
int FailFsync(int) {
    errno = EIO;
    return -1;
}
int FailFutimens(int, const struct timespec*) {
    errno = EIO;
    return -1;
}
int FailClose(int fd) {  // as a network file system: the descriptor goes, the error is said
    ::close(fd);
    errno = EIO;
    return -1;
}
int FailLinkat(int, const char*, int, const char*, int) {
    errno = EIO;
    return -1;
}
int FailRenameat2(int, const char*, int, const char*, unsigned) {
    errno = EIO;
    return -1;
}

struct CallFault {
    const char* call;
    void (*inject)(HostFileCalls&);
    bool unnamedOnly;  // the temporary-name path makes no such call
};

const CallFault Faults[] = {
    {"write", [](HostFileCalls& c) { c.write = FailWrite; }, false},
    {"fsync", [](HostFileCalls& c) { c.fsync = FailFsync; }, false},
    {"linkat", [](HostFileCalls& c) { c.linkat = FailLinkat; }, true},
    {"close", [](HostFileCalls& c) { c.close = FailClose; }, false},
    {"renameat2", [](HostFileCalls& c) { c.renameat2 = FailRenameat2; }, false},
};

// Replacing A.TXT, and taking the free name B.TXT with --sync, with each call failing in turn:
// the failure comes back as its errno, the old file stays as it was, no name of ours is left,
// and the free name is never given to a file whose writing failed.
TEST_P(EntryFileTest, EachFailingCallLeavesTheOldFile) {
    DropEntryFile();
    const HostFileCalls real = HostCalls;
    for (const bool replace : {true, false}) {
        for (const CallFault& fault : Faults) {
            const bool made = !fault.unnamedOnly || GetParam();
            if (!replace && std::string(fault.call) == "renameat2" && GetParam()) continue;
            SCOPED_TRACE(std::string(fault.call) + (replace ? " replacing" : " with --sync"));
            WriteWholeFile(dir / "A.TXT", "old");
            fs::remove(dir / "B.TXT");
            ASSERT_TRUE(OpenEntryFile());
            sink = &UseEntryFileOutput();
            Write("new");
            fault.inject(HostCalls);
            SyncEveryFile = !replace;
            const bool closed = sink->Close(0);
            const bool named = closed && NameEntryFile(replace ? "A.TXT" : "B.TXT", replace);
            const int err = errno;
            if (!closed) DropEntryFile();
            HostCalls = real;
            SyncEveryFile = false;
            if (!made) {
                EXPECT_TRUE(named);  // the call is not made on this path
                continue;
            }
            EXPECT_FALSE(named);
            EXPECT_EQ(err, EIO);
            EXPECT_EQ(EntryOutput.fd, -1);
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"A.TXT"});
            EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "old");
        }
    }
}

// A date that cannot be set leaves the file complete, under its name, and says why.
TEST_P(EntryFileTest, AFailingFutimensIsKept) {
    const HostFileCalls real = HostCalls;
    HostCalls.futimens = FailFutimens;
    Write("dated");
    Close(((11u << 9 | 5u << 5 | 14u) << 16) | (12u << 11));
    HostCalls = real;
    EXPECT_EQ(EntryOutput.stampErrno, EIO);
    ASSERT_TRUE(NameEntryFile("A.TXT", false));
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "dated");
}

// The commands in this process, their standard error caught: x -o over a file and c -o over an
// archive, each call of the replacement failing in turn. Status 2, the cause named, the old file
// as it was and nothing beside it.
int RunCaught(const fs::path& dir, std::vector<std::string> args, std::string& err) {
    args.insert(args.begin(), "arcx");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path caught = dir.string() + ".err";
    const int saved = ::dup(2);
    const int fd = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    const int status = ArcxMain(static_cast<int>(args.size()), argv.data());
    fs::current_path(cwd);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    err = ReadWholeFile(caught);
    fs::remove(caught);
    return status;
}

TEST(ArcxReplacement, EachFailingCallKeepsTheOldFile) {
    const HostFileCalls real = HostCalls;
    TempDir dir;
    WriteWholeFile(dir / "new.txt", "the new contents\n");
    std::string err;
    ASSERT_EQ(RunCaught(dir.path(), {"c", "NEW.ARC", "new.txt"}, err), 0) << err;
    for (const CallFault& fault : Faults) {
        struct Command {
            std::vector<std::string> args;
            const char* replaced;
        };
        const Command commands[] = {
            {{"x", "-o", "-d", "out", "NEW.ARC"}, "out/NEW.TXT"},
            {{"c", "-o", "OLD.ARC", "new.txt"}, "OLD.ARC"},
        };
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(fault.call) + " failing in arcx " + c.args[0] + " -o");
            fs::create_directory(dir / "out");
            WriteWholeFile(dir / c.replaced, "old");
            fault.inject(HostCalls);
            const int status = RunCaught(dir.path(), c.args, err);
            HostCalls = real;
            EXPECT_EQ(status, 2);
            EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
            EXPECT_EQ(ReadWholeFile(dir / c.replaced), "old");
            EXPECT_EQ(Names(dir / "out"), std::set<std::string>{"NEW.TXT"});
            std::set<std::string> names = {"NEW.ARC", "new.txt", "out"};
            if (c.args[0] == "c") names.insert("OLD.ARC");
            EXPECT_EQ(Names(dir.path()), names);
            fs::remove(dir / "OLD.ARC");
        }
    }
    // A date that cannot be set: the entry is kept, the cause said, status 1.
    fs::remove_all(dir / "out");
    HostCalls.futimens = FailFutimens;
    const int status = RunCaught(dir.path(), {"x", "-d", "out", "NEW.ARC"}, err);
    HostCalls = real;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "arcx: NEW.ARC: NEW.TXT: cannot set its date: Input/output error\n");
    EXPECT_EQ(ReadWholeFile(dir / "out" / "NEW.TXT"), "the new contents\n");
}

std::string PathName(const ::testing::TestParamInfo<bool>& path) {
    return path.param ? "Unnamed" : "TemporaryName";
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EntryFileTest, ::testing::Values(true, false), PathName);

}  // namespace
