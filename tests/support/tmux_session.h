// TmuxSession: a program in a real terminal, for the end-to-end tests. Each session has a tmux
// server of its own, whose socket lies in a fresh temporary directory that is also the test's
// scratch space; the server is killed and the directory removed at the end.
//
//     if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
//     tmux_test::TmuxSession tmux("arcx");           // names the temporary directory
//     tmux.Start("cd " + tmux_test::Quote(dir) + " && arcx x t.arc; echo EXIT=$?; sleep 120");
//     std::string screen;
//     ASSERT_TRUE(tmux.WaitFor("replace?", screen)) << screen;
//     tmux.Keys("y Enter");                           // tmux send-keys words
//     EXPECT_EQ(tmux.Display("#{alternate_on}"), "0\n");
//
// The command runs in bash (tmux_session.cpp says why); it should end in a long sleep, so that the
// pane (and what the program left on it) stays to be read after the program has ended. A command
// whose status is wanted ends in StatusThenSleep() instead, and WaitForStatus() reads it back:
//
//     tmux.Start("kavinstall -d C=" + tmux_test::Quote(dir) + tmux.StatusThenSleep());
//     EXPECT_EQ(tmux.WaitForStatus(), "1\n");
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tmux_test {

// The standard output of a shell command ("" when it cannot be started).
std::string Shell(const std::string& command);
// The text as one word for the shell: in single quotes, a single quote as '\''.
std::string Quote(const std::string& text);
// The bytes of a file ("" when it is missing).
std::string ReadFile(const std::filesystem::path& path);
// Whether the tmux command is there at all: a test without it is skipped, not failed, except
// under CI, where its absence is recorded as a failure of the running test.
bool HaveTmux();

// How long WaitFor polls unless told otherwise.
inline constexpr std::chrono::milliseconds DefaultWait = std::chrono::seconds(20);

class TmuxSession {
  public:
    // name: the start of the temporary directory's name, to tell the tests' leftovers apart.
    explicit TmuxSession(const std::string& name);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The temporary directory; empty when none could be made (the session then is not usable).
    const std::filesystem::path& root() const { return root_; }

    // Starts the one session, detached, with a pane of columns x rows running shellCommand.
    void Start(const std::string& shellCommand, int columns = 80, int rows = 25) const;
    // Any tmux command on this server; its standard output.
    std::string Tmux(const std::string& args) const;
    // tmux send-keys words: "Enter", "C-c", "'some text'".
    void Keys(const std::string& keys) const;
    // The pane's text, one line a row; coloured: with the escape sequences of the attributes.
    std::string Screen(bool coloured = false) const;
    // A tmux format (like "#{alternate_on}") evaluated for the pane, with its newline.
    std::string Display(const std::string& format) const;
    void Resize(int columns, int rows) const;

    // Polls the pane until it shows the text in a settled capture (screen: that capture); false
    // when the text has not appeared within the limit.
    bool WaitFor(const std::string& text, std::string& screen,
                 std::chrono::milliseconds limit = DefaultWait) const;
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = DefaultWait) const;

    // The end of a shell command that keeps its exit status: "; echo $? > " a file of the
    // session's, then the long sleep that keeps the pane.
    std::string StatusThenSleep() const;
    // The status that command wrote, with its newline, once the file holds it; "" when it has not
    // within the limit.
    std::string WaitForStatus(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  private:
    std::filesystem::path root_;
    std::string socket_;
};

}  // namespace tmux_test
