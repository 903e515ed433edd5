// The environment block's layout and the PATH taken from C:\AUTOEXEC.BAT.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos.h"
#include "temp_drives.h"

using namespace std::string_literals;

namespace {

std::string BlockText(std::size_t length) {
    return std::string(reinterpret_cast<const char*>(dos::EnvBlock), length);
}

bool RestIsZero(std::size_t from) {
    for (std::size_t i = from; i < sizeof dos::EnvBlock; ++i) {
        if (dos::EnvBlock[i] != 0) return false;
    }
    return true;
}

}  // namespace

TEST(DosEnvironment, BlockLayoutByteForByte) {
    TempDrives drives({'C'});
    const std::string program = drives.write("C:\\Kav\\kavinstall", "");
    dos::BuildEnvironment("C:\\DOS;C:\\KAV"s, program);
    const std::string expected =
        "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS;C:\\KAV\0\0\x01\0C:\\KAV\\KAVINS~1\0"s;  // its short
                                                                                        // name
    EXPECT_EQ(BlockText(expected.size()), expected);
    EXPECT_TRUE(RestIsZero(expected.size()));
}

TEST(DosEnvironment, NoPathVariableAndAProgramOffTheDrives) {
    TempDrives drives({'C'});
    dos::BuildEnvironment(std::nullopt, "/");
    const std::string expected = "COMSPEC=C:\\COMMAND.COM\0\0\x01\0\0"s;
    EXPECT_EQ(BlockText(expected.size()), expected);
    EXPECT_TRUE(RestIsZero(expected.size()));
}

TEST(DosEnvironment, AnEmptyPathValueStaysAVariable) {
    TempDrives drives({'C'});
    dos::BuildEnvironment(""s, "/");
    const std::string expected = "COMSPEC=C:\\COMMAND.COM\0PATH=\0\0\x01\0\0"s;
    EXPECT_EQ(BlockText(expected.size()), expected);
}

TEST(DosEnvironment, AHugePathIsCutSoTheFixedReadsStayInside) {
    TempDrives drives({'C'});
    const std::string program = drives.write("C:\\P.EXE", "");
    dos::BuildEnvironment(std::string(40000, 'x'), program);
    const std::string block = BlockText(sizeof dos::EnvBlock);
    const std::size_t end = block.find("\0\0"s);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end, 32767u - 1);  // found by a search over 32,767 bytes
    EXPECT_EQ(block.substr(end + 2, 2), "\x01\0"s);
    EXPECT_EQ(block.substr(end + 4, 9), "C:\\P.EXE\0"s);
    EXPECT_LE(end + 4 + 100, sizeof dos::EnvBlock);  // the 100 bytes of the program's path
}

TEST(DosEnvironment, TheProgramPathMustBeShorterThanAHundredCharacters) {
    TempDrives drives({'C'});
    std::string dir = "C:";
    for (int i = 0; i < 10; ++i)
        dir += "\\DIRECTRY";                        // "C:\" and 90 more characters
    const std::string fits = dir + "\\ABCDEF";      // 99 characters
    const std::string tooLong = dir + "\\ABCDEFG";  // 100 characters
    dos::BuildEnvironment(std::nullopt, drives.write(fits, ""));
    const std::string head = "COMSPEC=C:\\COMMAND.COM\0\0\x01\0"s;
    EXPECT_EQ(BlockText(head.size() + 100), head + fits + '\0');
    dos::BuildEnvironment(std::nullopt, drives.write(tooLong, ""));
    EXPECT_EQ(BlockText(head.size() + 1), head + '\0');
    EXPECT_TRUE(RestIsZero(head.size()));
}

TEST(DosEnvironment, PathFromAutoexec) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"command form", "@ECHO OFF\r\nPATH C:\\DOS;C:\\UTIL\r\nPROMPT $P$G\r\n",
         "C:\\DOS;C:\\UTIL"},
        {"equals form, any case", "path=c:\\dos\r\n", "c:\\dos"},
        {"command with equals", "PATH = C:\\DOS\r\n", "C:\\DOS"},
        {"SET form and %PATH%", "SET PATH=C:\\A\r\nset path=%path%;C:\\B\r\n", "C:\\A;C:\\B"},
        {"the last line wins", "PATH C:\\A\r\nPATH C:\\B\r\n", "C:\\B"},
        {"%PATH% before any PATH", "PATH %PATH%;C:\\B\r\n", ";C:\\B"},
        {"PATH ; clears it", "PATH C:\\A\r\nPATH ;\r\n", std::nullopt},
        {"SET PATH= clears it", "PATH C:\\A\r\nSET PATH=\r\n", std::nullopt},
        {"REM and ECHO lines", "PATH C:\\A\r\nREM PATH C:\\X\r\nECHO PATH=Y\r\n", "C:\\A"},
        {"other variables", "SET XPATH=C:\\X\r\nPATHS=C:\\Y\r\nSET PATHX=Z\r\n", std::nullopt},
        {"the bare PATH command shows it", "PATH C:\\A\r\nPATH\r\n", "C:\\A"},
        {"text ends at Ctrl-Z", "PATH C:\\A\r\n\x1APATH C:\\B\r\n", "C:\\A"},
        {"LF lines, blanks, @", "  @ path\tC:\\A  \n\tSET  PATH=%Path%;D:\\\n", "C:\\A;D:\\"},
        {"no PATH at all", "ECHO HELLO\r\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrives drives({'C'});
        drives.write("C:\\autoexec.bat", c.text);
        EXPECT_EQ(dos::PathFromAutoexec(), c.path);
    }
}

TEST(DosEnvironment, PathFromAutoexecWithoutTheFileOrDriveC) {
    {
        TempDrives drives({'C'});
        EXPECT_EQ(dos::PathFromAutoexec(), std::nullopt);
    }
    TempDrives drives({'D'});
    drives.write("D:\\AUTOEXEC.BAT", "PATH D:\\\r\n");
    EXPECT_EQ(dos::PathFromAutoexec(), std::nullopt);
}
