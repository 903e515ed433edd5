// --dosbox: DOSBox configurations as their users write them, and the DOS machine the installer
// then starts on: its drives, capacities, the read-only CD-ROM drive, the PATH and the start-up
// drive and directory; -d and --path over the file; the lines that stop the start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/dos_setup.h"
#include "platform/dos/dos.h"
#include "requirements.h"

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
    // The start-up with exactly these arguments; configsRead receives the files read.
    bool StartWith(const std::vector<std::string>& args, const std::string& workingDir) {
        std::string parseError;
        const auto options = ParseCommandLine(args, parseError);
        EXPECT_TRUE(options) << parseError;
        if (!options) return false;
        return SetUpDos(*options, workingDir, "", warnings, reason, &configsRead);
    }

    std::string root;
    std::vector<std::string> warnings;
    std::string reason;
    std::vector<std::string> configsRead;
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
        // Free space past what 64 bits count is no size (it would wrap around to a small one).
        {"mount c c -size 999999999999,999999999999,1,999999999999",
         "-size needs bytes,sectors,clusters,free clusters"},
        {"mount 1 c", "'1' is not a drive letter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(Start(std::string("[autoexec]\n# a comment\n") + c.line + "\n", {}, root));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    EXPECT_NE(reason.find("dosbox.conf:3:"), std::string::npos) << reason;

    InstallerOptions options;
    options.dosbox = {root + "/no-such.conf"};
    EXPECT_FALSE(SetUpDos(options, root, "", warnings, reason));
    EXPECT_NE(reason.find("cannot read the DOSBox configuration"), std::string::npos) << reason;
}

// -freesize is what the drive reports free whatever its folder holds (DOSBox's units:
// megabytes, kilobytes for a floppy), and what the installer writes takes from it; -size gives
// its free clusters the same way. A 3 MB folder mounted with -freesize 2 has 2 MB free.
TEST_F(DosboxSetupTest, FreeSizeIsTheFreeSpaceTheDriveReports) {
    Dir("full");
    WriteFile("full/OLD.DAT", std::string(3 << 20, 'o'));
    Dir("floppy");
    WriteFile("floppy/OLD.TXT", std::string(100 << 10, 'f'));
    Dir("geometry");
    ASSERT_TRUE(Start("[autoexec]\nmount c " + root + "/full -freesize 2\n" + "mount a " + root +
                      "/floppy -t floppy -freesize 360\n" + "mount d " + root +
                      "/geometry -size 512,8,2000,100\n" + "mount e " + root +
                      "/floppy -t floppy\n"))
        << reason;
    const struct {
        char letter;
        std::uint64_t free;
    } cases[] = {
        {'C', 2u << 20},                     // over 3 MB it holds
        {'A', 360u << 10},                   // a floppy counts kilobytes
        {'D', 512u * 8 * 100},               // the free clusters of -size
        {'E', (1440u << 10) - (100 << 10)},  // a floppy without a size: 1.44 MB, less its files
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(FreeBytes(c.letter), c.free);
    }
    // A file written there takes its room from the free space reported.
    dos::File f;
    ASSERT_EQ(dos::Create(f, "C:\\NEW.DAT"), dos::Ok);
    const std::string bytes(1 << 20, 'n');
    std::uint32_t written = 0;
    ASSERT_EQ(dos::Write(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written),
              dos::Ok);
    ASSERT_EQ(dos::Close(f), dos::Ok);
    EXPECT_EQ(FreeBytes('C'), 1u << 20);
}

// What the configuration text itself may hold: a byte-order mark before the first section, no
// [autoexec] at all (a warning, then the refusal of a configuration that maps nothing), mounts
// that all fail (refused, with each reason), several files whose sections run in order.
TEST_F(DosboxSetupTest, ConfigurationsThatMapNothingAreRefusedWithTheirReasons) {
    Dir("c");
    WriteFile("disk/readme.txt", "");
    struct Case {
        const char* name;
        std::string text;
        bool starts;
        const char* said;  // in the reason, or in a warning when the start goes on
    };
    const Case cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF[autoexec]\r\nmount c " + root + "/c\r\n", true, ""},
        {"no [autoexec]", "[sdl]\nfullscreen=false\n", false,
         "maps no drive (no drive stays mounted after its [autoexec])"},
        {"no mount line", "[autoexec]\necho hello\n", false,
         "maps no drive (no drive stays mounted after its [autoexec])"},
        {"every mount fails",
         "[autoexec]\nmount c " + root + "/missing\nmount d " + root + "/gone\n", false,
         "maps no drive: "},
        {"the only mount is undone", "[autoexec]\nmount c " + root + "/c\nmount -u c\n", false,
         "maps no drive (no drive stays mounted after its [autoexec])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Start(c.text), c.starts) << reason;
        if (!c.starts) {
            EXPECT_NE(reason.find(c.said), std::string::npos) << reason;
            EXPECT_NE(reason.find(root + "/dosbox.conf"), std::string::npos) << reason;
        }
    }
    // The byte-order mark: C: is the mounted directory, not the host's root.
    ASSERT_TRUE(Start(cases[0].text)) << reason;
    EXPECT_EQ(dos::Drives[2].hostDir, root + "/c");
    EXPECT_TRUE(warnings.empty());
    // Each failed mount names its line and why it failed, in the system's words.
    EXPECT_FALSE(Start(cases[3].text));
    EXPECT_NE(reason.find("dosbox.conf:2: 'mount c"), std::string::npos) << reason;
    EXPECT_NE(reason.find("dosbox.conf:3: 'mount d"), std::string::npos) << reason;
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    // Without [autoexec] a file says so, also when another file maps the drives.
    WriteFile("plain.conf", "[sdl]\nfullscreen=false\n");
    WriteFile("drives.conf", "[autoexec]\nmount c " + root + "/c\n");
    ASSERT_TRUE(StartWith({"--dosbox", root + "/drives.conf", "--dosbox", root + "/plain.conf"},
                          Dir("elsewhere")))
        << reason;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], root +
                               "/plain.conf: no [autoexec] section, so it mounts no drive and "
                               "sets no PATH");
}

// Several --dosbox files: their [autoexec] sections run in order on one machine, as DOSBox runs
// several -conf files: a later file unmounts, mounts and moves on from what the earlier left.
TEST_F(DosboxSetupTest, SeveralFilesRunInOrder) {
    Dir("c/KAV");
    Dir("d");
    Dir("e");
    WriteFile("one.conf",
              "[autoexec]\nmount c " + root + "/c\nmount e " + root + "/e\npath C:\\DOS\nc:\n");
    WriteFile("two.conf", "[autoexec]\nmount -u e\nmount d " + root + "/d\nmount c " + root +
                              "/d\npath %PATH%;C:\\KAV\ncd \\KAV\n");
    ASSERT_TRUE(StartWith({"--dosbox", root + "/one.conf", "--dosbox=" + root + "/two.conf"},
                          Dir("elsewhere")))
        << reason;
    EXPECT_EQ(configsRead, (std::vector<std::string>{root + "/one.conf", root + "/two.conf"}));
    EXPECT_EQ(dos::Drives[2].hostDir, root + "/c") << "DOSBox keeps the first mount of C:";
    EXPECT_EQ(dos::Drives[3].hostDir, root + "/d");
    EXPECT_FALSE(dos::Drives[4].mapped);
    EXPECT_EQ(EnvironmentPath(), "C:\\DOS;C:\\KAV");
    EXPECT_EQ(CurrentDirectory(), "C:\\KAV");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("two.conf:4: 'mount c"), std::string::npos) << warnings[0];
}

// --dosbox auto reads what DOSBox reads when started without -conf: the primary file of the
// user's configuration folder (DOSBox Staging's under XDG_CONFIG_HOME or ~/.config, else the
// newest of DOSBox's ~/.dosbox/dosbox-VERSION.conf), then dosbox.conf in the working directory.
TEST_F(DosboxSetupTest, AutoReadsTheFilesDosboxReads) {
    Dir("c");
    Dir("d");
    const std::string mountC = "[autoexec]\nmount c " + root + "/c\n";
    const std::string mountD = "[autoexec]\nmount d " + root + "/d\n";
    const std::string home = Dir("home");
    const std::string xdg = Dir("xdg");
    const std::string work = Dir("started-in");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    struct Step {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> read;  // under root
    };
    const Step steps[] = {
        {"nothing to read", [] {}, {}},
        {"DOSBox's own, the newest version",
         [&] {
             WriteFile("home/.dosbox/dosbox-0.74.conf", mountD);
             WriteFile("home/.dosbox/dosbox-0.74-3.conf", mountC);
             WriteFile("home/.dosbox/dosbox-0.73.conf", mountD);
         },
         {"/home/.dosbox/dosbox-0.74-3.conf"}},
        {"DOSBox Staging's under ~/.config first",
         [&] { WriteFile("home/.config/dosbox/dosbox-staging.conf", mountC); },
         {"/home/.config/dosbox/dosbox-staging.conf"}},
        {"XDG_CONFIG_HOME moves the folder",
         [&] {
             WriteFile("xdg/dosbox/dosbox-staging.conf", mountC);
             setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
         },
         {"/xdg/dosbox/dosbox-staging.conf"}},
        {"then dosbox.conf in the working directory",
         [&] { WriteFile("started-in/dosbox.conf", mountD); },
         {"/xdg/dosbox/dosbox-staging.conf", "/started-in/dosbox.conf"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.arrange();
        const bool started = StartWith({"--dosbox", "auto"}, work);
        EXPECT_EQ(started, !step.read.empty()) << reason;
        if (!started) {
            EXPECT_NE(reason.find("no DOSBox configuration found"), std::string::npos) << reason;
            EXPECT_NE(reason.find(home + "/.config/dosbox/dosbox-staging.conf"), std::string::npos)
                << reason;
            continue;
        }
        std::vector<std::string> expected;
        for (const std::string& file : step.read)
            expected.push_back(root + file);
        EXPECT_EQ(configsRead, expected);
    }
    EXPECT_TRUE(dos::Drives[2].mapped && dos::Drives[3].mapped);
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

// A configuration that cannot be read says why, in the system's words.
TEST_F(DosboxSetupTest, UnreadableFilesSayWhy) {
    WriteFile("locked.conf", "[autoexec]\n");
    fs::permissions(root + "/locked.conf", fs::perms::none);
    Dir("folder.conf");
    const bool root_user = geteuid() == 0;  // root reads a file whatever its permissions
    const struct {
        std::string file;
        const char* why;
    } cases[] = {
        {root + "/no-such.conf", "No such file or directory"},
        {root + "/folder.conf", "Is a directory"},
        {root + "/locked.conf", root_user ? nullptr : "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.why == nullptr) continue;
        EXPECT_FALSE(StartWith({"--dosbox", c.file}, root));
        EXPECT_EQ(reason, "cannot read the DOSBox configuration '" + c.file + "': " + c.why);
    }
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

// imgmount lines as DOSBox users write them: floppy, hard-disk and CD images become read-only
// drives the stand-in reads; what DOSBox would not mount (a missing or unreadable image, -fs
// none, a drive number for booting) is passed over with a warning; an image as C:, the disk the
// installation is written to, stops the start; an image type nobody reads is refused.
TEST_F(DosboxSetupTest, ImageMountsBecomeReadOnlyDrives) {
    KAV_REQUIRE_PROGRAM("mformat", "mtools");
    KAV_REQUIRE_PROGRAM("xorriso", "xorriso");
    Dir("c");
    WriteFile("tree/KAV2/KAV2A.ARC", "archive A");
    const auto shell = [](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    const std::string floppy = root + "/disk one.img";
    ASSERT_TRUE(shell("mformat -i '" + floppy + "' -C -f 1440 ::"));
    ASSERT_TRUE(shell("mmd -i '" + floppy + "' ::KAV2"));
    ASSERT_TRUE(shell("mcopy -i '" + floppy + "' '" + root + "/tree/KAV2/KAV2A.ARC' ::KAV2/"));
    ASSERT_TRUE(shell("xorriso -as mkisofs -o '" + root + "/cd.iso' '" + root + "/tree'"));
    WriteFile("broken.iso", "not a CD");
    // C: current at the end, so the working directory gets no letter of its own.
    const std::string mountC = "[autoexec]\nmount c " + root + "/c\nc:\n";
    struct Case {
        const char* name;
        std::string line;
        char letter;       // the drive the line maps (0: none)
        const char* said;  // in the warning (or "" for none)
    };
    const Case cases[] = {
        {"a floppy image, quoted", "imgmount a \"" + floppy + "\" -t floppy", 'A', ""},
        {"a CD image by -t iso", "imgmount d " + root + "/cd.iso -t iso", 'D', ""},
        {"-t cdrom is -t iso", "IMGMOUNT D " + root + "/cd.iso -t cdrom -fs iso", 'D', ""},
        {"a .iso without -t", "imgmount e " + root + "/cd.iso", 'E', ""},
        {"images to swap: the first is read",
         "imgmount a \"" + floppy + "\" " + root + "/cd.iso -t floppy", 'A',
         "only the first image is read"},
        {"a missing image", "imgmount a " + root + "/none.img -t floppy", 0,
         "No such file or directory"},
        {"a damaged image", "imgmount d " + root + "/broken.iso -t iso", 0, "drive D: the image"},
        {"-fs none", "imgmount a \"" + floppy + "\" -t floppy -fs none", 0, "-fs none"},
        {"a drive number", "imgmount 0 \"" + floppy + "\" -t floppy", 0, "for booting"},
        {"unmounted again", "imgmount a \"" + floppy + "\" -t floppy\nimgmount -u a", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start(mountC + c.line + "\n")) << reason;
        ASSERT_EQ(warnings.size(), c.said[0] == '\0' ? 0u : 1u);
        if (c.said[0] != '\0') {
            EXPECT_NE(warnings[0].find("dosbox.conf:4: '"), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(c.said), std::string::npos) << warnings[0];
        }
        for (const char letter : {'A', 'D', 'E'}) {
            EXPECT_EQ(dos::Drives[letter - 'A'].mapped, letter == c.letter) << letter;
        }
        if (c.letter == 0) continue;
        // The archive is read from the image; nothing is written there.
        const std::string name = std::string(1, c.letter) + ":\\KAV2\\KAV2A.ARC";
        dos::File f;
        ASSERT_EQ(dos::Open(f, name, dos::OpenMode::ReadOnly), dos::Ok);
        char bytes[16] = {};
        std::uint32_t got = 0;
        EXPECT_EQ(dos::Read(f, bytes, sizeof bytes, got), dos::Ok);
        EXPECT_EQ(std::string(bytes, got), "archive A");
        dos::Close(f);
        EXPECT_EQ(dos::Create(f, std::string(1, c.letter) + ":\\NEW.TXT"), dos::AccessDenied);
    }
    const struct {
        std::string text;
        const char* reason;
    } refused[] = {
        {"[autoexec]\nimgmount c \"" + floppy + "\" -t hdd\n", "drive C: is the image"},
        {mountC + "imgmount a \"" + floppy + "\" -t vhd\n", "images of type 'vhd'"},
        {mountC + "imgmount a \"" + floppy + "\" -t floppy -bogus\n",
         "the imgmount option -bogus cannot be followed"},
        // The only drive an image that cannot be read: nothing is mapped.
        {"[autoexec]\nimgmount d " + root + "/broken.iso -t iso\n", "maps no drive: "},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.reason);
        EXPECT_FALSE(Start(r.text));
        EXPECT_NE(reason.find(r.reason), std::string::npos) << reason;
    }
}

}  // namespace
