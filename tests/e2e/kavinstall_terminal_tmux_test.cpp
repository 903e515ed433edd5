// The built kavinstall and the terminal it is given, in tmux: terminal types that cannot show
// the screen are refused before it is taken, and keys typed while the terminal is too small to
// show the screen act on nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "demo_install.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::TmuxSession;

using kav_test::KavinstallBinary;

TEST(KavinstallTerminal, TypesThatCannotShowTheScreenAreRefused) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* environment;  // the env(1) arguments that set TERM
        const char* message;
    };
    const Case cases[] = {
        {"TERM=dumb", "kavinstall: the terminal type 'dumb' (TERM) cannot place the cursor"},
        {"-u TERM", "kavinstall: TERM is not set; set it to the terminal's type"},
        {"TERM=", "kavinstall: TERM is not set;"},
        {"TERM=kav-none", "kavinstall: the terminal type 'kav-none' (TERM) is unknown here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        TmuxSession tmux("kavinstall-term");
        ASSERT_FALSE(tmux.root().empty());
        tmux.Start("cd " + Quote(tmux.root().string()) + " && env " + c.environment + " " +
                   Quote(KavinstallBinary()) + " -d " + Quote("C=" + tmux.root().string()) +
                   tmux.StatusThenSleep());
        EXPECT_EQ(tmux.WaitForStatus(), "1\n");
        std::string screen;
        ASSERT_TRUE(tmux.WaitFor(c.message, screen)) << screen;
        // One line and nothing drawn: the pane holds the message alone.
        EXPECT_EQ(screen.find_first_not_of(" \n", screen.find('\n')), std::string::npos) << screen;
    }
}

TEST(KavinstallTerminal, KeysTypedAtTheEnlargeRequestAreDiscarded) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession tmux("kavinstall-enlarge");
    ASSERT_FALSE(tmux.root().empty());
    const fs::path drive = tmux.root() / "C";
    ASSERT_TRUE(kav_test::MakeDemoDrive(drive));
    tmux.Start("cd " + Quote((drive / "KAV2").string()) + " && LANG=C.UTF-8 " +
               Quote(KavinstallBinary()) + " -d " + Quote("C=" + drive.string()) +
               tmux.StatusThenSleep());

    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("G_R_E_E_T_I_N_G_S !", screen)) << screen;
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("The first 4 directories in your path are:", screen)) << screen;

    // At 60 x 25 the list is hidden behind the request; a choice, its confirmation and a menu
    // key typed there must not act on it.
    tmux.Resize(60, 25);
    ASSERT_TRUE(tmux.WaitFor("Please make the terminal at least 80 x 25", screen)) << screen;
    tmux.Keys("3");
    tmux.Keys("y");
    tmux.Keys("1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitFor("The first 4 directories in your path are:", screen)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    screen = tmux.Screen();
    EXPECT_EQ(screen.find("Destination is:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("3. C:\\KAV\\"), std::string::npos) << screen;

    // Keys act again once the screen is back.
    tmux.Keys("3");
    ASSERT_TRUE(tmux.WaitFor("Destination is: C:\\KAV\\", screen)) << screen;

    // Ctrl-C at the request still ends the run as Ctrl-Break.
    tmux.Resize(60, 25);
    ASSERT_TRUE(tmux.WaitFor("Please make the terminal at least 80 x 25", screen)) << screen;
    tmux.Keys("C-c");
    EXPECT_EQ(tmux.WaitForStatus(), "255\n");
    EXPECT_FALSE(fs::exists(drive / "KAV" / "KAV.DOC"));
}

}  // namespace
