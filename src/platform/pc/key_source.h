// The host side of the console layer: where keys come from, how time passes and how the
// emulated text screen is shown. The terminal (terminal.h) and the scripted console of the
// tests (scripted_console.h) are the two devices; the console layer talks to whichever one
// UseConsoleDevice selected.
#pragma once

#include <cstdint>

// A key as the PC keyboard BIOS reports it: scan code in the high byte, character in the low
// byte. Character 0 marks an extended key (function, cursor and editing keys, Alt with a key),
// whose meaning is the scan code alone.
using PcKey = std::uint16_t;
// Ctrl-Break: the BIOS hands the waiting read a key of 0, and BreakPressed is set.
inline constexpr PcKey CtrlBreakKey = 0x0000;

inline constexpr std::uint8_t KeyChar(PcKey key) {
    return static_cast<std::uint8_t>(key & 0xFF);
}
inline constexpr std::uint8_t KeyScan(PcKey key) {
    return static_cast<std::uint8_t>(key >> 8);
}
inline constexpr PcKey ExtendedKey(std::uint8_t scan) {
    return static_cast<PcKey>(scan << 8);
}

// The keys both devices produce, as the PC keyboard gives them.
namespace pckeys {
inline constexpr PcKey Esc = 0x011B;
inline constexpr PcKey Enter = 0x1C0D;
inline constexpr PcKey Backspace = 0x0E08;
inline constexpr PcKey Tab = 0x0F09;
inline constexpr std::uint8_t ScanF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t ScanF11 = 133;
inline constexpr std::uint8_t ScanF12 = 134;
inline constexpr std::uint8_t ScanHome = 71;
inline constexpr std::uint8_t ScanUp = 72;
inline constexpr std::uint8_t ScanPgUp = 73;
inline constexpr std::uint8_t ScanLeft = 75;
inline constexpr std::uint8_t ScanRight = 77;
inline constexpr std::uint8_t ScanEnd = 79;
inline constexpr std::uint8_t ScanDown = 80;
inline constexpr std::uint8_t ScanPgDn = 81;
inline constexpr std::uint8_t ScanIns = 82;
inline constexpr std::uint8_t ScanDel = 83;
inline constexpr std::uint8_t ScanShiftTab = 15;

// The scan code the keyboard reports for Alt with this key (letters in either case, digits,
// punctuation of the main block, Enter, Backspace, Tab, Esc), or -1 when Alt gives nothing.
int AltScanCode(std::uint8_t ch);
// The scan code of F1..F12 (n = 1..12).
inline constexpr std::uint8_t FunctionScanCode(int n) {
    return static_cast<std::uint8_t>(n <= 10 ? ScanF1 + n - 1 : ScanF11 + n - 11);
}
}  // namespace pckeys

class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // Waits for the next key. Ctrl-Break sets BreakPressed and gives CtrlBreakKey. May end the
    // program (a termination signal, a script that ran out of keys).
    virtual PcKey WaitKey() = 0;
    virtual bool KeyWaiting() = 0;  // a key can be read without waiting; nothing consumed
    virtual void Delay(unsigned milliseconds) = 0;
    virtual void Bell() = 0;
    // Shows the page displayed now, as video memory and the BIOS cursor hold it.
    virtual void Present() = 0;
};

// Told of every wait of the console layer, a key wait or a pause, after the screen was
// presented and before the device waits: the screens a user reads (the --screens record).
// Reads that a key already answered (the second half of an extended key) are no waits.
class WaitWatcher {
  public:
    virtual ~WaitWatcher() = default;
    virtual void WaitBegins() = 0;
};
// nullptr: nobody is told.
void WatchWaits(WaitWatcher* watcher);

// Selects the device the console layer uses from now on; nullptr selects the machine without
// a keyboard, whose key reads end the program with a read fault (run-time error 30).
void UseConsoleDevice(ConsoleDevice* device);
ConsoleDevice& CurrentConsoleDevice();
