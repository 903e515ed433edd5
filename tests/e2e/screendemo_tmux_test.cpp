// screendemo in a real terminal under tmux: the frame, the title, the wrapped text and the
// echoed line on the screen, the normal screen back after the end; and the start-up error on
// a terminal that is too small.
#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace {

const std::string Binary = std::string(KAV_BINARY_DIR) + "/src/tools/screendemo/screendemo";

// screendemo in a tmux session of its own; the shell reports the exit code and then keeps the
// pane open for capture-pane.
class Demo : public tmux_test::TmuxSession {
  public:
    // environment: extra NAME=value words; arguments: screendemo's command line.
    Demo(int columns, int rows, const std::string& environment = "",
         const std::string& arguments = "")
        : TmuxSession("screendemo") {
        Start("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen-256color " + environment + " " + Binary +
                  " " + arguments + "; echo EXIT=$?; exec sleep 120",
              columns, rows);
    }
};

// Line n (1-based) of a captured pane.
std::string PaneLine(const std::string& screen, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = screen.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    return screen.substr(start, screen.find('\n', start) - start);
}

TEST(ScreendemoInTmux, FramedWindowWrappedTextEchoedLineAndNormalScreenBack) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    Demo tmux(80, 25);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("Type a line", screen)) << screen;
    const std::string top = PaneLine(screen, 1);
    EXPECT_EQ(top.rfind("╒═", 0), 0u) << top;
    EXPECT_NE(top.find("  SCREEN DEMO  "), std::string::npos) << top;
    EXPECT_NE(top.find("═╕"), std::string::npos) << top;
    EXPECT_EQ(PaneLine(screen, 25).rfind("╘═", 0), 0u) << screen;
    // The paragraph wraps at the frame and goes on at the start of the next row.
    EXPECT_NE(screen.find("│This paragraph is written through the standard output, one write-line "
                          "statemen│"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("│t that is longer than the window"), std::string::npos) << screen;

    tmux.Keys("'hello wörld' BSpace d Enter");
    ASSERT_TRUE(tmux.WaitFor("You typed: [hello wörld]", screen)) << screen;
    EXPECT_NE(screen.find("Type a line and press Enter: hello wörld "), std::string::npos)
        << screen;

    tmux.Keys("F5");
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
    EXPECT_NE(screen.find("screendemo: typed [hello wörld], key extended 63"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    // The normal screen is back: no frame left, and tmux is out of the alternate screen.
    EXPECT_EQ(screen.find("╒"), std::string::npos) << screen;
    EXPECT_EQ(tmux.Display("#{alternate_on}"), "0\n");
}

TEST(ScreendemoInTmux, ResizedTerminalAsksToEnlargeThenShowsTheScreenCentred) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    Demo tmux(80, 25);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("Type a line", screen)) << screen;
    tmux.Resize(70, 20);
    ASSERT_TRUE(tmux.WaitFor("Please make the terminal at least 80 x 25", screen)) << screen;
    tmux.Resize(90, 31);
    ASSERT_TRUE(tmux.WaitFor("     ╒═", screen)) << screen;
    // 10 spare columns and 6 spare rows: the 80 x 25 screen starts at column 6, row 4.
    EXPECT_EQ(PaneLine(screen, 4).rfind("     ╒═", 0), 0u) << screen;
    EXPECT_EQ(PaneLine(screen, 3).find_first_not_of(' '), std::string::npos) << screen;
    EXPECT_NE(PaneLine(screen, 12).find("│Type a line and press Enter:"), std::string::npos)
        << screen;
    tmux.Keys("ok Enter x");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", screen)) << screen;
}

TEST(ScreendemoInTmux, CtrlCAndSigtermEndTheRunAndRestoreTheTerminal) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    {
        Demo tmux(80, 25);
        std::string screen;
        ASSERT_TRUE(tmux.WaitFor("Type a line", screen)) << screen;
        tmux.Keys("C-c");  // Ctrl-Break
        ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
        EXPECT_NE(screen.find("EXIT=255"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("╒"), std::string::npos) << screen;
        EXPECT_EQ(tmux.Display("#{alternate_on}"), "0\n");
    }
    {
        Demo tmux(80, 25);
        std::string screen;
        ASSERT_TRUE(tmux.WaitFor("Type a line", screen)) << screen;
        // The pane's shell runs screendemo as its only child.
        const std::string shell = tmux.Display("#{pane_pid}");
        tmux_test::Shell("kill -TERM $(pgrep -P " + std::to_string(std::stoi(shell)) + ")");
        ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
        EXPECT_NE(screen.find("EXIT=143"), std::string::npos) << screen;
        // Reported after the terminal was restored, so it stays readable.
        EXPECT_NE(screen.find("Runtime error 143"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("╒"), std::string::npos) << screen;
        EXPECT_EQ(tmux.Display("#{alternate_on}"), "0\n");
    }
}

TEST(ScreendemoInTmux, PcColoursInAnsiOrderAndTheMonochromeAdapterAsBold) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* name;
        const char* environment;
        const char* arguments;
        const char* heading;  // the yellow heading (logical colour 14) as tmux shows it
        const char* prompt;   // the light green prompt (logical colour 10)
    };
    const Case cases[] = {
        {"colour: bright yellow and bright green", "", "", "\x1b[93mThe text screen",
         "\x1b[92mType a line"},
        {"--mono: bright as bold", "", "--mono", "\x1b[1mThe text screen", "\x1b[1mType a line"},
        {"NO_COLOR: the same as --mono", "NO_COLOR=1", "", "\x1b[1mThe text screen",
         "\x1b[1mType a line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Demo tmux(80, 25, c.environment, c.arguments);
        std::string screen;
        ASSERT_TRUE(tmux.WaitFor("Type a line", screen)) << screen;
        const std::string coloured = tmux.Screen(/*coloured=*/true);
        EXPECT_NE(coloured.find(c.heading), std::string::npos) << coloured;
        EXPECT_NE(coloured.find(c.prompt), std::string::npos) << coloured;
    }
}

TEST(ScreendemoInTmux, TooSmallTerminalEndsWithTheStartUpError) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    Demo tmux(60, 20);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
    // The one line of the error wraps in the narrow pane; its start says it all.
    EXPECT_NE(screen.find("screendemo: the terminal is 60 x 20; it must have at least"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
}

}  // namespace
