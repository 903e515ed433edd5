// The installer driver: the main sequence that owns the whole run (greeting, archive location,
// destination, confirmation, archive menu, one archive walk per chosen archive, stale program
// check, closing screen), and the one exit procedure every end of the program passes through.
// The state it shares with its dialogs is installer_state.h.
#pragma once

#include "platform/short_str.h"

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

// For tests: every field of installer_state.h back to its load-time value, so too the
// installer's ArcFile, OutFile and ArcName, and a fresh walk context as InitInstaller takes it.
void ResetInstallerState();
