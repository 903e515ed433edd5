// The built kavinstall with --dosbox in tmux: a full installation from archives on the CD-ROM
// drive of a DOSBox configuration onto its C:, started from a directory on neither drive, from
// a directory mounted as a CD and from an ISO image of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo_install.h"
#include "requirements.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::TmuxSession;

// A drive C: made from the demo, with the three archives moved out for the D: drive.
struct DosboxDrives {
    TmuxSession tmux{"kavinstall-dosbox"};
    fs::path c = tmux.root() / "dos c";
    fs::path cd = tmux.root() / "cdrom";
    fs::path config = tmux.root() / "dosbox-0.74-3.conf";

    bool Make() const {
        if (!kav_test::MakeDemoDrive(c)) return false;
        // The archives move to the CD; the CD's files are read-only, as copied from a disc.
        fs::create_directories(cd / "KAV2");
        for (const char* archive : {"KAV2A.ARC", "KAV2B.ARC", "KAV2C.ARC"}) {
            fs::rename(c / "KAV2" / archive, cd / "KAV2" / archive);
            fs::permissions(cd / "KAV2" / archive, fs::perms::owner_write,
                            fs::perm_options::remove);
        }
        fs::remove(c / "KAV2");
        return true;
    }

    // The whole installation from D:\KAV2 onto C:\KAV, with the configuration mounting D: by
    // mountD; returns the screen the shell shows afterwards.
    std::string Install(const std::string& mountD) const {
        std::ofstream(config) << "[sdl]\nfullscreen=false\n\n[dosbox]\nmemsize=16\n\n"
                              << "[autoexec]\n"
                              << "# Lines in this section will be run at startup.\n"
                              << "mount c \"" << c.string() << "\" -freesize 500\n"
                              << mountD << "\n"
                              << "set path=%PATH%;C:\\DOS;C:\\UTIL;C:\\KAV\n"
                              << "d:\n"
                              << "cd \\KAV2\n";
        const fs::path startDir = tmux.root() / "home";
        fs::create_directories(startDir);
        tmux.Start("cd " + Quote(startDir.string()) + " && LANG=C.UTF-8 " +
                   Quote(kav_test::KavinstallBinary()) + " --dosbox " + Quote(config.string()) +
                   tmux.StatusThenSleep());

        std::string screen;
        EXPECT_TRUE(tmux.WaitFor("G_R_E_E_T_I_N_G_S !", screen)) << screen;
        tmux.Keys("Enter");
        // The archives lie in D:\KAV2, current when the section ends: no question about them.
        EXPECT_TRUE(tmux.WaitFor("The first 3 directories in your path are:", screen)) << screen;
        EXPECT_NE(screen.find("3. C:\\KAV\\"), std::string::npos) << screen;
        tmux.Keys("3");
        EXPECT_TRUE(tmux.WaitFor("Destination is: C:\\KAV\\", screen)) << screen;
        tmux.Keys("y");
        EXPECT_TRUE(tmux.WaitFor("Please select the number above", screen)) << screen;
        tmux.Keys("1");
        EXPECT_TRUE(tmux.WaitFor("Strike any key to continue", screen, std::chrono::seconds(30)))
            << screen;
        EXPECT_NE(screen.find("Tolexing D:\\KAV2\\KAV2C.ARC"), std::string::npos) << screen;
        EXPECT_NE(screen.find("We have detected the presence of KAV.COM in your path."),
                  std::string::npos)
            << screen;
        tmux.Keys("Space");
        EXPECT_TRUE(tmux.WaitFor("THANK YOU!", screen)) << screen;
        tmux.Keys("Enter");
        EXPECT_EQ(tmux.WaitForStatus(), "0\n");
        kav_test::ExpectDemoInstalled(c / "KAV");
        return tmux.Screen();
    }
};

TEST(KavinstallDosbox, FullInstallationFromTheCdRomDriveOntoC) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    DosboxDrives drives;
    ASSERT_FALSE(drives.tmux.root().empty());
    ASSERT_TRUE(drives.Make());
    drives.Install("mount d " + drives.cd.string() + " -t cdrom -label KAV");
    int onCd = 0;
    for (const auto& entry : fs::directory_iterator(drives.cd / "KAV2")) {
        (void)entry;
        ++onCd;
    }
    EXPECT_EQ(onCd, 3) << "nothing is written to the CD";
}

// The same from an ISO image of the CD, mounted as DOSBox users keep old software; the line
// after the run says where the files went and how to start the product in DOSBox.
TEST(KavinstallDosbox, FullInstallationFromAnImgmountedCdImage) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    KAV_REQUIRE_PROGRAM("xorriso", "xorriso");
    DosboxDrives drives;
    ASSERT_FALSE(drives.tmux.root().empty());
    ASSERT_TRUE(drives.Make());
    const fs::path image = drives.tmux.root() / "kav cd.iso";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -o " + Quote(image.string()) + " -V KAV " +
                           Quote(drives.cd.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    fs::remove_all(drives.cd);
    const std::string screen = drives.Install("imgmount d \"" + image.string() + "\" -t iso");
    const std::string line = "kavinstall: installed 9 files into C:\\KAV\\ (" +
                             (fs::canonical(drives.c) / "KAV").string() +
                             "); start it in DOSBox with 'dosbox -conf " + drives.config.string() +
                             "', then C: and CD \\KAV, then KAVDEMO";
    std::string joined;  // the pane wraps the long line
    for (const char ch : screen)
        if (ch != '\n') joined += ch;
    EXPECT_NE(joined.find(line), std::string::npos) << screen;
}

}  // namespace
