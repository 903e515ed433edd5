// Path strings as one table: each input with its directory part, its trailing backslash and its
// 8.3 form, then the extension test, the name cut, the drive prefix, NUL as a separator and the
// 255 cut.
#include "dosutil/path_strings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

TEST(PathStrings, DirectoryPartAddBackslashShortenPath83) {
    struct Case {
        std::string path, directory, withBackslash, shortened;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"A", "", "A\\", "A"},
        {"A:", "A:", "A:", "A:"},
        {"A:\\", "A:\\", "A:\\", "A:\\"},
        {"\\", "\\", "\\", "\\"},
        {"FOO.", "", "FOO.\\", "FOO."},
        {"..", "", "..\\", ".."},
        {"..\\FOO", "..", "..\\FOO\\", "..\\FOO"},
        {"A:FOO", "A:", "A:FOO\\", "A:FOO"},
        {"A:\\DIR\\FOO", "A:\\DIR", "A:\\DIR\\FOO\\", "A:\\DIR\\FOO"},
        {"DIR\\", "DIR", "DIR\\", "DIR\\"},
        {"C:\\DIR\\\\", "C:\\DIR\\", "C:\\DIR\\\\", "C:\\DIR\\\\"},
        {"A.B.C", "", "A.B.C\\", "A.B.C"},
        {"VERYLONGNAME.X.Y", "", "VERYLONGNAME.X.Y\\", "VERYLONG.Y"},
        {"NAME.TOOLONGEXT", "", "NAME.TOOLONGEXT\\", "NAME.TOO"},
        {"TENLETTERS", "", "TENLETTERS\\", "TENLETTE"},
        {"C:\\LONGDIRECTORY\\FILENAME.TEXT", "C:\\LONGDIRECTORY",
         "C:\\LONGDIRECTORY\\FILENAME.TEXT\\", "C:\\LONGDIRE\\FILENAME.TEX"},
        {"DIR.EXTENSION\\FILE", "DIR.EXTENSION", "DIR.EXTENSION\\FILE\\", "DIR.EXT\\FILE"},
        {"C:LONGDIRNAME\\X", "C:LONGDIRNAME", "C:LONGDIRNAME\\X\\", "C:LONGDIRN\\X"},
        {".\\LONGDIRECTORY.ABCD\\", ".\\LONGDIRECTORY.ABCD", ".\\LONGDIRECTORY.ABCD\\",
         ".\\LONGDIRE.ABC\\"},
        // Further cases: the slash is no separator, case is never changed, ':' alone.
        {"C:/LONGDIRECTORY/X", "C:", "C:/LONGDIRECTORY/X\\", "C:/LONGDIR"},
        {"c:\\longdirectory\\file", "c:\\longdirectory", "c:\\longdirectory\\file\\",
         "c:\\longdire\\file"},
        {":FOO", ":", ":FOO\\", ":FOO"},
        {"\\LONGDIRECTORY", "\\", "\\LONGDIRECTORY\\", "\\LONGDIRE"},
        {"A\0B"s, "A\0"s, "A\0B\\"s, "A\0B"s},  // NUL ends a component too
        {"A\0"s, "A\0"s, "A\0"s, "A\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path: " + c.path);
        EXPECT_EQ(DirectoryPart(ShortStr(c.path)).str(), c.directory);
        EXPECT_EQ(AddBackslash(ShortStr(c.path)).str(), c.withBackslash);
        EXPECT_EQ(ShortenPath83(ShortStr(c.path)).str(), c.shortened);
    }
}

TEST(PathStrings, HasExtensionReportsTheLastDotEitherWay) {
    struct Case {
        std::string path;
        bool result;
        std::uint16_t dot;
    };
    const Case cases[] = {
        {"FOO.", true, 4},
        {".", true, 1},
        {"A:\\DIR.X\\FOO", false, 7},
        {"FOO", false, 0},
        {".\\FOO", false, 1},
        {"A.B.C", true, 4},
        {"", false, 0},
        // Only 64 characters after the dot are looked at for a backslash.
        {"X." + std::string(64, 'a') + "\\B", true, 2},
        {"X." + std::string(63, 'a') + "\\B", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::uint16_t dot = 999;
        EXPECT_EQ(HasExtension(ShortStr(c.path), dot), c.result);
        EXPECT_EQ(dot, c.dot);
    }
}

TEST(PathStrings, ShortenName83) {
    const std::pair<const char*, const char*> cases[] = {
        {"LONGFILENAME.TEXT", "LONGFILE.TEX"},
        {"EXACTLY8.123", "EXACTLY8.123"},
        {".", "."},
        {"NINELETTE", "NINELETT"},
        {".PROFILE", ".PRO"},
        {"A.B.C.DEFG", "A.B.C.DEF"},  // only the last dot counts; before it, dots and all
        {"ABCDEFGHIJ.", "ABCDEFGH."},
    };
    for (const auto& [name, cut] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ShortenName83(ShortStr(name)).str(), cut);
    }
}

TEST(PathStrings, TheDrivePrefix) {
    struct Case {
        std::string path;
        bool designated;
        std::string rest;
        std::optional<char> letter;  // as a drive named on its own
    };
    const Case cases[] = {
        {"C:\\KAV", true, "\\KAV", std::nullopt},
        {"c:", true, "", 'C'},
        {"c", false, "c", 'C'},
        {"C:FOO", true, "FOO", std::nullopt},
        {"1:", true, "", std::nullopt},  // a designation all the same; no letter
        {":", false, ":", std::nullopt},
        {"\\KAV:", false, "\\KAV:", std::nullopt},
        {"", false, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path: " + c.path);
        EXPECT_EQ(HasDriveDesignation(c.path), c.designated);
        EXPECT_EQ(WithoutDrive(c.path), c.rest);
        EXPECT_EQ(DriveLetterOf(c.path), c.letter);
    }
}

TEST(PathStrings, ResultsAreCutTo255Characters) {
    const ShortStr full(std::string(255, 'x'));
    EXPECT_EQ(AddBackslash(full).length(), 255);
    EXPECT_EQ(AddBackslash(full).back(), 'x');
    // Separators all the way: 128 backslashes with single letters between them.
    std::string many;
    for (int i = 0; i < 127; ++i)
        many += "A\\";
    many += "A";
    EXPECT_EQ(ShortenPath83(ShortStr(many)).str(), many);
    const ShortStr dirs(std::string(200, 'D') + "\\" + std::string(54, 'F'));
    EXPECT_EQ(ShortenPath83(dirs).str(), "DDDDDDDD\\FFFFFFFF");
}
