// Signals at a few points of a real installation in tmux: SIGTERM and SIGHUP end the run
// through the exit chain with 128 + the signal's number, Ctrl-C (SIGINT, the PC's Ctrl-Break)
// with 255. Every time the terminal is given back as it was (the alternate screen left, the
// shell's text visible again, echo and line editing back), no incomplete output file stays, and
// the files completed before stay. Also the host's file size limit (ulimit -f), which must fail
// a write instead of killing the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;

constexpr std::uint64_t BigSize = 512ull << 20;  // the large entry: long enough to be caught

// The CRC-16/ARC of a text (polynomial 0xA001, reflected, initial value 0).
std::uint16_t Crc16(const std::string& text) {
    std::uint16_t crc = 0;
    for (const char c : text) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// An ARC entry header: marker, method, 13-byte name, sizes, date 14 May 1991, time 12:00.
std::string Header(int method, const std::string& name, std::uint64_t compressed, std::uint16_t crc,
                   std::uint64_t original) {
    std::string h = {'\x1A', static_cast<char>(method)};
    std::string field = name;
    field.resize(13, '\0');
    h += field;
    const auto le = [&h](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(compressed, 4);
    le((11 << 9) | (5 << 5) | 14, 2);
    le(12 << 11, 2);
    le(crc, 2);
    le(original, 4);
    return h;
}

// The prompts of the run, each with the answer that goes on: into the destination list, C:\KAV
// (the third PATH directory), yes, archive A only.
struct Prompt {
    const char* text;
    const char* answer;
};
constexpr Prompt Prompts[] = {{"Hit ESC to abort installation", "Enter"},
                              {"or hit RETURN to select a different directory", "3"},
                              {"Is this the correct destination?", "y"},
                              {"Please select the number above", "2"}};

// The test's binaries and a demo drive whose archive A holds a small file and then a large one.
struct Installation {
    std::string kavinstall = std::string(KAV_BINARY_DIR) + "/src/installer/kavinstall";
    std::string mkarc = std::string(KAV_BINARY_DIR) + "/src/tools/mkarc/mkarc";
    tmux_test::TmuxSession tmux{"kavinstall-signal"};
    fs::path root = tmux.root();
    fs::path drive = root / "C";

    bool MakeDrive() const {
        const std::string make = "bash " + Quote(std::string(KAV_SOURCE_DIR) + "/demo/make-drive") +
                                 " " + Quote(mkarc) + " " + Quote(drive.string()) + " >/dev/null";
        if (std::system(make.c_str()) != 0) return false;
        // Archive A: SMALL.TXT stored, then BIG.DAT of zeros packed (a small archive, a long
        // write), laid out here byte by byte: encoding half a gigabyte would take the writer
        // long in a sanitizer build.
        std::ofstream out(drive / "KAV2" / "KAV2A.ARC", std::ios::binary | std::ios::trunc);
        const std::string small = "a small file\r\n";
        out << Header(2, "SMALL.TXT", small.size(), Crc16(small), small.size()) << small;
        std::string packed(1, '\0');  // a zero, then repeats of it 254 more at a time
        std::uint64_t left = BigSize - 1;
        std::string repeats;
        for (; left >= 254; left -= 254)
            repeats += "\x90\xFF";
        packed += repeats;
        if (left > 0) packed += std::string("\x90") + static_cast<char>(left + 1);
        // The CRC-16 of any number of zero bytes is 0.
        out << Header(3, "BIG.DAT", packed.size(), 0, BigSize) << packed << '\x1A' << '\0';
        return out.good();
    }

    // The installer in a shell that stays, so the terminal's own screen can be read back after
    // it: its pid, its exit code and the terminal modes afterwards land in files.
    void Start(const std::string& prefix = "") const {
        const std::string run =
            "cd " + Quote((drive / "KAV2").string()) + " && printf 'before the installer\\n'; " +
            prefix + "LANG=C.UTF-8 bash -c " +
            Quote("echo $$ > " + Quote((root / "pid").string()) + "; exec " + Quote(kavinstall) +
                  " -d " + Quote("C=" + drive.string())) +
            "; echo $? > " + Quote((root / "exit-code").string()) + "; stty -a > " +
            Quote((root / "stty").string()) + "; printf 'after the installer\\n'; sleep 120";
        tmux.Start(run);
    }
    void Keys(const std::string& keys) const { tmux.Keys(keys); }
    std::string Screen() const { return tmux.Screen(); }
    bool WaitFor(const std::string& text, std::chrono::seconds limit = 20s) const {
        return tmux.WaitFor(text, limit);
    }
    pid_t Pid() const { return static_cast<pid_t>(std::atoi(ReadFile(root / "pid").c_str())); }
    // The exit code once the installer has ended, or -1 after the time limit.
    int ExitCode(std::chrono::seconds limit = 30s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (WaitFor("after the installer", 1s)) {
                return std::atoi(ReadFile(root / "exit-code").c_str());
            }
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
    fs::path Dest(const char* name) const { return drive / "KAV" / name; }

    // Waits for the installer's prompts up to Prompts[n], answering each before it; false when
    // one of them does not come.
    bool ToPrompt(int n) const {
        for (int i = 0; i <= n; ++i) {
            if (!WaitFor(Prompts[i].text)) return false;
            if (i < n) Keys(Prompts[i].answer);
        }
        return true;
    }

    // Archive A chosen: the extraction of the small file, then of the large one, caught while
    // the large one is written.
    bool ToTheLargeEntry() const {
        if (!ToPrompt(3)) return false;
        Keys(Prompts[3].answer);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            std::error_code error;
            const auto size = fs::file_size(Dest("BIG.DAT"), error);
            if (!error && size > 0 && size < BigSize) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // The terminal as it was: the alternate screen left, the shell's text back, no frame of the
    // installer's screen left over, echo and canonical input on.
    void ExpectTerminalBack() const {
        const std::string screen = Screen();
        EXPECT_NE(screen.find("before the installer"), std::string::npos) << screen;
        EXPECT_NE(screen.find("after the installer"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("═"), std::string::npos) << screen;
        EXPECT_EQ(tmux.Display("#{alternate_on}"), "0\n");
        const std::string modes = ReadFile(root / "stty");
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    }
};

bool Available(const Installation& in) {
    return tmux_test::HaveTmux() && access(in.kavinstall.c_str(), X_OK) == 0 &&
           access(in.mkarc.c_str(), X_OK) == 0 && !in.root.empty();
}

class KavinstallSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(Available(in)) << in.kavinstall;
        ASSERT_TRUE(in.MakeDrive());
    }
    Installation in;
};

TEST_F(KavinstallSignals, TermDuringTheGreeting) {
    in.Start();
    ASSERT_TRUE(in.ToPrompt(0)) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
    EXPECT_TRUE(fs::is_empty(in.drive / "KAV"));
}

TEST_F(KavinstallSignals, CtrlCDuringTheGreeting) {
    in.Start();
    ASSERT_TRUE(in.ToPrompt(0)) << in.Screen();
    in.Keys("C-c");
    EXPECT_EQ(in.ExitCode(), 255);
    in.ExpectTerminalBack();
    EXPECT_TRUE(fs::is_empty(in.drive / "KAV"));
}

TEST_F(KavinstallSignals, TermAtAPrompt) {
    in.Start();
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
}

TEST_F(KavinstallSignals, HangUpAtTheConfirmation) {
    in.Start();
    ASSERT_TRUE(in.ToPrompt(2)) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGHUP), 0);
    EXPECT_EQ(in.ExitCode(), 129);
    in.ExpectTerminalBack();
}

TEST_F(KavinstallSignals, CtrlCAtAPrompt) {
    in.Start();
    ASSERT_TRUE(in.ToPrompt(1)) << in.Screen();
    in.Keys("C-c");
    EXPECT_EQ(in.ExitCode(), 255);
    in.ExpectTerminalBack();
}

// SIGTERM while the large entry is written: the part written is deleted, the small file
// extracted before stays.
TEST_F(KavinstallSignals, TermDuringTheExtractionOfALargeEntry) {
    in.Start();
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    ASSERT_EQ(kill(in.Pid(), SIGTERM), 0);
    EXPECT_EQ(in.ExitCode(), 143);
    in.ExpectTerminalBack();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

// Ctrl-C while the large entry is written: the run ends with 255, and the large file is either
// gone or complete, never cut short.
TEST_F(KavinstallSignals, CtrlCDuringTheExtractionOfALargeEntry) {
    in.Start();
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    in.Keys("C-c");
    EXPECT_EQ(in.ExitCode(), 255);
    in.ExpectTerminalBack();
    std::error_code error;
    const auto size = fs::file_size(in.Dest("BIG.DAT"), error);
    EXPECT_TRUE(error || size == BigSize) << size;
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

// The host's file size limit: the write past it fails as a full disk ("Disk Full"), the file cut
// short is deleted, the run ends normally after the message's pause.
TEST_F(KavinstallSignals, FileSizeLimitMakesTheDiskFull) {
    in.Start("ulimit -f 1024; ");  // 1 MB
    ASSERT_TRUE(in.ToTheLargeEntry()) << in.Screen();
    ASSERT_TRUE(in.WaitFor("Disk Full")) << in.Screen();
    EXPECT_EQ(in.ExitCode(), 0);
    in.ExpectTerminalBack();
    EXPECT_FALSE(fs::exists(in.Dest("BIG.DAT")));
    EXPECT_EQ(ReadFile(in.Dest("SMALL.TXT")), "a small file\r\n");
}

}  // namespace
