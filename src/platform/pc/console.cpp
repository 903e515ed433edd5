// The console layer on the PC stand-in: the text screen lives in the emulated video memory and
// the cursor in the BIOS data area, exactly where the window layer reads and writes them, and
// keys, time and presentation come from the selected ConsoleDevice.
#include "platform/pc/console.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/pc/key_source.h"
#include "platform/pc/pc.h"

std::uint8_t TextAttribute = 0x07;
std::uint8_t VideoMode = 3;
std::uint8_t DisplayPage = 0;
std::uint8_t ScreenRows = 24;
std::uint8_t ScreenColumns = 80;
std::uint8_t AdapterClass = 4;
bool InTextMode = true;
bool SnowCheck = false;
bool BreakCheck = true;
volatile bool BreakPressed = false;
std::uint8_t FrameChars[6] = {0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xB3};
std::uint16_t ConsoleWindowMin = 0x0000;
std::uint16_t ConsoleWindowMax = 24 * 256 + 79;

namespace {

constexpr std::uint8_t DefaultFrameChars[6] = {0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xB3};
constexpr int MaxLineLength = 126;      // the line input's limit; CR LF fill the 128-byte buffer
constexpr int CtrlBreakExitCode = 255;  // what DOS's Ctrl-C handler ends a program with

// The machine without a keyboard: a read can never be answered, so it fails.
class NoKeyboard final : public ConsoleDevice {
  public:
    PcKey WaitKey() override { RunError(dos::ReadFault); }
    bool KeyWaiting() override { return false; }
    void Delay(unsigned) override {}
    void Bell() override {}
    void Present() override {}
};

NoKeyboard noKeyboard;
ConsoleDevice* device = &noKeyboard;
WaitWatcher* waitWatcher = nullptr;
int pendingScanCode = -1;  // second half of an extended key not yet read; -1 when none

std::uint8_t WindowLeft() {
    return static_cast<std::uint8_t>(ConsoleWindowMin & 0xFF);
}
std::uint8_t WindowTop() {
    return static_cast<std::uint8_t>(ConsoleWindowMin >> 8);
}
std::uint8_t WindowRight() {
    return static_cast<std::uint8_t>(ConsoleWindowMax & 0xFF);
}
std::uint8_t WindowBottom() {
    return static_cast<std::uint8_t>(ConsoleWindowMax >> 8);
}

FarPtr PageBase(std::uint8_t page) {
    if (VideoMode == 7) return {pc::MonoVideoSegment, 0};
    const std::uint16_t length = pc::PeekWord(pc::Bios(pc::BiosPageLength));
    return {pc::ColourVideoSegment, static_cast<std::uint16_t>(page * length)};
}

FarPtr CellAddress(int column, int row) {
    return PageBase(DisplayPage) + static_cast<std::uint16_t>(2 * (row * ScreenColumns + column));
}

void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    const FarPtr cell = CellAddress(column, row);
    pc::Poke(cell, ch);
    pc::Poke(cell + 1, attribute);
}

FarPtr CursorWordAddress() {
    return pc::Bios(static_cast<std::uint16_t>(pc::BiosCursorPos + 2 * DisplayPage));
}
int CursorColumn() {
    return pc::PeekWord(CursorWordAddress()) & 0xFF;
}
int CursorRow() {
    return pc::PeekWord(CursorWordAddress()) >> 8;
}
void SetCursor(int column, int row) {
    pc::PokeWord(CursorWordAddress(),
                 static_cast<std::uint16_t>(((row & 0xFF) << 8) | (column & 0xFF)));
}

// Moves the rectangle (0-based, inclusive) up by lines; lines of 0, or as many as the
// rectangle has, blank it entirely, as the BIOS scroll service does.
void ScrollRectangle(int left, int top, int right, int bottom, int lines, std::uint8_t attribute) {
    right = std::min(right, ScreenColumns - 1);
    bottom = std::min(bottom, static_cast<int>(ScreenRows));
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    // The page's base read once, not at every cell: the window scrolls at every line written.
    const FarPtr page = PageBase(DisplayPage);
    auto cell = [&page](int column, int row) {
        return page + static_cast<std::uint16_t>(2 * (row * ScreenColumns + column));
    };
    const auto rowBytes = static_cast<std::uint32_t>(2 * (right - left + 1));
    for (int row = top; row <= bottom; ++row) {
        const int source = row + lines;
        // A row at a time where the memory lies in one piece, as it does on every real page.
        std::uint8_t* to = pc::Span(cell(left, row), rowBytes);
        const std::uint8_t* from =
            source <= bottom ? pc::Span(cell(left, source), rowBytes) : nullptr;
        if (to != nullptr && (from != nullptr || source > bottom)) {
            if (from != nullptr) {
                std::memmove(to, from, rowBytes);
            } else {
                for (std::uint32_t i = 0; i < rowBytes; i += 2) {
                    to[i] = ' ';
                    to[i + 1] = attribute;
                }
            }
            continue;
        }
        for (int column = left; column <= right; ++column) {
            const FarPtr target = cell(column, row);
            const std::uint16_t word = source <= bottom
                                           ? pc::PeekWord(cell(column, source))
                                           : static_cast<std::uint16_t>(' ' | attribute << 8);
            pc::PokeWord(target, word);
        }
    }
}

void NewLine() {
    int row = CursorRow() + 1;
    if (row > WindowBottom()) {
        ScrollRectangle(WindowLeft(), WindowTop(), WindowRight(), WindowBottom(), 1, TextAttribute);
        row = WindowBottom();
    }
    SetCursor(CursorColumn(), row);
}

// The console's own character output: at the cursor inside the console window, wrapping at
// its right edge and scrolling it at its bottom; BEL rings, BS steps back, CR and LF move.
void ConsoleWriteChar(char c) {
    switch (static_cast<std::uint8_t>(c)) {
        case 7:
            device->Bell();
            return;
        case 8:
            if (CursorColumn() > WindowLeft()) SetCursor(CursorColumn() - 1, CursorRow());
            return;
        case 10:
            NewLine();
            return;
        case 13:
            SetCursor(WindowLeft(), CursorRow());
            return;
        default:
            break;
    }
    PutCell(CursorColumn(), CursorRow(), static_cast<std::uint8_t>(c), TextAttribute);
    if (CursorColumn() + 1 > WindowRight()) {
        SetCursor(WindowLeft(), CursorRow());
        NewLine();
    } else {
        SetCursor(CursorColumn() + 1, CursorRow());
    }
}

void ConsoleWriteText(const char* text) {
    for (; *text != '\0'; ++text)
        ConsoleWriteChar(*text);
}

// Ctrl-Break seen with BreakCheck on: the keyboard is emptied, "^C" shown, and the program
// ends as DOS's Ctrl-C handler ends it (the exit procedures run).
[[noreturn]] void EndByBreak() {
    BreakPressed = false;
    pendingScanCode = -1;
    while (device->KeyWaiting())
        device->WaitKey();
    BreakPressed = false;
    ConsoleWriteText("^C\r\n");
    device->Present();
    Halt(CtrlBreakExitCode);
}

void CheckBreak() {
    if (BreakCheck && BreakPressed) EndByBreak();
}

// Erases the last echoed character; unlike a bare BS it follows a typed line that wrapped
// back onto the row above.
void EchoErase() {
    if (CursorColumn() > WindowLeft()) {
        ConsoleWriteText("\b \b");
    } else if (CursorRow() > WindowTop()) {
        SetCursor(WindowRight(), CursorRow() - 1);
        PutCell(CursorColumn(), CursorRow(), ' ', TextAttribute);
    }
}

int ConsoleOutput(TextFile& f) {
    for (int i = 0; i < f.bufPos; ++i)
        ConsoleWriteChar(f.buffer[i]);
    f.bufPos = 0;
    device->Present();
    ActOnPendingSignal();
    CheckBreak();
    return 0;
}

// Reads one echoed line into the buffer, ended by CR LF: Backspace deletes a character, ESC
// the whole line, Enter ends it; characters past the limit are refused with the bell.
int ConsoleInput(TextFile& f) {
    int length = 0;
    for (;;) {
        const auto key = static_cast<std::uint8_t>(ConsoleReadKey());
        if (key == 0) {
            ConsoleReadKey();  // an extended key does not edit the line
            continue;
        }
        if (key == 8) {
            if (length > 0) {
                --length;
                EchoErase();
            }
            continue;
        }
        if (key == 27) {
            for (; length > 0; --length)
                EchoErase();
            continue;
        }
        if (key == 13) {
            f.buffer[length++] = '\r';
            f.buffer[length++] = '\n';
            ConsoleWriteText("\r\n");
            break;
        }
        if (key < 32) continue;  // other control keys are not text
        if (length >= MaxLineLength) {
            device->Bell();
            continue;
        }
        f.buffer[length++] = static_cast<char>(key);
        ConsoleWriteChar(static_cast<char>(key));
    }
    f.bufPos = 0;
    f.bufEnd = length;
    return 0;
}

int ConsoleOpen(TextFile& f) {
    if (f.mode == TextMode::Output) {
        f.inOutFunc = ConsoleOutput;
        f.flushFunc = ConsoleOutput;
    } else {
        f.inOutFunc = ConsoleInput;
        f.flushFunc = nullptr;
    }
    return 0;
}

int ConsoleClose(TextFile&) {
    return 0;
}

bool RomHolds(FarPtr at, const char* signature) {
    for (std::uint16_t i = 0; signature[i] != '\0'; ++i) {
        if (pc::Peek(at + i) != static_cast<std::uint8_t>(signature[i])) return false;
    }
    return true;
}

}  // namespace

void UseConsoleDevice(ConsoleDevice* selected) {
    device = selected != nullptr ? selected : &noKeyboard;
    pendingScanCode = -1;
}

void WatchWaits(WaitWatcher* watcher) {
    waitWatcher = watcher;
}

ConsoleDevice& CurrentConsoleDevice() {
    return *device;
}

void ConsoleInit() {
    BreakCheck = true;
    BreakPressed = false;
    pendingScanCode = -1;
    std::copy(std::begin(DefaultFrameChars), std::end(DefaultFrameChars), FrameChars);
    ConsoleRefreshVideo();

    // Two shape words a BIOS may leave behind are put right once: the colour adapters' shape
    // in mode 7 (the monochrome cell is 14 lines high), and 0x0067.
    const FarPtr shape = pc::Bios(pc::BiosCursorShape);
    if (VideoMode == 7 && pc::PeekWord(shape) == 0x0607) pc::PokeWord(shape, 0x0B0C);
    if (pc::PeekWord(shape) == 0x0067) pc::PokeWord(shape, 0x0607);

    TextAttribute = pc::Peek(CellAddress(CursorColumn(), CursorRow()) + 1) & 0x7F;
    // Only the original CGA shows snow on direct writes; these two makers' CGAs do not.
    SnowCheck = AdapterClass == 1 && !RomHolds({0xF000, 0xFFEA}, "COMPAQ") &&
                !RomHolds({0xFB00, 0x0000}, "Zenith");

    ConsoleAssign(Input);
    OpenText(Input, TextMode::Input);
    ConsoleAssign(Output);
    OpenText(Output, TextMode::Output);
}

char ConsoleReadKey() {
    ActOnPendingSignal();
    char result = 0;
    if (pendingScanCode >= 0) {
        result = static_cast<char>(pendingScanCode);
        pendingScanCode = -1;
    } else {
        device->Present();
        if (waitWatcher != nullptr) waitWatcher->WaitBegins();
        const PcKey key = device->WaitKey();
        // While the program waited the user may have changed the disk or deleted files on it.
        dos::ForgetHeldBytes();
        if (key == CtrlBreakKey) {
            result = 3;
            if (!BreakCheck) BreakPressed = false;  // the read took it: nothing else acts on it
        } else if (KeyChar(key) == 0) {
            pendingScanCode = KeyScan(key);
        } else {
            result = static_cast<char>(KeyChar(key));
        }
    }
    CheckBreak();
    return result;
}

bool ConsoleKeyPressed() {
    return pendingScanCode >= 0 || device->KeyWaiting();
}

void ConsoleDelay(unsigned milliseconds) {
    ActOnPendingSignal();
    device->Present();
    if (waitWatcher != nullptr) waitWatcher->WaitBegins();
    device->Delay(milliseconds);
}

void ConsoleHideCursor() {
    pc::PokeWord(pc::Bios(pc::BiosCursorShape), 0x2000);
}

void ConsoleGetCursor(std::uint16_t& position, std::uint16_t& shape) {
    position = ConsoleWhereScreenXY();
    shape = pc::PeekWord(pc::Bios(pc::BiosCursorShape));
}

void ConsoleRestoreCursor(std::uint16_t position, std::uint16_t shape) {
    pc::PokeWord(pc::Bios(pc::BiosCursorShape), shape);
    ConsoleGotoScreenXY(static_cast<std::uint8_t>(position & 0xFF),
                        static_cast<std::uint8_t>(position >> 8));
}

void ConsoleSetFrameChars(char vertical, char horizontal, char lowerRight, char upperRight,
                          char lowerLeft, char upperLeft) {
    const char stored[6] = {upperLeft, lowerLeft, upperRight, lowerRight, horizontal, vertical};
    for (int i = 0; i < 6; ++i)
        FrameChars[i] = static_cast<std::uint8_t>(stored[i]);
}

void ConsoleTextColor(std::uint8_t colour) {
    if (colour >= 16) colour = static_cast<std::uint8_t>((colour & 15) | 0x80);
    TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | colour);
}

void ConsoleTextBackground(std::uint8_t colour) {
    TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x8F) | ((colour & 7) << 4));
}

void ConsoleGotoXY(std::uint8_t x, std::uint8_t y) {
    const int column = WindowLeft() + x - 1;
    const int row = WindowTop() + y - 1;
    if (x < 1 || y < 1 || column > WindowRight() || row > WindowBottom()) return;
    SetCursor(column, row);
}

void ConsoleGotoScreenXY(std::uint8_t x, std::uint8_t y) {
    SetCursor(x - 1, y - 1);
}

std::uint16_t ConsoleWhereScreenXY() {
    return static_cast<std::uint16_t>(((CursorRow() + 1) << 8) + CursorColumn() + 1);
}

void ConsoleWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
    if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > ScreenRows + 1) return;
    ConsoleWindowMin = static_cast<std::uint16_t>(((y1 - 1) << 8) | (x1 - 1));
    ConsoleWindowMax = static_cast<std::uint16_t>(((y2 - 1) << 8) | (x2 - 1));
    SetCursor(x1 - 1, y1 - 1);
}

void ConsoleClear() {
    ScrollRectangle(WindowLeft(), WindowTop(), WindowRight(), WindowBottom(), 0, TextAttribute);
    SetCursor(WindowLeft(), WindowTop());
}

void ConsoleScrollUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                     std::uint8_t lines) {
    if (x1 < 1 || y1 < 1) return;
    ScrollRectangle(x1 - 1, y1 - 1, x2 - 1, y2 - 1, lines, TextAttribute);
}

void ConsoleAssign(TextFile& f) {
    f.mode = TextMode::Closed;
    f.openFunc = ConsoleOpen;
    f.inOutFunc = nullptr;
    f.flushFunc = nullptr;
    f.closeFunc = ConsoleClose;
    f.bufPos = 0;
    f.bufEnd = 0;
    f.name.clear();
}

void ConsoleRefreshVideo() {
    VideoMode = pc::Peek(pc::Bios(pc::BiosVideoMode)) & 0x7F;
    ScreenColumns = static_cast<std::uint8_t>(pc::PeekWord(pc::Bios(pc::BiosColumns)));
    DisplayPage = pc::Peek(pc::Bios(pc::BiosActivePage));
    AdapterClass = pc::InstalledAdapter;
    // Only the MCGA and later keep the number of rows; older adapters have 25.
    ScreenRows = AdapterClass >= 2 ? pc::Peek(pc::Bios(pc::BiosRows)) : 24;
    InTextMode = VideoMode <= 3 || VideoMode == 7;
    ConsoleWindowMin = 0;
    ConsoleWindowMax = static_cast<std::uint16_t>((ScreenRows << 8) | (ScreenColumns - 1));
}
