// --dosbox: DOSBox configurations as their users write them, and the DOS machine the installer
// then starts on: its drives, capacities, the read-only CD-ROM drive, the PATH and the start-up
// drive and directory; -d and --path over the file; the lines that stop the start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/dos_setup.h"
#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {

// A fresh host directory for one test's drives and configuration, removed at the end.
class DosboxSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kav-dosbox-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = fs::canonical(pattern).string();
    }
    void TearDown() override {
        dos::ResetDos();
        fs::remove_all(root);
    }

    std::string Dir(const std::string& name) const {
        fs::create_directories(root + "/" + name);
        return root + "/" + name;
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        std::ofstream(root + "/" + name, std::ios::binary) << text;
    }
    // Runs the start-up as kavinstall does with these arguments (and --dosbox dosbox.conf).
    bool Start(const std::string& config, std::vector<std::string> args = {},
               const std::string& workingDir = "") {
        WriteFile("dosbox.conf", config);
        args.insert(args.begin(), {"--dosbox", root + "/dosbox.conf"});
        std::string parseError;
        const auto options = ParseCommandLine(args, parseError);
        EXPECT_TRUE(options) << parseError;
        if (!options) return false;
        return SetUpDos(*options, workingDir.empty() ? Dir("elsewhere") : workingDir, "", warnings,
                        reason);
    }

    std::string root;
    std::vector<std::string> warnings;
    std::string reason;
};

// The PATH variable of the environment block, or "(none)".
std::string EnvironmentPath() {
    const char* entry = reinterpret_cast<const char*>(dos::EnvBlock);
    while (*entry != '\0') {
        const std::string text(entry);
        if (text.rfind("PATH=", 0) == 0) return text.substr(5);
        entry += text.size() + 1;
    }
    return "(none)";
}

std::string CurrentDirectory() {
    std::string dir;
    dos::GetCurDir(0, dir);
    return std::string(1, static_cast<char>('A' + dos::GetDrive())) + ":\\" + dir;
}

std::uint64_t TotalBytes(char letter) {
    dos::DiskFreeInfo info;
    EXPECT_TRUE(dos::DiskFree(static_cast<std::uint8_t>(letter - 'A' + 1), info));
    return std::uint64_t{info.totalClusters} * info.sectorsPerCluster * info.bytesPerSector;
}

std::uint64_t FreeBytes(char letter) {
    dos::DiskFreeInfo info;
    EXPECT_TRUE(dos::DiskFree(static_cast<std::uint8_t>(letter - 'A' + 1), info));
    return std::uint64_t{info.freeClusters} * info.sectorsPerCluster * info.bytesPerSector;
}

TEST_F(DosboxSetupTest, AConfigurationAsDosboxUsersWriteIt) {
    Dir("dos drive c/KAV");
    Dir("floppy");
    Dir("big");
    WriteFile("kav cd/KAV2/KAV2A.ARC", "archive");
    WriteFile("game.iso", "");
    ASSERT_TRUE(
        Start("# This is the configuration file for DOSBox 0.74-3.\r\n"
              "[sdl]\r\n"
              "fullscreen=false\r\n"
              "output=opengl\r\n"
              "\r\n"
              "[dosbox]\r\n"
              "machine=svga_s3\r\n"
              "memsize=16\r\n"
              "\r\n"
              "[autoexec]\r\n"
              "# Lines in this section will be run at startup.\r\n"
              "# You can put your MOUNT lines here.\r\n"
              "@echo off\r\n"
              "mount c \"" +
              root + "/dos drive c\"\r\n" + "MOUNT D \"" + root +
              "/kav cd\" -t cdrom -label KAV2\r\n"
              "mount a " +
              root + "/floppy -t floppy -freesize 720\r\n" + "mount e " + root +
              "/big -freesize 200\r\n" + "imgmount f \"" + root +
              "/game.iso\" -t iso\r\n"
              "set path=%PATH%;C:\\DOS;C:\\KAV\r\n"
              "keyb gr\r\n"
              "c:\r\n"
              "cd \\KAV\r\n"))
        << reason;

    EXPECT_TRUE(dos::Drives[0].mapped);
    EXPECT_EQ(TotalBytes('A'), 720u * 1024u);          // floppies count kilobytes
    EXPECT_EQ(TotalBytes('E'), 200u * 1024u * 1024u);  // other drives megabytes
    EXPECT_EQ(dos::Drives[2].hostDir, root + "/dos drive c");
    EXPECT_FALSE(dos::Drives[5].mapped) << "the image of F: is not read";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("dosbox.conf:18: 'imgmount f"), std::string::npos) << warnings[0];

    // The CD-ROM drive reads but takes no writing, as a CD.
    EXPECT_TRUE(dos::Drives[3].readOnly);
    EXPECT_EQ(FreeBytes('D'), 0u);
    dos::File f;
    EXPECT_EQ(dos::Open(f, "D:\\KAV2\\KAV2A.ARC", dos::OpenMode::ReadOnly), dos::Ok);
    dos::Close(f);
    EXPECT_EQ(dos::Open(f, "D:\\KAV2\\KAV2A.ARC", dos::OpenMode::ReadWrite), dos::AccessDenied);
    EXPECT_EQ(dos::Create(f, "D:\\KAV2\\NEW.TXT"), dos::AccessDenied);
    EXPECT_EQ(dos::Erase("D:\\KAV2\\KAV2A.ARC"), dos::AccessDenied);
    EXPECT_TRUE(fs::exists(root + "/kav cd/KAV2/KAV2A.ARC"));
    EXPECT_FALSE(fs::exists(root + "/kav cd/KAV2/NEW.TXT"));

    // %PATH% is the PATH so far, none: the empty first entry is DOS's own, skipped by every
    // reader of the PATH.
    EXPECT_EQ(EnvironmentPath(), ";C:\\DOS;C:\\KAV");
    EXPECT_EQ(CurrentDirectory(), "C:\\KAV");  // the working directory lies on no drive
}

TEST_F(DosboxSetupTest, CommandLineWinsLetterByLetterAndTheLastPathWins) {
    Dir("cwd/c");
    Dir("cwd/d");
    Dir("cwd/gone");
    Dir("mine");
    Dir("cwd/c/KAV");
    ASSERT_TRUE(
        Start("[autoexec]\n"
              "mount c c\n"  // relative: below the directory started from
              "mount d ./d\n"
              "mount g gone\n"
              "mount -u g\n"
              "mount h missing\n"  // DOSBox refuses it and goes on
              "PATH C:\\DOS\n"
              "path=%path%;C:\\UTIL\n"
              "SET PATH=%PATH%;C:\\KAV\n"
              "d:\n"
              "cd\\\n"
              "c:\n"
              "cd kav\n"
              "[speaker]\n"
              "pcspeaker=true\n"
              "mount x /\n",  // outside [autoexec]: a setting, not a command
              {"-d", "D=" + root + "/mine"}, root + "/cwd"))
        << reason;
    EXPECT_EQ(dos::Drives[2].hostDir, root + "/cwd/c");
    EXPECT_EQ(dos::Drives[3].hostDir, root + "/mine");  // -d over the file's D:
    EXPECT_FALSE(dos::Drives[6].mapped);                // unmounted again
    EXPECT_FALSE(dos::Drives[7].mapped);
    EXPECT_FALSE(dos::Drives[23].mapped);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("dosbox.conf:6:"), std::string::npos) << warnings[0];
    EXPECT_EQ(EnvironmentPath(), "C:\\DOS;C:\\UTIL;C:\\KAV");
    // The working directory is none of the drives: the section's C:\KAV is current; the cd on
    // D: changed D:'s own directory.
    EXPECT_EQ(CurrentDirectory(), "C:\\KAV");

    // Started inside a mapped drive, the installer starts there; --path wins over the file.
    ASSERT_TRUE(Start("[autoexec]\nmount c " + root + "/cwd/c\nc:\ncd kav\npath C:\\DOS\n",
                      {"--path", "C:\\MINE"}, Dir("cwd/c/sub")))
        << reason;
    EXPECT_EQ(CurrentDirectory(), "C:\\SUB");
    EXPECT_EQ(EnvironmentPath(), "C:\\MINE");

    // Without a path line there is no PATH: C:\AUTOEXEC.BAT is DOSBox's to ignore.
    WriteFile("cwd/c/AUTOEXEC.BAT", "PATH C:\\FROMBAT\r\n");
    ASSERT_TRUE(Start("[autoexec]\nmount c c\n", {}, root + "/cwd")) << reason;
    EXPECT_EQ(EnvironmentPath(), "(none)");
    EXPECT_EQ(CurrentDirectory(), "D:\\") << "the working directory on the first free letter";
}

TEST_F(DosboxSetupTest, LinesTheStandInCannotFollowStopTheStart) {
    Dir("c");
    WriteFile("disk.img", "image bytes");
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"mount c disk.img", "dosbox.conf:3: 'mount c disk.img': '"},
        {"boot disk.img -l c", "booting a disk image cannot be followed"},
        {"mount c c -t overlay", "drives of type 'overlay' cannot be followed"},
        {"mount c c -t", "option -t needs a value"},
        {"mount c c -freesize lots", "-freesize needs a number"},
        {"mount c c -nosuchoption", "the mount option -nosuchoption cannot be followed"},
        {"mount 1 c", "'1' is not a drive letter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(Start(std::string("[autoexec]\n# a comment\n") + c.line + "\n", {}, root));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    EXPECT_NE(reason.find("dosbox.conf:3:"), std::string::npos) << reason;

    InstallerOptions options;
    options.dosbox = root + "/no-such.conf";
    EXPECT_FALSE(SetUpDos(options, root, "", warnings, reason));
    EXPECT_NE(reason.find("cannot read the DOSBox configuration"), std::string::npos) << reason;
}

// An image is read-only: as C:, the disk the installation goes to, it is refused before the
// image is read; elsewhere it is read at its mapping, and a damaged one stops the start.
TEST_F(DosboxSetupTest, AnImageAsCOrOneThatCannotBeReadStopsTheStart) {
    Dir("c");
    WriteFile("disk.img", "not a disk");
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"-d", "C=" + root + "/disk.img"}, "drive C: is the image"},
        {{"-d", "C=" + root + "/c,image=hdd"}, "drive C: is the image"},
        {{"-d", "C=" + root + "/c", "-d", "A=" + root + "/disk.img"}, "drive A: the image '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string parseError;
        const auto options = ParseCommandLine(c.args, parseError);
        ASSERT_TRUE(options) << parseError;
        EXPECT_FALSE(SetUpDos(*options, root, "", warnings, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

}  // namespace
