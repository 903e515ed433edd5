// The key prompt behind every question, and the two fatal exits.
#include "prompts/prompts.h"

#include <string>

#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/text_file.h"

ShortStr FatalReport;

namespace {

constexpr unsigned FatalPauseMs = 3000;  // the message stays readable before the screen clears
constexpr int FatalMessageMax = 100;

// The common tail of both exits: the user hears the bell and has three seconds to read the
// message before the exit procedure clears the screen.
// The exit code tells a calling script what the screen said.
[[noreturn]] void ReturnToDos(int exitCode) {
    WriteLn("Returning to DOS");
    Write(Bell);
    ConsoleDelay(FatalPauseMs);
    Halt(exitCode);
}

void ShowFatalLine(const ShortStr& line) {
    FatalReport = line;
    WriteLn(line);
}

}  // namespace

KeySet KeyRange(int from, int to) {
    KeySet set;
    for (int k = from; k <= to; ++k)
        set.set(static_cast<std::size_t>(k));
    return set;
}

KeySet Keys(std::initializer_list<int> keys) {
    KeySet set;
    for (const int k : keys)
        set.set(static_cast<std::size_t>(k));
    return set;
}

char ChooseKey(char& key, const KeySet& ordinary, const KeySet& extendedKeys, bool raiseCase,
               bool& extended) {
    for (;;) {
        extended = false;
        key = ConsoleReadKey();
        if (key == 0) {
            key = ConsoleReadKey();  // the scan code of an extended key
            extended = true;
        }
        if (raiseCase && !extended && key >= 'a' && key <= 'z') key = static_cast<char>(key - 32);
        const auto index = static_cast<std::uint8_t>(key);
        const bool accepted = extended ? extendedKeys.test(index) : ordinary.test(index);
        if (accepted) return key;
        Write(Bell);
    }
}

void CheckIoResult() {
    const std::uint16_t code = IoResult();
    if (code == 0) return;
    switch (code) {
        case 2:
            ShowFatalLine(ShortStr("File Not Found"));
            break;
        case 3:
            ShowFatalLine(ShortStr("Path Not Found"));
            break;
        case 5:
            // what DOS says when a directory has no free entry
            ShowFatalLine(ShortStr("Directory Full"));
            break;
        case 101:
            ShowFatalLine(ShortStr("Disk Full"));
            break;
        case 152:
            ShowFatalLine(ShortStr("Drive Door Open"));
            break;
        default:
            ShowFatalLine(ShortStr("IO Error # " + std::to_string(unsigned{code})));
            break;
    }
    ReturnToDos(code <= 255 ? int{code} : ExitIoCodeTooLarge);
}

void FatalExit(const ShortStr& message) {
    ShowFatalLine(ShortStr(message.view(), FatalMessageMax));
    ReturnToDos(ExitDamagedArchive);
}
