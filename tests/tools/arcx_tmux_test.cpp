// arcx x on a real terminal under tmux: the overwrite question is asked on the terminal itself
// for each existing file, with standard error sent away, and the answers y and N (none of the
// rest) and end of input do what they say.
#include <gtest/gtest.h>

#include <string>

#include "arc_builder.h"
#include "arcx_run.h"
#include "tmux_session.h"

namespace {

using namespace arcx_test;

TEST(ArcxInTmux, AsksOnTheTerminalWhateverStandardErrorIs) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    ArcBuilder()
        .entry("A.TXT", 2, Text("new a"))
        .entry("B.TXT", 2, Text("new b"))
        .entry("C.TXT", 2, Text("new c"))
        .entry("D.TXT", 2, Text("new d"))
        .writeTo((dir / "t.arc").string());
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        WriteWholeFile(dir / name, "old");
    tmux_test::TmuxSession tmux("arcx");
    tmux.Start("cd " + tmux_test::Quote(dir.path().string()) + " && " + ArcxBinary() +
                   " x t.arc 2>/dev/null; echo EXIT=$?; exec sleep 120",
               100, 20);
    std::string screen;
    ASSERT_TRUE(
        tmux.WaitFor("arcx: t.arc: A.TXT: exists; replace? [y]es, [n]o, [A]ll, [N]one:", screen))
        << screen;
    tmux.Keys("y Enter");
    ASSERT_TRUE(tmux.WaitFor("arcx: t.arc: B.TXT: exists; replace?", screen)) << screen;
    tmux.Keys("N Enter");
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("C.TXT: exists"), std::string::npos) << screen;
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "new a");
    EXPECT_EQ(ReadWholeFile(dir / "B.TXT"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "C.TXT"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "D.TXT"), "new d");
}

// Ctrl-D at the question: the file is kept, and so is every later existing file without
// another question; the terminal is told once, though standard error goes to a file.
TEST(ArcxInTmux, EndOfInputAtTheQuestionKeepsTheRest) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    ArcBuilder()
        .entry("A.TXT", 2, Text("new a"))
        .entry("B.TXT", 2, Text("new b"))
        .entry("C.TXT", 2, Text("new c"))
        .writeTo((dir / "t.arc").string());
    for (const char* name : {"A.TXT", "B.TXT"})
        WriteWholeFile(dir / name, "old");
    tmux_test::TmuxSession tmux("arcx");
    tmux.Start("cd " + tmux_test::Quote(dir.path().string()) + " && " + ArcxBinary() +
                   " x t.arc 2>err; echo EXIT=$?; exec sleep 120",
               100, 20);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("A.TXT: exists; replace?", screen)) << screen;
    tmux.Keys("C-d");
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("B.TXT: exists"), std::string::npos) << screen;
    const std::string note =
        "A.TXT: exists, kept; end of input at the question: every later existing file is kept "
        "too";
    EXPECT_NE(screen.find("arcx: exists, kept; end of input"), std::string::npos) << screen;
    EXPECT_EQ(ReadWholeFile(dir / "err"), "arcx: t.arc: " + note + "\n");
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "B.TXT"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "C.TXT"), "new c");
}

}  // namespace
