// What the installer's in-process runs share: temporary drives with the three archives, a run
// of the whole installer on the scripted console, and the expected full-screen window as text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arc_builder.h"
#include "console_run.h"
#include "temp_drives.h"

// The files each archive of the fixture holds: name, contents, method.
struct FixtureFile {
    const char* archive;  // "KAV2A.ARC", ...
    const char* name;
    int method;
    std::string contents;
};
const std::vector<FixtureFile>& FixtureFiles();
// The DOS date and time every fixture entry carries: 14 May 1991, 12:00:00.
inline constexpr std::uint16_t FixtureDate = (11 << 9) | (5 << 5) | 14;
inline constexpr std::uint16_t FixtureTime = 12 << 11;

// Writes the fixture's archives into the DOS directory dir (made if missing); only those named
// in which ("ABC" for all three).
void WriteArchives(const TempDrives& drives, std::string_view dir, std::string_view which = "ABC");

// The whole installer on the scripted console: starts in the DOS directory startDir (made if
// missing) with the given PATH (nullopt: no PATH variable) and runs to its end.
ConsoleRun RunInstallerWith(const TempDrives& drives, std::string_view startDir,
                            const std::optional<std::string>& path, std::string_view keys);

// The DOS current drive and directory now, e.g. "C:\UTIL".
std::string DosCurrentDirectory();
// The host modification time of a file as "YYYY-MM-DD HH:MM:SS" in local time.
std::string HostStamp(const std::string& hostPath);

// The 80 x 25 screen of a framed window (1, 1, 80, 25) as the text the screen read-back gives:
// the frame, the title centred in the top line, and text placed in window coordinates.
class ExpectedWindow {
  public:
    explicit ExpectedWindow(std::string_view title);
    // Text at window column x of window row y (1-based), over what is there.
    ExpectedWindow& At(int x, int y, std::string_view text);
    // The text centred in window row y, as PutCentred places it.
    ExpectedWindow& Centred(int y, std::string_view text);
    std::array<std::string, 25> Lines() const;

  private:
    std::string title_;
    std::array<std::string, 23> rows_;  // 78 characters each
};

// Every line of the screen equals the expected one.
void ExpectScreen(const scripted::ScreenShot& shot, const ExpectedWindow& expected);
// Every cell of the screen is a space.
bool ScreenIsBlank(const scripted::ScreenShot& shot);
// The index of the first of the lines in text (CR LF separated) at or after from; npos if none.
std::size_t FindLine(const std::string& output, std::string_view line, std::size_t from = 0);
