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
// another question; the terminal is told once, though standard error goes to a file. The
// archive comes through standard input, so the answers can only come from the terminal.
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
    tmux.Start("cd " + tmux_test::Quote(dir.path().string()) + " && cat t.arc | " + ArcxBinary() +
                   " x - 2>err; echo EXIT=$?; exec sleep 120",
               100, 20);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("arcx: -: A.TXT: exists; replace?", screen)) << screen;
    tmux.Keys("C-d");
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("B.TXT: exists"), std::string::npos) << screen;
    const std::string note =
        "A.TXT: exists, kept; end of input at the question: every later existing file is kept "
        "too";
    EXPECT_NE(screen.find("arcx: exists, kept; end of input"), std::string::npos) << screen;
    EXPECT_EQ(ReadWholeFile(dir / "err"), "arcx: -: " + note + "\n");
    EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "B.TXT"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "C.TXT"), "new c");
}

// The progress line of a long test on a terminal: bytes read and the rate, shown while the
// archive comes slowly through a pipe, and gone at the end; none into a file, none with -q.
TEST(ArcxInTmux, ProgressLineWhileALongRunReadsThenCleared) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const Bytes arc = ArcBuilder()
                          .entry("ONE.DAT", 2, Bytes(400000, 'a'))
                          .entry("TWO.DAT", 2, Bytes(400000, 'b'))
                          .entry("THREE.DAT", 2, Bytes(400000, 'c'))
                          .bytes();
    // Three parts with pauses between them: the line is due once the second part comes, and
    // stands on the screen while the third is awaited.
    const std::size_t cut1 = 300000, cut2 = 700000;
    WriteWholeFile(dir / "p1", std::string(arc.begin(), arc.begin() + cut1));
    WriteWholeFile(dir / "p2", std::string(arc.begin() + cut1, arc.begin() + cut2));
    WriteWholeFile(dir / "p3", std::string(arc.begin() + cut2, arc.end()));
    const std::string slowly = "{ cat p1; sleep 1; cat p2; sleep 3; cat p3; } | ";
    tmux_test::TmuxSession tmux("arcx");
    tmux.Start("cd " + tmux_test::Quote(dir.path().string()) + " && " + slowly + ArcxBinary() +
                   " t -; echo EXIT=$?; " + slowly + ArcxBinary() + " t - 2>err; " + slowly +
                   ArcxBinary() + " t -q -; echo QUIET=$?; exec sleep 120",
               100, 20);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("KiB/s", screen)) << screen;
    const std::string first = screen.substr(0, screen.find('\n'));
    EXPECT_NE(first.find(" KiB  "), std::string::npos) << first;  // bytes so far, then the rate
    EXPECT_EQ(first.find('%'), std::string::npos) << first;       // a pipe's size is not known
    ASSERT_TRUE(tmux.WaitFor("QUIET=", screen, std::chrono::seconds(30))) << screen;
    EXPECT_EQ(screen.find("/s"), std::string::npos) << screen;  // cleared, each time
    EXPECT_EQ(screen.rfind("-: 3 entries tested, all OK\nEXIT=0\n", 0), 0u) << screen;
    EXPECT_NE(screen.find("\n-: 3 entries tested, all OK\nQUIET=0\n"), std::string::npos)
        << screen;  // the second run's summary; the third, quiet, says nothing
    EXPECT_EQ(ReadWholeFile(dir / "err"), "");  // standard error into a file: no line there
}

// "-" on a terminal: no archive comes from there, so arcx says so instead of waiting.
TEST(ArcxInTmux, StandardInputOnATerminalIsNoArchive) {
    if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    tmux_test::TmuxSession tmux("arcx");
    tmux.Start(ArcxBinary() + " t -; echo EXIT=$?; exec sleep 120", 100, 20);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("EXIT=", screen)) << screen;
    EXPECT_EQ(screen.rfind("arcx: -: cannot open: standard input is a terminal (send an archive "
                           "through a pipe)\nEXIT=2\n",
                           0),
              0u)
        << screen;
}

}  // namespace
