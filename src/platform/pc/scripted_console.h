// The scripted console of the tests: keys come from a script, delays are recorded and not
// slept, the bell is counted, and the screen can be read back as text and attributes.
//
// Script syntax: plain characters stand for themselves (UTF-8, taken as their code page 437
// byte); "{{" is a literal '{'; named keys in braces: {Esc} {Enter} {Tab} {Backspace} {Space}
// {F1}..{F12} {Home} {End} {Up} {Down} {Left} {Right} {PgUp} {PgDn} {Ins} {Del} {ShiftTab}
// {Ctrl-A}..{Ctrl-Z} {Alt-X} (X a letter, digit or punctuation key) {Ctrl-Break}, and the raw
// form {0xHHHH}: a BIOS key word, scan code high, character low ({0x3B00} is F1).
//
// When a key is wanted and the script has none left, the run ends at once through
// Halt(ScriptEndedExitCode) with scriptEnded set, so a test never hangs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/key_source.h"

namespace scripted {

inline constexpr int ScriptEndedExitCode = 253;  // no orderly end of the installer uses it
inline constexpr int Columns = 80;
inline constexpr int Rows = 25;

// The keys of a script; throws std::invalid_argument naming a token it does not know.
std::vector<PcKey> ParseKeyScript(std::string_view script);

// The displayed page as the user would see it.
struct ScreenShot {
    std::array<std::string, Rows> lines{};             // 80 glyphs each, as UTF-8
    std::array<std::uint8_t, Columns * Rows> chars{};  // the cell bytes
    std::array<std::uint8_t, Columns * Rows> attributes{};
    std::uint16_t cursor = 0;       // 1-based, row * 256 + column
    std::uint16_t cursorShape = 0;  // start line * 256 + end line; start 0x20: hidden

    // 1-based screen coordinates, column first.
    const std::string& Line(int y) const { return lines[y - 1]; }
    std::uint8_t Char(int x, int y) const { return chars[(y - 1) * Columns + (x - 1)]; }
    std::uint8_t Attribute(int x, int y) const { return attributes[(y - 1) * Columns + (x - 1)]; }
    int CursorX() const { return cursor & 0xFF; }
    int CursorY() const { return cursor >> 8; }
    // All 25 lines joined with '\n' (for failure messages and whole-screen comparisons).
    std::string Text() const;
};

ScreenShot CaptureScreen();

class ScriptedConsole final : public ConsoleDevice {
  public:
    struct Wait {
        bool forKey = true;         // a key wait; otherwise a delay
        unsigned milliseconds = 0;  // the delay's length
        ScreenShot screen;          // the screen when the wait began
    };

    explicit ScriptedConsole(std::string_view script = {});
    void AddKeys(std::string_view script);

    PcKey WaitKey() override;
    bool KeyWaiting() override { return !keys_.empty(); }
    void Delay(unsigned milliseconds) override;
    void Bell() override { ++bells; }
    void Present() override { ++presents; }

    int bells = 0;                 // BEL sounded
    int presents = 0;              // times the screen would have been shown
    int keysRead = 0;              // keys taken from the script
    std::vector<unsigned> delays;  // every delay asked for, in order
    bool scriptEnded = false;      // a key was wanted after the last one
    std::vector<Wait> waits;       // every key wait and delay, with the screen at that moment

  private:
    std::deque<PcKey> keys_;
};

}  // namespace scripted
