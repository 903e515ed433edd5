// Framed windows on the scripted console: frames, titles, rejected rectangles, placed and
// centred strings, read back as the user would see the screen.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <string>

#include "console_run.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"

namespace {

// A row of the screen built from pieces, for comparisons with a whole read-back line.
std::string Repeat(std::string_view glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += glyph;
    return s;
}

std::string Blank(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

constexpr std::string_view Title = "  GATHERING INFORMATION  ";

TEST(FramedWindow, FullScreenDialogWithTitleAndClearedInterior) {
    const ConsoleRun run = RunScripted("", [] {
        GotoScreenXY(10, 10);
        PutString("left over");
        OpenFramedWindow(1, 1, 80, 25, TextAttribute, TextAttribute, Title);
        ClearWindow();
    });
    ASSERT_EQ(run.exitCode, 0);
    const auto& s = run.screen;
    // The title starts at column 28: 1 + (80 - 25) div 2.
    EXPECT_EQ(s.Line(1), "╒" + Repeat("═", 26) + std::string(Title) + Repeat("═", 27) + "╕");
    for (int y = 2; y <= 24; ++y)
        EXPECT_EQ(s.Line(y), "│" + Blank(78) + "│") << "row " << y;
    EXPECT_EQ(s.Line(25), "╘" + Repeat("═", 78) + "╛");
    EXPECT_EQ(s.Char(28, 1), ' ');
    EXPECT_EQ(s.Char(30, 1), 'G');
    EXPECT_EQ(s.CursorX(), 2);
    EXPECT_EQ(s.CursorY(), 2);
    const ScreenRecord& w = ScreenTable[0];
    EXPECT_EQ(w.windowLeft, 1);
    EXPECT_EQ(w.windowTop, 1);
    EXPECT_EQ(w.windowRight, 79);
    EXPECT_EQ(w.windowBottom, 24);
}

TEST(FramedWindow, FrameAndTitleTakeTheirOwnAttributes) {
    const ConsoleRun run = RunScripted("", [] {
        OpenFramedWindow(5, 3, 30, 10, 0x1E, 0x4F, "T");
        PutString("x");
    });
    const auto& s = run.screen;
    EXPECT_EQ(s.Attribute(5, 3), 0x1E);
    EXPECT_EQ(s.Attribute(30, 10), 0x1E);
    EXPECT_EQ(s.Attribute(5, 6), 0x1E);
    EXPECT_EQ(s.Char(17, 3), 'T');  // 5 + (26 - 1) div 2
    EXPECT_EQ(s.Attribute(17, 3), 0x4F);
    // The text attribute comes back afterwards; the interior is the new window.
    EXPECT_EQ(s.Char(6, 4), 'x');
    EXPECT_EQ(s.Attribute(6, 4), 0x07);
}

TEST(FramedWindow, LongTitleIsCutToTheTopLineBetweenTheCorners) {
    const ConsoleRun run =
        RunScripted("", [] { OpenFramedWindow(1, 1, 10, 5, 0x07, 0x07, "ABCDEFGHIJKLMNOP"); });
    EXPECT_EQ(run.screen.Line(1).substr(0, 14), "╒ABCDEFGH╕");
}

TEST(FramedWindow, FrameOfSpacesErasesAFrame) {
    const ConsoleRun run = RunScripted("", [] {
        OpenFramedWindow(1, 1, 80, 25, 0x07, 0x07, "");
        ConsoleSetFrameChars(' ', ' ', ' ', ' ', ' ', ' ');
        OpenFramedWindow(1, 1, 80, 25, 0x07, 0x07, "");
    });
    EXPECT_EQ(run.screen.Line(1), Blank(80));
    EXPECT_EQ(run.screen.Line(13), Blank(80));
}

TEST(FramedWindow, ImpossibleRectanglesDrawNothingAndKeepTheWindow) {
    struct Case {
        const char* name;
        std::uint8_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"right edge past the screen", 1, 1, 81, 25},
        {"bottom past the screen", 1, 1, 80, 26},
        {"column 0", 0, 1, 10, 10},
        {"row 0", 1, 0, 10, 10},
        {"x2 before x1", 10, 1, 5, 10},
        {"y2 above y1", 1, 10, 10, 5},
        {"one column wide", 5, 5, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConsoleRun run = RunScripted("", [&] {
            SetWindow(3, 3, 20, 10);
            OpenFramedWindow(c.x1, c.y1, c.x2, c.y2, 0x07, 0x07, "T");
            PutString("here");
        });
        for (int y = 1; y <= 25; ++y) {
            if (y == 3) continue;
            EXPECT_EQ(run.screen.Line(y), Blank(80)) << "row " << y;
        }
        EXPECT_EQ(run.screen.Line(3), Blank(2) + "here" + Blank(74));
    }
}

TEST(FramedWindow, OneOrTwoRowsHaveNoInteriorSoTheWindowIsTheWholeScreen) {
    for (const std::uint8_t y2 : {std::uint8_t{5}, std::uint8_t{6}}) {
        SCOPED_TRACE(y2);
        const ConsoleRun run = RunScripted("", [&] {
            OpenFramedWindow(3, 5, 12, y2, 0x07, 0x07, "");
            GotoWindowXY(1, 1);
            PutString("corner");
        });
        EXPECT_EQ(run.screen.Line(1).substr(0, 6), "corner");
        EXPECT_EQ(run.screen.Line(y2), Blank(2) + "╘" + Repeat("═", 8) + "╛" + Blank(68));
        const ScreenRecord& w = ScreenTable[0];
        EXPECT_EQ(w.windowRight, 80);
        EXPECT_EQ(w.windowBottom, 25);
    }
}

TEST(SetWindow, InvalidRectangleChangesNothing) {
    RunScripted("", [] {
        SetWindow(5, 5, 20, 10);
        SetWindow(0, 1, 10, 10);
        EXPECT_EQ(ScreenTable[0].windowLeft, 4);
        EXPECT_EQ(ScreenTable[0].windowRight, 20);
        EXPECT_EQ(ConsoleWindowMin, (4 << 8) | 4);
        SetWindow(1, 1, 80, 26);
        EXPECT_EQ(ScreenTable[0].windowBottom, 10);
    });
}

TEST(PutString, CutsAtTheRightEdgeAndLeavesTheCursorPastIt) {
    const ConsoleRun run = RunScripted("", [] {
        OpenFramedWindow(1, 1, 80, 25, 0x07, 0x07, "");
        ClearWindow();
        PutString(std::string(100, 'a'));  // 78 fit
        EXPECT_EQ(WindowCursorX(), 79);
        PutString("b");  // the cursor is past the window: nothing
        GotoWindowXY(78, 2);
        PutString("cd");  // the last column: one character
        EXPECT_EQ(ScreenCursor(), (3 << 8) | 80);
        PutString("e");
        GotoWindowXY(90, 4);  // beyond the window: the cursor goes there, nothing is written
        PutString("f");
    });
    const auto& s = run.screen;
    EXPECT_EQ(s.Line(2), "│" + std::string(78, 'a') + "│");
    EXPECT_EQ(s.Line(3), "│" + Blank(77) + "c│");
    EXPECT_EQ(s.Line(5), "│" + Blank(78) + "│");
}

TEST(PutCentred, SpareColumnGoesRightAndTooWideTextIsNotWritten) {
    const ConsoleRun run = RunScripted("", [] {
        OpenFramedWindow(1, 1, 80, 25, 0x07, 0x07, "");
        ClearWindow();
        PutCentred("odd");  // 78 - 3 = 75 free: 37 left, 38 right
        GotoWindowXY(1, 2);
        PutCentred("even");
        GotoWindowXY(1, 3);
        PutCentred(std::string(78, 'w'));
        GotoWindowXY(1, 4);
        PutCentred(std::string(79, 'x'));
    });
    const auto& s = run.screen;
    EXPECT_EQ(s.Line(2), "│" + Blank(37) + "odd" + Blank(38) + "│");
    EXPECT_EQ(s.Line(3), "│" + Blank(37) + "even" + Blank(37) + "│");
    EXPECT_EQ(s.Line(4), "│" + std::string(78, 'w') + "│");
    EXPECT_EQ(s.Line(5), "│" + Blank(78) + "│");
}

}  // namespace

namespace {

TEST(SetVideoPage, PageAddressByModeAndAdapter) {
    struct Case {
        const char* name;
        bool mono;
        std::uint8_t adapter;
        std::uint16_t biosPageLength;
        std::uint8_t page;
        FarPtr expected;
        std::uint8_t expectedPage;
    };
    const Case cases[] = {
        {"VGA page 1 by the BIOS page length", false, 4, 0x0800, 1, {0xB800, 0x0800}, 1},
        {"CGA page 1: 4096 whatever the BIOS says", false, 1, 0x0800, 1, {0xB800, 0x1000}, 1},
        {"page 4 does not exist in mode 3", false, 4, 0x1000, 4, {0xB800, 0x0000}, 0},
        {"monochrome adapter: always page 0 at B000", true, 0, 0x1000, 2, {0xB000, 0x0000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRunOptions options;
        options.mono = c.mono;
        options.adapterClass = c.adapter;
        options.beforeStart = [&] { pc::PokeWord(pc::Bios(pc::BiosPageLength), c.biosPageLength); };
        RunScripted(
            "",
            [&] {
                SetVideoPage(c.page);
                EXPECT_EQ(ScreenTable[0].buffer.segment, c.expected.segment);
                EXPECT_EQ(ScreenTable[0].buffer.offset, c.expected.offset);
                EXPECT_EQ(ActivePage, c.expectedPage);
            },
            options);
    }
}

TEST(Screens, AnotherScreenDrawsIntoItsOwnBufferWithItsOwnCursor) {
    const FarPtr page2{pc::ColourVideoSegment, 0x2000};
    const ConsoleRun run = RunScripted("", [&] {
        GotoScreenXY(5, 5);
        DefineScreen(page2, 11, 80, 25);  // out of range: ignored
        DefineScreen(page2, 1, 80, 25);
        SelectScreen(1);
        EXPECT_FALSE(OnVideoScreen);
        GotoScreenXY(3, 2);
        PutString("hidden");
        EXPECT_EQ(ScreenCursor(), (2 << 8) | 9);          // from the record
        EXPECT_EQ(ConsoleWhereScreenXY(), (5 << 8) | 5);  // the hardware cursor stayed
        SelectScreen(0);
        EXPECT_TRUE(OnVideoScreen);
        EXPECT_EQ(ConsoleWhereScreenXY(), (5 << 8) | 5);  // back from screen 0's record
    });
    EXPECT_EQ(run.screen.Line(2), Blank(80));
    EXPECT_EQ(pc::Peek(page2 + static_cast<std::uint16_t>(2 * (80 + 2))), 'h');
}

TEST(Screens, CursorReadBackInWindowAndScreenCoordinates) {
    RunScripted("", [] {
        OpenFramedWindow(11, 6, 50, 20, 0x07, 0x07, "");
        GotoWindowXY(4, 3);
        EXPECT_EQ(WindowCursorX(), 4);
        EXPECT_EQ(WindowCursorY(), 3);
        EXPECT_EQ(CursorScreenRow(), 9);
        EXPECT_EQ(ScreenCursor(), (9 << 8) | 15);
    });
}

TEST(ClearWindow, AnotherFillCharacterFillsTheWindowAndHomesTheCursor) {
    const ConsoleRun run = RunScripted("", [] {
        OpenFramedWindow(1, 1, 20, 4, 0x07, 0x07, "");
        TextAttribute = 0x1F;
        ClearChar = '.';
        ClearWindow();
        ClearChar = ' ';
    });
    EXPECT_EQ(run.screen.Line(2).substr(0, 3 + 18 + 3), "│" + std::string(18, '.') + "│");
    EXPECT_EQ(run.screen.Attribute(2, 2), 0x1F);
    EXPECT_EQ(run.screen.Attribute(1, 2), 0x07);  // the frame stays
    EXPECT_EQ(run.screen.CursorX(), 2);
    EXPECT_EQ(run.screen.CursorY(), 2);
}

}  // namespace
