// File search and DOS services on temporary host directories mapped as drives: FindBytes,
// FileExists, FindOnPath along a real environment block, drives and free space.
#include "dosutil/dos_services.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "temp_drives.h"

using namespace std::string_literals;

namespace {

std::int16_t Find(std::string_view block, std::string_view pattern) {
    return FindBytes(reinterpret_cast<const std::uint8_t*>(block.data()),
                     static_cast<std::uint16_t>(block.size()),
                     reinterpret_cast<const std::uint8_t*>(pattern.data()),
                     static_cast<std::uint16_t>(pattern.size()));
}

// Runs FindOnPath and returns what it found, or "-" followed by found when it failed.
std::string Search(const char* name) {
    ShortStr found;
    const bool ok = FindOnPath(ShortStr(name), found);
    return ok ? found.str() : "-" + found.str();
}

}  // namespace

TEST(FindBytes, FirstOccurrenceOrMinusOne) {
    struct Case {
        std::string block, pattern;
        std::int16_t result;
    };
    const Case cases[] = {
        {"abc", "", -1},    // an empty pattern is never found
        {"abc", "abc", 0},  // block and pattern of the same length
        {"ab", "abc", -1},  // one byte short
        {"", "a", -1},
        {"xxabcab", "ab", 2},        // the first of two
        {"xxxxa", "ab", -1},         // would run past the end of the block
        {"PATH=path=", "path=", 5},  // case counts
        {"a\0\0b"s, "\0\0"s, 1},
        {"aaab", "aab", 1},  // a false start on the first byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block + " / " + c.pattern);
        EXPECT_EQ(Find(c.block, c.pattern), c.result);
    }
}

TEST(FileExists, ReadOnlyFilesCountButDirectoriesAndBadNamesDoNot) {
    TempDrives drives({'C'});
    drives.write("C:\\KAV\\KAV2A.ARC", "archive");
    drives.write("C:\\KAV\\RO.ARC", "archive");
    drives.makeReadOnly("C:\\KAV\\RO.ARC");
    EXPECT_TRUE(FileExists("C:\\KAV\\KAV2A.ARC"));
    EXPECT_TRUE(FileExists("c:\\kav\\ro.arc"));  // present, though it cannot be written
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists("C:\\KAV"));
    EXPECT_FALSE(FileExists("C:\\KAV\\NONE.ARC"));
    EXPECT_FALSE(FileExists("C:\\NODIR\\KAV2A.ARC"));
    EXPECT_FALSE(FileExists("Q:\\KAV2A.ARC"));
    EXPECT_EQ(IoResult(), 0);  // no failure reaches a later I/O check
}

// The search needs drives with the files and an environment block as the program gets it.
class FindOnPathTest : public ::testing::Test {
  protected:
    TempDrives drives{'C', 'D'};
    std::string program;  // host path of the running program, in C:\INSTALL
    void SetUp() override { program = drives.write("C:\\INSTALL\\KAVINST.EXE", ""); }
    void Environment(std::optional<std::string> path) { dos::BuildEnvironment(path, program); }
};

TEST_F(FindOnPathTest, TheCurrentDirectoryComesFirstAndGivesTheNameUnchanged) {
    drives.write("C:\\WORK\\KAV.COM", "");
    drives.write("C:\\INSTALL\\KAV.COM", "");
    ASSERT_EQ(dos::ChDir("C:\\WORK"), 0);
    Environment("C:\\INSTALL"s);
    EXPECT_EQ(Search("KAV.COM"), "KAV.COM");
}

TEST_F(FindOnPathTest, ThenTheProgramsOwnDirectory) {
    drives.write("C:\\INSTALL\\KAV2A.ARC", "");
    drives.write("D:\\TOOLS\\KAV2A.ARC", "");
    Environment("D:\\TOOLS"s);
    EXPECT_EQ(Search("KAV2A.ARC"), "C:\\INSTALL\\KAV2A.ARC");
}

TEST_F(FindOnPathTest, ThenThePathInOrderSkippingEmptyEntries) {
    drives.write("D:\\TOOLS\\KAV.COM", "");
    drives.write("D:\\LATER\\KAV.COM", "");
    Environment(";C:\\DOS;;D:\\TOOLS\\;D:\\LATER;"s);
    EXPECT_EQ(Search("KAV.COM"), "D:\\TOOLS\\KAV.COM");  // no second backslash
}

TEST_F(FindOnPathTest, ADriveEntryJoinsTheNameDirectly) {
    drives.write("D:\\SUB\\KAV.COM", "");
    ASSERT_EQ(dos::ChDir("D:\\SUB"), 0);
    Environment("C:\\DOS;D:"s);
    EXPECT_EQ(Search("KAV.COM"), "D:KAV.COM");  // D:'s current directory
}

TEST_F(FindOnPathTest, OnlyAPathVariableAtTheStartOfAnEntryCounts) {
    drives.write("D:\\X\\KAV.COM", "");
    drives.write("D:\\Y\\KAV.COM", "");
    // XPATH=D:\X stands before PATH=; the PATH value itself holds "PATH=".
    const std::string block = "COMSPEC=C:\\COMMAND.COM\0XPATH=D:\\X\0PATH=D:\\Y;PATH=D:\\X\0\0"s;
    std::copy(block.begin(), block.end(), dos::EnvBlock);
    EXPECT_EQ(Search("KAV.COM"), "D:\\Y\\KAV.COM");
}

TEST_F(FindOnPathTest, WithoutPathTheSearchEndsAfterTheProgramsDirectory) {
    drives.write("D:\\X\\KAV.COM", "");
    const std::string block =
        "COMSPEC=C:\\COMMAND.COM\0XPATH=D:\\X\0\0\x01\0C:\\INSTALL\\KAVINST.EXE\0"s;
    std::copy(block.begin(), block.end(), dos::EnvBlock);
    EXPECT_EQ(Search("KAV.COM"), "-KAV.COM");
    Environment(std::nullopt);
    EXPECT_EQ(Search("KAV.COM"), "-KAV.COM");
    Environment(""s);  // PATH= with an empty value gives no candidate
    EXPECT_EQ(Search("KAV.COM"), "-KAV.COM");
}

TEST_F(FindOnPathTest, ReadOnlyFilesAreFoundAndOverlongEntriesAreCut) {
    drives.write("D:\\RO\\KAV2B.ARC", "");
    drives.makeReadOnly("D:\\RO\\KAV2B.ARC");
    Environment(std::string(300, 'Z') + ";D:\\RO"s);
    EXPECT_EQ(Search("KAV2B.ARC"), "D:\\RO\\KAV2B.ARC");
    EXPECT_EQ(Search("NONE.ARC"), "-NONE.ARC");
}

TEST_F(FindOnPathTest, ABlockWithoutEndMarkerFindsOnlyTheCurrentDirectory) {
    drives.write("C:\\INSTALL\\KAV.COM", "");
    std::fill(std::begin(dos::EnvBlock), std::end(dos::EnvBlock), std::uint8_t{'x'});
    EXPECT_EQ(Search("KAV.COM"), "-KAV.COM");
}

TEST(DosServices, DriveCountCurrentDriveAndSelectDrive) {
    TempDrives drives({'C', 'D'});
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(DriveCount(), 5);      // LASTDRIVE=E
    EXPECT_EQ(CurrentDrive(), 'C');  // counting selects nothing else
    SelectDrive('d');
    EXPECT_EQ(CurrentDrive(), 'D');
    SelectDrive('C');
    EXPECT_EQ(CurrentDrive(), 'C');
    for (const char ignored : {'{', 'E', 'Z', '[', '1', static_cast<char>(0x84)}) {
        SCOPED_TRACE(static_cast<int>(ignored));
        SelectDrive(ignored);
        EXPECT_EQ(CurrentDrive(), 'C');
    }
    dos::SetLastDrive('P');
    EXPECT_EQ(DriveCount(), 16);
}

TEST(DosServices, DosVersionSwapsTheRegister) {
    EXPECT_EQ(DosVersion(), 0x0616);
}

TEST(DosServices, DiskFreeWithAndWithoutCapacityAndForAMissingDrive) {
    TempDrives drives({'A', 'C'});
    drives.write("A:\\HELD.BIN", std::string(51200, 'x'));
    drives.limit('A', 360 * 1024);
    std::uint16_t free = 1, total = 2, bytes = 3, sectors = 4;
    ASSERT_TRUE(DiskFree(1, free, total, bytes, sectors));
    EXPECT_EQ(total, 720);
    EXPECT_EQ(free, 620);
    EXPECT_EQ(bytes, 512);
    EXPECT_EQ(sectors, 1);

    dos::HostFaults.hostFreeBytes = 3u << 20;
    ASSERT_TRUE(DiskFree(3, free, total, bytes, sectors));
    EXPECT_EQ(std::uint32_t{free} * sectors * bytes, 3u << 20);
    EXPECT_GE(total, free);

    free = 1, total = 2, bytes = 3, sectors = 4;
    EXPECT_FALSE(DiskFree(2, free, total, bytes, sectors));    // B: does not exist
    EXPECT_FALSE(DiskFree(20, free, total, bytes, sectors));   // T: beyond LASTDRIVE
    EXPECT_EQ(free + total + bytes + sectors, 1 + 2 + 3 + 4);  // nothing written
}
