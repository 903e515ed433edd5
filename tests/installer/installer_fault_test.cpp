// Faults during a whole installation, injected through the DOS stand-in's host seam and through
// the host's own means (a file size limit, permissions): what the user is told, the exit code,
// which files stay in the destination (only complete ones), and that the user's screen, drive
// and directory come back.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer_test_support.h"
#include "platform/dos/dos.h"

namespace {

// The fixture's archives in C:\KAV2; the destination D:\KAV is the first PATH directory, so the
// keys of a whole installation are: any key, 1 (D:\KAV), y, 1 (all archives), any key.
constexpr const char* PathValue = "D:\\KAV;C:\\KAV2";
constexpr const char* InstallAll = "{Enter}1y1{Enter}";

class InstallerFault : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteArchives(drives, "C:\\KAV2");
        drives.mkdir("D:\\KAV");
        drives.write("C:\\OUTSIDE.TXT", "outside");
    }
    void TearDown() override { dos::HostFaults = dos::Faults{}; }

    ConsoleRun Install(std::string_view keys = InstallAll) {
        return RunInstallerWith(drives, "C:\\UTIL", PathValue, keys);
    }
    // The fixture file of that name, extracted complete into D:\KAV.
    bool Complete(const char* name) const {
        for (const FixtureFile& file : FixtureFiles()) {
            if (std::string_view(file.name) == name) {
                return drives.read(std::string("D:\\KAV\\") + name) == file.contents;
            }
        }
        return false;
    }
    bool Exists(const char* name) const { return drives.exists(std::string("D:\\KAV\\") + name); }
    // The report of a failed DOS operation: its message, "Returning to DOS", the bell and the
    // three-second pause, then the orderly end (the DOS code as the exit code, blank screen,
    // start-up directory).
    void ExpectReported(const ConsoleRun& run, std::string_view message, int code) const {
        const std::size_t at = FindLine(run.output, message);
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_NE(FindLine(run.output, "Returning to DOS", at), std::string::npos);
        EXPECT_EQ(run.delays.back(), 3000u);
        EXPECT_EQ(run.exitCode, code);
        EXPECT_FALSE(run.scriptEnded);
        EXPECT_TRUE(ScreenIsBlank(run.afterExit)) << run.afterExit.Text();
        EXPECT_EQ(DosCurrentDirectory(), "C:\\UTIL");
        EXPECT_EQ(drives.read("C:\\OUTSIDE.TXT"), "outside");
    }

    TempDrives drives{'C', 'D'};
};

// The drive holds the first file but not the second: the request for another disk, ESC, and
// the end; the file that did not fit is not left behind empty.
TEST_F(InstallerFault, DriveTooSmallForTheNextFile) {
    const std::uint64_t programSize = FixtureFiles()[0].contents.size();
    drives.limit('D', programSize + 300);
    const ConsoleRun run = Install("{Enter}1y1{Esc}");
    EXPECT_NE(FindLine(run.output, "You don't have enough space to extract the file."),
              std::string::npos);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.scriptEnded);
    EXPECT_TRUE(ScreenIsBlank(run.afterExit));
    EXPECT_TRUE(Complete("KAV.EXE"));
    EXPECT_FALSE(Exists("KAV.HLP"));
    EXPECT_EQ(DosCurrentDirectory(), "C:\\UTIL");
}

// The host disk fills while the first file is written: "Disk Full", and the file written in
// part is deleted.
TEST_F(InstallerFault, DiskFillsWhileAFileIsWritten) {
    dos::HostFaults.hostSpaceLeft = 1000;
    const ConsoleRun run = Install("{Enter}1y1");
    ExpectReported(run, "Disk Full", dos::DiskWriteError);
    EXPECT_FALSE(Exists("KAV.EXE"));
    EXPECT_TRUE(std::filesystem::is_empty(drives.host("D:\\KAV")));
}

// A file written in full before the disk fills stays; only the one cut short goes.
TEST_F(InstallerFault, FilesCompletedBeforeTheDiskFillsStay) {
    dos::HostFaults.hostSpaceLeft =
        static_cast<std::int64_t>(FixtureFiles()[0].contents.size() + 100);
    const ConsoleRun run = Install("{Enter}1y1");
    ExpectReported(run, "Disk Full", dos::DiskWriteError);
    EXPECT_TRUE(Complete("KAV.EXE"));
    EXPECT_FALSE(Exists("KAV.HLP"));
}

// The archive cannot be read past its first 8,192-byte block, in the middle of a large entry:
// a run-time error (read fault, 30) that the installer's exit procedure keeps quiet. The screen
// keeps what it showed, the file being decoded is deleted, the start-up directory is current.
TEST_F(InstallerFault, ArchiveReadFailsPartWay) {
    ArcBuilder().entry("BIG.DAT", 2, Bytes(30000, 'x')).writeTo(drives.host("C:\\KAV2\\KAV2A.ARC"));
    dos::HostFaults.readableBytes = 8192;
    const ConsoleRun run = Install("{Enter}1y1");
    EXPECT_EQ(run.exitCode, 30);
    EXPECT_FALSE(ScreenIsBlank(run.afterExit));
    EXPECT_NE(run.afterExit.Text().find("Extracting: BIG.DAT"), std::string::npos)
        << run.afterExit.Text();
    EXPECT_FALSE(Exists("BIG.DAT"));
    EXPECT_EQ(DosCurrentDirectory(), "C:\\UTIL");
}

// The destination directory is removed between the existence test and the creation of the
// first file: "Path Not Found".
TEST_F(InstallerFault, DestinationVanishesBeforeTheFirstFile) {
    dos::HostFaults.beforeCreate = [](const std::string& hostPath) {
        std::filesystem::remove_all(std::filesystem::path(hostPath).parent_path());
    };
    const ConsoleRun run = Install("{Enter}1y1");
    ExpectReported(run, "Path Not Found", dos::PathNotFound);
    EXPECT_FALSE(std::filesystem::exists(drives.host("D:\\KAV")));
}

// A read-only file of an entry's name: it counts as absent (no question), its creation fails
// with "Directory Full", and it keeps its contents.
TEST_F(InstallerFault, ReadOnlyFileInTheDestination) {
    drives.write("D:\\KAV\\KAV.EXE", "the user's configured program");
    drives.makeReadOnly("D:\\KAV\\KAV.EXE");
    const ConsoleRun run = Install("{Enter}1y1");
    ExpectReported(run, "Directory Full", dos::AccessDenied);
    EXPECT_EQ(run.output.find("Overwrite"), std::string::npos);
    EXPECT_EQ(drives.read("D:\\KAV\\KAV.EXE"), "the user's configured program");
}

// A destination directory the user cannot write into. Its permission bits do not stop root, so
// there the directory is made immutable instead (chattr +i), where the file system allows it.
TEST_F(InstallerFault, DestinationWithoutWritePermission) {
    const std::string dir = drives.host("D:\\KAV");
    struct Unlock {
        std::string dir;
        bool immutable = false;
        ~Unlock() {
            if (immutable) std::system(("chattr -i '" + dir + "' 2>/dev/null").c_str());
            ::chmod(dir.c_str(), 0755);
        }
    } unlock{dir};
    ::chmod(dir.c_str(), 0555);
    if (geteuid() == 0) {
        unlock.immutable = std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) == 0;
        if (!unlock.immutable) GTEST_SKIP() << "root, and no immutable directories here";
    }
    const ConsoleRun run = Install("{Enter}1y1");
    ExpectReported(run, "Directory Full", dos::AccessDenied);
    EXPECT_FALSE(Exists("KAV.EXE"));
}

// A symbolic link to a file outside the destination appears under the entry's name after the
// existence test: the link is replaced by the extracted file, the file it pointed to stays as
// it was.
TEST_F(InstallerFault, LinkAppearsBetweenTheTestAndTheCreation) {
    static std::string outside;
    outside = drives.host("C:\\OUTSIDE.TXT");
    dos::HostFaults.beforeCreate = [](const std::string& hostPath) {
        if (hostPath.ends_with("KAV.EXE")) ::symlink(outside.c_str(), hostPath.c_str());
    };
    const ConsoleRun run = Install();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(drives.read("C:\\OUTSIDE.TXT"), "outside");
    struct stat st {};
    ASSERT_EQ(::lstat(drives.host("D:\\KAV\\KAV.EXE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(Complete("KAV.EXE"));
    EXPECT_TRUE(Complete("KAV.DOC"));
}

// A directory appears under the entry's name after the existence test: "Directory Full".
TEST_F(InstallerFault, DirectoryAppearsBetweenTheTestAndTheCreation) {
    dos::HostFaults.beforeCreate = [](const std::string& hostPath) {
        ::mkdir(hostPath.c_str(), 0755);
    };
    const ConsoleRun run = Install("{Enter}1y1");
    ExpectReported(run, "Directory Full", dos::AccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(drives.host("D:\\KAV\\KAV.EXE")));
}

// The output file cannot be closed (the host reports an I/O error at the close): the DOS error
// of the failed write-back, and the end.
TEST_F(InstallerFault, OutputFileCannotBeClosed) {
    dos::HostFaults.beforeCreate = [](const std::string&) { dos::HostFaults.closeErrno = EIO; };
    const ConsoleRun run = Install("{Enter}1y1");
    // The first close after the creation is the output file's own.
    ExpectReported(run, "IO Error # 29", dos::WriteFault);
    EXPECT_FALSE(Exists("KAV.HLP"));
}

// The host's file size limit (ulimit -f): writing past it fails as a full disk does, and the
// file cut short is deleted. (The process ignores SIGXFSZ, as kavinstall does, so the write
// reports the failure instead of ending the process.)
TEST_F(InstallerFault, FileSizeLimitOfTheHost) {
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ConsoleRun run = Install("{Enter}1y1");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ExpectReported(run, "Disk Full", dos::DiskWriteError);
    EXPECT_FALSE(Exists("KAV.EXE"));
}

}  // namespace

// D:\KAV is swapped for a symbolic link to a directory off the drive while the installer runs:
// at the second file's creation (after its name was looked up) or at the first's. What is
// being written when the swap comes never gets a name anywhere; nothing is made in the
// directory the link leads to; the run ends with DOS's word for a vanished path.
TEST_F(InstallerFault, DestinationSwappedForALinkOffTheDrive) {
    struct Case {
        const char* swapAt;  // the file whose creation swaps the directory
        bool firstKept;      // KAV.EXE went with the directory, complete
    };
    const Case cases[] = {{"KAV.HLP", true}, {"KAV.EXE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swapAt);
        static std::string swapAt, kav, moved;
        swapAt = c.swapAt;
        kav = drives.host("D:\\KAV");
        moved = drives.host("C:\\MOVED");
        std::filesystem::remove_all(kav);
        std::filesystem::remove_all(moved);
        drives.mkdir("D:\\KAV");
        dos::HostFaults.beforeCreate = [](const std::string& hostPath) {
            if (!hostPath.ends_with("/" + swapAt)) return;
            std::filesystem::rename(kav, moved);
            std::filesystem::create_directory_symlink(moved, kav);
        };
        const ConsoleRun run = Install();
        dos::HostFaults.beforeCreate = nullptr;
        ExpectReported(run, "Path Not Found", dos::PathNotFound);
        EXPECT_TRUE(std::filesystem::is_symlink(kav));
        std::vector<std::string> there;
        for (const auto& entry : std::filesystem::directory_iterator(moved))
            there.push_back(entry.path().filename().string());
        EXPECT_EQ(there,
                  c.firstKept ? std::vector<std::string>{"KAV.EXE"} : std::vector<std::string>{});
        if (c.firstKept) {
            EXPECT_EQ(drives.read("C:\\MOVED\\KAV.EXE"), FixtureFiles()[0].contents);
        }
        std::filesystem::remove(kav);
    }
}

// An entry's name in the destination is a hard link to a file elsewhere: the entry replaces
// the name with a file of its own, and the other name's file keeps its contents and its date.
TEST_F(InstallerFault, HardLinkUnderAnEntrysName) {
    const std::string other = drives.write("C:\\OTHER.EXE", "the other program");
    ASSERT_EQ(::link(other.c_str(), drives.host("D:\\KAV\\KAV.EXE").c_str()), 0);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), old, 0), 0);
    const ConsoleRun run = Install("{Enter}1y1A{Enter}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Complete("KAV.EXE"));
    EXPECT_EQ(drives.read("C:\\OTHER.EXE"), "the other program");
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_nlink, 1u);
}
