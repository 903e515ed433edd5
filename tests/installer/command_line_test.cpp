// The command line of kavinstall: what each form of the options gives, and the one-line
// reasons of the forms that are refused.
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, AcceptedFormsGiveTheirSettings) {
    std::string error;
    const auto options = ParseCommandLine(
        Args{"-d", "C=/tmp", "--drive=D=/srv,size=360K", "-dE=/opt", "--path", "C:\\DOS;C:\\KAV",
             "--mono", "--lastdrive=g:", "--dosbox", "dosbox.conf"},
        error);
    ASSERT_TRUE(options) << error;
    ASSERT_EQ(options->drives.size(), 3u);
    EXPECT_EQ(options->drives[0].letter, 'C');
    EXPECT_EQ(options->drives[0].hostDir, "/tmp");
    EXPECT_EQ(options->drives[1].letter, 'D');
    EXPECT_EQ(options->drives[1].capacity, 360u * 1024u);
    EXPECT_EQ(options->drives[2].letter, 'E');
    EXPECT_EQ(options->path, "C:\\DOS;C:\\KAV");
    EXPECT_TRUE(options->mono);
    EXPECT_EQ(options->lastDrive, 'G');
    EXPECT_EQ(options->dosbox, std::vector<std::string>{"dosbox.conf"});
    EXPECT_FALSE(options->help);
    EXPECT_FALSE(options->version);
}

TEST(CommandLine, NothingGivenLeavesTheDefaults) {
    std::string error;
    const auto options = ParseCommandLine(Args{}, error);
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->drives.empty());
    EXPECT_FALSE(options->path);  // the PATH then comes from C:\AUTOEXEC.BAT
    EXPECT_FALSE(options->mono);
    EXPECT_FALSE(options->lastDrive);
}

TEST(CommandLine, HelpAndVersion) {
    std::string error;
    EXPECT_TRUE(ParseCommandLine(Args{"-h"}, error)->help);
    EXPECT_TRUE(ParseCommandLine(Args{"--help"}, error)->help);
    EXPECT_TRUE(ParseCommandLine(Args{"--version"}, error)->version);
    EXPECT_NE(UsageText().find("--lastdrive X"), std::string::npos);
    EXPECT_NE(UsageText().find("--dosbox FILE"), std::string::npos);
    EXPECT_EQ(VersionText().rfind("kavinstall ", 0), 0u);
    EXPECT_EQ(VersionText().back(), '\n');
}

TEST(CommandLine, EmptyPathValueIsAPathWithNothingInIt) {
    std::string error;
    const auto options = ParseCommandLine(Args{"--path", ""}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->path, "");
}

TEST(CommandLine, PathValueIsTakenFromUtf8IntoTheCodePage) {
    std::string error;
    const auto options = ParseCommandLine(Args{"--path", "C:\\DOS;C:\\\u00c4RGER"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->path, "C:\\DOS;C:\\\x8eRGER");  // A with diaeresis is 0x8E in CP437
}

TEST(CommandLine, RefusedFormsSayWhy) {
    struct Case {
        Args args;
        const char* reasonPart;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"-d"}, "needs a value"},
        {{"--path"}, "needs a value"},
        {{"--dosbox"}, "needs a DOSBox configuration file"},
        {{"--path", "C:\\\u20ac"}, "characters DOS cannot hold"},
        {{"--lastdrive", "7"}, "drive letter"},
        {{"--lastdrive", "CD"}, "drive letter"},
        {{"--lastdrive"}, "drive letter"},
        {{"-d", "no-equals-sign"}, "bad drive 'no-equals-sign'"},
        {{"-d", "C=/tmp", "-d", "c=/srv"}, "drive C: is given twice"},
        {{"--mono=yes"}, "unknown option"},
        {{"--help", "extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, error));
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line only";
    }
}

}  // namespace
