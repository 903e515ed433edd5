/*
 * Turns a text script into a queue of PC keys and plays it back as a console device, so that a run
 * needs neither a keyboard nor real time. The parser handles plain characters and braced key
 * names, and throws std::invalid_argument on text it cannot map. Each key read or pause first
 * stores a copy of the emulated screen, then takes the next key or notes the requested time. Keys
 * leave in the order they were added, and a read with none left ends the program.
 */
#include "platform/pc/scripted_console.h"

#include <cctype>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"
#include "platform/utf8.h"

namespace scripted {

namespace {

struct NamedKey {
    std::string_view name;
    PcKey key;
};

// Names match exactly, case included, and are tried before the patterns in ParseToken.
constexpr NamedKey NamedKeys[] = {
    {"Esc", pckeys::Esc},
    {"Enter", pckeys::Enter},
    {"Tab", pckeys::Tab},
    {"Backspace", pckeys::Backspace},
    {"Space", 0x3920},
    {"Home", ExtendedKey(pckeys::ScanHome)},
    {"End", ExtendedKey(pckeys::ScanEnd)},
    {"Up", ExtendedKey(pckeys::ScanUp)},
    {"Down", ExtendedKey(pckeys::ScanDown)},
    {"Left", ExtendedKey(pckeys::ScanLeft)},
    {"Right", ExtendedKey(pckeys::ScanRight)},
    {"PgUp", ExtendedKey(pckeys::ScanPgUp)},
    {"PgDn", ExtendedKey(pckeys::ScanPgDn)},
    {"Ins", ExtendedKey(pckeys::ScanIns)},
    {"Del", ExtendedKey(pckeys::ScanDel)},
    {"ShiftTab", ExtendedKey(pckeys::ScanShiftTab)},
    {"Ctrl-Break", CtrlBreakKey},
};

PcKey ParseToken(std::string_view token) {
    for (const NamedKey& k : NamedKeys) {
        if (token == k.name) return k.key;
    }
    if (token.size() >= 2 && token[0] == 'F' &&
        std::isdigit(static_cast<unsigned char>(token[1]))) {
        const int n = std::stoi(std::string(token.substr(1)));
        // The length check rejects leading zeros and trailing text that stoi accepts: "F01" and
        // "F1x" both give 1 but have three characters, not two.
        if (n >= 1 && n <= 12 && token.size() == (n >= 10 ? 3u : 2u))
            return ExtendedKey(pckeys::FunctionScanCode(n));
    }
    if (token.size() == 6 && token.substr(0, 5) == "Ctrl-" &&
        std::isalpha(static_cast<unsigned char>(token[5]))) {
        const auto letter = static_cast<std::uint8_t>(std::toupper(token[5]));
        const int scan = pckeys::AltScanCode(letter);
        // Ctrl-C becomes 0x2E03: scan code 46 in the high byte, character 3 in the low. That
        // differs from CtrlBreakKey, so it does not set BreakPressed.
        return static_cast<PcKey>((scan << 8) | (letter - 'A' + 1));
    }
    if (token.size() == 5 && token.substr(0, 4) == "Alt-") {
        const int scan = pckeys::AltScanCode(static_cast<std::uint8_t>(token[4]));
        if (scan >= 0) return ExtendedKey(static_cast<std::uint8_t>(scan));
    }
    if (token.size() > 2 && token.size() <= 6 && token.substr(0, 2) == "0x") {
        std::size_t used = 0;
        const unsigned long value = std::stoul(std::string(token.substr(2)), &used, 16);
        // stoul stops quietly at the first non-hex character, so the used count must cover all the
        // digits.
        if (used == token.size() - 2 && value <= 0xFFFF) return static_cast<PcKey>(value);
    }
    throw std::invalid_argument("unknown key in script: {" + std::string(token) + "}");
}

// One UTF-8 character from text at pos (advanced past it), as its code page 437 byte.
std::uint8_t TakeCharacter(std::string_view text, std::size_t& pos) {
    const Utf8Char c = DecodeUtf8(text, pos);
    if (c.length == 0) throw std::invalid_argument("script is not valid UTF-8");
    pos += c.length;
    const int byte = UnicodeToCp437(c.codePoint);
    if (byte < 0) throw std::invalid_argument("script character has no code page 437 byte");
    return static_cast<std::uint8_t>(byte);
}

}  // namespace

// "a{Enter}" gives 0x0061, then 0x1C0D. "{{" stands for one literal brace, while a '}' outside a
// token is an ordinary character. Typed characters carry scan code 0.
std::vector<PcKey> ParseKeyScript(std::string_view script) {
    std::vector<PcKey> keys;
    std::size_t pos = 0;
    while (pos < script.size()) {
        if (script[pos] == '{') {
            if (pos + 1 < script.size() && script[pos + 1] == '{') {
                keys.push_back('{');
                pos += 2;
                continue;
            }
            const std::size_t close = script.find('}', pos);
            if (close == std::string_view::npos)
                throw std::invalid_argument("unclosed '{' in script");
            keys.push_back(ParseToken(script.substr(pos + 1, close - pos - 1)));
            pos = close + 1;
            continue;
        }
        keys.push_back(TakeCharacter(script, pos));
    }
    return keys;
}

std::string ScreenShot::Text() const {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Keeps trailing blanks and the raw character and attribute of each cell, even those a monochrome
// adapter would not show.
ScreenShot CaptureScreen() {
    ScreenShot shot;
    const FarPtr base = pc::DisplayedPageBase();
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const int index = row * Columns + column;
            const FarPtr cell = base + static_cast<std::uint16_t>(2 * index);
            shot.chars[index] = pc::Peek(cell);
            shot.attributes[index] = pc::Peek(cell + 1);
            shot.lines[row] += Cp437GlyphUtf8(shot.chars[index]);
        }
    }
    const std::uint8_t page = pc::Peek(pc::Bios(pc::BiosActivePage));
    const std::uint16_t word =
        pc::PeekWord(pc::Bios(static_cast<std::uint16_t>(pc::BiosCursorPos + 2 * page)));
    // The BIOS counts from 0 and the console layer from 1, so both bytes go up by one: 0x0409
    // becomes 0x050A.
    shot.cursor = static_cast<std::uint16_t>(word + 0x0101);
    shot.cursorShape = pc::PeekWord(pc::Bios(pc::BiosCursorShape));
    return shot;
}

ScriptedConsole::ScriptedConsole(std::string_view script) {
    AddKeys(script);
}

void ScriptedConsole::AddKeys(std::string_view script) {
    // The whole script is parsed before the first push, so a bad one leaves the queue unchanged.
    for (const PcKey key : ParseKeyScript(script))
        keys_.push_back(key);
}

PcKey ScriptedConsole::WaitKey() {
    // Captured before the empty check, so the screen on which the script ran out is recorded too.
    waits.push_back({true, 0, CaptureScreen()});
    if (keys_.empty()) {
        scriptEnded = true;
        // Halt must not return, since front() on an empty queue is undefined.
        Halt(ScriptEndedExitCode);
    }
    const PcKey key = keys_.front();
    keys_.pop_front();
    ++keysRead;
    if (key == CtrlBreakKey) BreakPressed = true;
    return key;
}

// Returns at once; the time is only recorded.
void ScriptedConsole::Delay(unsigned milliseconds) {
    delays.push_back(milliseconds);
    waits.push_back({false, milliseconds, CaptureScreen()});
}

}  // namespace scripted
