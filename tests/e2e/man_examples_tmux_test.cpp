// The examples of kavinstall's manual page, run as a user runs them: each command line is read
// from man/kavinstall.1, its roff escapes undone, and typed into a shell in tmux whose HOME is a
// fresh directory, after the page's own lay-out line has made ~/floppy and ~/KAV CD (the demo
// archives) and ~/dos, and the configuration file the page shows has been written. The keys the
// page tells the user to type drive each run to its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_install.h"
#include "man_examples.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;
using tmux_test::TmuxSession;

// One screen to wait for and the tmux keys to type at it.
struct Step {
    const char* shows;
    const char* keys;
};

struct Example {
    std::string command;  // as the page has it
    std::vector<Step> steps;
    bool installs;                   // whether the nine files end up in ~/dos/KAV
    std::string configuration = "";  // the file the page shows before the command, if any
};

const char* const LayOut =
    "mkdir -p ~/floppy ~/dos/KAV ~/\"KAV CD\"/KAV2\n"
    "cp KAV2?.ARC ~/floppy && cp KAV2?.ARC ~/\"KAV CD\"/KAV2";
const char* const DosboxFile = ".dosbox/dosbox-0.74-3.conf";  // under HOME

const std::vector<Example>& Examples() {
    static const std::vector<Example> examples = {
        {R"(kavinstall -d A="$HOME/floppy" -d C="$HOME/dos" --path 'C:\KAV;C:\DOS')",
         {{"G_R_E_E_T_I_N_G_S !", "Enter"},
          {"Enter the location of the archives.", "'A:\\' Enter"},
          {"1. C:\\KAV\\", "1"},
          {"Is this the correct destination?", "y"},
          {"Please select the number above", "1"},
          {"THANK YOU!", "Enter"}},
         true},
        {R"(kavinstall -d A="$HOME/floppy" -d C="$HOME/dos",size=40K --path 'C:\KAV;C:\DOS')",
         {{"G_R_E_E_T_I_N_G_S !", "Enter"},
          {"Enter the location of the archives.", "'A:\\' Enter"},
          {"1. C:\\KAV\\", "1"},
          {"Is this the correct destination?", "y"},
          {"Please select the number above", "1"},
          {"You don't have enough space", "Escape"}},
         false},
        {R"(cd ~/floppy && kavinstall -d A=. -d C="$HOME/dos")",
         {{"G_R_E_E_T_I_N_G_S !", "Enter"},
          {"Enter the destination path for the KAV files.", "'C:\\KAV' Enter"},
          {"Is this the correct destination?", "y"},
          {"Please select the number above", "1"},
          {"THANK YOU!", "Enter"}},
         true},
        {"kavinstall --dosbox ~/.dosbox/dosbox-0.74-3.conf",
         {{"G_R_E_E_T_I_N_G_S !", "Enter"},
          {"2. C:\\KAV\\", "2"},
          {"Is this the correct destination?", "y"},
          {"Please select the number above", "1"},
          {"THANK YOU!", "Enter"}},
         true,
         "[autoexec]\n"
         "mount c ~/dos -freesize 500\n"
         "mount d \"~/KAV CD\" -t cdrom -label KAV2\n"
         "set path=%PATH%;C:\\DOS;C:\\KAV\n"
         "d:\n"
         "cd \\KAV2\n"},
        // Unattended: nothing to type.
        {R"(kavinstall -d A="$HOME/floppy" -d C="$HOME/dos" --path 'C:\KAV;C:\DOS' --keys 'Enter "A:\\" Enter 1 y 1 Enter' --screens ~/screens.txt)",
         {},
         true},
    };
    return examples;
}

TEST(ManPageExamples, TheTableHoldsEveryExampleOfThePage) {
    std::vector<std::string> expected = {std::string(LayOut) + "\n"};  // a script of two lines
    for (const Example& e : Examples()) {
        if (!e.configuration.empty()) expected.push_back(e.configuration);
        expected.push_back(e.command + "\n");
    }
    EXPECT_EQ(ManPageExamples(fs::path(KAV_SOURCE_DIR) / "man" / "kavinstall.1"), expected);
}

TEST(ManPageExamples, EachRunsAsShown) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string binaryDir = KAV_BINARY_DIR;
    const std::string programs = binaryDir + "/src/installer";
    for (const Example& example : Examples()) {
        SCOPED_TRACE(example.command);
        TmuxSession tmux("kavinstall-man");
        ASSERT_FALSE(tmux.root().empty());
        const fs::path home = tmux.root() / "home";
        const fs::path demo = tmux.root() / "demo";
        fs::create_directory(home);
        ASSERT_TRUE(kav_test::MakeDemoDrive(demo));
        const std::string environment = "export HOME=" + Quote(home.string()) +
                                        " PATH=" + Quote(programs) + ":\"$PATH\" LANG=C.UTF-8";
        // The lay-out line runs where the archives are; the example from the home directory.
        ASSERT_EQ(std::system(("bash -c " + Quote("cd " + Quote((demo / "KAV2").string()) + " && " +
                                                  environment + " && " + LayOut))
                                  .c_str()),
                  0);
        if (!example.configuration.empty()) {
            fs::create_directories((home / DosboxFile).parent_path());
            std::ofstream(home / DosboxFile) << example.configuration;
        }
        tmux.Start("cd " + Quote(home.string()) + " && " + environment + " && " + example.command +
                   tmux.StatusThenSleep());
        for (const Step& step : example.steps) {
            std::string screen;
            ASSERT_TRUE(tmux.WaitFor(step.shows, screen)) << screen;
            tmux.Keys(step.keys);
        }
        EXPECT_EQ(tmux.WaitForStatus(std::chrono::seconds(10)), "0\n") << tmux.Screen();
        int files = 0;
        for (const auto& entry : fs::directory_iterator(home / "dos" / "KAV"))
            files += entry.is_regular_file() ? 1 : 0;
        if (example.installs) {
            EXPECT_EQ(files, 9);
            EXPECT_EQ(ReadFile(home / "dos" / "KAV" / "KAVDEMO.DAT"), std::string(3000, 'D'));
        } else {
            EXPECT_LT(files, 9);
        }
    }
}

}  // namespace
