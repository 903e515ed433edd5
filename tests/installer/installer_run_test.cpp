// The whole installer in-process on the scripted console over temporary drives: every screen of
// a run as golden 80 x 25 text with its colours at a few cells, the files on disk, the exit code
// and the user's drive, directory and screen given back at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/dos_seam.h"
#include "installer/driver.h"
#include "installer/installer_state.h"
#include "installer_test_support.h"
#include "platform/dos/dos.h"

namespace {

constexpr std::uint16_t ColourCursorShape = 0x0607;

ExpectedWindow GreetingScreen() {
    ExpectedWindow w("  G_R_E_E_T_I_N_G_S !  ");
    w.At(10, 2, "   This program will unload the various KAV files from the")
        .At(10, 3, "three archive files KAV2A.ARC, KAV2B.ARC and KAV2C.ARC.")
        .At(10, 5, "   If you will be unloading the files onto floppy disks,")
        .At(10, 6, "please make sure you have on hand a disk or disks with a ")
        .At(10, 7, "total of about 500K bytes free.")
        .At(10, 9, "   If you are unloading onto a hard disk, this program")
        .At(10, 10, "will seek your assistance in choosing a particular")
        .At(10, 11, "subdirectory in which the extracted files should reside.")
        .At(10, 12, "For most efficient operation of KAV, you should choose a")
        .At(10, 13, "subdirectory which is specified in your DOS path.")
        .At(10, 15, "   Once the files are unloaded, you can see a demonstration")
        .At(10, 16, "of KAV by changing to the subdirectory into which the files")
        .At(10, 17, "were placed and invoking the command \"KAVDEMO\" from the DOS")
        .At(10, 18, "system prompt.  For complete instructions, read the 90 page")
        .At(10, 19, "manual provided in the file KAV.DOC.  For a quicker start,")
        .At(10, 20, "invoke the command \"KAV ?\" from the DOS prompt for online help.")
        .At(12, 23, "Hit ESC to abort installation, any other key to proceed");
    return w;
}

ExpectedWindow ThankYouScreen() {
    ExpectedWindow w("  THANK YOU!  ");
    w.At(16, 2, "   You have completed the installation procedure")
        .At(10, 4, "   If you have extracted the demo files, you may now see a")
        .At(10, 5, "brief demonstration of KAV by changing to the subdirectory into")
        .At(10, 6, "which the files were placed and invoking the command \"KAVDEMO\"")
        .At(10, 7, "from the DOS system prompt.")
        .At(10, 9, "   For complete instructions, read the 90 page manual provided")
        .At(10, 10, "in the file KAV.DOC, which you will have if you have extracted")
        .At(10, 11, "the documentation files.")
        .At(10, 13, "   For a quicker start, invoke the command \"KAV ?\" from the DOS")
        .At(10, 14, "prompt for online help.")
        .At(10, 16, "   Some laptops and other clones may have difficulty showing")
        .At(10, 17, "KAV's color combinations.  If you face that problem, then")
        .At(10, 18, "take a look at section 2.5 of the manual for solutions.")
        .At(10, 20, "   With KAV's built-in CLONE procedure, you can customize")
        .At(10, 21, "KAV to your own style of use.  See chapter 13 of the manual.")
        .At(17, 23, "Hit any key to exit this installation program");
    return w;
}

ExpectedWindow GatheringScreen() {
    return ExpectedWindow("  GATHERING INFORMATION  ");
}

// The list of PATH directories as ChooseDestination shows it.
ExpectedWindow ListScreen(const std::vector<std::string>& dirs) {
    ExpectedWindow w = GatheringScreen();
    w.At(10, 2, "You must choose a destination directory for your KAV files.")
        .At(10, 3, "It is best to choose a directory which is in your path.");
    w.At(10, 5,
         dirs.size() == 1
             ? std::string("The one directory in your path is:")
             : "The first " + std::to_string(dirs.size()) + " directories in your path are:");
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        w.At(10, static_cast<int>(7 + i), std::to_string(i + 1) + ". " + dirs[i]);
    }
    w.At(10, 13, "Please select a number matching a directory in your path")
        .At(10, 14, "  or hit RETURN to select a different directory, ESC to abort: ");
    return w;
}

ExpectedWindow MenuScreen() {
    ExpectedWindow w = GatheringScreen();
    w.At(1, 2, "KAV is distributed in three archives as follows: ")
        .At(1, 4, "   A - Program files")
        .At(1, 5, "   B - Alarm program; demonstration files")
        .At(1, 6, "   C - Documentation")
        .At(1, 8, "You can extract any combination of the foregoing.")
        .At(1, 10, "   1.     All files           5.     A and B only")
        .At(1, 11, "   2.     A only              6.     A and C only")
        .At(1, 12, "   3.     B only              7.     B and C only")
        .At(1, 13, "   4.     C only              <ESC>  No files")
        .At(1, 15, "   The time to extract the files will vary from machine to machine.  We")
        .At(1, 16, "have recorded times for extracting \"All files\" between 1.5 minutes on an")
        .At(1, 17, "80386-based machine and 6.25 minutes on a PC-XT type machine, both with")
        .At(1, 18, "hard disks.  Archive A will take a little more than half the total time,")
        .At(1, 19, "archive B will take a bit more than a tenth of the total, and archive C")
        .At(1, 20, "will take about one third of the time.")
        .At(1, 22, "Please select the number above which corresponds to your choice:");
    return w;
}

// A screen with the confirmation below it: the chosen destination at row, the question under it.
ExpectedWindow WithConfirmation(ExpectedWindow w, int row, const std::string& destination) {
    w.At(1, row, "Destination is: " + destination)
        .At(1, row + 1, "Is this the correct destination? (Y/N/ESC)");
    return w;
}

// A screen with the drive question below it, asked for a directory given without a drive.
ExpectedWindow WithDriveQuestion(ExpectedWindow w) {
    w.At(10, 20, "Your path does not include a drive designation.")
        .At(10, 21, "Please designate the drive on which the directory resides.")
        .At(10, 22, "    What is the drive?  (Hit ESC to abort) : ");
    return w;
}

// The end every run shares: exit code, a blank screen in logical colour 7 with the user's
// cursor back, and the start-up drive and directory current again.
void ExpectOrderlyEnd(const ConsoleRun& run, int exitCode, const std::string& startDir) {
    EXPECT_EQ(run.exitCode, exitCode);
    EXPECT_FALSE(run.scriptEnded) << "the run wanted more keys";
    EXPECT_EQ(run.keysLeft, 0);
    EXPECT_TRUE(ScreenIsBlank(run.afterExit)) << run.afterExit.Text();
    EXPECT_EQ(run.afterExit.Attribute(1, 1), 0x07);
    EXPECT_EQ(run.afterExit.Attribute(40, 12), 0x07);
    EXPECT_EQ(DosCurrentDirectory(), startDir);
}

bool Extracted(const TempDrives& drives, const std::string& dir, const FixtureFile& file) {
    return drives.exists(dir + "\\" + file.name) &&
           drives.read(dir + "\\" + file.name) == file.contents;
}

class InstallerRun : public ::testing::Test {
  protected:
    TempDrives drives{'C', 'D'};
};

TEST_F(InstallerRun, HappyPathFromGreetingToClosingScreen) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\KAV");
    const ConsoleRun run =
        RunInstallerWith(drives, "D:\\WORK", "C:\\KAV;C:\\KAV2;C:\\DOS", "{Enter}1y1{Enter}");

    // Greeting, then no dialog for the archives (found on the PATH): the list comes next.
    const auto& greeting = run.ScreenAtKey(0);
    ExpectScreen(greeting, GreetingScreen());
    EXPECT_EQ(greeting.Attribute(1, 1), 0x0C);
    EXPECT_EQ(greeting.Attribute(29, 1), 0x0C);  // the title, in the frame's colour
    EXPECT_EQ(greeting.Attribute(14, 3), 0x07);
    EXPECT_EQ(greeting.Attribute(13, 24), 0x0F);
    EXPECT_EQ(greeting.cursorShape >> 8, 0x20) << "the cursor is hidden for the run";

    const ExpectedWindow list = ListScreen({"C:\\KAV\\", "C:\\KAV2\\", "C:\\DOS\\"});
    const auto& listShot = run.ScreenAtKey(1);
    ExpectScreen(listShot, list);
    EXPECT_EQ(listShot.Attribute(1, 1), 0x03);
    EXPECT_EQ(listShot.Attribute(28, 1), 0x03);
    EXPECT_EQ(listShot.Attribute(11, 3), 0x07);
    EXPECT_EQ(listShot.Attribute(11, 8), 0x07);
    EXPECT_EQ(listShot.Attribute(11, 14), 0x0E);
    EXPECT_EQ(listShot.Attribute(11, 15), 0x0E);

    const ExpectedWindow confirmation = WithConfirmation(list, 16, "C:\\KAV\\");
    const auto& confirmShot = run.ScreenAtKey(2);
    ExpectScreen(confirmShot, confirmation);
    EXPECT_EQ(confirmShot.Attribute(2, 17), 0x07);
    EXPECT_EQ(confirmShot.Attribute(2, 18), 0x0E);

    const auto& menuShot = run.ScreenAtKey(3);
    ExpectScreen(menuShot, MenuScreen());
    EXPECT_EQ(menuShot.Attribute(2, 3), 0x0E);
    EXPECT_EQ(menuShot.Attribute(5, 5), 0x07);
    EXPECT_EQ(menuShot.Attribute(2, 9), 0x0E);
    EXPECT_EQ(menuShot.Attribute(5, 11), 0x07);
    EXPECT_EQ(menuShot.Attribute(2, 23), 0x0E);

    const auto& closing = run.ScreenAtKey(4);
    ExpectScreen(closing, ThankYouScreen());
    EXPECT_EQ(closing.Attribute(1, 1), 0x0A);
    EXPECT_EQ(closing.Attribute(34, 1), 0x0A);
    EXPECT_EQ(closing.Attribute(20, 3), 0x07);
    EXPECT_EQ(closing.Attribute(18, 24), 0x0F);

    // The extraction log: each archive announced, named in full, its entries extracted; no
    // stale-program caution (nothing waited between the menu and the closing screen).
    std::size_t at = 0;
    for (const char* archive : {"KAV2A.ARC", "KAV2B.ARC", "KAV2C.ARC"}) {
        SCOPED_TRACE(archive);
        at = FindLine(run.output, archive, at);
        ASSERT_NE(at, std::string::npos);
        at = FindLine(run.output, std::string("Tolexing C:\\KAV2\\") + archive, at);
        ASSERT_NE(at, std::string::npos);
    }
    EXPECT_EQ(run.output.find("CAUTION:"), std::string::npos);
    EXPECT_EQ(run.output.find("WARNING"), std::string::npos);

    for (const FixtureFile& file : FixtureFiles()) {
        SCOPED_TRACE(file.name);
        EXPECT_TRUE(Extracted(drives, "C:\\KAV", file));
        EXPECT_EQ(HostStamp(drives.host(std::string("C:\\KAV\\") + file.name)),
                  "1991-05-14 12:00:00");
    }
    ExpectOrderlyEnd(run, 0, "D:\\WORK");
    EXPECT_EQ(run.afterExit.cursorShape, ColourCursorShape);
    // The saved cursor comes back first; the blank window drawn after it leaves the cursor at
    // the interior's top-left.
    EXPECT_EQ(run.afterExit.cursor, 0x0202);
}

TEST_F(InstallerRun, EscOnTheGreetingEndsAtOnce) {
    WriteArchives(drives, "C:\\KAV2");
    for (const char* key : {"{Esc}", "{Alt-]}"}) {  // Alt-] gives the scan code 27 too
        SCOPED_TRACE(key);
        const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV2", key);
        EXPECT_EQ(run.waits.size(), 1u);
        EXPECT_EQ(run.output.find("GATHERING"), std::string::npos);
        // The greeting's window was cleared, its frame stays until the exit blanks it.
        EXPECT_EQ(run.screen.Line(3), "│" + std::string(78, ' ') + "│");
        ExpectOrderlyEnd(run, 0, "C:\\UTIL");
    }
}

TEST_F(InstallerRun, NAtTheConfirmationShowsTheListAgain) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\KAV");
    drives.mkdir("D:\\OLD");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "D:\\OLD;C:\\KAV;C:\\KAV2", "{Enter}1n2Xy4{Enter}");
    const ExpectedWindow list = ListScreen({"D:\\OLD\\", "C:\\KAV\\", "C:\\KAV2\\"});
    ExpectScreen(run.ScreenAtKey(1), list);
    ExpectScreen(run.ScreenAtKey(3), list);  // from a cleared window
    const ExpectedWindow confirmation = WithConfirmation(list, 16, "C:\\KAV\\");
    ExpectScreen(run.ScreenAtKey(4), confirmation);
    EXPECT_EQ(run.bells, 1) << "X at the confirmation only rings";
    EXPECT_TRUE(drives.exists("C:\\KAV\\KAV.DOC"));
    EXPECT_FALSE(drives.exists("D:\\OLD\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, DestinationThatDoesNotExistEndsBeforeTheQuestion) {
    WriteArchives(drives, "C:\\KAV2");
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "C:\\NOWHERE;C:\\KAV2", "{Enter}1");
    ExpectedWindow expected = ListScreen({"C:\\NOWHERE\\", "C:\\KAV2\\"});
    expected.At(1, 15, "Path Not Found").At(1, 16, "Returning to DOS");
    ExpectScreen(run.screen, expected);
    EXPECT_EQ(run.delays, std::vector<unsigned>{3000});
    EXPECT_EQ(run.output.find("Is this the correct destination?"), std::string::npos);
    EXPECT_EQ(run.bells, 1);
    ExpectOrderlyEnd(run, dos::PathNotFound, "C:\\UTIL");
}

TEST_F(InstallerRun, EachMenuKeyWalksItsArchivesInOrder) {
    WriteArchives(drives, "C:\\KAV2");
    struct Case {
        char key;
        std::string archives;
    };
    const Case cases[] = {{'1', "ABC"}, {'2', "A"},  {'3', "B"}, {'4', "C"},
                          {'5', "AB"},  {'6', "AC"}, {'7', "BC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string dest = std::string("C:\\DEST") + c.key;
        drives.mkdir(dest);
        const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", dest + ";C:\\KAV2",
                                                std::string("{Enter}1y") + c.key + "{Enter}");
        std::string walked;
        std::size_t at = 0;
        for (const char letter : std::string("ABC")) {
            const std::string tolexing = std::string("Tolexing C:\\KAV2\\KAV2") + letter + ".ARC";
            const std::size_t found = FindLine(run.output, tolexing, at);
            if (found != std::string::npos) {
                walked += letter;
                at = found;
            }
        }
        EXPECT_EQ(walked, c.archives);
        EXPECT_NE(FindLine(run.output, std::string("Please select the number above which "
                                                   "corresponds to your choice:") +
                                           c.key),
                  std::string::npos)
            << "the digit is echoed after the prompt";
        for (const FixtureFile& file : FixtureFiles()) {
            const bool chosen = c.archives.find(file.archive[4]) != std::string::npos;
            EXPECT_EQ(Extracted(drives, dest, file), chosen) << file.name;
        }
        ExpectOrderlyEnd(run, 0, "C:\\UTIL");
    }
}

TEST_F(InstallerRun, EscAtTheMenuExtractsNothing) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\KAV");
    drives.write("C:\\KAV\\KAV.COM", "old");  // a stale program: no caution follows ESC either
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV;C:\\KAV2", "{Enter}1y{Esc}");
    EXPECT_EQ(run.output.find("INSTALLING"), std::string::npos);
    EXPECT_EQ(run.output.find("CAUTION:"), std::string::npos);
    EXPECT_EQ(run.output.find("THANK YOU"), std::string::npos);
    EXPECT_EQ(run.waits.size(), 4u);
    EXPECT_FALSE(drives.exists("C:\\KAV\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, EscAtTheOverwriteQuestionStopsEveryLaterArchive) {
    WriteArchives(drives, "C:\\KAV2");
    drives.write("C:\\KAV\\KAV.HLP", "the user's own help file");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV;C:\\KAV2", "{Enter}1y1{Esc}");
    // The later archives are still named, each on a line of its own, and nothing more.
    const std::size_t b = FindLine(run.output, "KAV2B.ARC");
    ASSERT_NE(b, std::string::npos) << run.output;
    EXPECT_NE(FindLine(run.output, "KAV2C.ARC", b), std::string::npos);
    EXPECT_EQ(run.output.find("Tolexing C:\\KAV2\\KAV2B.ARC"), std::string::npos);
    EXPECT_EQ(run.output.find("Tolexing C:\\KAV2\\KAV2C.ARC"), std::string::npos);
    EXPECT_EQ(run.output.find("THANK YOU"), std::string::npos);
    EXPECT_EQ(drives.read("C:\\KAV\\KAV.HLP"), "the user's own help file");
    EXPECT_TRUE(drives.exists("C:\\KAV\\KAV.EXE"));  // extracted before the question
    EXPECT_FALSE(drives.exists("C:\\KAV\\KAVARM.EXE"));
    EXPECT_FALSE(drives.exists("C:\\KAV\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

// The "Cannot locate" dialog with the typed location's prompt, as it stands before the typing.
ExpectedWindow LocateScreen() {
    ExpectedWindow w = GatheringScreen();
    w.At(10, 5, "Cannot locate KAV2A.ARC, KAV2B.ARC and KAV2C.ARC in your path.")
        .At(10, 16, "Enter the location of the archives.")
        .At(1, 17, "         Hit Return by itself to escape installation program.")
        .At(10, 18, ":");
    return w;
}

TEST_F(InstallerRun, ArchivesTypedWithoutADriveAskForIt) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\KAV");
    const ConsoleRun run =
        RunInstallerWith(drives, "D:\\", "C:\\KAV", "{Enter}\\kav2{Enter}Zc1y4{Enter}");
    const auto& locate = run.ScreenAtKey(1);  // the first key of the typed line
    ExpectScreen(locate, LocateScreen());
    EXPECT_EQ(locate.Attribute(11, 6), 0x07);
    EXPECT_EQ(locate.Attribute(11, 17), 0x0E);
    EXPECT_EQ(locate.Attribute(11, 18), 0x0E);
    EXPECT_EQ(locate.Attribute(11, 19), 0x0F);

    const ExpectedWindow drive = WithDriveQuestion(LocateScreen().At(11, 18, "\\kav2"));
    const auto& driveShot = run.ScreenAtKey(7);  // \ k a v 2 Enter, then the drive question
    ExpectScreen(driveShot, drive);
    EXPECT_EQ(driveShot.Attribute(12, 19), 0x07);  // the typed text
    EXPECT_EQ(driveShot.Attribute(11, 23), 0x0E);
    EXPECT_EQ(run.bells, 1) << "Z is no drive";

    EXPECT_EQ(ArchiveDir.str(), "C:\\kav2\\");
    EXPECT_NE(run.output.find("Tolexing C:\\kav2\\KAV2C.ARC"), std::string::npos);
    EXPECT_TRUE(drives.exists("C:\\KAV\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "D:\\");
}

TEST_F(InstallerRun, TypedLocationWithoutTheArchivesEnds) {
    drives.mkdir("C:\\EMPTY");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "C:\\UTIL", "{Enter}C:\\EMPTY{Enter}x");
    ExpectedWindow expected = LocateScreen();
    expected.At(11, 18, "C:\\EMPTY")
        .At(10, 12, "Cannot find KAV archived files in stated path.")
        .At(10, 13, "Please check your files and try install again.")
        .At(10, 15, "Strike any key to continue");
    // The lines stay until a key is pressed.
    ExpectScreen(run.waits.back().screen, expected);
    EXPECT_EQ(run.output.find("You must choose"), std::string::npos);
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, EscAtTheDriveQuestionEndsWithoutWaiting) {
    WriteArchives(drives, "C:\\KAV2");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", std::nullopt, "{Enter}\\KAV2{Enter}{Esc}");
    EXPECT_NE(run.output.find("Cannot find KAV archived files in stated path."), std::string::npos);
    EXPECT_FALSE(run.scriptEnded) << "no key is awaited after ESC";
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, EmptyLineAtTheLocationPromptEnds) {
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", std::nullopt, "{Enter}{Enter}");
    EXPECT_EQ(run.output.find("Cannot find"), std::string::npos);
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, LoneDriveLetterUsesThatDrivesDirectory) {
    WriteArchives(drives, "D:\\OLD");
    drives.mkdir("C:\\KAV");
    ASSERT_EQ(dos::ChDir("D:\\OLD"), 0);  // D:'s current directory; C: stays current
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV", "{Enter}d{Enter}1y1{Enter}");
    EXPECT_EQ(ArchiveDir.str(), "D:\\OLD");
    EXPECT_NE(run.output.find("Tolexing D:\\OLD\\KAV2A.ARC"), std::string::npos);
    for (const FixtureFile& file : FixtureFiles())
        EXPECT_TRUE(Extracted(drives, "C:\\KAV", file));
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, ArchivesInTheStartDirectoryAreFoundAfterTheChange) {
    WriteArchives(drives, "C:\\ARCS");
    drives.mkdir("D:\\KAV");
    const ConsoleRun run = RunInstallerWith(drives, "C:\\ARCS", "D:\\KAV", "{Enter}1y1{Enter}");
    EXPECT_EQ(ArchiveDir.str(), "C:\\ARCS");
    EXPECT_NE(run.output.find("Tolexing C:\\ARCS\\KAV2A.ARC"), std::string::npos);
    for (const FixtureFile& file : FixtureFiles())
        EXPECT_TRUE(Extracted(drives, "D:\\KAV", file));
    ExpectOrderlyEnd(run, 0, "C:\\ARCS");
}

TEST_F(InstallerRun, NoPathAsksForTheDestination) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\KAV");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\KAV2", std::nullopt, "{Enter}c:\\kav{Enter}y4{Enter}");
    ExpectedWindow expected = GatheringScreen();
    expected.At(10, 5, "You have not specified a DOS path in your AUTOEXEC.BAT file.")
        .At(10, 16, "Enter the destination path for the KAV files.")
        .At(1, 17, "         Hit Return by itself to escape installation program.")
        .At(10, 18, ":");
    ExpectScreen(run.ScreenAtKey(1), expected);
    expected.At(11, 18, "c:\\kav");
    ExpectScreen(run.ScreenAtKey(8), WithConfirmation(expected, 21, "c:\\kav\\"));
    EXPECT_TRUE(drives.exists("C:\\KAV\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\KAV2");
}

TEST_F(InstallerRun, SevenPathDirectoriesListFive) {
    WriteArchives(drives, "C:\\KAV2");
    const ConsoleRun run = RunInstallerWith(
        drives, "C:\\UTIL", "C:\\A;C:\\B;C:\\C;C:\\D;C:\\E;C:\\F;C:\\KAV2", "{Enter}6{Esc}");
    ExpectScreen(run.ScreenAtKey(1),
                 ListScreen({"C:\\A\\", "C:\\B\\", "C:\\C\\", "C:\\D\\", "C:\\E\\"}));
    EXPECT_EQ(run.bells, 1) << "6 is no listed directory";
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, OneListedDirectory) {
    WriteArchives(drives, "C:\\KAV2");
    const ConsoleRun run = RunInstallerWith(drives, "C:\\KAV2", "C:\\KAV2", "{Enter}2{Esc}");
    ExpectScreen(run.ScreenAtKey(1), ListScreen({"C:\\KAV2\\"}));
    EXPECT_EQ(run.bells, 1);
    ExpectOrderlyEnd(run, 0, "C:\\KAV2");
}

TEST_F(InstallerRun, ListedDirectoryWithoutDriveAsksForIt) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("D:\\TOOLS");
    const ConsoleRun run = RunInstallerWith(drives, "C:\\KAV2", "\\TOOLS",
                                            "{Enter}1d"
                                            "y4{Enter}");
    ExpectScreen(run.ScreenAtKey(2), WithDriveQuestion(ListScreen({"\\TOOLS\\"})));
    EXPECT_NE(FindLine(run.output, "Destination is: D:\\TOOLS\\"), std::string::npos);
    EXPECT_TRUE(drives.exists("D:\\TOOLS\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\KAV2");
}

TEST_F(InstallerRun, PathEntriesWrittenWithSlashesWorkAsWithBackslashes) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("D:\\TOOLS");
    const ConsoleRun run = RunInstallerWith(drives, "D:\\", "/TOOLS;C:/KAV2", "{Enter}1dy4{Enter}");
    EXPECT_EQ(ArchiveDir.str(), "C:\\KAV2");
    EXPECT_NE(FindLine(run.output, "Destination is: D:\\TOOLS\\"), std::string::npos);
    EXPECT_TRUE(drives.exists("D:\\TOOLS\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "D:\\");
}

TEST_F(InstallerRun, LongListedDirectoryIsCutTo83) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\LongDirectory");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\KAV2", "C:\\LONGDIRECTORY", "{Enter}1y4{Enter}");
    EXPECT_NE(FindLine(run.output, "Destination is: C:\\LONGDIRE\\"), std::string::npos);
    EXPECT_TRUE(drives.exists("C:\\LongDirectory\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\KAV2");
}

TEST_F(InstallerRun, RelativeDestinationAfterNIsAnchoredAtTheStartDirectory) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("D:\\OLD");
    drives.mkdir("C:\\UTIL\\KAV");
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "D:\\OLD;C:\\KAV2",
                                            "{Enter}1N{Enter}kav{Enter}y4{Enter}");
    EXPECT_NE(FindLine(run.output, "Destination is: C:\\UTIL\\kav\\"), std::string::npos);
    EXPECT_TRUE(drives.exists("C:\\UTIL\\KAV\\KAV.DOC"));
    EXPECT_FALSE(drives.exists("D:\\OLD\\KAV\\KAV.DOC"));
    EXPECT_FALSE(drives.exists("D:\\OLD\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

TEST_F(InstallerRun, RelativePathEntryIsAnchoredAtTheStartDirectory) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\UTIL\\BIN");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "BIN;C:\\KAV2", "{Enter}1y4{Enter}");
    EXPECT_NE(FindLine(run.output, "Destination is: C:\\UTIL\\BIN\\"), std::string::npos);
    EXPECT_TRUE(drives.exists("C:\\UTIL\\BIN\\KAV.DOC"));
    ExpectOrderlyEnd(run, 0, "C:\\UTIL");
}

// The log of choice 4 (one entry) followed by the caution, as it stands at its key wait.
ExpectedWindow CautionScreen(const std::string& names, bool both) {
    ExpectedWindow w("  INSTALLING  ");
    w.At(1, 1, "KAV2C.ARC")
        .At(1, 4, "Tolexing C:\\KAV2\\KAV2C.ARC")
        .At(1, 6, "Extracting: KAV.DOC")
        .At(1, 9, "CAUTION:")
        .At(1, 11, "We have detected the presence of " + names + " in your path.")
        .At(1, 12,
            std::string(both ? "These files are " : "This file is ") +
                "a vestige from earlier versions of KAV.")
        .At(1, 14, "This new version of KAV uses program files with an EXE extension.")
        .At(1, 15, "Older versions used the extension \"COM\".  When you issue a command")
        .At(1, 16, "to DOS, it will look for a COM file before an EXE file; therefore,")
        .At(1, 17, "your old version may be executed so long as the old COM file")
        .At(1, 18, "remains in your path.  In order to avoid confusion, please either")
        .At(1, 19, "delete or move " + names + ".")
        .At(1, 21, "Strike any key to continue");
    return w;
}

TEST_F(InstallerRun, StaleProgramsAreReported) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::string names;
        bool both;
    };
    const Case cases[] = {
        {"both on the PATH",
         {"C:\\OLD\\KAV.COM", "C:\\OLD\\KAVARM.COM"},
         "KAV.COM and KAVARM.COM",
         true},
        {"only the alarm program", {"C:\\OLD\\KAVARM.COM"}, "KAVARM.COM", false},
        {"in the destination only", {"C:\\KAV\\KAV.COM"}, "KAV.COM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrives fresh({'C'});
        WriteArchives(fresh, "C:\\KAV2");
        fresh.mkdir("C:\\KAV");
        fresh.mkdir("C:\\OLD");
        for (const char* file : c.files)
            fresh.write(file, "old program");
        const ConsoleRun run = RunInstallerWith(fresh, "C:\\UTIL", "C:\\KAV;C:\\KAV2;C:\\OLD",
                                                "{Enter}1y4{F1}{Enter}");
        const auto& caution = run.ScreenAtKey(4);
        ExpectScreen(caution, CautionScreen(c.names, c.both));
        EXPECT_EQ(caution.Attribute(1, 1), 0x0E);  // the INSTALLING frame
        EXPECT_EQ(caution.Attribute(2, 5), 0x0F);  // Tolexing
        EXPECT_EQ(caution.Attribute(2, 7), 0x07);
        EXPECT_EQ(caution.Attribute(2, 10), 0x0F);  // CAUTION:
        EXPECT_EQ(caution.Attribute(2, 12), 0x07);
        EXPECT_EQ(caution.Attribute(2, 22), 0x0F);           // Strike any key
        ExpectScreen(run.ScreenAtKey(5), ThankYouScreen());  // F1 continued
        for (const char* file : c.files)
            EXPECT_TRUE(fresh.exists(file)) << "never removed";
        ExpectOrderlyEnd(run, 0, "C:\\UTIL");
    }
}

TEST_F(InstallerRun, CtrlBreakAtAPromptEndsWith255) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("D:\\KAV");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\UTIL", "D:\\KAV;C:\\KAV2", "{Enter}1{Ctrl-Break}");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(ScreenIsBlank(run.afterExit));
    EXPECT_EQ(run.afterExit.cursorShape, ColourCursorShape);
    EXPECT_EQ(DosCurrentDirectory(), "C:\\UTIL") << "the start drive is current again";
}

TEST_F(InstallerRun, IncompleteOutputFileIsGoneAfterAFatalDecoderMessage) {
    drives.mkdir("C:\\KAV2");
    drives.mkdir("C:\\KAV");
    WriteArchives(drives, "C:\\KAV2", "BC");
    // A squeezed entry whose tree names a node that is not there.
    ArcBuilder()
        .entry("GOOD.TXT", 2, Text("complete"))
        .raw("BROKEN.EXE", 4, Bytes{0x01, 0x00, 0x07, 0x00, 0x07, 0x00, 0xFF, 0xFF})
        .writeTo(drives.host("C:\\KAV2\\KAV2A.ARC"));
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV;C:\\KAV2", "{Enter}1y2");
    EXPECT_NE(run.output.find("BROKEN.EXE has an invalid decode tree"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.delays, std::vector<unsigned>{3000});
    EXPECT_EQ(drives.read("C:\\KAV\\GOOD.TXT"), "complete");
    EXPECT_FALSE(drives.exists("C:\\KAV\\BROKEN.EXE"));
    ExpectOrderlyEnd(run, ExitDamagedArchive, "C:\\UTIL");
}

TEST_F(InstallerRun, RunTimeErrorKeepsTheScreenAndItsCode) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\KAV");
    dos::HostFaults.readableBytes = 0;  // the archive opens, its first read fails
    testing::internal::CaptureStderr();
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "C:\\KAV;C:\\KAV2", "{Enter}1y1");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exitCode, dos::ReadFault);
    EXPECT_EQ(errors.find("Runtime error"), std::string::npos) << "the report is suppressed";
    // The last screen stays readable inside the blank frame; the start directory is back.
    EXPECT_EQ(run.afterExit.Line(5).substr(0, 27), " Tolexing C:\\KAV2\\KAV2A.ARC");
    EXPECT_EQ(run.afterExit.Line(1), std::string(80, ' '));
    EXPECT_EQ(DosCurrentDirectory(), "C:\\UTIL");
}

TEST_F(InstallerRun, ArchiveNameIsCutTo79Characters) {
    const std::string longDir = "C:\\" + std::string(60, 'D') + "\\" + std::string(20, 'E');
    const ConsoleRun run = RunScripted("", [&] {
        ResetInstallerState();
        ArchiveDir = longDir;
        InstallArchive(ShortStr("KAV2A.ARC"));
    });
    const std::string cut = (longDir + "\\KAV2A.ARC").substr(0, 79);
    EXPECT_EQ(ArcName.str(), cut);
    EXPECT_NE(FindLine(run.output, "Tolexing " + cut), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Returning to DOS"), std::string::npos) << "no such archive";
}

// Two sibling directories whose names shorten to one 8.3 name: started in the second, the run
// takes the second's archives and a relative destination lands under it, never in the first.
TEST(InstallerNames, SiblingsOfOneShortNameKeepTheirOwnArchives) {
    const char* const siblings[][3] = {
        {"kav-installer-v1", "kav-installer-v2", "C:\\KAV-IN~2"},
        {"Archives1", "Archives2", "C:\\ARCHIV~2"},
    };
    for (const auto& [first, second, reported] : siblings) {
        SCOPED_TRACE(second);
        TempDrives drives({'C'});
        const std::string older = std::string("C:\\") + first;
        const std::string newer = std::string("C:\\") + second;
        WriteArchives(drives, older);
        ArcBuilder oldManual;
        oldManual.entry("KAV.DOC", 2, Text("the manual of the older version"));
        oldManual.writeTo(drives.host(older + "\\KAV2C.ARC"));
        WriteArchives(drives, newer);
        drives.mkdir(older + "\\SUB");
        drives.mkdir(newer + "\\SUB");

        const ConsoleRun run =
            RunInstallerWith(drives, newer, std::nullopt, "{Enter}sub{Enter}y1{Enter}");
        EXPECT_EQ(ArchiveDir.str(), reported);
        EXPECT_NE(FindLine(run.output, "Destination is: " + std::string(reported) + "\\sub\\"),
                  std::string::npos);
        for (const FixtureFile& file : FixtureFiles()) {
            SCOPED_TRACE(file.name);
            EXPECT_TRUE(Extracted(drives, newer + "\\SUB", file));
            EXPECT_FALSE(drives.exists(older + "\\SUB\\" + file.name));
        }
        ExpectOrderlyEnd(run, 0, reported);
    }
}

// The list shows C:\LONGDIRECTORYB as C:\LONGDIRE\, which two host directories shorten to: the
// change to it is a missing path, never the first of them.
TEST_F(InstallerRun, AListedDirectoryTwoEntriesShortenToIsAMissingPath) {
    WriteArchives(drives, "C:\\KAV2");
    drives.mkdir("C:\\LongDirectoryA");
    drives.mkdir("C:\\LongDirectoryB");
    const ConsoleRun run =
        RunInstallerWith(drives, "C:\\KAV2", "C:\\LONGDIRECTORYB;C:\\KAV2", "{Enter}1");
    EXPECT_NE(FindLine(run.output, "Path Not Found"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Is this the correct destination?"), std::string::npos);
    EXPECT_FALSE(drives.exists("C:\\LongDirectoryA\\KAV.DOC"));
    ExpectOrderlyEnd(run, dos::PathNotFound, "C:\\KAV2");
}

// A '/' in a typed location or destination works as '\' does in every step, and is shown as
// '\'.
TEST(InstallerNames, SlashesInTypedPathsWorkAsBackslashes) {
    struct Case {
        const char* startDir;
        const char* location;  // keys, with the drive question's answer when one is asked
        const char* destination;
        const char* firstArchive;  // as "Tolexing" shows it
        const char* shownDestination;
    };
    const Case cases[] = {
        {"C:\\WORK", "C:/ARCS{Enter}", "C:/KAV{Enter}", "C:\\ARCS\\KAV2A.ARC", "C:\\KAV\\"},
        {"C:\\WORK", "/ARCS{Enter}c", "/KAV/{Enter}c", "C:\\ARCS\\KAV2A.ARC", "C:\\KAV\\"},
        {"C:\\WORK", "../ARCS{Enter}", "../KAV{Enter}", "C:\\WORK\\..\\ARCS\\KAV2A.ARC",
         "C:\\WORK\\..\\KAV\\"},
        {"C:\\WORK", "C:../ARCS/{Enter}", "C:../KAV{Enter}", "C:\\WORK\\..\\ARCS\\KAV2A.ARC",
         "C:..\\KAV\\"},
        {"C:\\", "ARCS/{Enter}", "KAV/{Enter}", "C:\\ARCS\\KAV2A.ARC", "C:\\KAV\\"},
        {"C:\\", "c:/LongArchiveDir/{Enter}", "c:/kav{Enter}", "c:\\LongArch\\KAV2A.ARC",
         "c:\\kav\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        TempDrives drives({'C'});
        WriteArchives(drives, "C:\\ARCS");
        WriteArchives(drives, "C:\\LongArchiveDirectory");
        drives.mkdir("C:\\KAV");
        const std::string keys = std::string("{Enter}") + c.location + c.destination + "y1{Enter}";
        const ConsoleRun run = RunInstallerWith(drives, c.startDir, std::nullopt, keys);
        EXPECT_NE(FindLine(run.output, std::string("Tolexing ") + c.firstArchive),
                  std::string::npos)
            << run.output;
        EXPECT_NE(FindLine(run.output, std::string("Destination is: ") + c.shownDestination),
                  std::string::npos);
        for (const FixtureFile& file : FixtureFiles())
            EXPECT_TRUE(Extracted(drives, "C:\\KAV", file)) << file.name;
        ExpectOrderlyEnd(run, 0, std::string(c.startDir));
    }
}

}  // namespace
