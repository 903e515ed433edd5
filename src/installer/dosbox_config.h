// --dosbox FILE: the DOS machine the [autoexec] section of a DOSBox configuration sets up, read
// as DOSBox runs it: the drives its mount lines leave mounted, the PATH of its path lines and
// the drive and directory changes it makes. Reading only; SetUpDos applies the result.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

// A change of the current drive ("c:") or directory ("cd \KAV") the section makes, replayed
// once every drive is mapped.
struct DosboxMove {
    bool selectsDrive = false;  // "X:" alone; otherwise a cd to argument
    std::string argument;       // the drive letter, or the cd argument (CP437)
};

struct DosboxSetup {
    std::vector<dos::DriveSpec> drives;  // mounted when the section ends, in letter order
    bool setsPath = false;               // a path line was read: path replaces AUTOEXEC.BAT's
    std::optional<std::string> path;     // the PATH after the last path line (CP437)
    std::vector<DosboxMove> moves;       // in the order of the section
    std::vector<std::string> warnings;   // "FILE:N: ..." for lines DOSBox itself would refuse
    // "FILE:N: 'line': why" for each mount line that mounted nothing: the reasons given when
    // no drive is left mapped at the end.
    std::vector<std::string> failedMounts;
    // "FILE:N: 'line'" of the imgmount line behind each image drive: an image that cannot be
    // read is found at its mapping, and the warning names the line as DOSBox's would.
    std::map<char, std::string> imageLines;
};

// Reads the [autoexec] sections of the configuration text, on from what setup holds: the
// sections of several files run in order, as DOSBox runs those of several -conf files (start
// with an empty setup for one file). A UTF-8 byte-order mark is read past; a file without an
// [autoexec] section gets a warning. Relative mount directories are
// taken from workingDir, as DOSBox takes them from the directory it was started in; "~" is the
// home directory. False, with "FILE:N: ..." in error, for a line the stand-in cannot follow:
// a disk image given to mount or booted, an overlay or unknown drive type, an unknown option.
bool ParseDosboxConfig(std::string_view text, const std::string& fileName,
                       const std::string& workingDir, DosboxSetup& setup, std::string& error);
// The same for a file; an unreadable file is an error that says why (the system's message).
bool ReadDosboxConfig(const std::string& fileName, const std::string& workingDir,
                      DosboxSetup& setup, std::string& error);

// --dosbox auto: the files DOSBox itself reads when started without -conf, in its order: the
// primary file of the user's configuration folder (DOSBox Staging's
// $XDG_CONFIG_HOME/dosbox/dosbox-staging.conf, by default under ~/.config; failing that
// DOSBox's ~/.dosbox/dosbox-VERSION.conf of the highest version), then dosbox.conf in the
// working directory. Empty, with the places looked at in error, when there is none.
std::vector<std::string> FindDosboxConfigs(const std::string& workingDir, std::string& error);
