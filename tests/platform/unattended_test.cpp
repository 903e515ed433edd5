// The unattended run's pieces without the installer: the key words of --keys (each the key the
// terminal gives for the same key typed), the refusals of a malformed script, the screen as
// --screens writes it, and the prompt named when the keys run out.
#include "platform/pc/unattended.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/key_source.h"
#include "platform/pc/key_translation.h"
#include "platform/pc/pc.h"
#include "platform/pc/screen_dump.h"

namespace {

// For scripts that must parse. A refusal is reported with the parser's own reason and the test
// goes on with an empty list, because EXPECT_TRUE does not stop it and an empty optional must not
// be read.
std::vector<PcKey> Keys(const std::string& script) {
    std::string error;
    const auto keys = unattended::ParseKeyWords(script, error);
    EXPECT_TRUE(keys.has_value()) << script << ": " << error;
    return keys.value_or(std::vector<PcKey>{});
}

// A word of the script gives exactly the key that the terminal decodes from the bytes a
// terminal sends for that key, so that a script and a person at the keys are one run.
TEST(KeyWords, EachWordIsTheKeyTheTerminalDecodes) {
    struct Case {
        const char* word;
        std::string bytes;  // what a terminal (tmux's xterm-like one) sends for the key
    };
    // Names match in either case (Enter and enter, Esc and ESC), but a single character keeps its
    // case, so y and Y stay two different keys.
    const Case cases[] = {
        {"y", "y"},
        {"Y", "Y"},
        {"3", "3"},
        {"\\", "\\"},
        {"é", "\xc3\xa9"},
        {"Enter", "\r"},
        {"enter", "\r"},
        {"Esc", "\x1b"},
        {"ESC", "\x1b"},
        {"Tab", "\t"},
        {"Backspace", "\x7f"},
        {"Space", " "},
        {"F1", "\x1bOP"},
        {"F5", "\x1b[15~"},
        {"F10", "\x1b[21~"},
        {"F12", "\x1b[24~"},
        {"Up", "\x1b[A"},
        {"Down", "\x1b[B"},
        {"Right", "\x1b[C"},
        {"Left", "\x1b[D"},
        {"Home", "\x1b[1~"},
        {"End", "\x1b[4~"},
        {"PgUp", "\x1b[5~"},
        {"PgDn", "\x1b[6~"},
        {"Ins", "\x1b[2~"},
        {"Del", "\x1b[3~"},
        {"Ctrl-C", "\x03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const KeyDecode typed = DecodeTerminalKey(c.bytes, true);
        // ASSERT ends the whole test here, since a key that was not decoded is nothing to compare
        // with.
        ASSERT_EQ(typed.status, KeyDecode::Key);
        // The expected key comes from the decoder, not from a literal, so a change to either the
        // word table or the decoder alone shows up here.
        EXPECT_EQ(Keys(c.word), std::vector<PcKey>{typed.key});
    }
}

TEST(KeyWords, ScriptsOfSeveralWordsAndQuotedText) {
    struct Case {
        const char* script;
        std::vector<PcKey> keys;
    };
    // Blanks, tabs and line ends only separate words. Inside quotes a backslash escapes a quote or
    // another backslash and otherwise stands for itself, so C:\KAV needs no doubling. Quoted text
    // becomes code page 437 bytes: Ü gives 0x9A.
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"Enter 3 y", {pckeys::Enter, '3', 'y'}},
        {"  Enter\n\t3  ", {pckeys::Enter, '3'}},
        {"\"C:\\KAV\" Enter", {'C', ':', '\\', 'K', 'A', 'V', pckeys::Enter}},
        {"\"a\\\"b\\\\c\"", {'a', '"', 'b', '\\', 'c'}},
        {"\"\"", {}},
        {"\"two words\"", {'t', 'w', 'o', ' ', 'w', 'o', 'r', 'd', 's'}},
        {"\"Ü\"", {0x9A}},
        {"F1 f1", {ExtendedKey(59), ExtendedKey(59)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Keys(c.script), c.keys);
    }
}

TEST(KeyWords, MalformedScriptsAreRefusedWithReasonAndPosition) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Positions count from 1 and name where the fault starts. In "abc"Enter the quotes stand at 1
    // and 5, so the missing blank is reported at 6. An unclosed text is reported at its opening
    // quote, and an escaped quote does not close it.
    const Case cases[] = {
        {"Enter yes",
         "unknown key 'yes' (one character, a key's name, or \"text\" in quotes) at "
         "character 7"},
        {"F13",
         "unknown key 'F13' (one character, a key's name, or \"text\" in quotes) at "
         "character 1"},
        {"F01",
         "unknown key 'F01' (one character, a key's name, or \"text\" in quotes) at "
         "character 1"},
        {"Ctrl-X",
         "unknown key 'Ctrl-X' (one character, a key's name, or \"text\" in quotes) at "
         "character 1"},
        {"y \"abc", "a \" that is not closed at character 3"},
        {"\"abc\\\"", "a \" that is not closed at character 1"},
        {"\"abc\"Enter", "no blank after the closing \" at character 6"},
        {"y \xe2\x82\xac", "a character that code page 437 lacks at character 3"},
        {"\"a\xff\"", "a byte that is not UTF-8 at character 3"},
        {"y \xff\xfe", "a byte that is not UTF-8 at character 3"},
        {"\x01", "a control character (name the key) at character 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string error;
        EXPECT_FALSE(unattended::ParseKeyWords(c.script, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

// Pokes the text straight into the displayed page, with column and row counted from 1 on an
// 80-column screen. The base is asked for on each call, so text follows the mode of the last
// PowerOn. Nothing is clipped: text past column 80 runs on into the next row.
void PutText(int column, int row, const std::string& cp437, std::uint8_t attribute = 0x07) {
    const FarPtr base = pc::DisplayedPageBase();
    for (std::size_t i = 0; i < cp437.size(); ++i) {
        // A cell is two bytes, the character and then its attribute. Column 12 of row 20 is cell
        // 19 * 80 + 11 = 1531, at offset 3062.
        const FarPtr cell = base + static_cast<std::uint16_t>(
                                       2 * ((row - 1) * 80 + column - 1 + static_cast<int>(i)));
        pc::Poke(cell, static_cast<std::uint8_t>(cp437[i]));
        pc::Poke(cell + 1, attribute);
    }
}

// A framed window: its title in the top border, a question inside, the bottom border.
void DrawWindow(const std::string& title, const std::string& question) {
    std::string top(80, '\xCD');
    top[0] = '\xD5';
    top[79] = '\xB8';
    // The replaced stretch is as long as the text put in, so the row stays 80 wide. "THANK YOU!"
    // takes 14 cells, indexes 30 to 43; a title of up to 45 characters leaves the corner at index
    // 79 intact.
    top.replace(30, title.size() + 4, "  " + title + "  ");
    PutText(1, 1, top);
    // Only the side borders are drawn; whatever already stands inside the window remains.
    for (int row = 2; row < 25; ++row) {
        PutText(1, row, "\xB3");
        PutText(80, row, "\xB3");
    }
    PutText(12, 20, question);
    std::string bottom(80, '\xCD');
    bottom[0] = '\xD4';
    bottom[79] = '\xBE';
    PutText(1, 25, bottom);
}

TEST(ScreenDump, LinesAsShownWithoutTheirTrailingBlanks) {
    pc::PowerOn(3);
    PutText(1, 1, "Hello   ");
    // On the screen byte 0x01 is a picture, ☺, not a control character. The 77 blank cells before
    // it must survive, as only trailing blanks are dropped.
    PutText(78, 2, "\x01 \xDB");
    PutText(5, 3, "dark", 0x00);  // black on black: the colour adapter still has the glyphs
    const auto lines = screendump::ScreenLines();
    EXPECT_EQ(lines[0], "Hello");
    EXPECT_EQ(lines[1], std::string(77, ' ') + "☺ █");
    EXPECT_EQ(lines[2], "    dark");
    EXPECT_EQ(lines[24], "");

    pc::PowerOn(7);
    PutText(1, 1, "shown", 0x07);
    // Attribute 0x08 shows nothing on the monochrome adapter, so these cells read as blanks.
    // Columns 6 to 13, the word with the gap on each side, make the 8 spaces expected below.
    PutText(7, 1, "hidden", 0x08);
    PutText(14, 1, "reverse", 0x70);
    EXPECT_EQ(screendump::ScreenLines()[0], "shown" + std::string(8, ' ') + "reverse");
}

TEST(ScreenDump, TheRecordHoldsOneScreenAWaitBetweenFormFeedLines) {
    pc::PowerOn(3);
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    screendump::ScreenRecord record(out);
    PutText(1, 1, "first");
    record.WaitBegins();
    PutText(1, 25, "second");
    record.WaitBegins();
    // The buffer and its size are only valid once the stream is flushed or closed, so this comes
    // before the text is built. The buffer then belongs to the test, which frees it.
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    // Every screen is written as 25 lines, empty ones included: 1 + 24, then 1 + 23 + 1. The form
    // feed line stands between screens, with none after the last.
    EXPECT_EQ(text, "first\n" + std::string(24, '\n') + "\f\n" + "first\n" + std::string(23, '\n') +
                        "second\n");
    EXPECT_EQ(record.screens(), 2);
    EXPECT_EQ(record.writeError(), 0);
}

TEST(ScreenDump, TheRecordKeepsTheFirstFailedWrite) {
    pc::PowerOn(3);
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    screendump::ScreenRecord record(full);
    record.WaitBegins();
    // Checked before fclose: a screen this small would sit in the stdio buffer, so the error is
    // seen here only if WaitBegins gets its output to the device.
    EXPECT_EQ(record.writeError(), ENOSPC);
    std::fclose(full);
}

TEST(UnattendedPrompt, NamedByItsLastLinesAndItsWindowsTitle) {
    pc::PowerOn(3);
    EXPECT_EQ(unattended::DescribePrompt(), "an empty screen");
    DrawWindow("THANK YOU!", "Hit any key to exit");
    EXPECT_EQ(unattended::DescribePrompt(),
              "the prompt \"Hit any key to exit\" in the window \"THANK YOU!\"");
    // A question of two lines is named whole; only the paragraph above the line input counts.
    PutText(2, 18, "Enter the path.");
    PutText(2, 19, "Return alone ends.");
    // The 30 blanks wipe the earlier question: the text covers columns 2 to 37, and "Hit any key
    // to exit" stood in 12 to 30 of the same row. Without them its remains would join the prompt.
    PutText(2, 20, ":C:\\KA" + std::string(30, ' '));
    EXPECT_EQ(unattended::DescribePrompt(),
              "the prompt \"Enter the path. Return alone ends. :C:\\KA\" in the window \"THANK "
              "YOU!\"");
}

}  // namespace
