// The driver's reading of the environment: the first five PATH directories, and the drive
// letters DOS reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "installer/driver.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"
#include "temp_drives.h"

namespace {

// The environment block holds exactly these bytes (entries with their NULs), zeros after.
void SetEnvironment(std::string_view bytes) {
    std::fill(std::begin(dos::EnvBlock), std::end(dos::EnvBlock), std::uint8_t{0});
    std::copy(bytes.begin(), bytes.end(), dos::EnvBlock);
}

std::vector<std::string> CollectedDirs() {
    ResetInstallerState();
    CollectPathDirs();
    std::vector<std::string> dirs;
    for (const ShortStr& dir : PathDirs)
        dirs.push_back(dir.str());
    return dirs;
}

using namespace std::string_literals;  // the blocks hold NULs

TEST(CollectPathDirs, EnvironmentBlocksGiveTheirDirectories) {
    const std::string longDir = "C:\\" + std::string(110, 'L');
    struct Case {
        const char* name;
        std::string block;
        std::vector<std::string> dirs;
    };
    const Case cases[] = {
        {"plain PATH after COMSPEC",
         "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS;D:\\TOOLS\\\0\0"s,
         {"C:\\DOS\\", "D:\\TOOLS\\", "", "", ""}},
        {"empty components, a drive alone, a relative entry",
         "PATH=;C:\\DOS;;C:;UTIL;\0\0"s,
         {"C:\\DOS\\", "C:", "UTIL\\", "", ""}},
        {"seven directories: the first five",
         "PATH=C:\\A;C:\\B;C:\\C;C:\\D;C:\\E;C:\\F;C:\\G\0\0"s,
         {"C:\\A\\", "C:\\B\\", "C:\\C\\", "C:\\D\\", "C:\\E\\"}},
        {"XPATH before PATH is passed over",
         "XPATH=D:\\X\0PATH=C:\\REAL\0\0"s,
         {"C:\\REAL\\", "", "", "", ""}},
        {"PATH= inside a value does not count", "PROMPT=PATH=D:\\NO\0\0"s, {"", "", "", "", ""}},
        {"lower-case path= is another variable", "path=C:\\LOWER\0\0"s, {"", "", "", "", ""}},
        {"no PATH variable at all", "COMSPEC=C:\\COMMAND.COM\0\0"s, {"", "", "", "", ""}},
        {"an empty PATH value", "PATH=\0\0"s, {"", "", "", "", ""}},
        {"PATH after the end of the list is not read",
         "COMSPEC=C:\\COMMAND.COM\0\0\1\0PATH=C:\\AFTER\0"s,
         {"", "", "", "", ""}},
        {"a directory of more than 100 characters: its first 100, no backslash added",
         "PATH=" + longDir + ";C:\\NEXT\0\0"s,
         {longDir.substr(0, 100), "C:\\NEXT\\", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironment(c.block);
        EXPECT_EQ(CollectedDirs(), c.dirs);
    }
}

TEST(CollectPathDirs, ReadsTheBlockDosBuilds) {
    TempDrives drives({'C'});
    dos::BuildEnvironment("C:\\DOS;C:\\KAV", "");
    EXPECT_EQ(CollectedDirs(), (std::vector<std::string>{"C:\\DOS\\", "C:\\KAV\\", "", "", ""}));
    dos::BuildEnvironment(std::nullopt, "");
    EXPECT_EQ(CollectedDirs(), (std::vector<std::string>{"", "", "", "", ""}));
}

TEST(InitInstaller, DriveKeysAreEscapeAndEveryDriveLetter) {
    TempDrives drives({'C'});
    struct Case {
        char lastDrive;
        std::string letters;
    };
    for (const Case& c : {Case{'E', "ABCDE"}, Case{'H', "ABCDEFGH"}}) {
        SCOPED_TRACE(c.lastDrive);
        dos::SetLastDrive(c.lastDrive);
        ResetInstallerState();
        OverwriteAll = true;
        InitInstaller();
        KeySet expected = Keys({27});
        for (const char letter : c.letters)
            expected.set(static_cast<unsigned char>(letter));
        EXPECT_EQ(DriveKeys, expected);
        EXPECT_FALSE(OverwriteAll);
    }
}

}  // namespace
