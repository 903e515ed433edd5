// The DOS machine kavinstall starts on: the drives of -d and --dosbox, LASTDRIVE, the start-up
// drive and directory and the environment block with its PATH.
#pragma once

#include <string>
#include <vector>

#include "installer/command_line.h"

// Sets the DOS stand-in up for the options, the host's working directory and the installer's
// own host path. The --dosbox files run in order; -d wins over them letter by letter, --path over
// the configuration's PATH, which stands in for C:\AUTOEXEC.BAT. The start is the drive holding the
// working directory (longest match); when none does, the drive and directory the configuration
// leaves current; failing both, the working directory on the first free letter. False with a
// one-line reason when the machine cannot be set up (also a --dosbox configuration that leaves no
// drive mapped); warnings receives lines DOSBox itself would refuse. configsRead, when given,
// receives the configurations read, in order ("auto" replaced by what it found).
bool SetUpDos(const InstallerOptions& options, const std::string& workingDir,
              const std::string& programPath, std::vector<std::string>& warnings,
              std::string& reason, std::vector<std::string>* configsRead = nullptr);
