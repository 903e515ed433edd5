#include "installer/driver.h"

#include <string>

#include "arc/arc_io.h"
#include "dosutil/dos_services.h"
#include "dosutil/path_strings.h"
#include "extract/walk_context.h"
#include "installer/archive_location.h"
#include "installer/destination.h"
#include "installer/dos_seam.h"
#include "installer/extraction.h"
#include "installer/info_screens.h"
#include "installer/installer_state.h"
#include "installer/stale_check.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/text_file.h"
#include "screen/colors.h"
#include "screen/window_text.h"
#include "screen/windows.h"

namespace {

// ---- The environment's PATH ----------------------------------------------------------------

void StorePathDir(int& k, std::string_view component) {
    const ShortStr cut(component, PathDirMaxLength);
    PathDirs[k - 1] = AddBackslash(cut);  // the entry's own maximum cuts it to 100 again
    ++k;
}

// ---- The confirmation and the menu ---------------------------------------------------------

void OpenDriverWindow(std::uint8_t frameColour, std::string_view title) {
    SetTextColor(ColorMap[frameColour]);
    OpenFramedWindow(1, 1, 80, 25, TextAttribute, TextAttribute, title);
    SetTextColor(ColorMap[7]);
}

// Makes the destination the current drive and directory, which also proves it exists (the
// installer never creates directories), then asks Y/N/ESC.
void ConfirmDestination() {
    WriteLn();
    SelectDrive(DestPath[0]);
    CheckIoResult();
    SetIoResult(dos::ChDir(DirectoryPart(DestPath).view()));
    CheckIoResult();
    WriteLn();
    WriteLn("Destination is: ", DestPath);
    SetTextColor(ColorMap[14]);
    WriteLn("Is this the correct destination? (Y/N/ESC)");
    ChooseKey(ChoiceKey, Keys({'n', 'N', 'Y', 'y', Escape}), NoKeys, true, ChoiceExtended);
    SetTextColor(ColorMap[7]);
    if (ChoiceKey == Escape) {
        AbortRequested = true;
    } else if (ChoiceKey == 'Y') {
        DestinationChosen = true;
    } else {
        DestinationChosen = false;
    }
}

void ShowArchiveMenu() {
    ClearWindow();
    WriteLn();
    SetTextColor(ColorMap[14]);
    WriteLn("KAV is distributed in three archives as follows: ");
    SetTextColor(ColorMap[7]);
    WriteLn();
    WriteLn("   A - Program files");
    WriteLn("   B - Alarm program; demonstration files");
    WriteLn("   C - Documentation");
    WriteLn();
    SetTextColor(ColorMap[14]);
    WriteLn("You can extract any combination of the foregoing.");
    SetTextColor(ColorMap[7]);
    WriteLn();
    WriteLn("   1.     All files           5.     A and B only");
    WriteLn("   2.     A only              6.     A and C only");
    WriteLn("   3.     B only              7.     B and C only");
    WriteLn("   4.     C only              <ESC>  No files");
    WriteLn();
    WriteLn("   The time to extract the files will vary from machine to machine.  We");
    WriteLn("have recorded times for extracting \"All files\" between 1.5 minutes on an");
    WriteLn("80386-based machine and 6.25 minutes on a PC-XT type machine, both with");
    WriteLn("hard disks.  Archive A will take a little more than half the total time,");
    WriteLn("archive B will take a bit more than a tenth of the total, and archive C");
    WriteLn("will take about one third of the time.");
    WriteLn();
    SetTextColor(ColorMap[14]);
    Write("Please select the number above which corresponds to your choice:");
    SetTextColor(ColorMap[7]);
    ChooseKey(ChoiceKey, Keys({'1', '2', '3', '4', '5', '6', '7', Escape}), NoKeys, true,
              ChoiceExtended);
    if (ChoiceKey == Escape) {
        AbortRequested = true;
    } else {
        WriteLn(ChoiceKey);
    }
}

// The one walk context of the run, with the installer's source and sink: the decoders' tables
// are taken here, once, and a heap that cannot give them is the run-time's heap overflow.
// A run before in the same process (tests, the fuzz target) leaves its context, which goes back
// to the state of a fresh one in the memory it has.
void StartInstallerWalk() {
    if (InstallerWalk != nullptr) {
        ResetWalkContext(*InstallerWalk);
    } else {
        InstallerWalk = NewWalkContext();
    }
    if (InstallerWalk == nullptr) RunError(203);
    UseInstallerSeam(*InstallerWalk);
}

bool ChoiceHas(std::string_view keys) {
    return keys.find(ChoiceKey) != std::string_view::npos;
}

// The chosen archives in the fixed order A, B, C. An abort during one does not skip the later
// calls: each still writes its name and returns at once.
void InstallChosenArchives() {
    OpenDriverWindow(14, "  INSTALLING  ");
    ClearWindow();
    if (ChoiceHas("1256")) InstallArchive(ShortStr(ArchiveNameA));
    if (ChoiceHas("1357")) InstallArchive(ShortStr(ArchiveNameB));
    if (ChoiceHas("1467")) InstallArchive(ShortStr(ArchiveNameC));
}

}  // namespace

void InitInstaller() {
    DriveKeys = Keys({Escape});
    const int count = DriveCount();
    for (int i = 1; i <= count; ++i)
        DriveKeys.set(static_cast<std::size_t>('A' + i - 1));
    OverwriteAll = false;
    StartInstallerWalk();
}

void CollectPathDirs() {
    for (ShortStr& dir : PathDirs)
        dir = "";
    const int end = EnvironmentEnd();
    if (end < 0) return;
    const int start = PathValueStart(end);
    if (start < 0) return;
    int k = 1;
    ForEachPathEntry(start, [&](std::string_view entry) {
        StorePathDir(k, entry);
        return k > PathDirCount;  // the first five are kept
    });
}

void SaveStartDir() {
    StartDrive = CurrentDrive();
    std::string dir;
    dos::GetCurDir(static_cast<std::uint8_t>(StartDrive - 'A' + 1), dir);
    StartDir = std::string(1, StartDrive) + ":\\" + dir;
}

void RestoreStartDir() {
    SelectDrive(StartDrive);
    CheckedByPlatform(dos::ChDir(StartDir.view()));
}

void InstallArchive(const ShortStr& name) {
    const ShortStr archive(name);
    WriteLn(archive);
    if (AbortRequested) return;
    ArcName = AddBackslash(ArchiveDir) + archive;  // ArcName's own maximum cuts it to 79
    WriteLn();
    WriteLn();
    SetTextColor(ColorMap[15]);
    WriteLn("Tolexing ", ArcName);
    SetTextColor(ColorMap[7]);
    ExtractArchive();
}

void InstallerExitProc() {
    // An output file still open is incomplete: it goes, files completed before stay. Before
    // InitInstaller took the walk context nothing can be open.
    if (InstallerWalk != nullptr) DiscardInstallerOutput(*InstallerWalk);
    // Before SaveStartDir ran (a failure in InitInstaller) there is nothing to go back to.
    if (StartDrive != 0) RestoreStartDir();
    ConsoleRestoreCursor(SavedCursorPos, SavedCursorShape);
    SetTextColor(ColorMap[7]);
    ConsoleSetFrameChars(' ', ' ', ' ', ' ', ' ', ' ');
    OpenFramedWindow(1, 1, 80, 25, TextAttribute, TextAttribute, "");
    // After a run-time error the screen keeps what it showed.
    if (ErrorCode == 0) {
        GotoWindowXY(1, 1);
        ClearWindow();
    }
    ErrorCode = 0;  // the installer reports its failures itself; the exit code stays
}

void RunInstaller() {
    PushExitProc(InstallerExitProc);
    InitInstaller();
    AbortRequested = false;
    ArchivesFound = false;
    InstallerWalk->out.FlushInProgress = false;
    DestinationChosen = false;
    FilesWritten = 0;
    InstallationFinished = false;
    FatalReport = "";
    CollectPathDirs();
    SaveStartDir();
    ShowGreeting();

    if (!AbortRequested) OpenDriverWindow(3, "  GATHERING INFORMATION  ");
    if (!AbortRequested) {
        do {
            LocateArchives();
        } while (!ArchivesFound && !AbortRequested);
    }
    // The destination loop: N at the confirmation starts the choice again from a clear window;
    // the current directory stays at the rejected destination until the next confirmation.
    for (;;) {
        ClearWindow();
        if (!AbortRequested) {
            do {
                ChooseDestination();
            } while (!DestinationChosen && !AbortRequested);
        }
        if (AbortRequested) break;
        ConfirmDestination();
        if (DestinationChosen || AbortRequested) break;
    }
    if (!AbortRequested) ShowArchiveMenu();
    if (!AbortRequested) InstallChosenArchives();
    if (!AbortRequested) CheckStaleComPrograms();
    if (!AbortRequested) ShowThankYou();
    InstallationFinished = !AbortRequested;
    Halt(0);
}

void InstallerProgram() {
    ConsoleInit();
    InitWindowLayer();
    RunInstaller();
}

void ResetInstallerState() {
    AbortRequested = false;
    OverwriteAll = false;
    ArchivesFound = false;
    DestinationChosen = false;
    StartDrive = 0;
    StartDir = "";
    ArchiveDir = "";
    DestPath = "";
    for (ShortStr& dir : PathDirs)
        dir = "";
    DriveKeys.reset();
    ChoiceKey = 0;
    ChoiceExtended = false;
    SavedCursorPos = 0;
    SavedCursorShape = 0;
    FilesWritten = 0;
    InstallationFinished = false;
    FatalReport = "";
    ArcFile = dos::File{};
    OutFile = dos::File{};
    ArcName = "";
    StartInstallerWalk();
}
