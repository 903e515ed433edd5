// The stand-in's name resolution as designed: the directory cache (kept, changed by the
// stand-in's own operations, read again when the directory's times change or at a key wait),
// the walks below each drive's root descriptor, and new files written unnamed until their close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "temp_drives.h"

namespace fs = std::filesystem;
using dos::File;
using dos::OpenMode;

namespace {

std::string ReadAll(std::string_view name) {
    File f;
    if (dos::Open(f, name, OpenMode::ReadOnly) != dos::Ok) return "(cannot open)";
    std::string bytes(256, '\0');
    std::uint32_t got = 0;
    (void)dos::Read(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), got);
    (void)dos::Close(f);
    bytes.resize(got);
    return bytes;
}

std::uint16_t CreateWith(std::string_view name, std::string_view bytes) {
    File f;
    if (const std::uint16_t code = dos::Create(f, name); code != dos::Ok) return code;
    std::uint32_t written = 0;
    (void)dos::Write(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
    return dos::Close(f);
}

std::vector<std::string> HostEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The cache follows what changes a directory: the stand-in's own creations and deletions at
// once, another program's through the directory's change time, everything at a key wait. Each
// step is followed by what the DOS name KAV.TXT then designates.
TEST(DosResolution, TheCacheFollowsEveryChangeOfADirectory) {
    TempDrives drives({'C'});
    drives.write("C:\\KAV\\OTHER.TXT", "other");
    const std::string dir = drives.host("C:\\KAV");
    struct Step {
        const char* what;
        void (*change)(const std::string& dir);
        const char* reads;  // what C:\KAV\KAV.TXT reads as, or "(cannot open)"
    };
    const Step steps[] = {
        {"nothing there yet", [](const std::string&) {}, "(cannot open)"},
        {"another program makes kav.txt",
         [](const std::string& d) { std::ofstream(d + "/kav.txt") << "lower"; }, "lower"},
        {"another program makes Kav.txt beside it: KAV.TXT stays kav.txt's short name",
         [](const std::string& d) { std::ofstream(d + "/Kav.txt") << "mixed"; }, "lower"},
        {"the stand-in deletes kav.txt: Kav.txt is the one name equal ignoring case",
         [](const std::string&) { ASSERT_EQ(dos::Erase("C:\\KAV\\KAV.TXT"), dos::Ok); }, "mixed"},
        {"the stand-in creates KAV.TXT: it replaces Kav.txt",
         [](const std::string&) { ASSERT_EQ(CreateWith("C:\\KAV\\KAV.TXT", "mine"), dos::Ok); },
         "mine"},
        {"another program removes Kav.txt",
         [](const std::string& d) { fs::remove(d + "/Kav.txt"); }, "(cannot open)"},
        {"another program renames OTHER.TXT to kav.txt, and a key wait follows",
         [](const std::string& d) {
             fs::rename(d + "/OTHER.TXT", d + "/kav.txt");
             dos::ForgetHeldBytes();
         },
         "other"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(dir);
        EXPECT_EQ(ReadAll("C:\\KAV\\KAV.TXT"), step.reads);
    }
    EXPECT_EQ(HostEntries(dir), std::vector<std::string>{"kav.txt"});
}

// A directory of the path swapped for a symbolic link between two files: a link that leads
// off the drive (absolute, or up past the root) is a missing path, and nothing is written
// where it leads; one that stays on the drive is followed.
TEST(DosResolution, ADirectorySwappedForALinkNeverLeadsOffTheDrive) {
    struct Case {
        const char* what;
        bool absolute;       // the link's target as an absolute path
        const char* target;  // on the drive, relative; "" for the directory beside the drive
        std::uint16_t code;
    };
    const Case cases[] = {
        {"absolute, off the drive", true, "", dos::PathNotFound},
        {"relative, up past the root", false, "", dos::PathNotFound},
        {"relative, on the drive", false, "ELSEWHER", dos::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives({'C'});
        const std::string root = drives.path('C');
        const std::string outside = root + "-outside";
        fs::remove_all(outside);
        fs::create_directory(outside);
        drives.mkdir("C:\\ELSEWHER");
        ASSERT_EQ(CreateWith("C:\\DEST\\ONE.TXT", "one"), dos::PathNotFound);  // no DEST yet
        drives.mkdir("C:\\DEST");
        ASSERT_EQ(CreateWith("C:\\DEST\\ONE.TXT", "one"), dos::Ok);
        fs::rename(root + "/DEST", root + "/DEST.OLD");
        const std::string away = "../" + fs::path(root).filename().string() + "-outside";
        const std::string target = c.absolute  ? fs::canonical(outside).string()
                                   : *c.target ? std::string(c.target)
                                               : away;
        fs::create_directory_symlink(target, root + "/DEST");
        EXPECT_EQ(CreateWith("C:\\DEST\\TWO.TXT", "two"), c.code);
        EXPECT_EQ(HostEntries(outside), std::vector<std::string>{});
        fs::remove_all(outside);
    }
}

// An existing file under the name is replaced by a new file, not rewritten in place: a hard
// link to it elsewhere keeps its contents; a read-only file or a directory there refuses.
TEST(DosResolution, AHardLinkUnderTheNameKeepsItsFile) {
    TempDrives drives({'C', 'D'});
    const std::string other = drives.write("D:\\OTHER.TXT", "other");
    ASSERT_EQ(::link(other.c_str(), drives.host("C:\\LINKED.TXT").c_str()), 0);
    ::chmod(other.c_str(), 0640);
    ASSERT_EQ(CreateWith("C:\\LINKED.TXT", "new"), dos::Ok);
    EXPECT_EQ(drives.read("D:\\OTHER.TXT"), "other");
    EXPECT_EQ(drives.read("C:\\LINKED.TXT"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(drives.host("C:\\LINKED.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode stays with the name
}

// A new file has no name on the host until DOS closes it, but DOS sees it from its creation
// on: it can be opened and read, counted on a drive with a capacity, erased; erased while open,
// it never gets its name.
TEST(DosResolution, ANewFileIsUnnamedUntilItsCloseYetThereForDos) {
    TempDrives drives({'A'});
    drives.limit('A', 1 << 20);
    File f;
    ASSERT_EQ(dos::Create(f, "A:\\NEW.TXT"), dos::Ok);
    std::uint32_t written = 0;
    ASSERT_EQ(dos::Write(f, "hello", 5, written), dos::Ok);
    ASSERT_EQ(dos::Commit(f), dos::Ok);
    EXPECT_FALSE(drives.exists("A:\\NEW.TXT"));  // no half-written file under the name
    EXPECT_EQ(ReadAll("A:\\NEW.TXT"), "hello");
    dos::DiskFreeInfo info;
    dos::ForgetHeldBytes();  // the drive counted again: the unnamed file's bytes are held
    ASSERT_TRUE(dos::DiskFree(1, info));
    const std::uint64_t cluster = std::uint64_t{info.bytesPerSector} * info.sectorsPerCluster;
    EXPECT_EQ(std::uint64_t{info.freeClusters} * cluster, ((1u << 20) - cluster));
    ASSERT_EQ(dos::Close(f), dos::Ok);
    EXPECT_EQ(drives.read("A:\\NEW.TXT"), "hello");

    ASSERT_EQ(dos::Create(f, "A:\\GOING.TXT"), dos::Ok);
    ASSERT_EQ(dos::Write(f, "x", 1, written), dos::Ok);
    EXPECT_EQ(dos::Erase("A:\\GOING.TXT"), dos::Ok);
    EXPECT_EQ(ReadAll("A:\\GOING.TXT"), "(cannot open)");
    EXPECT_EQ(dos::Close(f), dos::Ok);  // erased while open: closed, and never named
    EXPECT_EQ(dos::Erase(f), dos::Ok);  // nothing left to delete
    EXPECT_EQ(HostEntries(drives.path('A')), std::vector<std::string>{"NEW.TXT"});
}

// A run killed outright (SIGKILL) in the middle of a file leaves nothing under its name; the
// file it was to replace is gone as DOS's creation empties it, never half-written.
TEST(DosResolution, AKillMidFileLeavesNoPartialUnderTheName) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        TempDrives drives({'C'});
        if (replacing) drives.write("C:\\BIG.DAT", "the old contents");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            File f;
            char state = dos::Create(f, "C:\\BIG.DAT") == dos::Ok ? 'w' : 'e';
            const std::string block(64 * 1024, 'b');
            std::uint32_t written = 0;
            for (int i = 0; i < 8 && state == 'w'; ++i) {
                if (dos::Write(f, block.data(), 65536, written) != dos::Ok) state = 'e';
            }
            if (state == 'w' && ReadAll("C:\\BIG.DAT").size() != 256) state = 'o';
            (void)::write(ready[1], &state, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char state = 0;
        ASSERT_EQ(::read(ready[0], &state, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(state, 'w') << "the child could not write, or not read its own file";
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(HostEntries(drives.path('C')), std::vector<std::string>{});
    }
}

// The read-ahead given back (the descriptor moved back to where the program stands) fails:
// the operation that needed it reports the read fault, rather than the file being read on
// from the wrong place.
TEST(DosResolution, AFailingMoveBackOfTheReadAheadIsTheOperationsError) {
    struct Case {
        const char* what;
        std::uint16_t (*op)(File& f);
    };
    const Case cases[] = {
        {"Size",
         [](File& f) {
             std::uint32_t size = 0;
             return dos::Size(f, size);
         }},
        {"Position",
         [](File& f) {
             std::uint32_t at = 0;
             return dos::Position(f, at);
         }},
        {"Seek", [](File& f) { return dos::Seek(f, 3); }},
        {"Write",
         [](File& f) {
             std::uint32_t written = 0;
             return dos::Write(f, "w", 1, written);
         }},
        {"Open of another name",
         [](File&) {
             File other;
             const std::uint16_t code = dos::Open(other, "C:\\OTHER.BIN", OpenMode::ReadOnly);
             if (code == dos::Ok) (void)dos::Close(other);
             return code;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives({'C'});
        drives.write("C:\\IN.BIN", std::string(1000, 'i'));
        drives.write("C:\\OTHER.BIN", "other");
        File f;
        ASSERT_EQ(dos::Open(f, "C:\\IN.BIN", OpenMode::ReadWrite), dos::Ok);
        char buffer[10];
        std::uint32_t got = 0;
        ASSERT_EQ(dos::Read(f, buffer, 10, got), dos::Ok);  // 990 bytes are held ahead
        dos::HostFaults.seekErrno = EIO;
        EXPECT_EQ(c.op(f), dos::ReadFault);
        dos::HostFaults.seekErrno = 0;
        (void)dos::Close(f);
    }
}

// A file system without unnamed files (vfat, NFSv3, SMB): the new file is named at its creation,
// as before, and everything else holds as with unnamed files.
TEST(DosResolution, WithoutUnnamedFilesTheFileIsNamedAtOnce) {
    TempDrives drives({'C', 'D'});
    dos::HostFaults.noUnnamedFiles = true;
    const std::string other = drives.write("D:\\OTHER.TXT", "other");
    ASSERT_EQ(::link(other.c_str(), drives.host("C:\\LINKED.TXT").c_str()), 0);
    File f;
    ASSERT_EQ(dos::Create(f, "C:\\LINKED.TXT"), dos::Ok);
    EXPECT_TRUE(drives.exists("C:\\LINKED.TXT"));  // named at once
    std::uint32_t written = 0;
    ASSERT_EQ(dos::Write(f, "new", 3, written), dos::Ok);
    ASSERT_EQ(dos::Close(f), dos::Ok);
    EXPECT_EQ(drives.read("C:\\LINKED.TXT"), "new");
    EXPECT_EQ(drives.read("D:\\OTHER.TXT"), "other");
    ASSERT_EQ(dos::Erase(f), dos::Ok);
    EXPECT_FALSE(drives.exists("C:\\LINKED.TXT"));
    EXPECT_EQ(ReadAll("C:\\LINKED.TXT"), "(cannot open)");
    dos::HostFaults.noUnnamedFiles = false;
}

// A name an entry keeps as its own short name stays its own for the run: after the entry is
// gone (erased by the stand-in, or removed by another program and seen at a key wait) no
// later entry gets it, and an entry still there keeps it against a new one that clashes.
TEST(DosResolution, AKeptOwnNameOutlivesItsEntry) {
    TempDrives drives({'C'});
    for (const char* name : {"ERASED.TXT", "REMOVED.TXT", "STAYS.TXT"})
        drives.write(std::string("C:\\D\\") + name, name);
    const std::string dir = drives.host("C:\\D");
    EXPECT_EQ(ReadAll("C:\\D\\STAYS.TXT"), "STAYS.TXT");  // the directory listed and named
    ASSERT_EQ(dos::Erase("C:\\D\\ERASED.TXT"), dos::Ok);
    fs::remove(dir + "/REMOVED.TXT");
    for (const char* name : {"erased.txt", "removed.txt", "stays.txt"})
        std::ofstream(dir + "/" + name) << name;
    dos::ForgetHeldBytes();  // a key wait: the directory is read again
    EXPECT_EQ(ReadAll("C:\\D\\STAYS.TXT"), "STAYS.TXT");
    const std::pair<const char*, const char*> names[] = {{"STAYS.TXT", "STAYS.TXT"},
                                                         {"stays.txt", "STAYS~1.TXT"},
                                                         {"erased.txt", "ERASED~1.TXT"},
                                                         {"removed.txt", "REMOVE~1.TXT"}};
    for (const auto& [host, given] : names) {
        SCOPED_TRACE(host);
        EXPECT_EQ(dos::GivenShortName(dir, host), std::optional<std::string>(given));
    }
    EXPECT_EQ(ReadAll("C:\\D\\ERASED~1.TXT"), "erased.txt");
}
