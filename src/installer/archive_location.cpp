#include "installer/archive_location.h"

#include <cctype>
#include <string>

#include "dosutil/dos_services.h"
#include "dosutil/path_strings.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"
#include "screen/colors.h"
#include "screen/windows.h"

namespace {

// "X:\..." : a drive and a path from its root.
bool IsAbsolute(const ShortStr& path) {
    return HasDriveDesignation(path) && path.length() >= 3 && path[2] == '\\';
}

char UpperCase(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The directory part of each archive's found name; all three must be equal.
bool FindAllOnPath(ShortStr& dir) {
    ShortStr foundA, foundB, foundC;
    const bool haveC = FindOnPath(ShortStr(ArchiveNameC), foundC);
    const bool haveB = FindOnPath(ShortStr(ArchiveNameB), foundB);
    const bool haveA = FindOnPath(ShortStr(ArchiveNameA), foundA);
    if (!(haveA && haveB && haveC)) return false;
    const ShortStr dirA = DirectoryPart(foundA);
    if (!(DirectoryPart(foundB) == DirectoryPart(foundC) && dirA == DirectoryPart(foundB))) {
        return false;
    }
    dir = dirA;
    return true;
}

// All three tests are made, in the order C, B, A, whatever the first ones answer.
bool AllArchivesIn(const ShortStr& dir) {
    const bool haveC = FileExists(ShortStr(dir + ArchiveNameC));
    const bool haveB = FileExists(ShortStr(dir + ArchiveNameB));
    const bool haveA = FileExists(ShortStr(dir + ArchiveNameA));
    return haveA && haveB && haveC;
}

// The two lines stay readable until a key is pressed, unless the run was already given up with
// ESC at the drive question.
void ReportTypedLocationFailed() {
    const bool givenUp = AbortRequested;
    GotoWindowXY(10, 12);
    Write("Cannot find KAV archived files in stated path.");
    GotoWindowXY(10, 13);
    Write("Please check your files and try install again.");
    AbortRequested = true;
    if (givenUp) return;
    SetTextColor(ColorMap[15]);
    GotoWindowXY(10, 15);
    Write("Strike any key to continue");
    SetTextColor(ColorMap[7]);
    char key = 0;
    bool extended = false;
    ChooseKey(key, AllKeys, AllKeys, true, extended);
}

void AskForLocation() {
    ClearWindow();
    GotoWindowXY(10, 5);
    Write("Cannot locate ", ArchiveNameA, ", ", ArchiveNameB, " and ", ArchiveNameC,
          " in your path.");
    GotoWindowXY(10, 7);
    const ShortStr line = ReadPathLine(PathKindArchives);
    if (line.empty()) {
        AbortRequested = true;
        ClearWindow();
        return;
    }
    const ShortStr dir = AddBackslash(line);
    if (AllArchivesIn(dir)) {
        ArchivesFound = true;
        ArchiveDir = dir;
    } else {
        ReportTypedLocationFailed();
    }
}

}  // namespace

ShortStr AbsoluteDirectory(const ShortStr& given) {
    // A PATH entry may be written with '/' ("C:/KAV2"), which DOS takes as '\'.
    const ShortStr dir = WithBackslashes(given);
    if (IsAbsolute(dir)) return dir;
    char drive = CurrentDrive();
    if (HasDriveDesignation(dir)) drive = UpperCase(dir[0]);
    const std::string rest(WithoutDrive(dir));
    if (drive < 'A' || drive > 'Z') return dir;
    std::string path(1, drive);
    path += ":";
    if (rest.empty() || rest[0] != '\\') {
        // Relative to the drive's current directory, as DOS reports it now.
        std::string current;
        if (dos::GetCurDir(static_cast<std::uint8_t>(drive - 'A' + 1), current) != dos::Ok) {
            return dir;
        }
        path += "\\";
        path += current;
        if (!current.empty() && !rest.empty()) path += "\\";
    }
    path += rest;
    return ShortStr(path);
}

char AskDrive() {
    GotoWindowXY(10, 20);
    Write("Your path does not include a drive designation.");
    GotoWindowXY(10, 21);
    Write("Please designate the drive on which the directory resides.");
    GotoWindowXY(10, 22);
    SetTextColor(ColorMap[14]);
    Write("    What is the drive?  (Hit ESC to abort) : ");
    SetTextColor(ColorMap[7]);
    char key = 0;
    bool extended = false;
    ChooseKey(key, DriveKeys, NoKeys, true, extended);
    char drive = key;
    if (key == Escape) {
        AbortRequested = true;
        drive = ' ';
    }
    ClearWindow();
    return drive;
}

ShortStr ReadPathLine(std::uint8_t kind) {
    GotoWindowXY(10, 16);
    SetTextColor(ColorMap[14]);
    if (kind == PathKindArchives) {
        WriteLn("Enter the location of the archives.");
    } else if (kind == PathKindDestination) {
        WriteLn("Enter the destination path for the KAV files.");
    }
    // Starts in column 1 after the heading's end of line; the words begin in column 10.
    Write("         Hit Return by itself to escape installation program.");
    SetTextColor(ColorMap[15]);
    GotoWindowXY(10, 18);
    Write(":");
    SetTextColor(ColorMap[7]);

    ShortStr line;
    ReadLn(line);
    if (line.empty()) {
        ClearWindow();
        AbortRequested = true;
        return line;
    }
    // DOS takes '/' as '\' in a path. Turned here, every later step (the drive question, the
    // trailing backslash, the 8.3 cut, the completions) sees the one separator, and the path
    // is shown as DOS shows it.
    ShortStr path = WithBackslashes(line);
    if (path[0] == '\\') path = AskDrive() + std::string(":") + path;
    // A lone drive letter (b) names that drive's current directory (b:); the letter keeps the
    // case it was typed in, only the test raises it.
    if (path.length() == 1 && DriveKeys.test(static_cast<unsigned char>(UpperCase(path[0])))) {
        path += ':';
    }
    path = AddBackslash(path);
    path = ShortenPath83(path);
    DestinationChosen = true;
    return path;
}

void LocateArchives() {
    ShortStr dir;
    if (FindAllOnPath(dir)) {
        ArchivesFound = true;
        ArchiveDir = dir;
    } else {
        AskForLocation();
        if (!ArchivesFound) return;
    }
    // The extraction opens the archives after the change to the destination, so the name must
    // not depend on the current directory: a bare name (found in the current directory), a
    // relative location or a lone drive letter is completed with the directory DOS reports now.
    ArchiveDir = AbsoluteDirectory(ArchiveDir);
}
