#include "installer/stale_check.h"

#include <string>

#include "dosutil/dos_services.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"
#include "screen/colors.h"

namespace {

// Only the answer counts; the name under which a file was found is not shown.
bool IsOnPath(const char* name) {
    ShortStr found;
    return FindOnPath(ShortStr(name), found);
}

}  // namespace

void CheckStaleComPrograms() {
    // The current directory (the destination by now) is searched first, so an old program
    // lying in the destination is reported too, with the same words.
    const bool mainFound = IsOnPath(StaleProgramMain);
    const bool alarmFound = IsOnPath(StaleProgramAlarm);
    if (!mainFound && !alarmFound) return;

    const bool both = mainFound && alarmFound;
    std::string names;
    if (both) {
        names = std::string(StaleProgramMain) + " and " + StaleProgramAlarm;
    } else {
        names = mainFound ? StaleProgramMain : StaleProgramAlarm;
    }

    WriteLn();
    WriteLn();
    SetTextColor(ColorMap[15]);
    WriteLn("CAUTION:");
    SetTextColor(ColorMap[7]);
    WriteLn();
    WriteLn("We have detected the presence of ", names, " in your path.");
    Write(both ? "These files are " : "This file is ");
    WriteLn("a vestige from earlier versions of KAV.");
    WriteLn();
    WriteLn("This new version of KAV uses program files with an EXE extension.");
    WriteLn("Older versions used the extension \"COM\".  When you issue a command");
    WriteLn("to DOS, it will look for a COM file before an EXE file; therefore,");
    WriteLn("your old version may be executed so long as the old COM file");
    WriteLn("remains in your path.  In order to avoid confusion, please either");
    WriteLn("delete or move ", names, ".");
    WriteLn();
    SetTextColor(ColorMap[15]);
    WriteLn("Strike any key to continue");
    SetTextColor(ColorMap[7]);
    Write('\a');

    // Any key continues; ESC means nothing here and gives nothing up.
    char key = 0;
    bool extended = false;
    ChooseKey(key, AllKeys, AllKeys, true, extended);
}
