// The two completions that keep the installer's names valid after its change of directory: the
// archives' directory completed with the current directory of its drive when it is found, and a
// destination without a drive anchored at the start-up directory.
#include <gtest/gtest.h>

#include <string>

#include "installer/archive_location.h"
#include "installer/destination.h"
#include "installer/driver.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"
#include "temp_drives.h"

namespace {

TEST(AbsoluteDirectory, CompletesWithTheCurrentDirectoryOfItsDrive) {
    TempDrives drives({'C', 'D'});
    drives.mkdir("C:\\UTIL\\ARCS");
    drives.mkdir("D:\\CUR\\ARCS");
    ASSERT_EQ(dos::ChDir("D:\\CUR"), 0);
    ASSERT_EQ(dos::ChDir("C:\\UTIL"), 0);
    struct Case {
        const char* dir;
        const char* absolute;
    };
    const Case cases[] = {
        {"", "C:\\UTIL"},                // found in the current directory
        {"ARCS\\", "C:\\UTIL\\ARCS\\"},  // a relative location
        {"\\KAV2", "C:\\KAV2"},          // a root path without a drive
        {"d:", "D:\\CUR"},               // a lone drive letter
        {"D:ARCS\\", "D:\\CUR\\ARCS\\"},
        {"C:\\KAV2", "C:\\KAV2"},  // already absolute: unchanged, case kept
        {"c:\\kav2\\", "c:\\kav2\\"},
        {" :\\KAV2\\", " :\\KAV2\\"},  // the space of ESC at the drive question: no drive
        {"Q:", "Q:"},                  // a drive DOS does not know
        {"C:/KAV2", "C:\\KAV2"},       // a PATH entry with '/': said with '\'
        {"ARCS/", "C:\\UTIL\\ARCS\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(AbsoluteDirectory(ShortStr(c.dir)).str(), c.absolute);
    }
    EXPECT_EQ(dos::ChDir("C:\\"), 0);
    EXPECT_EQ(AbsoluteDirectory(ShortStr("")).str(), "C:\\") << "at a root";
    EXPECT_EQ(AbsoluteDirectory(ShortStr("ARCS\\")).str(), "C:\\ARCS\\");
}

TEST(AnchorDestination, OnlyADestinationWithoutDriveIsAnchored) {
    ResetInstallerState();
    struct Case {
        const char* startDir;
        const char* dest;
        const char* anchored;
    };
    const Case cases[] = {
        {"C:\\UTIL", "KAV\\", "C:\\UTIL\\KAV\\"},
        {"C:\\", "KAV\\", "C:\\KAV\\"},
        {"C:\\UTIL", "..\\KAV\\", "C:\\UTIL\\..\\KAV\\"},
        {"C:\\UTIL", "D:\\OLD\\", "D:\\OLD\\"},
        {"C:\\UTIL", "D:OLD\\", "D:OLD\\"},
        {"C:\\UTIL", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        StartDir = c.startDir;
        EXPECT_EQ(AnchorDestination(ShortStr(c.dest)).str(), c.anchored);
    }
}

}  // namespace
