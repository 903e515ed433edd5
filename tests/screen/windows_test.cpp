// Framed windows on the scripted console: frames, titles, rejected rectangles, placed and
// centred strings, read back as the user would see the screen.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <string>

#include "console_run.h"
#include "screen/console.h"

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
