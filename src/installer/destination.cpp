#include "installer/destination.h"

#include "dosutil/path_strings.h"
#include "installer/archive_location.h"
#include "installer/installer_state.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"
#include "screen/colors.h"
#include "screen/windows.h"

namespace {

constexpr char Return = 13;

// The number of listed directories: the highest entry in use (entries fill from the first).
int ListedDirCount() {
    int count = 0;
    for (int k = 1; k <= PathDirCount; ++k) {
        if (!PathDirs[k - 1].empty()) count = k;
    }
    return count;
}

void ShowDirectoryList(int count) {
    ClearWindow();
    GotoWindowXY(10, 2);
    Write("You must choose a destination directory for your KAV files.");
    GotoWindowXY(10, 3);
    Write("It is best to choose a directory which is in your path.");
    GotoWindowXY(10, 5);
    if (count == 1) {
        Write("The one directory in your path is:");
    } else {
        Write("The first ", count, " directories in your path are:");
    }
    for (int i = 1; i <= count; ++i) {
        GotoWindowXY(10, static_cast<std::uint8_t>(6 + i));
        Write(i, ". ", PathDirs[i - 1]);
    }
    SetTextColor(ColorMap[14]);
    GotoWindowXY(10, 13);
    Write("Please select a number matching a directory in your path");
    GotoWindowXY(10, 14);
    Write("  or hit RETURN to select a different directory, ESC to abort: ");
    SetTextColor(ColorMap[7]);
}

// Entry d of the list, its '/' made '\', given a drive when it has none and cut to 8.3. No
// backslash is added and the letters keep their case.
ShortStr PickListedDir(int d) {
    ShortStr dest = WithBackslashes(PathDirs[d - 1]);  // "/TOOLS" asks for a drive as "\TOOLS"
    if (!dest.empty() && dest[0] == '\\') dest = AskDrive() + std::string(":") + dest;
    return ShortenPath83(dest);
}

// One showing of the list; every answer sets DestinationChosen or AbortRequested.
void ChooseFromList(int count) {
    ShowDirectoryList(count);
    const KeySet keys = Keys({Return, Escape}) | KeyRange('1', '0' + count);
    char key = 0;
    bool extended = false;
    ChooseKey(key, keys, NoKeys, true, extended);
    if (key == Return) {
        DestinationChosen = false;
        DestPath = ReadPathLine(PathKindDestination);  // rows 16 to 18, under the list
    } else if (key == Escape) {
        DestinationChosen = false;
        AbortRequested = true;
        ClearWindow();
    } else {
        DestinationChosen = true;
        DestPath = PickListedDir(key - '0');
    }
}

}  // namespace

ShortStr AnchorDestination(const ShortStr& dest) {
    if (dest.empty() || HasDriveDesignation(dest)) return dest;
    // StartDir, not the current directory: after a rejected destination the current
    // directory is that destination, and a relative name must not land inside it.
    return ShortStr(AddBackslash(StartDir) + dest);
}

void ChooseDestination() {
    const int count = ListedDirCount();
    if (count == 0) {
        GotoWindowXY(10, 5);
        Write("You have not specified a DOS path in your AUTOEXEC.BAT file.");
        DestPath = ReadPathLine(PathKindDestination);
    } else {
        do {
            ChooseFromList(count);
        } while (!DestinationChosen && !AbortRequested);
    }
    if (DestinationChosen && !AbortRequested) DestPath = AnchorDestination(DestPath);
}
