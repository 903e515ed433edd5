// arcx x on a real terminal under tmux: the overwrite question is asked for each existing file,
// and the answers y and N (none of the rest) do what they say.
#include <gtest/gtest.h>

#include <string>

#include "arc_builder.h"
#include "arcx_run.h"
#include "tmux_session.h"

namespace {

using namespace arcx_test;

TEST(ArcxInTmux, AsksBeforeEachExistingFile) {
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
                   " x t.arc; echo EXIT=$?; exec sleep 120",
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

}  // namespace
