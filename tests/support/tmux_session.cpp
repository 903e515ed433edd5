#include "tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace tmux_test {

namespace fs = std::filesystem;

namespace {

// The one session of each server; every command names it as its target.
constexpr const char* Session = "kav";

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
    return Shell("command -v tmux").find("tmux") != std::string::npos;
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
void TmuxSession::Start(const std::string& shellCommand, int columns, int rows) const {
    Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " -s " + Session + " " + Quote(shellCommand));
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

bool TmuxSession::WaitFor(const std::string& text, std::string& screen,
                          std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        screen = Screen();
        if (screen.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool TmuxSession::WaitFor(const std::string& text, std::chrono::milliseconds limit) const {
    std::string screen;
    return WaitFor(text, screen, limit);
}

}  // namespace tmux_test
