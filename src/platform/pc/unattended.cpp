/*
 * Plays a prepared list of keys to the program in place of a person at a keyboard. Parser turns
 * the words and quoted texts of a script into PC keys, and Start loads such a list into a console
 * device and makes that device current. Each key wait then takes the next key, while delays, bells
 * and screen updates do nothing. If a wait finds no key left, the device prints what the screen
 * was asking, read back from its text, and halts. Stop deselects the device and releases SIGINT.
 */
#include "platform/pc/unattended.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <deque>

#include "platform/cp437.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"
#include "platform/pc/screen_dump.h"
#include "platform/utf8.h"

namespace unattended {

namespace {

struct NamedKey {
    std::string_view name;
    PcKey key;
};

// Compared without regard to ASCII case. A bare blank only separates words, so a space is typed as
// Space or inside quotes.
constexpr NamedKey NamedKeys[] = {
    {"Enter", pckeys::Enter},
    {"Esc", pckeys::Esc},
    {"Tab", pckeys::Tab},
    {"Backspace", pckeys::Backspace},
    {"Space", ' '},
    {"Up", ExtendedKey(pckeys::ScanUp)},
    {"Down", ExtendedKey(pckeys::ScanDown)},
    {"Left", ExtendedKey(pckeys::ScanLeft)},
    {"Right", ExtendedKey(pckeys::ScanRight)},
    {"Home", ExtendedKey(pckeys::ScanHome)},
    {"End", ExtendedKey(pckeys::ScanEnd)},
    {"PgUp", ExtendedKey(pckeys::ScanPgUp)},
    {"PgDn", ExtendedKey(pckeys::ScanPgDn)},
    {"Ins", ExtendedKey(pckeys::ScanIns)},
    {"Del", ExtendedKey(pckeys::ScanDel)},
    {"Ctrl-C", CtrlBreakKey},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

std::optional<PcKey> NamedKeyOf(std::string_view word) {
    for (const NamedKey& k : NamedKeys) {
        if (SameName(word, k.name)) return k.key;
    }
    // F1 to F12: a lone F fails the size test and is left for Word to type as a letter. F05 and
    // F13 match nothing.
    if (word.size() >= 2 && word.size() <= 3 && (word[0] == 'F' || word[0] == 'f')) {
        int n = 0;
        for (const char c : word.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (word[1] != '0' && n >= 1 && n <= 12) return ExtendedKey(pckeys::FunctionScanCode(n));
    }
    return std::nullopt;
}

// The parsing methods push onto keys and move pos past what they took; false means error is set
// and parsing must stop.
struct Parser {
    std::string_view script;
    std::size_t pos = 0;
    std::vector<PcKey> keys;
    std::string error;

    bool Fail(std::size_t at, const std::string& reason) {
        error = reason + " at character " + std::to_string(at + 1);
        return false;
    }

    // One character of text at pos, typed as the terminal types it.
    bool TakeCharacter() {
        // pos moves only on success, so an error points at the character's first byte. For example
        // é takes two bytes and is pushed as 0x82, with no scan code in the high byte.
        const Utf8Char c = DecodeUtf8(script, pos);
        if (c.length == 0) return Fail(pos, "a byte that is not UTF-8");
        const int byte = UnicodeToCp437(c.codePoint);
        if (byte < 0) return Fail(pos, "a character that code page 437 lacks");
        if (byte < 0x20 || byte == 0x7F) return Fail(pos, "a control character (name the key)");
        keys.push_back(static_cast<PcKey>(byte));
        pos += c.length;
        return true;
    }

    bool QuotedText() {
        // Keeps the opening quote's place, so an unclosed text is reported there and not at the
        // script's end.
        const std::size_t open = pos++;
        for (;;) {
            if (pos >= script.size()) return Fail(open, "a \" that is not closed");
            const char c = script[pos];
            if (c == '"') {
                ++pos;
                break;
            }
            // A backslash escapes only a quote or another backslash; before anything else it is
            // typed itself, so "C:\DOS" needs no doubling.
            if (c == '\\' && pos + 1 < script.size() &&
                (script[pos + 1] == '"' || script[pos + 1] == '\\')) {
                ++pos;  // the escaped character is typed below
            }
            if (!TakeCharacter()) return false;
        }
        if (pos < script.size() && !IsBlank(script[pos]))
            return Fail(pos, "no blank after the closing \"");
        return true;
    }

    bool Word() {
        const std::size_t start = pos;
        while (pos < script.size() && !IsBlank(script[pos]))
            ++pos;
        const std::string_view word = script.substr(start, pos - start);
        if (const auto key = NamedKeyOf(word)) {
            keys.push_back(*key);
            return true;
        }
        // One character, or a word whose first bytes are no character at all (said as such).
        const Utf8Char c = DecodeUtf8(word, 0);
        // A lone é decodes to length 2, the whole word, and is typed; "yes" decodes to length 1 of
        // 3 and is refused as an unknown key. TakeCharacter reads from pos, hence the step back to
        // start.
        if (c.length == word.size() || c.length == 0) {
            pos = start;
            return TakeCharacter();
        }
        return Fail(start, "unknown key '" + std::string(word) +
                               "' (one character, a key's name, or \"text\" in quotes)");
    }

    bool Run() {
        while (pos < script.size()) {
            if (IsBlank(script[pos])) {
                ++pos;
            } else if (script[pos] == '"') {
                if (!QuotedText()) return false;
            } else if (!Word()) {
                return false;
            }
        }
        return true;
    }
};

// A line of the screen without the frame around it: the box-drawing glyphs and blanks at
// both ends.
std::string WithoutFrame(const std::string& line) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    // The range covers box-drawing and block glyphs. An undecodable byte gets length 1, so the
    // caller's scan can't stall on it.
    const auto frameAt = [&line](std::size_t at, std::size_t& length) {
        const Utf8Char c = DecodeUtf8(line, at);
        length = c.length == 0 ? 1 : c.length;
        return c.codePoint == U' ' || (c.codePoint >= 0x2500 && c.codePoint <= 0x259F);
    };
    std::size_t length = 0;
    while (begin < end && frameAt(begin, length))
        begin += length;
    while (end > begin) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the glyph's first byte, so a
        // three-byte frame glyph is dropped whole.
        std::size_t at = end - 1;
        while (at > begin && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            --at;
        if (!frameAt(at, length)) break;
        end = at;
    }
    return line.substr(begin, end - begin);
}

// Only sets the flag, as it runs inside a signal handler; the next WaitKey turns it into
// CtrlBreakKey.
extern "C" void NoteScriptBreak(int) {
    BreakPressed = true;
}

class Unattended final : public ConsoleDevice {
  public:
    bool started = false;
    std::deque<PcKey> keys;
    std::string programName;

    PcKey WaitKey() override {
        // A pending break comes before the script and uses up none of its keys.
        if (BreakPressed) return CtrlBreakKey;
        if (keys.empty()) {
            std::fprintf(stderr, "%s: the keys ran out at %s\n", programName.c_str(),
                         DescribePrompt().c_str());
            // Must not return: front() on an empty deque is undefined.
            Halt(RanOutExitCode);
        }
        const PcKey key = keys.front();
        keys.pop_front();
        if (key == CtrlBreakKey) BreakPressed = true;
        return key;
    }
    // Script keys are handed out by WaitKey alone, so a loop that discards keys while one is
    // waiting takes none of them.
    bool KeyWaiting() override { return false; }
    void Delay(unsigned) override {}
    void Bell() override {}
    void Present() override {}
};

Unattended theDevice;

}  // namespace

// An empty script gives an empty list, not nullopt; error is written only on failure.
std::optional<std::vector<PcKey>> ParseKeyWords(std::string_view script, std::string& error) {
    Parser parser;
    parser.script = script;
    if (!parser.Run()) {
        error = parser.error;
        return std::nullopt;
    }
    return std::move(parser.keys);
}

std::string DescribePrompt() {
    constexpr int MaxPromptLines = 3;
    const auto lines = screendump::ScreenLines();
    // The last lines of text, up to a blank one: a question often takes two lines, and a line
    // input's own line may show no more than its ':'.
    std::vector<std::string> paragraph;
    // Goes upwards from the bottom and leaves out row 0, which is used as the title. A row holding
    // only frame glyphs counts as blank. With "Name" above ":", the prompt becomes "Name :".
    for (int row = screendump::Rows - 1; row >= 1; --row) {
        std::string text = WithoutFrame(lines[row]);
        if (text.empty()) {
            if (!paragraph.empty()) break;
            continue;
        }
        paragraph.insert(paragraph.begin(), std::move(text));
        if (static_cast<int>(paragraph.size()) == MaxPromptLines) break;
    }
    std::string prompt;
    for (const std::string& line : paragraph)
        prompt += (prompt.empty() ? "" : " ") + line;
    const std::string title = WithoutFrame(lines[0]);
    std::string text = prompt.empty() ? "an empty screen" : "the prompt \"" + prompt + "\"";
    if (!title.empty()) text += " in the window \"" + title + "\"";
    return text;
}

void Start(std::vector<PcKey> keys, bool mono, const std::string& programName) {
    Unattended& d = theDevice;
    // Replaces whatever an earlier run left unread.
    d.keys.assign(keys.begin(), keys.end());
    d.programName = programName;
    pc::PowerOn(mono ? 7 : 3);
    CatchSignal(SIGINT, NoteScriptBreak);
    InstallTerminationHandlers();
    d.started = true;
    UseConsoleDevice(&d);
}

void Stop() {
    Unattended& d = theDevice;
    // Makes a second call harmless. The termination handlers installed by Start are not removed
    // here.
    if (!d.started) return;
    d.started = false;
    UseConsoleDevice(nullptr);
    ReleaseSignal(SIGINT);
}

}  // namespace unattended
