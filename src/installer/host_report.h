// The one line kavinstall writes on the host's standard error after the terminal is given back:
// what was installed where (in DOS's words and as the host path), or why nothing was, and with
// --dosbox how to start the product there. The screen is blank by then (the exit procedure
// clears it), so this is all a user or a calling script has to go by besides the exit code.
#pragma once

#include <string>
#include <vector>

// The report of the run that ended with exitCode, from the installer's state (FilesWritten,
// InstallationFinished, DestPath, FatalReport); dosboxFiles are the configurations --dosbox
// read, in order (none without --dosbox). endedBecause, when not empty, is why the run ended
// where the exit code cannot say it (the keys of --keys ran out). UTF-8, without the program's
// name and line end.
std::string InstallationReport(int exitCode, const std::vector<std::string>& dosboxFiles,
                               const std::string& endedBecause = "");
