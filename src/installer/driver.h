// The installer driver: the program-wide state of the installation and the main sequence that
// owns the whole run (greeting, archive location, destination, confirmation, archive menu, one
// archive walk per chosen archive, stale program check, closing screen), and the one exit
// procedure every end of the program passes through.
//
// Dialogs return nothing: they set AbortRequested (prompts.h), ArchivesFound and
// DestinationChosen, and every later step of the driver tests AbortRequested.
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

// ---- Program-wide state of the installation (zero or empty at load) ------------------------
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

// ---- Operations ---------------------------------------------------------------------------------
// The program as the platform runs it: the service layers start in their order (console, then
// the window layer with its exit hook and text driver), then RunInstaller. Pass it to RunProgram.
void InstallerProgram();
// The program body: installs InstallerExitProc in front of the window layer's hook, sets up the
// state and walks the main sequence; ends with Halt(0) on every orderly end.
[[noreturn]] void RunInstaller();
// DriveKeys from the drive count, OverwriteAll cleared, the walk context taken (InstallerWalk).
void InitInstaller();
// PathDirs from the PATH= variable of the environment block.
void CollectPathDirs();
// StartDrive and StartDir from the current drive and its directory.
void SaveStartDir();
// Back to StartDrive and StartDir; a failed change is a run-time error.
void RestoreStartDir();
// Announces one archive and walks it into the current directory (returns at once on abort).
void InstallArchive(const ShortStr& name);
// Every end of the program: the cut-short output file removed, the user's drive, directory and
// cursor restored, the screen blanked (kept after a run-time error), the error report suppressed.
void InstallerExitProc();

// For tests: every global of this file back to its load-time value, so too the installer's
// ArcFile, OutFile and ArcName, and a fresh walk context as InitInstaller takes it.
void ResetInstallerState();
