// The file of an extracted entry, on both paths: unnamed until it is complete (O_TMPFILE), and
// the temporary name of a file system without unnamed files. While it is written the entry's
// name never shows; named, it refuses a name that exists or replaces it in one step; dropped,
// nothing stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "arc/arc_io.h"
#include "arcx_run.h"
#include "platform/dos/dos.h"
#include "tools/arcx/entry_output.h"

namespace {

using namespace arcx_test;

// The entries of a directory by name.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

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

std::string PathName(const ::testing::TestParamInfo<bool>& path) {
    return path.param ? "Unnamed" : "TemporaryName";
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EntryFileTest, ::testing::Values(true, false), PathName);

}  // namespace
