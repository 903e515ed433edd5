// The ncursesw presenter and the raw keyboard. Input bytes are read from standard input
// directly and decoded by DecodeTerminalKey (key_translation.h), so the key rules are a plain,
// tested table; ncurses only draws.
#include "platform/pc/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/key_source.h"
#include "platform/pc/key_translation.h"
#include "platform/pc/pc.h"

// Last: the terminfo header defines a macro for every capability name (lines, columns, ...).
#include <term.h>

namespace terminal {

namespace {

constexpr int Columns = 80;  // the emulated screen
constexpr int Rows = 25;
constexpr int EscDelayMs = 25;   // a lone ESC is the Esc key after this long without more bytes
constexpr int IdlePollMs = 100;  // how often a key wait looks at signals that came in
constexpr std::uint8_t MonoVideoMode = 7;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to the ANSI order.
constexpr short AnsiColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

volatile std::sig_atomic_t resizePending = 0;

// What a fault's handler needs to give the terminal back without ncurses, which is not
// async-signal-safe: the user's modes as they were before ncurses took the terminal, and the
// bytes that leave the alternate screen with the cursor shown and the attributes reset,
// prepared at the start.
termios userModes{};
char restoreBytes[256] = {};
std::size_t restoreLength = 0;
volatile std::sig_atomic_t terminalTaken = 0;

void AppendRestoreBytes(const char* capability) {
    const char* text = tigetstr(capability);
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
    const std::size_t n = std::strlen(text);
    if (restoreLength + n > sizeof restoreBytes) return;
    std::memcpy(restoreBytes + restoreLength, text, n);
    restoreLength += n;
}

// A core signal's hook (lifetime.h): async-signal-safe, write and tcsetattr only.
void GiveTerminalBackNow() {
    if (terminalTaken == 0) return;
    terminalTaken = 0;
    (void)::write(STDOUT_FILENO, restoreBytes, restoreLength);
    (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &userModes);
}

extern "C" void NoteBreak(int) {
    BreakPressed = true;
}
extern "C" void NoteResize(int) {
    resizePending = 1;
}

class Terminal final : public ConsoleDevice {
  public:
    bool started = false;
    SCREEN* screen = nullptr;
    bool utf8 = false;
    bool brightColours = false;  // colours 8-15 exist and 16 x 8 pairs fit
    bool colours = false;
    std::uint8_t videoMode = 3;
    int offsetX = 0;  // where the 80 x 25 screen starts on a larger terminal
    int offsetY = 0;
    bool tooSmall = false;
    bool shadowValid = false;
    std::array<std::uint16_t, Columns * Rows> shadow{};  // cells as last drawn
    std::string pendingBytes;                            // input not yet decoded into keys

    PcKey WaitKey() override;
    bool KeyWaiting() override;
    void Delay(unsigned milliseconds) override;
    void Bell() override {
        if (started) beep();
    }
    void Present() override;

    void SetUpColours();
    void Resize();
    void DrawCell(int column, int row, std::uint8_t ch, std::uint8_t attribute);
    attr_t CursesAttributes(std::uint8_t attribute, short& pair, bool& invisible) const;
    bool ReadAvailable(int timeoutMs);
    std::optional<PcKey> TakeKey(bool final);
    void DiscardTypedKeys();
    void ShowEnlargeRequest();
};

Terminal theTerminal;

void Terminal::SetUpColours() {
    colours = has_colors() && videoMode != MonoVideoMode;
    if (!colours) return;
    start_color();
    brightColours = COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8;
    const int foregrounds = brightColours ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            const short f = static_cast<short>(AnsiColour[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(static_cast<short>(1 + fg * 8 + bg), f, AnsiColour[bg]);
        }
    }
}

// The ncurses rendition of a PC attribute. Colour: the pair of foreground and background,
// bright foregrounds as colours 8-15 or bold. Monochrome adapter: black, underline (colour 1),
// normal, reverse (background 7 behind black), each possibly bright.
attr_t Terminal::CursesAttributes(std::uint8_t attribute, short& pair, bool& invisible) const {
    const int fg = attribute & 15;
    const int bg = (attribute >> 4) & 7;
    attr_t result = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
    invisible = false;
    pair = 0;
    if (videoMode == MonoVideoMode || !colours) {
        if ((fg & 7) == 0 && bg == 7) return result | A_REVERSE | ((fg & 8) != 0 ? A_BOLD : 0);
        if (pc::MonoCellBlank(attribute)) {
            invisible = true;
            return A_NORMAL;
        }
        if ((fg & 8) != 0) result |= A_BOLD;
        if (videoMode == MonoVideoMode && (fg & 7) == 1) result |= A_UNDERLINE;
        return result;
    }
    if (brightColours) {
        pair = static_cast<short>(1 + fg * 8 + bg);
    } else {
        pair = static_cast<short>(1 + (fg & 7) * 8 + bg);
        if ((fg & 8) != 0) result |= A_BOLD;
    }
    return result;
}

// Box drawing without a UTF-8 locale: ncurses' line-drawing characters; other glyphs above
// ASCII show as '?'. No cell byte ever reaches the terminal raw.
chtype FallbackGlyph(std::uint8_t ch) {
    switch (ch) {
        case 0xC4:
        case 0xCD:
            return ACS_HLINE;
        case 0xB3:
        case 0xBA:
            return ACS_VLINE;
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6:
            return ACS_ULCORNER;
        case 0xBF:
        case 0xBB:
        case 0xB8:
        case 0xB7:
            return ACS_URCORNER;
        case 0xC0:
        case 0xC8:
        case 0xD4:
        case 0xD3:
            return ACS_LLCORNER;
        case 0xD9:
        case 0xBC:
        case 0xBE:
        case 0xBD:
            return ACS_LRCORNER;
        case 0xC3:
        case 0xCC:
        case 0xC6:
        case 0xC7:
            return ACS_LTEE;
        case 0xB4:
        case 0xB9:
        case 0xB5:
        case 0xB6:
            return ACS_RTEE;
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2:
            return ACS_TTEE;
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0:
            return ACS_BTEE;
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8:
            return ACS_PLUS;
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return ACS_CKBOARD;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            return ACS_BLOCK;
        default:
            break;
    }
    if (ch == 0) return ' ';
    if (ch >= 0x20 && ch < 0x7F) return ch;
    return '?';
}

void Terminal::DrawCell(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    short pair = 0;
    bool invisible = false;
    const attr_t attrs = CursesAttributes(attribute, pair, invisible);
    const int y = offsetY + row;
    const int x = offsetX + column;
    if (utf8) {
        wchar_t glyph[2] = {invisible ? L' ' : static_cast<wchar_t>(Cp437ToUnicode[ch]), L'\0'};
        cchar_t cell{};
        setcchar(&cell, glyph, attrs, pair, nullptr);
        mvadd_wch(y, x, &cell);
    } else {
        const chtype glyph = invisible ? ' ' : FallbackGlyph(ch);
        mvaddch(y, x, glyph | attrs | COLOR_PAIR(pair));
    }
}

void Terminal::ShowEnlargeRequest() {
    erase();
    const std::string line1 = "Please make the terminal at least 80 x 25";
    const std::string line2 = "(now " + std::to_string(COLS) + " x " + std::to_string(LINES) + ")";
    mvaddnstr(LINES / 2 - 1, std::max(0, (COLS - static_cast<int>(line1.size())) / 2),
              line1.c_str(), COLS);
    mvaddnstr(LINES / 2, std::max(0, (COLS - static_cast<int>(line2.size())) / 2), line2.c_str(),
              COLS);
    curs_set(0);
    refresh();
}

void Terminal::Resize() {
    resizePending = 0;
    const bool wasTooSmall = tooSmall;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    tooSmall = LINES < Rows || COLS < Columns;
    offsetX = tooSmall ? 0 : (COLS - Columns) / 2;
    offsetY = tooSmall ? 0 : (LINES - Rows) / 2;
    shadowValid = false;
    erase();
    if (tooSmall) ShowEnlargeRequest();
    if (wasTooSmall) DiscardTypedKeys();  // typed at the request, not at the screen now shown
}

void Terminal::Present() {
    if (!started) return;
    if (resizePending != 0) Resize();
    if (tooSmall) return;
    const FarPtr base = pc::DisplayedPageBase();
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const int index = row * Columns + column;
            const FarPtr at = base + static_cast<std::uint16_t>(2 * index);
            const std::uint8_t ch = pc::Peek(at);
            const std::uint8_t attribute = pc::Peek(at + 1);
            const auto cell = static_cast<std::uint16_t>(ch | (attribute << 8));
            if (shadowValid && shadow[index] == cell) continue;  // changed cells only
            DrawCell(column, row, ch, attribute);
            shadow[index] = cell;
        }
    }
    shadowValid = true;
    // The cursor follows the BIOS cursor of the displayed page; start line 0x20 hides it.
    const std::uint8_t page = pc::Peek(pc::Bios(pc::BiosActivePage));
    const std::uint16_t position =
        pc::PeekWord(pc::Bios(static_cast<std::uint16_t>(pc::BiosCursorPos + 2 * page)));
    const std::uint16_t shape = pc::PeekWord(pc::Bios(pc::BiosCursorShape));
    const int row = position >> 8;
    const int column = position & 0xFF;
    const bool hidden = (shape & 0x2000) != 0 || row >= Rows || column >= Columns;
    if (hidden) {
        curs_set(0);
    } else {
        move(offsetY + row, offsetX + column);
        curs_set(1);
    }
    refresh();
}

// Moves the bytes standard input has into pendingBytes, waiting up to timeoutMs for the first.
// False when nothing came.
bool Terminal::ReadAvailable(int timeoutMs) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, timeoutMs);
    if (ready <= 0) return false;  // timeout, or a signal (EINTR) to look at
    char bytes[256];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        pendingBytes.append(bytes, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    RunError(dos::ReadFault);  // the terminal is gone
}

std::optional<PcKey> Terminal::TakeKey(bool final) {
    while (!pendingBytes.empty()) {
        const KeyDecode d = DecodeTerminalKey(pendingBytes, final);
        if (d.status == KeyDecode::NeedMore) return std::nullopt;
        pendingBytes.erase(0, static_cast<std::size_t>(std::max(d.length, 1)));
        if (d.status == KeyDecode::Key) {
            if (d.key == CtrlBreakKey) BreakPressed = true;
            return d.key;
        }
        if (d.ringsBell) Bell();
    }
    return std::nullopt;
}

// Keys typed while the screen cannot be shown would act on a screen nobody sees: they are
// read and dropped, all but Ctrl-C, which is Ctrl-Break everywhere.
void Terminal::DiscardTypedKeys() {
    while (ReadAvailable(0)) {
    }
    if (pendingBytes.find('\x03') != std::string::npos) BreakPressed = true;
    pendingBytes.clear();
}

PcKey Terminal::WaitKey() {
    for (;;) {
        if (BreakPressed) return CtrlBreakKey;
        ActOnPendingSignal();
        if (resizePending != 0) Present();
        if (tooSmall) {
            DiscardTypedKeys();
            if (!BreakPressed) ReadAvailable(IdlePollMs);
            continue;
        }
        if (const auto key = TakeKey(false)) return *key;
        const bool partial = !pendingBytes.empty();
        if (!ReadAvailable(partial ? EscDelayMs : IdlePollMs) && partial) {
            if (const auto key = TakeKey(true)) return *key;  // the escape delay has passed
        }
    }
}

bool Terminal::KeyWaiting() {
    if (resizePending != 0) Present();
    if (tooSmall) {
        DiscardTypedKeys();
        return false;
    }
    while (ReadAvailable(0)) {
    }
    // A byte sequence may still be a key's first half; it counts as a key waiting only when it
    // decodes now.
    for (;;) {
        if (pendingBytes.empty()) return false;
        const KeyDecode d = DecodeTerminalKey(pendingBytes, false);
        if (d.status == KeyDecode::Key) return true;
        if (d.status == KeyDecode::NeedMore) return false;
        pendingBytes.erase(0, static_cast<std::size_t>(std::max(d.length, 1)));
    }
}

void Terminal::Delay(unsigned milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        ActOnPendingSignal();
        if (resizePending != 0) Present();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(IdlePollMs)));
    }
}

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

bool ColoursUnwanted() {
    const char* noColor = std::getenv("NO_COLOR");
    return noColor != nullptr && noColor[0] != '\0';
}

void InstallHandler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void StopAtExit() {
    Stop();
}

// The screen needs a terminal type the terminfo database knows and that can place the
// cursor; "dumb" would take every row as a new line. Looked up without taking the terminal.
bool CheckTerminalType(std::string& reason) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') {
        reason = "TERM is not set; set it to the terminal's type (for example xterm)";
        return false;
    }
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) != OK) {
        reason = std::string("the terminal type '") + term + "' (TERM) is unknown here";
        return false;
    }
    const char* cursorAddress = tigetstr("cup");
    const bool placesCursor =
        cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!placesCursor) {
        reason = std::string("the terminal type '") + term + "' (TERM) cannot place the cursor";
        return false;
    }
    return true;
}

}  // namespace

bool CheckTerminal(std::string& reason) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        reason = "standard input and output must be a terminal";
        return false;
    }
    winsize size{};
    if (!CheckTerminalType(reason)) return false;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        reason = "cannot read the size of the terminal";
        return false;
    }
    if (size.ws_col < MinColumns || size.ws_row < MinRows) {
        reason = "the terminal is " + std::to_string(size.ws_col) + " x " +
                 std::to_string(size.ws_row) + "; it must have at least 80 columns and 25 rows";
        return false;
    }
    return true;
}

bool Start(bool monoRequested, std::string& reason) {
    Terminal& t = theTerminal;
    if (t.started) return true;
    if (!CheckTerminal(reason)) return false;
    std::setlocale(LC_ALL, "");
    t.utf8 = LocaleIsUtf8();
    const bool modesKnown = ::tcgetattr(STDOUT_FILENO, &userModes) == 0;
    t.screen = newterm(nullptr, stdout, stdin);
    if (t.screen == nullptr) {
        const char* term = std::getenv("TERM");
        reason =
            std::string("cannot use the terminal type '") + (term != nullptr ? term : "") + "'";
        return false;
    }
    t.started = true;
    std::atexit(StopAtExit);
    restoreLength = 0;
    for (const char* capability : {"sgr0", "cnorm", "rmcup"})
        AppendRestoreBytes(capability);
    static bool hookAdded = false;
    if (!hookAdded) {
        AddCoreSignalHook(GiveTerminalBackNow);
        hookAdded = true;
    }
    terminalTaken = modesKnown ? 1 : 0;
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // escape sequences are decoded by DecodeTerminalKey
    set_escdelay(EscDelayMs);

    t.videoMode = monoRequested || ColoursUnwanted() || !has_colors() ? MonoVideoMode : 3;
    t.SetUpColours();
    pc::PowerOn(t.videoMode);

    // ncurses has set its own signal handling up (its SIGTSTP handler gives the terminal back
    // while the program is stopped and redraws on SIGCONT); the program's handlers come after it.
    // Ctrl-\ stays live in cbreak mode: SIGQUIT ends the run like the other ending signals.
    CatchSignal(SIGINT, NoteBreak);
    InstallHandler(SIGWINCH, NoteResize);
    InstallTerminationHandlers();

    t.Resize();
    UseConsoleDevice(&t);
    // The first exit procedure, so the last to run: the user's screen is back before the
    // run-time reports an error on the standard error.
    PushExitProc(StopAtExit);
    return true;
}

void Stop() {
    Terminal& t = theTerminal;
    if (!t.started) return;
    t.started = false;
    terminalTaken = 0;
    UseConsoleDevice(nullptr);
    curs_set(1);
    endwin();
    delscreen(t.screen);
    t.screen = nullptr;
    ReleaseSignal(SIGINT);
    InstallHandler(SIGWINCH, SIG_DFL);
}

}  // namespace terminal
