#include "installer_test_support.h"

#include <sys/stat.h>

#include <ctime>

#include "installer/driver.h"
#include "platform/dos/dos.h"

const std::vector<FixtureFile>& FixtureFiles() {
    static const std::vector<FixtureFile> files = [] {
        std::string program = "MZ";
        for (int i = 0; i < 200; ++i)
            program += "code segment " + std::to_string(i) + "\r\n";
        program += std::string(600, '\0');
        std::string manual;
        for (int i = 0; i < 60; ++i)
            manual += "Chapter " + std::to_string(i) + " of the manual.\r\n";
        return std::vector<FixtureFile>{
            {"KAV2A.ARC", "KAV.EXE", 8, program},
            {"KAV2A.ARC", "KAV.HLP", 4, manual.substr(0, 700)},
            {"KAV2B.ARC", "KAVARM.EXE", 3, std::string(500, 'A') + "alarm"},
            {"KAV2B.ARC", "KAVDEMO.BAT", 2, "@ECHO OFF\r\nKAV /DEMO\r\n"},
            {"KAV2C.ARC", "KAV.DOC", 9, manual},
        };
    }();
    return files;
}

void WriteArchives(const TempDrives& drives, std::string_view dir, std::string_view which) {
    drives.mkdir(dir);
    for (const char letter : which) {
        const std::string archive = std::string("KAV2") + letter + ".ARC";
        ArcBuilder builder;
        for (const FixtureFile& file : FixtureFiles()) {
            if (archive != file.archive) continue;
            builder.entry(file.name, file.method, Text(file.contents))
                .date(FixtureDate)
                .time(FixtureTime);
        }
        builder.writeTo(drives.host(std::string(dir) + "\\" + archive));
    }
}

ConsoleRun RunInstallerWith(const TempDrives& drives, std::string_view startDir,
                            const std::optional<std::string>& path, std::string_view keys) {
    std::string error;
    const std::string startHost = drives.mkdir(startDir);
    EXPECT_TRUE(dos::StartIn(startHost, error)) << error;
    dos::BuildEnvironment(path, "");
    ResetInstallerState();
    return RunScripted(keys, [] { RunInstaller(); });
}

std::string DosCurrentDirectory() {
    const char drive = static_cast<char>('A' + dos::GetDrive());
    std::string dir;
    dos::GetCurDir(0, dir);
    return std::string(1, drive) + ":\\" + dir;
}

std::string HostStamp(const std::string& hostPath) {
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0) return "missing";
    std::tm local{};
    const std::time_t seconds = info.st_mtime;
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

ExpectedWindow::ExpectedWindow(std::string_view title) : title_(title) {
    rows_.fill(std::string(78, ' '));
}

ExpectedWindow& ExpectedWindow::At(int x, int y, std::string_view text) {
    std::string& row = rows_.at(static_cast<std::size_t>(y - 1));
    const std::size_t at = static_cast<std::size_t>(x - 1);
    const std::size_t n = std::min(text.size(), row.size() - at);
    row.replace(at, n, text.substr(0, n));
    return *this;
}

ExpectedWindow& ExpectedWindow::Centred(int y, std::string_view text) {
    return At(static_cast<int>((78 - text.size()) / 2 + 1), y, text);
}

namespace {
std::string Repeat(std::string_view glyph, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += glyph;
    return s;
}
}  // namespace

std::array<std::string, 25> ExpectedWindow::Lines() const {
    std::array<std::string, 25> lines;
    const std::size_t titleAt = (80 - title_.size()) / 2;  // 0-based column of the title
    lines[0] = "╒" + Repeat("═", titleAt - 1) + title_ +
               Repeat("═", 80 - titleAt - title_.size() - 1) + "╕";
    if (title_.empty()) lines[0] = "╒" + Repeat("═", 78) + "╕";
    for (std::size_t y = 0; y < rows_.size(); ++y)
        lines[y + 1] = "│" + rows_[y] + "│";
    lines[24] = "╘" + Repeat("═", 78) + "╛";
    return lines;
}

void ExpectScreen(const scripted::ScreenShot& shot, const ExpectedWindow& expected) {
    const auto lines = expected.Lines();
    for (int y = 1; y <= 25; ++y) {
        EXPECT_EQ(shot.Line(y), lines[static_cast<std::size_t>(y - 1)]) << "screen row " << y;
    }
}

bool ScreenIsBlank(const scripted::ScreenShot& shot) {
    for (const std::uint8_t c : shot.chars) {
        if (c != ' ') return false;
    }
    return true;
}

std::size_t FindLine(const std::string& output, std::string_view line, std::size_t from) {
    std::size_t at = from;
    while (at <= output.size()) {
        const std::size_t end = output.find("\r\n", at);
        const std::size_t stop = end == std::string::npos ? output.size() : end;
        if (std::string_view(output).substr(at, stop - at) == line) return at;
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return std::string::npos;
}
