// The built kavinstall in a real terminal: tmux at 80 x 25 over a fresh demo drive, driven with
// the keys of a full installation. The screens along the way, the files on disk, the exit code
// and the terminal's own screen afterwards are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "demo_install.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;
using tmux_test::Shell;
using tmux_test::TmuxSession;

TEST(KavinstallInTmux, FullInstallationOfTheDemo) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string kavinstall = kav_test::KavinstallBinary();
    const std::string mkarc = kav_test::MkarcBinary();
    ASSERT_EQ(access(kavinstall.c_str(), X_OK), 0) << kavinstall;
    ASSERT_EQ(access(mkarc.c_str(), X_OK), 0) << mkarc;

    TmuxSession tmux("kavinstall-e2e");
    ASSERT_FALSE(tmux.root().empty());
    const fs::path drive = tmux.root() / "C";
    ASSERT_TRUE(kav_test::MakeDemoDrive(drive));
    const fs::path exitFile = tmux.root() / "exit-code";
    // The shell stays after the installer so that the terminal's own screen can be read back.
    const std::string command = "cd " + Quote((drive / "KAV2").string()) +
                                " && printf 'before the installer\\n' && LANG=C.UTF-8 " +
                                Quote(kavinstall) + " -d " + Quote("C=" + drive.string()) +
                                "; echo $? > " + Quote(exitFile.string()) +
                                "; printf 'after the installer\\n'; sleep 60";
    tmux.Start(command);

    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("G_R_E_E_T_I_N_G_S !", screen)) << screen;
    EXPECT_NE(screen.find("three archive files KAV2A.ARC, KAV2B.ARC and KAV2C.ARC."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Hit ESC to abort installation, any other key to proceed"),
              std::string::npos);
    EXPECT_NE(screen.find("╒"), std::string::npos) << "frames are drawn as box glyphs";
    tmux.Keys("Enter");

    // The archives lie in the start-up directory: no question, straight to the destination.
    ASSERT_TRUE(tmux.WaitFor("GATHERING INFORMATION", screen)) << screen;
    ASSERT_TRUE(tmux.WaitFor("The first 4 directories in your path are:", screen)) << screen;
    EXPECT_NE(screen.find("3. C:\\KAV\\"), std::string::npos) << screen;
    tmux.Keys("3");
    ASSERT_TRUE(tmux.WaitFor("Destination is: C:\\KAV\\", screen)) << screen;
    EXPECT_NE(screen.find("Is this the correct destination? (Y/N/ESC)"), std::string::npos);
    tmux.Keys("y");

    ASSERT_TRUE(tmux.WaitFor("Please select the number above", screen)) << screen;
    EXPECT_NE(screen.find("   1.     All files           5.     A and B only"), std::string::npos)
        << screen;
    tmux.Keys("1");

    ASSERT_TRUE(tmux.WaitFor("Strike any key to continue", screen, std::chrono::seconds(30)))
        << screen;
    EXPECT_NE(screen.find("INSTALLING"), std::string::npos);
    EXPECT_NE(screen.find("We have detected the presence of KAV.COM in your path."),
              std::string::npos)
        << screen;
    tmux.Keys("Space");

    ASSERT_TRUE(tmux.WaitFor("THANK YOU!", screen)) << screen;
    EXPECT_NE(screen.find("You have completed the installation procedure"), std::string::npos);
    tmux.Keys("Enter");

    ASSERT_TRUE(tmux.WaitFor("after the installer", screen)) << screen;
    EXPECT_NE(screen.find("before the installer"), std::string::npos)
        << "the terminal's own screen is back:\n"
        << screen;
    EXPECT_EQ(screen.find("THANK YOU"), std::string::npos) << screen;
    EXPECT_EQ(ReadFile(exitFile), "0\n");

    // Every file of the three archives, with the stored date, and nothing more.
    int count = 0;
    for (const auto& entry : fs::directory_iterator(drive / "KAV")) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 9);
    for (const char* name : kav_test::DemoFiles) {
        SCOPED_TRACE(name);
        const fs::path path = drive / "KAV" / name;
        ASSERT_TRUE(fs::exists(path));
        EXPECT_GT(fs::file_size(path), 0u);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        std::tm local{};
        const std::time_t seconds = info.st_mtime;
        localtime_r(&seconds, &local);
        EXPECT_EQ(local.tm_year + 1900, 1991);
        EXPECT_EQ(local.tm_mon + 1, 5);
        EXPECT_EQ(local.tm_mday, 14);
        EXPECT_EQ(local.tm_hour, 12);
    }
    EXPECT_EQ(ReadFile(drive / "KAV" / "KAVDEMO.DAT"), std::string(3000, 'D'));
    // The old program is reported, never removed.
    EXPECT_TRUE(fs::exists(drive / "UTIL" / "KAV.COM"));
}

TEST(KavinstallInTmux, TooSmallTerminalIsRefusedBeforeTheScreenIsTaken) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession tmux("kavinstall-e2e");
    ASSERT_FALSE(tmux.root().empty());
    tmux.Start("cd " + Quote(tmux.root().string()) + " && " + Quote(kav_test::KavinstallBinary()) +
                   " -d " + Quote("C=" + tmux.root().string()) + tmux.StatusThenSleep(),
               60, 20);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("kavinstall: ", screen)) << screen;
    EXPECT_NE(screen.find("60 x 20"), std::string::npos) << screen;
    EXPECT_EQ(tmux.WaitForStatus(), "1\n");
}

// The start-up checks of the built program, outside a terminal: exit status and the one line
// on standard error (or the help and version on standard output).
TEST(KavinstallCommandLine, ExitStatusesAndMessages) {
    const std::string kavinstall = kav_test::KavinstallBinary();
    ASSERT_EQ(access(kavinstall.c_str(), X_OK), 0) << kavinstall;
    struct Case {
        const char* args;
        int status;
        const char* output;  // the start of what the program printed
    };
    const Case cases[] = {
        {"--help", 0, "Usage: kavinstall [OPTION]..."},
        {"--version", 0, "kavinstall "},
        {"--frobnicate", 2, "kavinstall: unknown option '--frobnicate'"},
        {"--lastdrive 9", 2, "kavinstall: option '--lastdrive' needs a drive letter"},
        {"-d C=/nonexistent-kav-dir", 1, "kavinstall: "},
        {"-d C=/", 1, "kavinstall: standard input and output must be a terminal"},
        {"--dosbox /nonexistent-kav.conf", 1,
         "kavinstall: cannot read the DOSBox configuration '/nonexistent-kav.conf'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command =
            "cd / && " + Quote(kavinstall) + " " + c.args + " </dev/null 2>&1; echo \"status=$?\"";
        const std::string out = Shell(command);
        EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
        EXPECT_NE(out.find("status=" + std::to_string(c.status) + "\n"), std::string::npos) << out;
        if (c.status != 0) {
            EXPECT_EQ(out.find('\n'), out.find("status=") - 1) << "one line only: " << out;
        }
    }
}

}  // namespace
