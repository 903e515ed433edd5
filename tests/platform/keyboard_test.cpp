// The two keyboards: terminal input bytes decoded to PC keys, and the key scripts of the
// scripted console.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc/key_source.h"
#include "platform/pc/key_translation.h"
#include "platform/pc/scripted_console.h"

namespace {

constexpr PcKey Ext(int scan) {
    return ExtendedKey(static_cast<std::uint8_t>(scan));
}

TEST(TerminalKeys, ByteSequencesToPcKeys) {
    struct Case {
        const char* name;
        std::string bytes;
        PcKey key;
        int length;
    };
    const Case cases[] = {
        {"letter", "y", 'y', 1},
        {"Enter as CR", "\r", pckeys::Enter, 1},
        {"Enter as LF", "\n", pckeys::Enter, 1},
        {"Backspace as DEL", "\x7f", pckeys::Backspace, 1},
        {"Backspace as BS", "\b", pckeys::Backspace, 1},
        {"Tab", "\t", pckeys::Tab, 1},
        {"Ctrl-C is Ctrl-Break", "\x03", CtrlBreakKey, 1},
        {"UTF-8 letter to code page 437", "\xc3\xa9", 0x82, 2},
        {"UTF-8 box glyph", "\xe2\x95\x90", 0xCD, 3},
        {"F1 (SS3)", "\x1bOP", Ext(59), 3},
        {"F4 (SS3)", "\x1bOS", Ext(62), 3},
        {"F1 (Linux console)", "\x1b[[A", Ext(59), 4},
        {"F5", "\x1b[15~", Ext(63), 5},
        {"F10", "\x1b[21~", Ext(68), 5},
        {"F11", "\x1b[23~", Ext(133), 5},
        {"F12", "\x1b[24~", Ext(134), 5},
        {"Up", "\x1b[A", Ext(72), 3},
        {"Down (SS3)", "\x1bOB", Ext(80), 3},
        {"Left", "\x1b[D", Ext(75), 3},
        {"Right with a modifier", "\x1b[1;5C", Ext(77), 6},
        {"Home", "\x1b[H", Ext(71), 3},
        {"Home (VT220)", "\x1b[1~", Ext(71), 4},
        {"End", "\x1b[4~", Ext(79), 4},
        {"PgUp", "\x1b[5~", Ext(73), 4},
        {"PgDn", "\x1b[6~", Ext(81), 4},
        {"Ins", "\x1b[2~", Ext(82), 4},
        {"Del", "\x1b[3~", Ext(83), 4},
        {"Alt-x", "\x1bx", Ext(45), 2},
        {"Alt-Q", "\x1bQ", Ext(16), 2},
        {"Alt-]", "\x1b]", Ext(27), 2},
        {"Alt-1",
         "\x1b"
         "1",
         Ext(120), 2},
        {"Alt-0",
         "\x1b"
         "0",
         Ext(129), 2},
        {"Esc then Esc", "\x1b\x1b", pckeys::Esc, 1},
        {"keypad Enter", "\x1bOM", pckeys::Enter, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyDecode d = DecodeTerminalKey(c.bytes + "z", false);  // more input follows
        ASSERT_EQ(d.status, KeyDecode::Key);
        EXPECT_EQ(d.key, c.key);
        EXPECT_EQ(d.length, c.length);
    }
}

TEST(TerminalKeys, IncompleteSequencesWaitForTheEscapeDelay) {
    struct Case {
        const char* name;
        std::string bytes;
        KeyDecode::Status whenFinal;
        PcKey key;
    };
    const Case cases[] = {
        {"lone Esc", "\x1b", KeyDecode::Key, pckeys::Esc},
        {"Esc [ alone is Alt-[", "\x1b[", KeyDecode::Key, Ext(26)},
        {"half a CSI sequence is dropped", "\x1b[1", KeyDecode::Ignore, 0},
        {"half a UTF-8 character is dropped", "\xc3", KeyDecode::Ignore, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTerminalKey(c.bytes, false).status, KeyDecode::NeedMore);
        const KeyDecode d = DecodeTerminalKey(c.bytes, true);
        EXPECT_EQ(d.status, c.whenFinal);
        if (d.status == KeyDecode::Key) {
            EXPECT_EQ(d.key, c.key);
        }
        EXPECT_GE(d.length, 1);
    }
}

TEST(TerminalKeys, UnknownSequencesAndGlyphsGiveNoKey) {
    for (const std::string& bytes : {std::string("\x1b[99~"), std::string("\x1b[200~"),
                                     std::string("\xe2\x82\xac")}) {  // a euro sign
        const KeyDecode d = DecodeTerminalKey(bytes, false);
        EXPECT_EQ(d.status, KeyDecode::Ignore);
        EXPECT_EQ(d.length, static_cast<int>(bytes.size()));
    }
}

// A typed character DOS cannot take is refused with the bell, as a refused key is; sequences
// the keyboard does not know and broken UTF-8 are no typed character and stay silent.
TEST(TerminalKeys, TypedCharactersOutsideTheCodePageRingTheBell) {
    const struct {
        std::string bytes;
        bool bell;
    } cases[] = {
        {"\xe2\x82\xac", true},  // a euro sign: no code page 437 byte
        {"\xe2\x98\xba", true},  // the smiley, code page 437's picture of byte 1
        {"\xf0\x9f\x98\x80", true}, {"\xc3\xa9", false},  // é is 0x82
        {"\x1b[99~", false},        {"\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DecodeTerminalKey(c.bytes, true).ringsBell, c.bell);
    }
}

TEST(KeyScript, TokensToKeys) {
    const std::vector<PcKey> keys = scripted::ParseKeyScript(
        "y{Esc}{Enter}{F1}{Ctrl-Break}C:\\KAV{Enter}{Alt-]}{0x3B00}{{é{F12}");
    const std::vector<PcKey> expected = {
        'y', pckeys::Esc, pckeys::Enter, Ext(59), CtrlBreakKey, 'C', ':',  '\\',    'K',
        'A', 'V',         pckeys::Enter, Ext(27), Ext(59),      '{', 0x82, Ext(134)};
    EXPECT_EQ(keys, expected);
}

TEST(KeyScript, UnknownTokensAreRejected) {
    for (const char* script : {"{Nope}", "{F13}", "{Esc", "{0x10000}", "\xe2\x82\xac"}) {
        SCOPED_TRACE(script);
        EXPECT_THROW(scripted::ParseKeyScript(script), std::invalid_argument);
    }
}

TEST(CodePage437, GlyphsOfTheFrameAndTheRoundTrip) {
    EXPECT_EQ(Cp437GlyphUtf8(0xD5) + Cp437GlyphUtf8(0xCD) + Cp437GlyphUtf8(0xB8) +
                  Cp437GlyphUtf8(0xB3) + Cp437GlyphUtf8(0xD4) + Cp437GlyphUtf8(0xBE),
              "╒═╕│╘╛");
    EXPECT_EQ(Cp437GlyphUtf8(0), " ");
    EXPECT_EQ(Cp437GlyphUtf8(1), "☺");
    for (int b = 0x80; b < 256; ++b) {
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[b]), b) << b;
    }
}

}  // namespace
