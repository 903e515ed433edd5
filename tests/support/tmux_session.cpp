#include "tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "requirements.h"

namespace tmux_test {

namespace fs = std::filesystem;

namespace {

// The one session of each server; every command names it as its target.
constexpr const char* Session = "kav";
// Where StatusThenSleep has the shell write the command's exit status, in the session's directory.
constexpr const char* StatusFile = "exit-code";

}  // namespace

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

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool HaveTmux() {
    return kav_test::RequireProgram("tmux", "tmux");
}

TmuxSession::TmuxSession(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    socket_ = (root_ / "tmux.sock").string();
}

TmuxSession::~TmuxSession() {
    Tmux("kill-server");
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

// -u: the pane's text is UTF-8 whatever the test's own locale.
std::string TmuxSession::Tmux(const std::string& args) const {
    return Shell("tmux -u -S " + Quote(socket_) + " " + args + " 2>/dev/null");
}

// -f /dev/null: no user's tmux configuration changes the size, the keys or the shell.
// The pane runs the command with default-shell -c, and unset that option is the user's $SHELL or
// login shell. The tests' commands go on after the program (echo EXIT=$?), also after a Ctrl-C or
// Ctrl-\ that the terminal sends to the whole foreground group, the pane's shell included:
// bash waits for the program and goes on when the program handled the signal and exited, but a
// non-interactive dash (the login shell of Debian's useradd) dies of the signal at once, the
// pane closes and the test waits out its time. So the shell is bash whoever runs the tests.
void TmuxSession::Start(const std::string& shellCommand, int columns, int rows) const {
    const std::string size = "-x " + std::to_string(columns) + " -y " + std::to_string(rows);
    Tmux("-f /dev/null start-server \\; set-option -g default-shell /bin/bash \\; new-session -d " +
         size + " -s " + Session + " " + Quote(shellCommand));
}

void TmuxSession::Keys(const std::string& keys) const {
    Tmux(std::string("send-keys -t ") + Session + " " + keys);
}

std::string TmuxSession::Screen(bool coloured) const {
    return Tmux(std::string("capture-pane -p ") + (coloured ? "-e " : "") + "-t " + Session);
}

std::string TmuxSession::Display(const std::string& format) const {
    return Tmux(std::string("display -p -t ") + Session + " " + Quote(format));
}

void TmuxSession::Resize(int columns, int rows) const {
    Tmux(std::string("resize-window -t ") + Session + " -x " + std::to_string(columns) + " -y " +
         std::to_string(rows));
}

// The program paints a screen in many writes, and a capture can fall between two of them: the
// title of a window already there, its last line not yet. So the text counts as shown only in
// a capture that the next one, a poll later, repeats unchanged. A screen that never settles (a
// running count) is taken as it stands once the text has been there for SettleLimit.
bool TmuxSession::WaitFor(const std::string& text, std::string& screen,
                          std::chrono::milliseconds limit) const {
    constexpr auto Poll = std::chrono::milliseconds(50);
    constexpr auto SettleLimit = std::chrono::seconds(2);
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string previous;
    std::chrono::steady_clock::time_point firstSeen{};
    do {
        screen = Screen();
        const auto now = std::chrono::steady_clock::now();
        if (screen.find(text) == std::string::npos) {
            previous.clear();
        } else if (screen == previous || (!previous.empty() && now - firstSeen >= SettleLimit)) {
            return true;
        } else {
            if (previous.empty()) firstSeen = now;
            previous = screen;
        }
        std::this_thread::sleep_for(Poll);
    } while (std::chrono::steady_clock::now() < end);
    return !previous.empty();
}

bool TmuxSession::WaitFor(const std::string& text, std::chrono::milliseconds limit) const {
    std::string screen;
    return WaitFor(text, screen, limit);
}

std::string TmuxSession::StatusThenSleep() const {
    return "; echo $? > " + Quote((root_ / StatusFile).string()) + "; sleep 60";
}

// The shell writes the file once the program has ended, which the last screen a test waited for
// does not mark: so it is polled, as the pane is.
std::string TmuxSession::WaitForStatus(std::chrono::milliseconds limit) const {
    const fs::path file = root_ / StatusFile;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ReadFile(file).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ReadFile(file);
}

}  // namespace tmux_test
