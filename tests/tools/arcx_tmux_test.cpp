// arcx x on a real terminal under tmux: the overwrite question is asked for each existing file,
// and the answers y and N (none of the rest) do what they say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "arc_builder.h"
#include "arcx_run.h"

namespace {

using namespace arcx_test;

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class Tmux {
  public:
    explicit Tmux(const std::string& command) {
        Do("-f /dev/null new-session -d -s arcx -x 100 -y 20 '" + command +
           "; echo EXIT=$?; exec sleep 120'");
    }
    ~Tmux() { Do("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    std::string Do(const std::string& args) const {
        return Shell("tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
    }
    void Keys(const std::string& keys) const { Do("send-keys -t arcx " + keys); }
    // Polls the pane until it shows the text; false after ten seconds.
    bool WaitFor(const std::string& text, std::string& screen) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            screen = Do("capture-pane -p -t arcx");
            if (screen.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

  private:
    std::string socket_ = "kav-arcx-" + std::to_string(getpid());
};

TEST(ArcxInTmux, AsksBeforeEachExistingFile) {
    if (Shell("command -v tmux").find("tmux") == std::string::npos) {
        GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
    ArcBuilder()
        .entry("A.TXT", 2, Text("new a"))
        .entry("B.TXT", 2, Text("new b"))
        .entry("C.TXT", 2, Text("new c"))
        .entry("D.TXT", 2, Text("new d"))
        .writeTo((dir / "t.arc").string());
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        WriteWholeFile(dir / name, "old");
    Tmux tmux("cd " + dir.path().string() + " && " + ArcxBinary() + " x t.arc");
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
