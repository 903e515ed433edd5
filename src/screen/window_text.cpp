// The window text driver: the standard output's characters land in the current window at its
// cursor, in TextAttribute, wrapping at the right edge and scrolling the window at its bottom.
#include "screen/window_text.h"

#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/key_source.h"
#include "screen/colors.h"
#include "screen/windows.h"

TextRoutine SavedConsoleOutput = nullptr;

namespace {

constexpr int CtrlBreakExitCode = 255;  // what DOS's Ctrl-C handler ends a program with
constexpr int TabStep = 8;

// Ctrl-Break noticed after a buffer was written: the run ends on the display as DOS's Ctrl-C
// handler would end it, with "^C" at the cursor.
[[noreturn]] void EndByBreak() {
    CurrentScreen = 0;
    OnVideoScreen = true;
    // With BreakPressed set, the console layer may end the program already in this loop.
    while (ConsoleKeyPressed())
        ConsoleReadKey();
    BreakPressed = false;
    WindowPutChar('^');
    WindowPutChar('C');
    CurrentConsoleDevice().Present();
    Halt(CtrlBreakExitCode);
}

int WindowOutput(TextFile& f) {
    if (!InTextMode) return SavedConsoleOutput != nullptr ? SavedConsoleOutput(f) : 0;
    for (int i = 0; i < f.bufPos; ++i)
        WindowPutChar(f.buffer[i]);
    f.bufPos = 0;
    CurrentConsoleDevice().Present();
    ActOnPendingSignal();
    if (BreakCheck && BreakPressed) EndByBreak();
    return 0;
}

int WindowOpen(TextFile& f) {
    if (f.mode == TextMode::Output) {
        f.inOutFunc = WindowOutput;
        f.flushFunc = WindowOutput;
    }
    return 0;
}

int WindowClose(TextFile&) {
    return 0;
}

void WindowExitHook() {
    StopWindowOutput();
}

}  // namespace

void AssignWindowText(TextFile& f) {
    if (WindowsActive) return;
    f.mode = TextMode::Closed;
    SavedConsoleOutput = f.inOutFunc;
    f.openFunc = WindowOpen;
    f.closeFunc = WindowClose;
    f.bufPos = 0;
    f.bufEnd = 0;
    f.name.clear();
}

void WindowPutChar(char ch) {
    ScreenRecord& s = ScreenTable[CurrentScreen];
    if (OnVideoScreen) {
        // The console layer may have moved the hardware cursor (the echo of a typed line).
        const std::uint16_t at = ScreenCursor();
        s.cursorColumn = static_cast<std::uint8_t>((at & 0xFF) - 1);
        s.cursorRow = static_cast<std::uint8_t>((at >> 8) - 1);
    }
    const int x = s.cursorColumn;
    const int y = s.cursorRow;
    const int left = s.windowLeft;
    const int top = s.windowTop;
    const int right = s.windowRight;
    const int bottom = s.windowBottom;
    const auto go = [](int column, int row) {
        GotoScreenXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
    };
    const auto scroll = [&] {
        ScrollWindowUp(static_cast<std::uint8_t>(left + 1), static_cast<std::uint8_t>(top + 1),
                       static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(bottom), 1);
    };

    switch (static_cast<std::uint8_t>(ch)) {
        case 13:
            go(left + 1, y + 1);
            return;
        case 10:
            if (y + 2 > bottom) {
                scroll();  // on the last row: the window scrolls and the cursor stays
            } else {
                go(x + 1, y + 2);
            }
            return;
        case 8:
            // Steps back without erasing, across the start of a row onto the row above.
            if (x > left) {
                go(x, y + 1);
            } else if (y > top) {
                go(right, y);
            }
            return;
        case 7:
            CurrentConsoleDevice().Bell();
            return;
        case 9: {
            if (x >= right || y >= bottom) return;
            // Tab stops lie every 8 columns counted back from the window's last column.
            const int d = right - x - 1;
            const int n = (d % TabStep == 0 && d > TabStep) ? TabStep : d % TabStep;
            FillCells(static_cast<std::uint8_t>(y + 1), static_cast<std::uint8_t>(x + 1),
                      static_cast<std::uint16_t>(n), ' ', TextAttribute);
            if (d < TabStep) {
                WindowPutChar(13);
                WindowPutChar(10);
            } else {
                go(right - (d - d % TabStep), y + 1);
            }
            return;
        }
        default:
            break;
    }
    if (x >= right || y >= bottom) return;  // right of or below the window: dropped
    FillCells(static_cast<std::uint8_t>(y + 1), static_cast<std::uint8_t>(x + 1), 1, ch,
              TextAttribute);
    if (x + 2 > right) {
        // The last column: wrap at once, scrolling when this was the last row, so the cursor
        // waits at the start of the new blank row.
        go(left + 1, y + 1);
        if (y + 2 > bottom) {
            scroll();
        } else {
            go(left + 1, y + 2);
        }
    } else {
        go(x + 2, y + 1);
    }
}

void StartWindowOutput() {
    if (WindowsActive) return;
    AssignWindowText(Output);
    OpenText(Output, TextMode::Output);
    WindowsActive = true;
    for (ScreenRecord& s : ScreenTable) {
        const FarPtr buffer = s.buffer;
        s = {};
        s.buffer = buffer;
    }
    MonoBackground = static_cast<std::uint8_t>((TextAttribute >> 4) & 7);
    MonoForeground = static_cast<std::uint8_t>(TextAttribute & 15);
    SyncWithVideo();
    SelectScreen(0);
}

void StopWindowOutput() {
    if (!WindowsActive) return;
    ConsoleAssign(Output);
    OpenText(Output, TextMode::Output);
    WindowsActive = false;
    CurrentScreen = 0;
    ActivePage = DisplayPage;
}

void InitWindowLayer() {
    PushExitProc(WindowExitHook);
    CurrentScreen = 0;
    WindowsActive = false;
    StartWindowOutput();
}
