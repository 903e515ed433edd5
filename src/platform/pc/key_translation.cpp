#include "platform/pc/key_translation.h"

#include <cctype>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace pckeys {

int AltScanCode(std::uint8_t ch) {
    // The PC keyboard's scan codes by row: Q..P 16-25, A..L 30-38, Z..M 44-50.
    static constexpr std::string_view Rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int RowStart[] = {16, 30, 44};
    const auto lower = static_cast<std::uint8_t>(std::tolower(ch));
    for (int r = 0; r < 3; ++r) {
        const std::size_t at = Rows[r].find(static_cast<char>(lower));
        if (at != std::string_view::npos) return RowStart[r] + static_cast<int>(at);
    }
    // Alt with the digit row gives its own codes: Alt-1 120 .. Alt-9 128, Alt-0 129.
    if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
    switch (ch) {
        case '0':
            return 129;
        case '-':
            return 130;
        case '=':
            return 131;
        case '[':
            return 26;
        case ']':
            return 27;
        case ';':
            return 39;
        case '\'':
            return 40;
        case '`':
            return 41;
        case '\\':
            return 43;
        case ',':
            return 51;
        case '.':
            return 52;
        case '/':
            return 53;
        case 13:
            return 28;  // Alt-Enter
        case 8:
            return 14;  // Alt-Backspace
        case 127:
            return 14;  // Alt-Backspace as most terminals send it
        case 9:
            return 165;  // Alt-Tab
        case 27:
            return 1;  // Alt-Esc
        default:
            return -1;
    }
}

}  // namespace pckeys

namespace {

KeyDecode Found(int length, PcKey key) {
    return {KeyDecode::Key, length, key};
}
KeyDecode Ignored(int length) {
    return {KeyDecode::Ignore, length, 0};
}
KeyDecode Refused(int length) {
    return {KeyDecode::Ignore, length, 0, true};
}
KeyDecode More() {
    return {KeyDecode::NeedMore, 0, 0};
}

PcKey Extended(std::uint8_t scan) {
    return ::ExtendedKey(scan);
}

// The key of "ESC [ n ~" (VT220 editing and function keys).
int TildeKeyScan(int n) {
    switch (n) {
        case 1:
        case 7:
            return pckeys::ScanHome;
        case 2:
            return pckeys::ScanIns;
        case 3:
            return pckeys::ScanDel;
        case 4:
        case 8:
            return pckeys::ScanEnd;
        case 5:
            return pckeys::ScanPgUp;
        case 6:
            return pckeys::ScanPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return pckeys::FunctionScanCode(n - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return pckeys::FunctionScanCode(n - 11);
        case 23:
            return pckeys::ScanF11;
        case 24:
            return pckeys::ScanF12;
        default:
            return -1;
    }
}

// The key of a sequence's final letter (CSI or SS3): cursor keys, Home, End, F1-F4.
int LetterKeyScan(char letter) {
    switch (letter) {
        case 'A':
            return pckeys::ScanUp;
        case 'B':
            return pckeys::ScanDown;
        case 'C':
            return pckeys::ScanRight;
        case 'D':
            return pckeys::ScanLeft;
        case 'H':
            return pckeys::ScanHome;
        case 'F':
            return pckeys::ScanEnd;
        case 'P':
            return pckeys::FunctionScanCode(1);
        case 'Q':
            return pckeys::FunctionScanCode(2);
        case 'R':
            return pckeys::FunctionScanCode(3);
        case 'S':
            return pckeys::FunctionScanCode(4);
        case 'Z':
            return pckeys::ScanShiftTab;
        default:
            return -1;
    }
}

KeyDecode ScanOrIgnore(int scan, int length) {
    return scan >= 0 ? Found(length, Extended(static_cast<std::uint8_t>(scan))) : Ignored(length);
}

// "ESC [ params final": parameters and intermediates 0x20-0x3F, final 0x40-0x7E. Modifiers
// ("1;5A") are dropped: the PC keys of the installer have none.
KeyDecode DecodeCsi(std::string_view bytes, bool final) {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (bytes.size() >= 3 && bytes[2] == '[') {
        if (bytes.size() < 4) return final ? Ignored(3) : More();
        const char c = bytes[3];
        if (c >= 'A' && c <= 'E') return Found(4, Extended(pckeys::FunctionScanCode(c - 'A' + 1)));
        return Ignored(4);
    }
    std::size_t i = 2;
    int firstParameter = -1;
    int value = 0;
    bool inFirst = true;
    for (; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x40 && c <= 0x7E) break;
        if (c < 0x20 || c > 0x3F) return Ignored(static_cast<int>(i));  // not a sequence after all
        if (inFirst && std::isdigit(c)) value = value * 10 + (c - '0');
        if (inFirst && !std::isdigit(c)) {
            inFirst = false;
            firstParameter = value;
        }
    }
    if (i >= bytes.size()) {
        if (!final) return More();
        // "ESC [" and nothing after it is Alt with the '[' key.
        if (bytes.size() == 2)
            return Found(2, Extended(static_cast<std::uint8_t>(pckeys::AltScanCode('['))));
        return Ignored(static_cast<int>(bytes.size()));
    }
    if (inFirst) firstParameter = value;
    const int length = static_cast<int>(i) + 1;
    if (bytes[i] == '~') return ScanOrIgnore(TildeKeyScan(firstParameter), length);
    return ScanOrIgnore(LetterKeyScan(bytes[i]), length);
}

// A UTF-8 character at the start of bytes, as its code page 437 byte. A byte that begins no
// character is dropped alone, so that what follows it is read afresh.
KeyDecode DecodeTypedCharacter(std::string_view bytes, bool final) {
    const Utf8Char c = DecodeUtf8(bytes, 0);
    if (c.length == 0) return c.cutShort && !final ? More() : Ignored(1);
    const int length = static_cast<int>(c.length);
    const int byte = UnicodeToCp437(c.codePoint);
    // Outside the code page, or one of its pictures for control codes: no typed text.
    if (byte < 0x20) return Refused(length);
    return Found(length, static_cast<PcKey>(byte));
}

// A key that needs no escape: control characters, ASCII and UTF-8.
KeyDecode DecodePlain(std::string_view bytes, bool final) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    switch (b) {
        case 3:
            return Found(1, CtrlBreakKey);
        case 8:
        case 127:
            return Found(1, pckeys::Backspace);
        case 9:
            return Found(1, pckeys::Tab);
        case 10:
        case 13:
            return Found(1, pckeys::Enter);
        default:
            break;
    }
    if (b < 0x80) return Found(1, b);
    return DecodeTypedCharacter(bytes, final);
}

}  // namespace

KeyDecode DecodeTerminalKey(std::string_view bytes, bool final) {
    if (bytes.empty()) return Ignored(0);
    if (bytes[0] != 27) return DecodePlain(bytes, final);
    if (bytes.size() == 1) return final ? Found(1, pckeys::Esc) : More();
    if (bytes[1] == '[') return DecodeCsi(bytes, final);
    if (bytes[1] == 'O') {
        if (bytes.size() < 3)
            return final ? Found(2, Extended(static_cast<std::uint8_t>(pckeys::AltScanCode('o'))))
                         : More();
        if (bytes[2] == 'M') return Found(3, pckeys::Enter);  // keypad Enter
        return ScanOrIgnore(LetterKeyScan(bytes[2]), 3);
    }
    // ESC and a key at once: the terminal's way of sending Alt with that key.
    const KeyDecode next = DecodePlain(bytes.substr(1), final);
    if (next.status == KeyDecode::NeedMore) return next;
    if (next.status == KeyDecode::Key) {
        const std::uint8_t ch = KeyChar(next.key);
        const int scan = ch != 0 ? pckeys::AltScanCode(ch) : -1;
        if (bytes[1] == 27) return Found(1, pckeys::Esc);  // Esc typed twice: the first alone
        if (scan >= 0) return Found(1 + next.length, Extended(static_cast<std::uint8_t>(scan)));
    }
    return Found(1, pckeys::Esc);  // Esc, and the following bytes decode on their own
}
