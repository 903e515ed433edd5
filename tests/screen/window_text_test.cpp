// The window text driver: running text through the standard output lands in the current
// window, with its own CR, LF, Backspace, BEL and TAB, wrapping at the right edge and
// scrolling only the window.
#include "screen/window_text.h"

#include <gtest/gtest.h>

#include <string>

#include "console_run.h"
#include "platform/pc/console.h"
#include "platform/pc/key_source.h"
#include "platform/text_file.h"
#include "screen/windows.h"

namespace {

std::string Blank(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}
// A row of the standard dialog window: frame, 78 interior cells, frame.
std::string Row(const std::string& interior) {
    return "│" + interior + Blank(78 - static_cast<int>(interior.size())) + "│";
}

// The installer's dialog: a full-screen frame with the interior cleared.
void OpenDialog() {
    OpenFramedWindow(1, 1, 80, 25, TextAttribute, TextAttribute, "");
    ClearWindow();
}

std::string Dots(int n) {
    return std::string(static_cast<std::size_t>(n), '.');
}

std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

TEST(WindowText, WriteLineOf80WrapsTwoCharactersOntoTheNextRow) {
    const std::string text = Letters(80);
    const ConsoleRun run = RunScripted("", [&] {
        OpenDialog();
        WriteLn(text);
        Write("next");
    });
    EXPECT_EQ(run.screen.Line(2), Row(text.substr(0, 78)));
    EXPECT_EQ(run.screen.Line(3), Row(text.substr(78)));
    EXPECT_EQ(run.screen.Line(4), Row("next"));
}

TEST(WindowText, WriteLineOfTheWindowWidthLeavesAnEmptyRow) {
    const ConsoleRun run = RunScripted("", [] {
        OpenDialog();
        WriteLn(std::string(78, 'w'));
        Write("x");
    });
    EXPECT_EQ(run.screen.Line(2), Row(std::string(78, 'w')));
    EXPECT_EQ(run.screen.Line(3), Row(""));
    EXPECT_EQ(run.screen.Line(4), Row("x"));
}

TEST(WindowText, LastRowScrollsOnlyTheWindow) {
    const ConsoleRun run = RunScripted("", [] {
        OpenDialog();
        for (int i = 1; i <= 23; ++i) {
            Write("line ", i);
            if (i < 23) WriteLn();
        }
        WriteLn();  // LF on the window's last row: the window scrolls, the cursor stays
        Write("after");
    });
    const auto& s = run.screen;
    EXPECT_EQ(
        s.Line(1), "╒" + [] {
            std::string h;
            for (int i = 0; i < 78; ++i)
                h += "═";
            return h;
        }() + "╕");
    EXPECT_EQ(s.Line(2), Row("line 2"));
    EXPECT_EQ(s.Line(23), Row("line 23"));
    EXPECT_EQ(s.Line(24), Row("after"));
    EXPECT_EQ(s.Char(1, 24), 0xB3);
    EXPECT_EQ(s.Char(1, 25), 0xD4);
}

TEST(WindowText, CharacterOnTheLastCellScrollsAtOnce) {
    const ConsoleRun run = RunScripted("", [] {
        OpenDialog();
        GotoWindowXY(78, 23);
        Write("z");
        EXPECT_EQ(ScreenCursor(), (24 << 8) | 2);  // the start of the new blank row
    });
    EXPECT_EQ(run.screen.Line(23), Row(Blank(77) + "z"));
    EXPECT_EQ(run.screen.Line(24), Row(""));
}

TEST(WindowText, In78ColumnWindowOf80Characters) {
    // An 80-character write-line starting at the left edge of the window's last row: the wrap
    // scrolls once, and CR LF on the last row scrolls again, leaving a blank last row.
    const std::string text = Letters(80);
    const ConsoleRun run = RunScripted("", [&] {
        OpenDialog();
        GotoWindowXY(1, 23);
        WriteLn(text);
        Write("end");
    });
    EXPECT_EQ(run.screen.Line(22), Row(text.substr(0, 78)));
    EXPECT_EQ(run.screen.Line(23), Row(text.substr(78)));
    EXPECT_EQ(run.screen.Line(24), Row("end"));
}

TEST(WindowText, BackspaceStepsBackWithoutErasing) {
    const ConsoleRun run = RunScripted("", [] {
        OpenDialog();
        Write("\b");  // the window's top-left: nothing
        EXPECT_EQ(ScreenCursor(), (2 << 8) | 2);
        Write("abc\bX");
        WriteLn();
        Write("\bY");  // the start of a lower row: the last column of the row above
    });
    EXPECT_EQ(run.screen.Line(2), Row("abX" + Blank(74) + "Y"));
    EXPECT_EQ(run.screen.Line(3), Row(""));
}

TEST(WindowText, BelRingsAndChangesNothing) {
    const ConsoleRun run = RunScripted("", [] {
        OpenDialog();
        Write("a\ab");
    });
    EXPECT_EQ(run.bells, 1);
    EXPECT_EQ(run.screen.Line(2), Row("ab"));
}

TEST(WindowText, TabBlanksToTheNextStopCountedFromTheRightEdge) {
    struct Case {
        const char* name;
        int startColumn;  // window column of the cursor; d = 78 - column in the 78-wide window
        std::string row2;
        std::string row3;
    };
    // Every cell is pre-filled with '.', so the blanked cells show.
    const Case cases[] = {
        {"d = 13: 5 cells, 5 columns on", 65, Dots(64) + "     X" + Dots(8), Dots(78)},
        {"d = 3: 3 cells and a new line", 75, Dots(74) + "   .", "X" + Dots(77)},
        {"d = 16 on a stop: 8 cells, the cursor stays", 62, Dots(61) + "X       " + Dots(9),
         Dots(78)},
        {"d = 8 on a stop: nothing, the cursor stays", 70, Dots(69) + "X" + Dots(8), Dots(78)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConsoleRun run = RunScripted("", [&] {
            OpenDialog();
            FillWindow('.');
            GotoWindowXY(static_cast<std::uint8_t>(c.startColumn), 1);
            Write("\tX");
        });
        EXPECT_EQ(run.screen.Line(2), Row(c.row2));
        EXPECT_EQ(run.screen.Line(3), Row(c.row3));
    }
}

TEST(WindowText, AfterPutStringAtTheRightEdgeTextIsDroppedUntilCR) {
    const ConsoleRun run = RunScripted("", [] {
        OpenDialog();
        GotoWindowXY(75, 1);
        PutString("edge");  // ends one column past the window
        Write("lost");
        Write("\nstill lost");  // LF alone keeps the column
        Write("\rfound");
    });
    EXPECT_EQ(run.screen.Line(2), Row(Blank(74) + "edge"));
    EXPECT_EQ(run.screen.Line(3), Row("found"));
}

TEST(WindowText, EchoOfATypedLineLandsInTheWindow) {
    ShortStr line(79);
    const ConsoleRun run = RunScripted("abc{Backspace}d{Enter}", [&] {
        OpenFramedWindow(10, 5, 40, 12, TextAttribute, TextAttribute, "");
        ClearWindow();
        Write("Name: ");
        ReadLn(line);
        Write("ok");
    });
    EXPECT_EQ(line.str(), "abd");
    EXPECT_EQ(run.screen.Line(6).substr(0, 9 + 3 + 11), Blank(9) + "│Name: abd" + Blank(2));
    EXPECT_EQ(run.screen.Line(7).substr(0, 9 + 3 + 2), Blank(9) + "│ok");
}

TEST(WindowText, CtrlBreakNoticedAfterOutputShowsCaretCAndEndsWith255) {
    bool returned = false;
    const ConsoleRun run = RunScripted("", [&] {
        OpenDialog();
        Write("working");
        BreakPressed = true;  // as the keyboard interrupt would set it
        Write(" more");
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.screen.Line(2), Row("working more^C"));
}

TEST(WindowText, ExitHookGivesTheStandardOutputBackToTheConsole) {
    const ConsoleRun run = RunScripted("", [] {
        SetWindow(5, 5, 20, 10);
        Write("in window");
        EXPECT_TRUE(WindowsActive);
    });
    EXPECT_FALSE(WindowsActive);
    EXPECT_EQ(Output.flushFunc, SavedConsoleOutput);
    EXPECT_EQ(run.screen.Line(5).substr(0, 13), Blank(4) + "in window");
}

TEST(WindowText, GraphicsModeHandsTheTextToTheConsoleDriver) {
    const ConsoleRun run = RunScripted("", [] {
        InTextMode = false;  // as in a graphics mode: the window layer draws nothing
        OpenFramedWindow(1, 1, 80, 25, 0x07, 0x07, "T");
        Write("console");
        InTextMode = true;
    });
    EXPECT_EQ(run.screen.Line(1), "console" + Blank(73));
}

}  // namespace
