// The program-wide state of the installation, shared by the driver, its dialogs and its side of
// the archive walk. Every field is zero or empty at load; ResetInstallerState (driver.h) puts
// them back there for tests.
//
// Dialogs return nothing: they set AbortRequested, ArchivesFound and DestinationChosen, and every
// later step of the driver tests AbortRequested.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/short_str.h"
#include "prompts/prompts.h"

inline constexpr int PathDirCount = 5;        // directories of the PATH that are offered
inline constexpr int PathDirMaxLength = 100;  // each PathDirs entry holds at most this much

// The three archives of the product, always located together and walked in this order.
inline constexpr std::string_view ArchiveNameA = "KAV2A.ARC";  // program files
inline constexpr std::string_view ArchiveNameB = "KAV2B.ARC";  // alarm program, demo files
inline constexpr std::string_view ArchiveNameC = "KAV2C.ARC";  // documentation

extern bool AbortRequested;     // the user gave up; never cleared once set
extern bool OverwriteAll;       // answer A at the overwrite question; cleared at start-up
extern bool ArchivesFound;      // all three archives were found in one directory (ArchiveDir)
extern bool DestinationChosen;  // a destination is in DestPath; the confirmation has the last word
extern char StartDrive;         // letter of the drive current at start-up ('A', 'B', ...)
extern ShortStr StartDir;       // current directory of StartDrive at start-up, e.g. C:\UTIL
extern ShortStr ArchiveDir;     // directory of the archives; absolute (X:\...) once found
extern ShortStr DestPath;       // destination, normally ending in '\'; first char is its drive
// The first five non-empty PATH directories in PATH order, each ending in '\' (unless cut at
// 100 characters); entries after the last directory are empty. PathDirs[0] is entry 1.
extern ShortStr PathDirs[PathDirCount];
extern KeySet DriveKeys;                // ESC and 'A' up to the last drive letter DOS reports
extern char ChoiceKey;                  // key of the last driver prompt; keeps the menu choice
extern bool ChoiceExtended;             // ChoiceKey was an extended key's scan code
extern std::uint16_t SavedCursorPos;    // cursor position at the greeting (0: never saved)
extern std::uint16_t SavedCursorShape;  // cursor shape at the greeting (0: never saved)
// For the report on the host after the run: the output files closed whole (a CRC warning
// included), and whether the main sequence came to its end without an abort.
extern int FilesWritten;
extern bool InstallationFinished;
