// The console layer on the PC stand-in: start-up state, keys, the echoed line input, colours,
// the console window and the cursor.
#include "platform/pc/console.h"

#include <gtest/gtest.h>

#include <string>

#include "console_run.h"
#include "platform/pc/pc.h"
#include "platform/text_file.h"
#include "screen/windows.h"

namespace {

std::string Blank(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

ConsoleRunOptions ConsoleOnly() {
    ConsoleRunOptions options;
    options.startWindows = false;
    return options;
}

TEST(ConsoleLineInput, EditsEchoesAndEndsWithEnter) {
    struct Case {
        const char* name;
        const char* keys;
        std::string line;
        std::string echoed;  // row 1 afterwards
        int bells;
    };
    const Case cases[] = {
        {"plain", "C:\\KAV{Enter}", "C:\\KAV", "C:\\KAV", 0},
        {"backspace deletes one", "abc{Backspace}{Backspace}xy{Enter}", "axy", "axy", 0},
        {"backspace on an empty line", "{Backspace}a{Enter}", "a", "a", 0},
        {"Esc deletes the line", "abc{Esc}de{Enter}", "de", "de", 0},
        {"extended keys do not edit", "a{F1}{Left}b{Enter}", "ab", "ab", 0},
        {"empty line", "{Enter}", "", "", 0},
        {"code page 437 text", "né{Enter}", "n\x82", "né", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortStr line;
        const ConsoleRun run = RunScripted(
            c.keys, [&] { ReadLn(line); }, ConsoleOnly());
        EXPECT_EQ(line.str(), c.line);
        EXPECT_EQ(run.screen.Line(1).rfind(c.echoed + " ", 0), 0u) << run.screen.Line(1);
        EXPECT_EQ(run.screen.CursorY(), 2);  // Enter echoed CR LF
        EXPECT_EQ(run.screen.CursorX(), 1);
        EXPECT_EQ(run.bells, c.bells);
    }
}

TEST(ConsoleLineInput, RefusesCharactersPast126WithTheBell) {
    ShortStr line;
    const ConsoleRun run = RunScripted(
        std::string(130, 'k') + "{Enter}", [&] { ReadLn(line); }, ConsoleOnly());
    EXPECT_EQ(line.length(), 126);
    EXPECT_EQ(run.bells, 4);
    EXPECT_EQ(run.screen.Line(1), std::string(80, 'k'));
    EXPECT_EQ(run.screen.Line(2), std::string(46, 'k') + Blank(34));
}

TEST(ConsoleLineInput, LineIsCutToTheVariablesMaximum) {
    ShortStr line(5);
    RunScripted(
        "abcdefgh{Enter}", [&] { ReadLn(line); }, ConsoleOnly());
    EXPECT_EQ(line.str(), "abcde");
}

TEST(ConsoleLineInput, BackspaceFollowsAWrappedLineBack) {
    ShortStr line;
    const ConsoleRun run = RunScripted(
        std::string(81, 'w') + "{Backspace}{Backspace}{Enter}", [&] { ReadLn(line); },
        ConsoleOnly());
    EXPECT_EQ(line.length(), 79);
    EXPECT_EQ(run.screen.Line(1), std::string(79, 'w') + " ");
    EXPECT_EQ(run.screen.Line(2), Blank(80));
}

TEST(ConsoleLineInput, CtrlBreakEndsTheProgramWith255) {
    ShortStr line;
    bool returned = false;
    const ConsoleRun run = RunScripted("ab{Ctrl-Break}cd{Enter}", [&] {
        ReadLn(line);
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.keysLeft, 0);
    EXPECT_EQ(run.screen.Line(1).rfind("ab^C", 0), 0u);
}

TEST(ConsoleKeys, ExtendedKeyIsZeroThenItsScanCode) {
    std::string got;
    bool waiting = false;
    RunScripted("{F1}x{Alt-X}", [&] {
        for (int i = 0; i < 5; ++i) {
            if (i == 1) waiting = ConsoleKeyPressed();
            got += static_cast<char>(ConsoleReadKey());
        }
    });
    EXPECT_TRUE(waiting);  // the scan code half is waiting
    EXPECT_EQ(got, std::string("\0\x3Bx\0\x2D", 5));
}

TEST(ConsoleKeys, ReadingPastTheScriptEndsTheRunDeterministically) {
    bool returned = false;
    const ConsoleRun run = RunScripted("a", [&] {
        ConsoleReadKey();
        ConsoleReadKey();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_TRUE(run.scriptEnded);
    EXPECT_EQ(run.exitCode, scripted::ScriptEndedExitCode);
}

TEST(ConsoleStartUp, AttributeUnderTheCursorWithoutBlink) {
    std::uint8_t attribute = 0;
    ConsoleRunOptions options = ConsoleOnly();
    options.startAttribute = 0xF4;
    RunScripted(
        "", [&] { attribute = TextAttribute; }, options);
    EXPECT_EQ(attribute, 0x74);
}

TEST(ConsoleStartUp, CursorShapeWordIsCorrected) {
    struct Case {
        const char* name;
        bool mono;
        std::uint16_t found;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"colour shape in mode 7", true, 0x0607, 0x0B0C},
        {"0x0067 in mode 3", false, 0x0067, 0x0607},
        {"a good shape stays", false, 0x0E0F, 0x0E0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRunOptions options = ConsoleOnly();
        options.mono = c.mono;
        options.beforeStart = [&] { pc::PokeWord(pc::Bios(pc::BiosCursorShape), c.found); };
        const ConsoleRun run = RunScripted(
            "", [] {}, options);
        EXPECT_EQ(run.screen.cursorShape, c.expected);
    }
}

TEST(ConsoleStartUp, SnowCheckOnlyOnAPlainCga) {
    struct Case {
        const char* name;
        std::uint8_t adapter;
        FarPtr signatureAt;
        const char* signature;
        bool expected;
    };
    const Case cases[] = {
        {"VGA", 4, {}, "", false},
        {"EGA", 3, {}, "", false},
        {"CGA", 1, {}, "", true},
        {"CGA of a COMPAQ", 1, {0xF000, 0xFFEA}, "COMPAQ", false},
        {"CGA of a Zenith", 1, {0xFB00, 0x0000}, "Zenith", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool snow = false;
        unsigned long portReads = 0;
        ConsoleRunOptions options;
        options.adapterClass = c.adapter;
        options.beforeStart = [&] {
            for (std::uint16_t i = 0; c.signature[i] != '\0'; ++i)
                pc::Poke(c.signatureAt + i, static_cast<std::uint8_t>(c.signature[i]));
        };
        const ConsoleRun run = RunScripted(
            "",
            [&] {
                snow = SnowCheck;
                const unsigned long before = pc::StatusPortReads;
                GotoScreenXY(3, 4);
                PutString("snow");
                portReads = pc::StatusPortReads - before;
            },
            options);
        EXPECT_EQ(snow, c.expected);
        // Retrace synchronisation reads the status port for every cell, and the cells land.
        EXPECT_EQ(portReads > 0, c.expected);
        EXPECT_EQ(run.screen.Line(4), Blank(2) + "snow" + Blank(74));
    }
}

TEST(ConsoleColours, TextColorAndBackgroundRules) {
    RunScripted(
        "",
        [] {
            TextAttribute = 0x17;
            ConsoleTextColor(20);  // 16 or more: the low four bits and blink
            EXPECT_EQ(TextAttribute, 0x94);
            ConsoleTextColor(3);
            EXPECT_EQ(TextAttribute, 0x13);
            ConsoleTextBackground(14);  // only three bits of background
            EXPECT_EQ(TextAttribute, 0x63);
        },
        ConsoleOnly());
}

TEST(ConsoleWindow, TakenWhenOnScreenAndOrderedOtherwiseIgnored) {
    RunScripted(
        "",
        [] {
            ConsoleWindow(10, 5, 20, 8);
            EXPECT_EQ(ConsoleWindowMin, (4 << 8) | 9);
            EXPECT_EQ(ConsoleWindowMax, (7 << 8) | 19);
            EXPECT_EQ(ConsoleWhereScreenXY(), (5 << 8) | 10);
            ConsoleWindow(0, 1, 10, 10);
            ConsoleWindow(5, 5, 4, 10);
            ConsoleWindow(1, 1, 81, 25);
            ConsoleWindow(1, 1, 80, 26);
            EXPECT_EQ(ConsoleWindowMin, (4 << 8) | 9);
            EXPECT_EQ(ConsoleWindowMax, (7 << 8) | 19);
            ConsoleGotoXY(12, 1);  // outside the window: ignored
            EXPECT_EQ(ConsoleWhereScreenXY(), (5 << 8) | 10);
            ConsoleGotoXY(11, 4);
            EXPECT_EQ(ConsoleWhereScreenXY(), (8 << 8) | 20);
        },
        ConsoleOnly());
}

TEST(ConsoleOutput, WrapsAndScrollsInsideTheConsoleWindow) {
    const ConsoleRun run = RunScripted(
        "",
        [] {
            ConsoleGotoScreenXY(1, 1);
            Write("outside");
            ConsoleWindow(11, 3, 15, 4);
            Write("abcdefghijklm");
        },
        ConsoleOnly());
    EXPECT_EQ(run.screen.Line(1), "outside" + Blank(73));
    EXPECT_EQ(run.screen.Line(3), Blank(10) + "fghij" + Blank(65));
    EXPECT_EQ(run.screen.Line(4), Blank(10) + "klm  " + Blank(65));
}

TEST(ConsoleCursor, HideGetAndRestore) {
    RunScripted(
        "",
        [] {
            ConsoleGotoScreenXY(7, 9);
            std::uint16_t position = 0;
            std::uint16_t shape = 0;
            ConsoleGetCursor(position, shape);
            EXPECT_EQ(position, (9 << 8) | 7);
            EXPECT_EQ(shape, 0x0607);
            ConsoleHideCursor();
            ConsoleGotoScreenXY(1, 1);
            std::uint16_t hiddenPosition = 0;
            std::uint16_t hiddenShape = 0;
            ConsoleGetCursor(hiddenPosition, hiddenShape);
            EXPECT_EQ(hiddenShape, 0x2000);
            ConsoleRestoreCursor(position, shape);
            ConsoleGetCursor(hiddenPosition, hiddenShape);
            EXPECT_EQ(hiddenPosition, position);
            EXPECT_EQ(hiddenShape, shape);
        },
        ConsoleOnly());
}

}  // namespace
