// The DOS stand-in's drives: the -d form, the start-up drive and directory, per-drive current
// directories, drive selection, free space with the cluster scaling, and the DOS version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "temp_drives.h"

namespace fs = std::filesystem;

TEST(DosDrives, ParseDriveSpecAcceptsTheDashDForm) {
    struct Case {
        const char* text;
        char letter;
        const char* dir;
        std::optional<std::uint64_t> capacity;
    };
    const Case cases[] = {
        {"C=/tmp", 'C', "/tmp", std::nullopt},
        {"a=/floppy,size=360K", 'A', "/floppy", 368640},
        {"D=rel/dir,size=2m", 'D', "rel/dir", 2097152},
        {"E=/x,size=1G", 'E', "/x", 1073741824},
        {"F=/x,size=12345", 'F', "/x", 12345},
        {"G=/a,b", 'G', "/a,b", std::nullopt},  // a comma alone belongs to the directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<dos::DriveSpec> mapping = dos::ParseDriveSpec(c.text, error);
        ASSERT_TRUE(mapping) << error;
        EXPECT_EQ(mapping->letter, c.letter);
        EXPECT_EQ(mapping->hostDir, c.dir);
        EXPECT_EQ(mapping->capacity, c.capacity);
    }
}

TEST(DosDrives, ParseDriveSpecRejectsMalformedTextWithAReason) {
    struct Case {
        const char* text;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"C", "X=DIR"},
        {"C:/tmp", "X=DIR"},
        {"1=/tmp", "drive letter"},
        {"C=", "X=DIR"},
        {"C=,size=1K", "no directory"},
        {"C=/x,size=", "bad size"},
        {"C=/x,size=K", "bad size"},
        {"C=/x,size=12Q", "bad size"},
        {"C=/x,size=-1", "bad size"},
        {"C=/x,size=99999999999999999999", "bad size"},
        {"C=/x,size=99999999999G", "bad size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(dos::ParseDriveSpec(c.text, error));
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    }
}

TEST(DosDrives, MapDriveRefusesMissingDirectoriesAndDoubleMappings) {
    TempDrives drives({'C'});
    std::string error;
    EXPECT_FALSE(dos::MapDrive({'D', drives.path('C') + "/missing", std::nullopt}, error));
    EXPECT_NE(error.find("not an existing directory"), std::string::npos);
    drives.write("C:\\FILE", "");
    EXPECT_FALSE(dos::MapDrive({'D', drives.host("C:\\FILE"), std::nullopt}, error));
    EXPECT_FALSE(dos::MapDrive({'C', drives.path('C'), std::nullopt}, error));
    EXPECT_NE(error.find("mapped twice"), std::string::npos);
}

TEST(DosDrives, StartInPicksTheLongestMatchingDrive) {
    TempDrives drives({'C'});
    const std::string deep = drives.mkdir("C:\\Sub\\LongDirectory\\x.y.zzz");
    std::string error;
    ASSERT_TRUE(dos::MapDrive({'D', drives.host("C:\\Sub"), std::nullopt}, error)) << error;
    ASSERT_TRUE(dos::StartIn(deep, error)) << error;
    EXPECT_EQ(dos::GetDrive(), 3);
    std::string dir;
    ASSERT_EQ(dos::GetCurDir(0, dir), 0);
    EXPECT_EQ(dir, "LONGDI~1\\XY~1.ZZZ");
    ASSERT_EQ(dos::GetCurDir(3, dir), 0);
    EXPECT_EQ(dir, "");  // C: keeps its own current directory, the root
}

TEST(DosDrives, ShortNamesLeadBackToTheirOwnEntries) {
    struct Case {
        const char* hostName;
        const char* shortName;
    };
    const Case cases[] = {
        {"KAV", "KAV"},                    // fits 8.3: its own name
        {"kav2.old", "KAV2.OLD"},          // case aside
        {"kav-installer-v1", "KAV-IN~1"},  // long names: numbered in byte order
        {"kav-installer-v2", "KAV-IN~2"},
        {"Archives1", "ARCHIV~1"},
        {"Archives2", "ARCHIV~2"},
        {"TOOLS", "TOOLS~1"},  // two names that differ only in case both clash
        {"Tools", "TOOLS~2"},
        {"my dir.backup", "MYDIR~1.BAC"},  // blanks dropped, the extension cut to three
        {".hidden", "HIDDEN~1"},
        {"a+b", "A_B~1"},     // a character DOS refuses becomes '_'
        {"x.y.z", "XY~1.Z"},  // only the last dot counts
    };
    TempDrives drives({'C'});
    for (const Case& c : cases)
        drives.mkdir(std::string("C:\\") + c.hostName);
    auto reported = [&](const char* hostName) {
        std::string error;
        EXPECT_TRUE(dos::StartIn(drives.host(std::string("C:\\") + hostName), error)) << error;
        std::string dir;
        EXPECT_EQ(dos::GetCurDir(0, dir), 0);
        return dir;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostName);
        EXPECT_EQ(reported(c.hostName), c.shortName);
        EXPECT_EQ(reported(c.hostName), c.shortName);  // the same on every call
        ASSERT_EQ(dos::ChDir("C:\\"), 0);
        ASSERT_EQ(dos::ChDir(std::string("C:\\") + c.shortName), 0);
        EXPECT_EQ(dos::Drives[2].curDirHost, std::vector<std::string>{c.hostName});
    }

    // Entries that appear later take the next free numbers; the names given stay, also for a
    // host entry spelt like one of them.
    drives.mkdir("C:\\kav-installer-v0");
    drives.mkdir("C:\\KAV-IN~1");
    EXPECT_EQ(reported("KAV-IN~1"), "KAV-IN~3");  // in byte order, before the lower case
    EXPECT_EQ(reported("kav-installer-v0"), "KAV-IN~4");
    EXPECT_EQ(reported("kav-installer-v1"), "KAV-IN~1");
    ASSERT_EQ(dos::ChDir("C:\\KAV-IN~1"), 0);
    EXPECT_EQ(dos::Drives[2].curDirHost, std::vector<std::string>{"kav-installer-v1"});
}

TEST(DosDrives, StartInMapsAnUnheldDirectoryToTheFirstFreeLetter) {
    TempDrives drives({'C', 'D'});
    const std::string elsewhere = (fs::path(drives.path('D')) / "..").string();
    std::string error;
    ASSERT_TRUE(dos::StartIn(fs::canonical(elsewhere).string(), error)) << error;
    EXPECT_EQ(dos::GetDrive(), 4);  // E:
    EXPECT_EQ(dos::Drives[4].hostDir, fs::canonical(elsewhere).string());
}

TEST(DosDrives, StartInRefusesADirectoryTooDeepToSay) {
    TempDrives drives({'C'});
    std::string deep = "C:";
    for (int i = 0; i < 8; ++i)
        deep += "\\DIRECTRY";  // 8 x 9 = 72 characters after the root
    std::string error;
    EXPECT_FALSE(dos::StartIn(drives.mkdir(deep), error));
    EXPECT_NE(error.find("-d"), std::string::npos);
}

TEST(DosDrives, EachDriveHasItsOwnCurrentDirectory) {
    TempDrives drives({'C', 'D'});
    drives.write("D:\\Sub\\Inner\\FILE.TXT", "d");
    drives.write("C:\\FILE.TXT", "c");
    ASSERT_EQ(dos::ChDir("d:\\sub"), 0);
    EXPECT_EQ(dos::GetDrive(), 2);  // changing D:'s directory leaves C: current
    std::string dir;
    ASSERT_EQ(dos::GetCurDir(4, dir), 0);
    EXPECT_EQ(dir, "SUB");
    ASSERT_EQ(dos::ChDir("D:INNER"), 0);  // relative to D:'s own directory
    ASSERT_EQ(dos::GetCurDir(4, dir), 0);
    EXPECT_EQ(dir, "SUB\\INNER");
    std::string host;
    ASSERT_EQ(dos::Resolve("D:FILE.TXT", host), 0);
    EXPECT_EQ(host, drives.host("D:\\Sub\\Inner\\FILE.TXT"));
    ASSERT_EQ(dos::Resolve("FILE.TXT", host), 0);
    EXPECT_EQ(host, drives.host("C:\\FILE.TXT"));

    ASSERT_EQ(dos::ChDir("D:\\..\\.."), 0);  // ".." at the root stays there
    ASSERT_EQ(dos::GetCurDir(4, dir), 0);
    EXPECT_EQ(dir, "");
    ASSERT_EQ(dos::ChDir("D:/Sub/"), 0);
    ASSERT_EQ(dos::GetCurDir(4, dir), 0);
    EXPECT_EQ(dir, "SUB");
    ASSERT_EQ(dos::ChDir("d:"), 0);  // a bare drive changes nothing
    ASSERT_EQ(dos::GetCurDir(4, dir), 0);
    EXPECT_EQ(dir, "SUB");
}

TEST(DosDrives, ChDirFailures) {
    TempDrives drives({'C'});
    drives.write("C:\\FILE.TXT", "");
    std::string deep = "C:\\";
    for (int i = 0; i < 7; ++i)
        deep += "DIRECTRY\\";  // 63 characters: still sayable
    drives.mkdir(deep + "TOODEEP");
    EXPECT_EQ(dos::ChDir(deep), 0);
    EXPECT_EQ(dos::ChDir("TOODEEP"), dos::PathNotFound);
    EXPECT_EQ(dos::ChDir("C:\\NONE"), dos::PathNotFound);
    EXPECT_EQ(dos::ChDir("C:\\FILE.TXT"), dos::PathNotFound);
    EXPECT_EQ(dos::ChDir(""), dos::PathNotFound);
    EXPECT_EQ(dos::ChDir("Q:\\"), dos::InvalidDrive);
    EXPECT_EQ(dos::ChDir("Q:"), dos::InvalidDrive);
    std::string dir;
    EXPECT_EQ(dos::GetCurDir(17, dir), dos::InvalidDrive);
}

TEST(DosDrives, AVanishedCurrentDirectoryIsAMissingPath) {
    TempDrives drives({'C'});
    drives.mkdir("C:\\GONE");
    ASSERT_EQ(dos::ChDir("C:\\GONE"), 0);
    fs::remove(drives.host("C:\\GONE"));
    dos::File f;
    EXPECT_EQ(dos::Create(f, "NEW.TXT"), dos::PathNotFound);
    EXPECT_EQ(dos::ChDir(".."), dos::Ok);  // the way up still works
}

TEST(DosDrives, SelectDiskKeepsTheCurrentDriveForAnInvalidOne) {
    TempDrives drives({'C', 'D'});
    EXPECT_EQ(dos::SelectDisk(3), 5);  // LASTDRIVE E: by default
    EXPECT_EQ(dos::GetDrive(), 3);
    EXPECT_EQ(dos::SelectDisk(4), 5);  // E: is a letter, but unmapped
    EXPECT_EQ(dos::GetDrive(), 3);
    EXPECT_EQ(dos::SelectDisk(200), 5);
    EXPECT_EQ(dos::GetDrive(), 3);
    dos::SetLastDrive('Z');
    EXPECT_EQ(dos::SelectDisk(2), 26);
    EXPECT_EQ(dos::GetDrive(), 2);
    dos::SetLastDrive('A');  // raised to the highest mapped letter
    EXPECT_EQ(dos::SelectDisk(2), 4);
    std::string error;
    ASSERT_TRUE(dos::MapDrive({'K', drives.path('C'), std::nullopt}, error));
    EXPECT_EQ(dos::SelectDisk(10), 11);
    EXPECT_EQ(dos::GetDrive(), 10);
}

TEST(DosDrives, DiskFreeScalesClustersToTheCapacity) {
    TempDrives drives({'A', 'C'});
    drives.write("A:\\HELD.BIN", std::string(10000, 'x'));
    drives.limit('A', 1440 * 1024);
    dos::DiskFreeInfo info;
    ASSERT_TRUE(dos::DiskFree(1, info));
    EXPECT_EQ(info.bytesPerSector, 512);
    EXPECT_EQ(info.sectorsPerCluster, 1);
    EXPECT_EQ(info.totalClusters, 2880);
    EXPECT_EQ(info.freeClusters, (1474560 - 10000) / 512);

    drives.limit('C', 100u << 20);             // 204,800 sectors: four to a cluster fit 65,535
    dos::HostFaults.hostFreeBytes = 1u << 20;  // the host has less than the capacity says
    ASSERT_TRUE(dos::DiskFree(3, info));
    EXPECT_EQ(info.sectorsPerCluster, 4);
    EXPECT_EQ(info.totalClusters, 51200);
    EXPECT_EQ(info.freeClusters, 512);

    drives.limit('C', 100);               // less than a cluster
    ASSERT_TRUE(dos::DiskFree(0, info));  // 0 is the current drive, A:
    EXPECT_EQ(info.totalClusters, 2880);
}

// The bytes a limited drive holds are counted once and then follow every write, overwrite,
// write past the end, truncation and deletion the stand-in makes.
TEST(DosDrives, FreeSpaceOfALimitedDriveFollowsItsFiles) {
    TempDrives drives({'A'});
    drives.write("A:\\SUB\\HELD.BIN", std::string(10240, 'x'));
    constexpr std::uint64_t Capacity = 1440 * 1024;  // one 512-byte sector to a cluster
    drives.limit('A', Capacity);
    const auto freeBytes = [] {
        dos::DiskFreeInfo info;
        EXPECT_TRUE(dos::DiskFree(1, info));
        return std::uint64_t{info.freeClusters} * 512;
    };
    const auto put = [](dos::File& f, std::size_t count) {
        const std::string bytes(count, 'w');
        std::uint32_t written = 0;
        EXPECT_EQ(dos::Write(f, bytes.data(), static_cast<std::uint32_t>(count), written), 0);
    };
    EXPECT_EQ(freeBytes(), Capacity - 10240);

    dos::File f;
    ASSERT_EQ(dos::Create(f, "A:\\NEW.BIN"), 0);
    put(f, 4096);
    put(f, 1024);
    EXPECT_EQ(freeBytes(), Capacity - 10240 - 5120);
    ASSERT_EQ(dos::Seek(f, 1024), 0);
    put(f, 2048);  // its own bytes again
    EXPECT_EQ(freeBytes(), Capacity - 10240 - 5120);
    ASSERT_EQ(dos::Seek(f, 8192), 0);
    put(f, 1024);  // past the end: the gap counts as the file's size does
    EXPECT_EQ(freeBytes(), Capacity - 10240 - 9216);
    ASSERT_EQ(dos::Close(f), 0);

    ASSERT_EQ(dos::Create(f, "A:\\SUB\\HELD.BIN"), 0);  // emptied
    ASSERT_EQ(dos::Close(f), 0);
    EXPECT_EQ(freeBytes(), Capacity - 9216);
    ASSERT_EQ(dos::Erase("A:\\NEW.BIN"), 0);
    EXPECT_EQ(freeBytes(), Capacity);
    ASSERT_EQ(dos::Create(f, "A:\\LAST.BIN"), 0);
    put(f, 512);
    ASSERT_EQ(dos::Close(f), 0);
    ASSERT_EQ(dos::Erase(f), 0);  // by the file once opened
    EXPECT_EQ(freeBytes(), Capacity);
}

TEST(DosDrives, DiskFreeWithoutCapacityStaysInsideSixteenBitsAndTwoGigabytes) {
    TempDrives drives({'C'});
    dos::HostFaults.hostFreeBytes = std::uint64_t{1} << 40;  // far more than DOS can say
    dos::DiskFreeInfo info;
    ASSERT_TRUE(dos::DiskFree(3, info));
    EXPECT_EQ(info.bytesPerSector, 512);
    const int spc = info.sectorsPerCluster;
    EXPECT_TRUE(spc == 1 || spc == 2 || spc == 4 || spc == 8 || spc == 16 || spc == 32 ||
                spc == 64);
    EXPECT_LE(info.freeClusters, info.totalClusters);
    EXPECT_LE(std::int64_t{info.totalClusters} * spc * 512, std::int64_t{0x7FFFFFFF});
}

TEST(DosDrives, DiskFreeFailsForMissingAndNotReadyDrives) {
    TempDrives drives({'C', 'D'});
    dos::DiskFreeInfo info;
    info.freeClusters = 77;
    EXPECT_FALSE(dos::DiskFree(2, info));   // B:
    EXPECT_FALSE(dos::DiskFree(26, info));  // Z:, beyond LASTDRIVE
    EXPECT_FALSE(dos::DiskFree(27, info));
    fs::remove(drives.path('D'));
    EXPECT_FALSE(dos::DiskFree(4, info));
    EXPECT_EQ(info.freeClusters, 77);  // untouched
}

TEST(DosDrives, VersionIsSixTwentyTwo) {
    EXPECT_EQ(dos::Version(), 0x0616);
    EXPECT_EQ(dos::VersionRegister(), 0x1606);  // AL major, AH minor, as DOS returns it
}
