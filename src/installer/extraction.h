// The installer's extraction of one archive: the engine's walk with the installer's side of it,
// each entry reported on the screen ("Extracting: ", "Skipping: ", the CRC warning), created
// through the output files with their questions, decoded and closed, or skipped.
#pragma once

// The exit code of a method-8 entry whose first byte states a code width other than 12, the
// one end of the walk that shows its line without "Returning to DOS" (ExitDamagedArchive is 90).
inline constexpr int ExitCodeWidth = 91;

// The whole walk of the archive named by ArcName into the current directory, on InstallerWalk.
// Every failure, the engine's and the hooks', ends the run in the installer's words.
void ExtractArchive();
