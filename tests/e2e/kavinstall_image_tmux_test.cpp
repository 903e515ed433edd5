// The built kavinstall in tmux, installing from disk images as DOSBox users keep old software:
// the archives on a FAT12 floppy image (made with mtools) whose location is typed, and on an
// ISO 9660 image (made with xorriso) found along the PATH; the product lands on C:, and the
// images are left as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "demo_install.h"
#include "requirements.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;
using tmux_test::TmuxSession;

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct ImageRun {
    const char* what;
    const char* drive;   // the image's -d value, before the image's path
    const char* image;   // file name
    const char* path;    // --path
    bool typedLocation;  // the archives' location is typed at the installer's question
};

// The run's name in the test's listing, where gtest would print the record's bytes.
void PrintTo(const ImageRun& run, std::ostream* out) {
    *out << run.what;
}

class KavinstallImage : public ::testing::TestWithParam<ImageRun> {};

TEST_P(KavinstallImage, FullInstallationFromTheImage) {
    const ImageRun& run = GetParam();
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    KAV_REQUIRE_PROGRAM("mformat", "mtools");
    KAV_REQUIRE_PROGRAM("xorriso", "xorriso");
    TmuxSession tmux(std::string("kavinstall-image-") + run.image);
    ASSERT_FALSE(tmux.root().empty());
    const fs::path c = tmux.root() / "dos c";
    ASSERT_TRUE(kav_test::MakeDemoDrive(c));
    // The archives move from C: into the image, in a KAV2 directory of its own.
    const fs::path tree = tmux.root() / "disc";
    fs::create_directories(tree);
    fs::rename(c / "KAV2", tree / "KAV2");
    const fs::path image = tmux.root() / run.image;
    if (image.extension() == ".iso") {
        ASSERT_TRUE(Shell("xorriso -as mkisofs -V KAV -o " + Quote(image.string()) + " " +
                          Quote(tree.string())));
    } else {
        const std::string i = "mformat -i " + Quote(image.string());
        ASSERT_TRUE(Shell(i + " -C -f 1440 -v KAV ::"));
        ASSERT_TRUE(Shell("mcopy -s -i " + Quote(image.string()) + " " +
                          Quote((tree / "KAV2").string()) + " ::"));
    }
    const std::string before = ReadFile(image);
    tmux.Start("cd " + Quote(c.string()) + " && LANG=C.UTF-8 " +
               Quote(kav_test::KavinstallBinary()) + " -d " + Quote("C=" + c.string()) + " -d " +
               Quote(run.drive + image.string()) + " --path " + Quote(run.path) +
               tmux.StatusThenSleep());

    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("G_R_E_E_T_I_N_G_S !", screen)) << screen;
    tmux.Keys("Enter");
    if (run.typedLocation) {
        ASSERT_TRUE(tmux.WaitFor("Enter the location of the archives.", screen)) << screen;
        tmux.Keys("'A:\\KAV2'");
        tmux.Keys("Enter");
    }
    ASSERT_TRUE(tmux.WaitFor("directories in your path are:", screen)) << screen;
    tmux.Keys("1");
    ASSERT_TRUE(tmux.WaitFor("Destination is: C:\\KAV\\", screen)) << screen;
    tmux.Keys("y");
    ASSERT_TRUE(tmux.WaitFor("Please select the number above", screen)) << screen;
    tmux.Keys("1");
    // No old KAV.COM lies along these PATHs: the archives unpack straight to the last screen.
    ASSERT_TRUE(tmux.WaitFor("THANK YOU!", screen, std::chrono::seconds(30))) << screen;
    tmux.Keys("Enter");
    EXPECT_EQ(tmux.WaitForStatus(), "0\n");
    kav_test::ExpectDemoInstalled(c / "KAV");
    EXPECT_TRUE(ReadFile(image) == before) << "the image is never written";
}

INSTANTIATE_TEST_SUITE_P(
    Images, KavinstallImage,
    ::testing::Values(ImageRun{"floppy", "A=", "disk1.ima", "C:\\KAV;C:\\DOS", true},
                      ImageRun{"iso", "D=", "kav.iso", "C:\\KAV;D:\\KAV2", false}),
    [](const ::testing::TestParamInfo<ImageRun>& param) { return std::string(param.param.what); });

}  // namespace
