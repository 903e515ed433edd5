// The DOS stand-in's files: name matching, the read-only rule, links, devices, error codes,
// capacity, injected host faults and date stamps, on temporary host directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "temp_drives.h"

namespace fs = std::filesystem;
using dos::File;
using dos::OpenMode;

namespace {

// Creates a DOS file and writes bytes to it; returns the first failing code, or 0.
std::uint16_t CreateWith(std::string_view name, std::string_view bytes) {
    File f;
    if (const std::uint16_t code = dos::Create(f, name); code != 0) return code;
    std::uint32_t written = 0;
    const std::uint16_t code =
        dos::Write(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
    const std::uint16_t closed = dos::Close(f);
    return code != 0 ? code : closed;
}

// Reads a whole DOS file through the stand-in; a failure gives "<error N>".
std::string ReadThrough(std::string_view name) {
    File f;
    if (const std::uint16_t code = dos::Open(f, name, OpenMode::ReadOnly); code != 0)
        return "<error " + std::to_string(code) + ">";
    std::string bytes(4096, '\0');
    std::uint32_t got = 0;
    dos::Read(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), got);
    dos::Close(f);
    bytes.resize(got);
    return bytes;
}

std::uint16_t OpenCode(std::string_view name, OpenMode mode) {
    File f;
    const std::uint16_t code = dos::Open(f, name, mode);
    if (f.isOpen()) dos::Close(f);
    return code;
}

}  // namespace

TEST(DosFiles, CreateWriteSeekReadRoundTrip) {
    TempDrives drives({'C'});
    File f;
    ASSERT_EQ(dos::Create(f, "C:\\OUT.BIN"), 0);
    std::uint32_t done = 0;
    ASSERT_EQ(dos::Write(f, "hello, world", 12, done), 0);
    EXPECT_EQ(done, 12u);
    std::uint32_t value = 0;
    ASSERT_EQ(dos::Position(f, value), 0);
    EXPECT_EQ(value, 12u);
    ASSERT_EQ(dos::Size(f, value), 0);
    EXPECT_EQ(value, 12u);
    ASSERT_EQ(dos::Seek(f, 7), 0);
    char back[16] = {};
    ASSERT_EQ(dos::Read(f, back, sizeof back, done), 0);
    EXPECT_EQ(std::string(back, done), "world");  // a read at the end is short, not an error
    ASSERT_EQ(dos::Close(f), 0);
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(dos::Close(f), dos::InvalidHandle);
    EXPECT_EQ(drives.read("C:\\OUT.BIN"), "hello, world");
}

TEST(DosFiles, NamesMatchIgnoringCaseAndThroughTheir83Form) {
    TempDrives drives({'C'});
    drives.write("C:\\LongDirectory\\FileName.text", "found");
    drives.write("C:\\Other\\x", "");
    const char* names[] = {
        "C:\\LONGDIRE\\FILENAME.TEX",
        "c:\\longdirectory\\filename.text",
        "C:/LongDirectory/FileName.text",
        "C:\\LONGDIRE\\.\\..\\LONGDIRE\\FILENAME.TEX",
        "\\LONGDIRE\\FILENAME.TEX",
        "C:\\OTHER\\..\\..\\..\\LONGDIRE\\FILENAME.TEXT",
        "C:LONGDIRECTORYNAME\\FILENAME.TEXTUAL",
        "C:\\LONGDIRE.\\FILENAME.TEX",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadThrough(name), "found");
        std::string host;
        ASSERT_EQ(dos::Resolve(name, host), 0);
        EXPECT_EQ(host, drives.host("C:\\LongDirectory\\FileName.text"));
    }
}

TEST(DosFiles, ANameSeveralEntriesShareIsMissingNeverTheFirstOne) {
    TempDrives drives({'C'});
    drives.write("C:\\LongDirectoryB\\F", "B");
    drives.write("C:\\LongDirectoryA\\F", "A");
    drives.write("C:\\readme.txt", "lower");
    drives.write("C:\\Readme.txt", "mixed");
    EXPECT_EQ(ReadThrough("C:\\LONGDIRE\\F"), "<error 3>");  // a missing path
    EXPECT_EQ(dos::ChDir("C:\\LONGDIRE"), dos::PathNotFound);
    EXPECT_EQ(ReadThrough("C:\\README.TXT"), "<error 2>");
    // The full names and the short names still lead to each entry.
    EXPECT_EQ(ReadThrough("C:\\LONGDIRECTORYB\\F"), "B");
    EXPECT_EQ(ReadThrough("C:\\LONGDI~1\\F"), "A");
    EXPECT_EQ(ReadThrough("C:\\LONGDI~2\\F"), "B");
    EXPECT_EQ(ReadThrough("C:\\Readme.txt"), "mixed");
    EXPECT_EQ(ReadThrough("C:\\README~2.TXT"), "lower");

    // Created under a name the entries share, a file gets the name asked for; it replaces
    // neither of them.
    ASSERT_EQ(CreateWith("C:\\LONGDIRE", "new"), 0);
    ASSERT_EQ(CreateWith("C:\\README.TXT", "upper"), 0);
    EXPECT_EQ(drives.read("C:\\LONGDIRE"), "new");
    EXPECT_EQ(drives.read("C:\\README.TXT"), "upper");
    EXPECT_EQ(drives.read("C:\\readme.txt"), "lower");
    EXPECT_EQ(drives.read("C:\\Readme.txt"), "mixed");
    EXPECT_EQ(ReadThrough("C:\\LONGDI~2\\F"), "B");  // the short names stay as given
}

TEST(DosFiles, HostNamesOutsideCp437AreUnseenAndCp437NamesReachUtf8) {
    TempDrives drives({'C'});
    // U+20AC has no CP437 form: the entry is not seen, not even through its 8.3 cut.
    drives.write("C:\\FileName\xE2\x82\xAC.txt", "euro");
    drives.write("C:\\M\xC3\x9CLLER.TXT", "umlaut");  // U+00DC is CP437 0x9A
    EXPECT_EQ(OpenCode("C:\\FILENAME.TXT", OpenMode::ReadOnly), dos::FileNotFound);
    EXPECT_EQ(ReadThrough("C:\\M\x9A"
                          "LLER.TXT"),
              "umlaut");
    EXPECT_EQ(ReadThrough("C:\\m\x81llER.txt"), "umlaut");  // 0x81 is the lower case of 0x9A
    ASSERT_EQ(CreateWith("C:\\\x84.TXT", "new"), 0);        // CP437 0x84 is U+00E4
    EXPECT_EQ(drives.read("C:\\\xC3\xA4.TXT"), "new");
}

TEST(DosFiles, ReplacingAFileFoundUnderAnotherCaseKeepsOneFile) {
    TempDrives drives({'C'});
    drives.write("C:\\Dir\\readme.txt", "old contents");
    ASSERT_EQ(CreateWith("C:\\DIR\\README.TXT", "new"), 0);
    ASSERT_EQ(CreateWith("C:\\DIR\\README.TXTX", "newer"), 0);  // the same name cut to 8.3
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(drives.host("C:\\Dir"))) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "readme.txt");
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(drives.read("C:\\Dir\\readme.txt"), "newer");
}

TEST(DosFiles, NewFilesKeepTheNameAsGiven) {
    TempDrives drives({'C'});
    ASSERT_EQ(CreateWith("C:\\LongFileName.Text", "x"), 0);
    EXPECT_TRUE(drives.exists("C:\\LongFileName.Text"));
}

// The owner's write bit is DOS's read-only attribute, and the rule holds for root as well.
TEST(DosFiles, ReadOnlyFilesRefuseWritingEvenForRoot) {
    TempDrives drives({'C'});
    drives.write("C:\\RO.TXT", "keep");
    drives.makeReadOnly("C:\\RO.TXT");
    EXPECT_EQ(OpenCode("C:\\RO.TXT", OpenMode::ReadWrite), dos::AccessDenied);
    EXPECT_EQ(OpenCode("C:\\RO.TXT", OpenMode::ReadOnly), dos::Ok);
    EXPECT_EQ(CreateWith("C:\\RO.TXT", "lost"), dos::AccessDenied);
    EXPECT_EQ(dos::Erase("C:\\RO.TXT"), dos::AccessDenied);
    EXPECT_EQ(drives.read("C:\\RO.TXT"), "keep");
}

// What a fatal signal deletes is what the stand-in created and had not closed: never a file that
// was there (the archive being read, a file opened to change it).
TEST(DosFiles, AFatalSignalLeavesEveryFileThatWasThere) {
    TempDrives drives({'C'});
    drives.write("C:\\KAV2A.ARC", "the archive");
    drives.write("C:\\CHANGED.DAT", "changed in place");
    dos::File reading, changing, creating;
    ASSERT_EQ(dos::Open(reading, "C:\\KAV2A.ARC", OpenMode::ReadOnly), dos::Ok);
    ASSERT_EQ(dos::Open(changing, "C:\\CHANGED.DAT", OpenMode::ReadWrite), dos::Ok);
    ASSERT_EQ(dos::Create(creating, "C:\\NEW.DAT"), dos::Ok);
    dos::AbandonFilesBeingWritten();  // what the handler of a fatal signal does
    EXPECT_EQ(drives.read("C:\\KAV2A.ARC"), "the archive");
    EXPECT_EQ(drives.read("C:\\CHANGED.DAT"), "changed in place");
    for (dos::File* f : {&reading, &changing, &creating})
        (void)dos::Close(*f);
}

TEST(DosFiles, OutputNeverFollowsASymbolicLinkAtTheName) {
    TempDrives drives({'C', 'D'});
    const std::string target = drives.write("D:\\SECRET.TXT", "secret");
    fs::create_symlink(target, drives.host("C:\\LINK.TXT"));
    EXPECT_EQ(ReadThrough("C:\\LINK.TXT"), "secret");  // input may follow it
    ASSERT_EQ(CreateWith("C:\\LINK.TXT", "new"), 0);
    EXPECT_EQ(drives.read("D:\\SECRET.TXT"), "secret");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(drives.host("C:\\LINK.TXT"))));
    EXPECT_EQ(drives.read("C:\\LINK.TXT"), "new");

    fs::create_symlink(target, drives.host("C:\\GONE.TXT"));
    ASSERT_EQ(dos::Erase("C:\\GONE.TXT"), 0);  // deleting removes the link, not its target
    EXPECT_EQ(drives.read("D:\\SECRET.TXT"), "secret");
}

TEST(DosFiles, FifoCountsAsAFileThatCannotBeOpened) {
    TempDrives drives({'C'});
    ASSERT_EQ(::mkfifo(drives.host("C:\\PIPE").c_str(), 0666), 0);
    EXPECT_EQ(OpenCode("C:\\PIPE", OpenMode::ReadOnly), dos::AccessDenied);
    EXPECT_EQ(OpenCode("C:\\PIPE", OpenMode::ReadWrite), dos::AccessDenied);
    EXPECT_EQ(CreateWith("C:\\PIPE", "x"), dos::AccessDenied);
    EXPECT_EQ(dos::Erase("C:\\PIPE"), dos::AccessDenied);
}

TEST(DosFiles, ErrorCodesOfFailingNames) {
    TempDrives drives({'C', 'D'});
    drives.write("C:\\FILE.TXT", "x");
    drives.mkdir("C:\\DIR");
    fs::remove(drives.path('D'));  // D: is mapped but its directory is gone: not ready
    struct Case {
        const char* name;
        bool create;  // Create instead of Open
        std::uint16_t code;
    };
    const Case cases[] = {
        {"C:\\NOFILE.TXT", false, dos::FileNotFound},
        {"C:\\NODIR\\FILE.TXT", false, dos::PathNotFound},
        {"C:\\FILE.TXT\\X", false, dos::PathNotFound},
        {"C:\\DIR", false, dos::AccessDenied},
        {"C:\\DIR\\", false, dos::AccessDenied},
        {"C:\\", false, dos::AccessDenied},
        {"C:\\*.*", false, dos::FileNotFound},
        {"", false, dos::FileNotFound},
        {"Q:\\X", false, dos::InvalidDrive},
        {"E:\\X", false, dos::InvalidDrive},  // within LASTDRIVE, but unmapped
        {"1:\\X", false, dos::InvalidDrive},
        {"D:\\X", false, dos::DriveNotReady},
        {"C:\\NODIR\\NEW.TXT", true, dos::PathNotFound},
        {"C:\\DIR", true, dos::AccessDenied},
        {"C:\\DIR\\", true, dos::AccessDenied},
        {"D:\\NEW.TXT", true, dos::DriveNotReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.create) {
            EXPECT_EQ(CreateWith(c.name, ""), c.code);
        } else {
            EXPECT_EQ(OpenCode(c.name, OpenMode::ReadWrite), c.code);
        }
    }
    EXPECT_EQ(dos::Erase("C:\\NOFILE.TXT"), dos::FileNotFound);
    EXPECT_EQ(dos::Erase("C:\\DIR"), dos::AccessDenied);
}

TEST(DosFiles, WritePastTheDriveCapacityIsShortWithCode101) {
    TempDrives drives({'A'});
    drives.write("A:\\HELD.BIN", std::string(600, 'h'));
    drives.limit('A', 1000);
    File f;
    ASSERT_EQ(dos::Create(f, "A:\\NEW.BIN"), 0);
    const std::string block(500, 'n');
    std::uint32_t written = 0;
    EXPECT_EQ(dos::Write(f, block.data(), 500, written), dos::DiskWriteError);
    EXPECT_EQ(written, 400u);
    EXPECT_EQ(dos::Write(f, block.data(), 1, written), dos::DiskWriteError);
    EXPECT_EQ(written, 0u);
    dos::Close(f);
    EXPECT_EQ(fs::file_size(drives.host("A:\\NEW.BIN")), 400u);

    // The drive is full now, but rewriting a file's own bytes takes no new room.
    ASSERT_EQ(dos::Open(f, "A:\\HELD.BIN", OpenMode::ReadWrite), 0);
    const std::string again(600, 'r');
    EXPECT_EQ(dos::Write(f, again.data(), 600, written), 0);
    EXPECT_EQ(written, 600u);
    dos::Close(f);
}

TEST(DosFiles, InjectedHostFaults) {
    TempDrives drives({'C'});
    drives.write("C:\\IN.BIN", std::string(100, 'i'));
    File f;
    std::uint32_t count = 0;
    char buffer[100] = {};

    dos::HostFaults.hostSpaceLeft = 10;  // the host disk fills up part-way
    ASSERT_EQ(dos::Create(f, "C:\\OUT.BIN"), 0);
    EXPECT_EQ(dos::Write(f, buffer, 100, count), 0);  // held by the stand-in so far
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(dos::Commit(f), dos::DiskWriteError);  // the host took 10 bytes
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(fs::file_size(drives.host("C:\\OUT.BIN")), 10u);
    // A file about to be deleted drops what is held, and closes without meeting the full disk.
    dos::HostFaults.hostSpaceLeft = 0;
    ASSERT_EQ(dos::Create(f, "C:\\OUT.BIN"), 0);
    EXPECT_EQ(dos::Write(f, buffer, 100, count), 0);
    dos::DropHeldWrites(f);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(fs::file_size(drives.host("C:\\OUT.BIN")), 0u);
    // The write that fills the stand-in's 256 KB block meets the full disk itself.
    dos::HostFaults.hostSpaceLeft = 100000;
    ASSERT_EQ(dos::Create(f, "C:\\OUT.BIN"), 0);
    const std::string block(8192, 'b');
    std::uint16_t code = 0;
    int writes = 0;
    while (code == 0 && writes < 100) {
        code = dos::Write(f, block.data(), 8192, count);
        ++writes;
    }
    EXPECT_EQ(code, dos::DiskWriteError);
    EXPECT_EQ(writes, 33);  // 32 blocks of 8 KB fill 256 KB
    EXPECT_EQ(dos::Close(f), 0);
    dos::HostFaults.hostSpaceLeft = -1;

    dos::HostFaults.readableBytes = 5;  // a read that fails part-way
    ASSERT_EQ(dos::Open(f, "C:\\IN.BIN", OpenMode::ReadOnly), 0);
    EXPECT_EQ(dos::Read(f, buffer, 100, count), dos::ReadFault);
    EXPECT_EQ(count, 5u);
    dos::HostFaults.readableBytes = -1;

    dos::HostFaults.closeErrno = EIO;
    EXPECT_EQ(dos::Close(f), dos::WriteFault);
    EXPECT_FALSE(f.isOpen());
}

namespace {
std::string appearingHost;  // what the creation hook writes into
void MakeFileAppear(const std::string& hostPath) {
    std::FILE* out = std::fopen(hostPath.c_str(), "wb");
    std::fputs("appeared", out);
    std::fclose(out);
}
void MakeDirectoryVanish(const std::string& hostPath) {
    fs::remove(fs::path(hostPath).parent_path());
}
}  // namespace

TEST(DosFiles, CreationSurvivesAnEntryChangingUnderIt) {
    TempDrives drives({'C'});
    dos::HostFaults.beforeCreate = MakeFileAppear;  // a file appears after the look
    ASSERT_EQ(CreateWith("C:\\RACE.TXT", "mine"), 0);
    EXPECT_EQ(drives.read("C:\\RACE.TXT"), "mine");

    drives.mkdir("C:\\GOING");
    dos::HostFaults.beforeCreate = MakeDirectoryVanish;  // the directory goes after the look
    EXPECT_EQ(CreateWith("C:\\GOING\\NEW.TXT", "x"), dos::PathNotFound);
    dos::HostFaults.beforeCreate = nullptr;
}

TEST(DosFiles, EraseByNameAndByTheFileOpenedEarlier) {
    TempDrives drives({'C'});
    drives.write("C:\\A\\ONE.TXT", "1");
    ASSERT_EQ(dos::Erase("c:\\a\\one.txt"), 0);
    EXPECT_FALSE(drives.exists("C:\\A\\ONE.TXT"));

    ASSERT_EQ(dos::ChDir("C:\\A"), 0);
    File f;
    ASSERT_EQ(dos::Create(f, "PART.TXT"), 0);
    EXPECT_EQ(dos::Erase(f), dos::AccessDenied);  // still open
    dos::Close(f);
    drives.write("C:\\PART.TXT", "other");
    ASSERT_EQ(dos::ChDir("C:\\"), 0);
    ASSERT_EQ(dos::Erase(f), 0);  // the file it created, not C:\PART.TXT
    EXPECT_FALSE(drives.exists("C:\\A\\PART.TXT"));
    EXPECT_TRUE(drives.exists("C:\\PART.TXT"));
}

namespace {

// Runs a test body under a fixed time zone with daylight saving (CET/CEST), then restores TZ.
class CentralEuropeanTime : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved_;
};

std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

// Stamps a new file on C: and returns its host modification time.
std::time_t StampedTime(std::uint32_t stamp, bool writeAfterStamp = false) {
    File f;
    EXPECT_EQ(dos::Create(f, "C:\\STAMP.TXT"), 0);
    std::uint32_t written = 0;
    dos::Write(f, "x", 1, written);
    EXPECT_EQ(dos::SetFileTime(f, stamp), 0);
    if (writeAfterStamp) dos::Write(f, "more", 4, written);
    EXPECT_EQ(dos::Close(f), 0);
    struct stat st {};
    std::string host;
    dos::Resolve("C:\\STAMP.TXT", host);
    EXPECT_EQ(::stat(host.c_str(), &st), 0);
    return st.st_mtime;
}

}  // namespace

TEST_F(CentralEuropeanTime, StampsAreLocalTimeWithTheDaylightRuleOfTheirDate) {
    TempDrives drives({'C'});
    // 12:00 local is 10:00 UTC in July (CEST) and 11:00 UTC in January (CET).
    EXPECT_EQ(StampedTime(DosStamp(1995, 7, 14, 12, 0, 0)), 805716000);
    EXPECT_EQ(StampedTime(DosStamp(1995, 1, 14, 12, 0, 0)), 790081200);
    EXPECT_EQ(StampedTime(DosStamp(1995, 7, 14, 12, 0, 58), true), 805716058);
    EXPECT_EQ(StampedTime(DosStamp(2000, 2, 29, 0, 0, 0)), 951778800);  // a leap day
}

TEST_F(CentralEuropeanTime, ImpossibleStampsLeaveTheTimeOfWriting) {
    TempDrives drives({'C'});
    const std::uint32_t impossible[] = {
        DosStamp(1995, 2, 29, 12, 0, 0),                                    // no leap day in 1995
        DosStamp(1995, 2, 31, 12, 0, 0),  DosStamp(1995, 0, 10, 12, 0, 0),  // month 0
        DosStamp(1995, 13, 10, 12, 0, 0), DosStamp(1995, 6, 0, 12, 0, 0),   // day 0
        DosStamp(1995, 6, 10, 24, 0, 0),  DosStamp(1995, 6, 10, 12, 60, 0),
        DosStamp(1995, 6, 10, 12, 0, 60),  // the seconds field 30
        DosStamp(2100, 2, 29, 0, 0, 0),    // 2100 is no leap year
    };
    for (const std::uint32_t stamp : impossible) {
        SCOPED_TRACE(stamp);
        const std::time_t before = std::time(nullptr);
        EXPECT_GE(StampedTime(stamp), before - 1);
    }
}

// The stamp's host time is what mktime makes of the local date and time, also in the hour the
// clocks skip and the hour they repeat, in zones east and west of UTC, south of the equator
// and with half-hour steps: every quarter hour of three years, one stamp in each zone.
TEST_F(CentralEuropeanTime, StampsConvertAsMktimeDoesInEveryZone) {
    const char* const zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                                 "AEST-10AEDT,M10.1.0,M4.1.0/3",
                                 "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        int differ = 0;
        for (const int year : {1980, 2024, 2107}) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= 28; ++day) {
                    for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
                        std::tm local{};
                        local.tm_year = year - 1900;
                        local.tm_mon = month - 1;
                        local.tm_mday = day;
                        local.tm_hour = minutes / 60;
                        local.tm_min = minutes % 60;
                        local.tm_sec = 58;
                        local.tm_isdst = -1;
                        const std::time_t expected = std::mktime(&local);
                        std::int64_t seconds = 0;
                        ASSERT_TRUE(dos::HostTimeOfStamp(
                            DosStamp(year, month, day, minutes / 60, minutes % 60, 58), seconds));
                        if (seconds != expected && ++differ <= 3) {
                            ADD_FAILURE()
                                << year << "-" << month << "-" << day << " " << minutes / 60 << ":"
                                << minutes % 60 << " gives " << seconds << ", mktime " << expected;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(differ, 0);
    }
}
