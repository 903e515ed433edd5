// Framed windows: every cell goes straight into the text screen's memory; one window with its
// own cursor per screen; the console layer's window and the hardware cursor are kept in step
// so that the console's own echo lands in the same window.
#include "screen/windows.h"

#include <string>

#include "platform/pc/console.h"
#include "platform/pc/pc.h"
#include "screen/colors.h"

ScreenRecord ScreenTable[ScreenCount] = {};
std::uint8_t CurrentScreen = 0;
bool OnVideoScreen = true;
std::uint8_t ActivePage = 0;
bool WindowsActive = false;
char ClearChar = ' ';

namespace {

constexpr std::uint8_t SnowSegmentHigh = 0xB8;  // only the CGA's memory at B800 shows snow
constexpr std::uint8_t DisplayInactiveBit = 0x01;
constexpr std::uint8_t VerticalRetraceBit = 0x08;
constexpr std::uint16_t UnsizedPageLength = 4096;  // the page step of adapters before the MCGA

ScreenRecord& Current() {
    return ScreenTable[CurrentScreen];
}
bool DrawingPossible() {
    return WindowsActive && InTextMode;
}

// Waits for a moment when the CGA can take a memory write without snow: in vertical retrace,
// or at the start of a horizontal retrace.
void WaitForQuietMoment() {
    std::uint8_t status = pc::PortIn(pc::CgaStatusPort);
    if ((status & VerticalRetraceBit) != 0) return;
    while ((status & DisplayInactiveBit) != 0) {
        status = pc::PortIn(pc::CgaStatusPort);
        if ((status & VerticalRetraceBit) != 0) return;
    }
    while ((status & DisplayInactiveBit) == 0)
        status = pc::PortIn(pc::CgaStatusPort);
}

bool NeedsSnowCheck(FarPtr destination) {
    return SnowCheck && (destination.segment >> 8) == SnowSegmentHigh;
}

void StoreCell(FarPtr cell, char ch, std::uint8_t attribute, bool synchronise) {
    if (synchronise) WaitForQuietMoment();  // with interrupts off, on the real machine
    pc::Poke(cell, static_cast<std::uint8_t>(ch));
    pc::Poke(cell + 1, attribute);
}

// The cell at 0-based column and row of the current screen.
FarPtr CellAt(int column, int row) {
    const ScreenRecord& s = Current();
    return s.buffer + static_cast<std::uint16_t>(2 * (row * s.width + column));
}

// Moves the hardware cursor of ActivePage (1-based arguments, unchecked).
void MoveHardwareCursor(std::uint8_t x, std::uint8_t y) {
    if (ActivePage == DisplayPage) {
        ConsoleGotoScreenXY(x, y);
    } else {
        pc::PokeWord(pc::Bios(static_cast<std::uint16_t>(pc::BiosCursorPos + 2 * ActivePage)),
                     static_cast<std::uint16_t>(((y - 1) & 0xFF) << 8 | ((x - 1) & 0xFF)));
    }
}

std::uint16_t HardwareCursor() {
    if (ActivePage == DisplayPage) return ConsoleWhereScreenXY();
    const std::uint16_t word =
        pc::PeekWord(pc::Bios(static_cast<std::uint16_t>(pc::BiosCursorPos + 2 * ActivePage)));
    return static_cast<std::uint16_t>(word + 0x0101);
}

}  // namespace

void WriteCellRun(FarPtr destination, std::uint16_t count, char ch, std::uint8_t attribute) {
    const bool synchronise = NeedsSnowCheck(destination);
    for (std::uint16_t i = 0; i < count; ++i) {
        StoreCell(destination + static_cast<std::uint16_t>(2 * i), ch, attribute, synchronise);
    }
}

void WriteTextCells(std::string_view text, FarPtr destination, std::uint8_t attribute) {
    const bool synchronise = NeedsSnowCheck(destination);
    for (std::size_t i = 0; i < text.size(); ++i) {
        StoreCell(destination + static_cast<std::uint16_t>(2 * i), text[i], attribute, synchronise);
    }
}

void DefineScreen(FarPtr buffer, std::uint8_t index, std::uint8_t width, std::uint8_t height) {
    if (!WindowsActive || index >= ScreenCount) return;
    ScreenTable[index] = {width, height, 0, 0, width, height, 0, 0, buffer};
}

void SetVideoPage(std::uint8_t page) {
    switch (VideoMode) {
        case 0:
        case 1:
            if (page >= 8) return;
            ActivePage = page;
            ScreenTable[0].buffer = {pc::ColourVideoSegment,
                                     static_cast<std::uint16_t>(page * 2048)};
            return;
        case 2:
        case 3: {
            if (page >= 4) return;
            const std::uint16_t length =
                AdapterClass >= 2 ? pc::PeekWord(pc::Bios(pc::BiosPageLength)) : UnsizedPageLength;
            ActivePage = page;
            ScreenTable[0].buffer = {pc::ColourVideoSegment,
                                     static_cast<std::uint16_t>(page * length)};
            return;
        }
        case 7:
            ActivePage = 0;
            ScreenTable[0].buffer = {pc::MonoVideoSegment, 0};
            return;
        default:
            return;
    }
}

void SyncWithVideo() {
    ConsoleRefreshVideo();
    SetVideoPage(DisplayPage);
    OnVideoScreen = true;
    if (!WindowsActive) return;
    bool known = true;
    switch (VideoMode) {
        case 0:
        case 1:
            DefineScreen(ScreenTable[0].buffer, 0, 40, static_cast<std::uint8_t>(ScreenRows + 1));
            break;
        case 2:
        case 3:
            DefineScreen(ScreenTable[0].buffer, 0, 80, static_cast<std::uint8_t>(ScreenRows + 1));
            break;
        case 7:
            DefineScreen(ScreenTable[0].buffer, 0, 80, 25);
            break;
        default:
            known = false;  // a graphics mode: screen 0 stays undefined
            break;
    }
    if (known) ChooseColorMap();
    // Screen 0's cursor starts where the program found the hardware cursor.
    const std::uint8_t kept = CurrentScreen;
    CurrentScreen = 0;
    const std::uint16_t at = ScreenCursor();
    ScreenTable[0].cursorColumn = static_cast<std::uint8_t>((at & 0xFF) - 1);
    ScreenTable[0].cursorRow = static_cast<std::uint8_t>((at >> 8) - 1);
    CurrentScreen = kept;
}

void SelectScreen(std::uint8_t index) {
    if (!WindowsActive || index >= ScreenCount) return;
    CurrentScreen = index;
    OnVideoScreen = index == 0;
    if (OnVideoScreen) {
        MoveHardwareCursor(static_cast<std::uint8_t>(ScreenTable[0].cursorColumn + 1),
                           static_cast<std::uint8_t>(ScreenTable[0].cursorRow + 1));
    }
}

std::uint16_t ScreenCursor() {
    if (WindowsActive && InTextMode && !OnVideoScreen) {
        const ScreenRecord& s = Current();
        return static_cast<std::uint16_t>((s.cursorRow + 1) * 256 + s.cursorColumn + 1);
    }
    return HardwareCursor();
}

std::uint8_t CursorScreenRow() {
    return static_cast<std::uint8_t>(ScreenCursor() >> 8);
}

std::uint8_t WindowCursorX() {
    const auto column = static_cast<std::uint8_t>(ScreenCursor() & 0xFF);
    return WindowsActive ? static_cast<std::uint8_t>(column - Current().windowLeft) : column;
}

std::uint8_t WindowCursorY() {
    const auto row = static_cast<std::uint8_t>(ScreenCursor() >> 8);
    return DrawingPossible() ? static_cast<std::uint8_t>(row - Current().windowTop) : row;
}

void GotoScreenXY(std::uint8_t x, std::uint8_t y) {
    ScreenRecord& s = Current();
    if (DrawingPossible() && x >= 1 && x <= s.width && y >= 1 && y <= s.height) {
        s.cursorColumn = static_cast<std::uint8_t>(x - 1);
        s.cursorRow = static_cast<std::uint8_t>(y - 1);
    }
    // A position off the screen still reaches the hardware cursor.
    if (OnVideoScreen || !WindowsActive) MoveHardwareCursor(x, y);
}

void GotoWindowXY(std::uint8_t x, std::uint8_t y) {
    if (!WindowsActive) {
        ConsoleGotoXY(x, y);
        return;
    }
    // 8-bit sums, no check against the window: a move past it is allowed and later output
    // there is dropped.
    GotoScreenXY(static_cast<std::uint8_t>(Current().windowLeft + x),
                 static_cast<std::uint8_t>(Current().windowTop + y));
}

void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
    ScreenRecord& s = Current();
    if (WindowsActive && x1 >= 1 && x2 >= x1 && y1 >= 1 && y2 >= y1 && x2 <= s.width &&
        y2 <= s.height) {
        s.windowLeft = static_cast<std::uint8_t>(x1 - 1);
        s.windowTop = static_cast<std::uint8_t>(y1 - 1);
        s.windowRight = x2;
        s.windowBottom = y2;
        s.cursorColumn = s.windowLeft;
        s.cursorRow = s.windowTop;
    }
    // The console layer checks the rectangle itself and ignores one it cannot take.
    if (OnVideoScreen) ConsoleWindow(x1, y1, x2, y2);
}

void FillWindow(char ch) {
    if (!DrawingPossible()) return;
    const ScreenRecord& s = Current();
    for (int row = s.windowTop; row < s.windowBottom; ++row) {
        WriteCellRun(CellAt(s.windowLeft, row),
                     static_cast<std::uint16_t>(s.windowRight - s.windowLeft), ch, TextAttribute);
    }
}

void ClearWindow() {
    if (!DrawingPossible()) {
        ConsoleClear();
        return;
    }
    // On the displayed page the console window is this very rectangle, and its clear is the
    // fast path.
    if (ActivePage == DisplayPage && OnVideoScreen && ClearChar == ' ') {
        ConsoleClear();
    } else {
        FillWindow(ClearChar);
        GotoWindowXY(1, 1);
    }
}

void FillCells(std::uint8_t row, std::uint8_t column, std::uint16_t count, char ch,
               std::uint8_t attribute) {
    if (!DrawingPossible()) return;
    const ScreenRecord& s = Current();
    if (row <= s.windowTop || row > s.windowBottom || column <= s.windowLeft ||
        column > s.windowRight)
        return;
    WriteCellRun(CellAt(column - 1, row - 1), count, ch, attribute);
}

void ScrollWindowUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                    std::uint8_t lines) {
    if (InTextMode) ConsoleScrollUp(x1, y1, x2, y2, lines);
}

void PutString(std::string_view text) {
    if (!DrawingPossible()) return;
    const ScreenRecord& s = Current();
    const std::uint16_t at = ScreenCursor();
    const int c = (at & 0xFF) - 1;
    const int r = (at >> 8) - 1;
    if (r < s.windowTop || r >= s.windowBottom || c < s.windowLeft || c >= s.windowRight) return;
    // Never wraps: what does not fit before the window's right edge is cut off.
    if (static_cast<int>(text.size()) > s.windowRight - c) text = text.substr(0, s.windowRight - c);
    WriteTextCells(text, CellAt(c, r), TextAttribute);
    GotoScreenXY(static_cast<std::uint8_t>(c + 1 + text.size()), static_cast<std::uint8_t>(r + 1));
}

void PutCentred(std::string_view text) {
    if (!DrawingPossible()) return;
    const ScreenRecord& s = Current();
    // Unsigned 16-bit, as the original computes it: a text wider than the window gives a
    // column far outside it, so nothing is written.
    const auto free = static_cast<std::uint16_t>(s.windowRight - s.windowLeft - text.size());
    const auto column = static_cast<std::uint16_t>(free / 2 + 1);
    GotoWindowXY(static_cast<std::uint8_t>(column), WindowCursorY());
    PutString(text);
}

void OpenFramedWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t frameAttribute, std::uint8_t titleAttribute,
                      std::string_view title) {
    const ScreenRecord& s = Current();
    // A frame needs two columns for its corners; one column wide would have a negative count
    // of horizontal characters, so it is refused like any other impossible rectangle.
    if (!DrawingPossible() || x1 == 0 || y1 == 0 || x2 > s.width || y2 > s.height || y2 < y1 ||
        x2 <= x1)
        return;
    const std::uint8_t savedAttribute = TextAttribute;
    TextAttribute = frameAttribute;
    SetWindow(1, 1, s.width, s.height);

    const auto ch = [](int i) { return static_cast<char>(FrameChars[i]); };
    const int w = x2 - x1 + 1;
    std::string line;
    line += ch(0);
    line.append(static_cast<std::size_t>(w - 2), ch(4));
    line += ch(2);
    GotoScreenXY(x1, y1);
    PutString(line);
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        GotoScreenXY(x1, static_cast<std::uint8_t>(y));
        PutString(std::string(1, ch(5)));
        GotoScreenXY(x2, static_cast<std::uint8_t>(y));
        PutString(std::string(1, ch(5)));
    }
    line.front() = ch(1);
    line.back() = ch(3);
    GotoScreenXY(x1, y2);
    PutString(line);

    if (!title.empty()) {
        TextAttribute = titleAttribute;
        if (static_cast<int>(title.size()) > w - 2) title = title.substr(0, w - 2);
        GotoScreenXY(static_cast<std::uint8_t>(x1 + (w - static_cast<int>(title.size())) / 2), y1);
        PutString(title);
    }
    SetWindow(static_cast<std::uint8_t>(x1 + 1), static_cast<std::uint8_t>(y1 + 1),
              static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1));
    TextAttribute = savedAttribute;
}
