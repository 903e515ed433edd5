#include "installer/dos_setup.h"

#include <map>
#include <optional>
#include <set>

#include "installer/dosbox_config.h"
#include "platform/dos/dos.h"

namespace {

// The section's "c:" and "cd \KAV" once its drives exist; a change DOS refuses is passed over,
// as DOSBox goes on after it. True when the section made a drive current.
bool ReplayMoves(const std::vector<DosboxMove>& moves) {
    bool selected = false;
    for (const DosboxMove& move : moves) {
        if (move.selectsDrive) {
            const auto drive = static_cast<std::uint8_t>(move.argument[0] - 'A');
            if (dos::Drives[drive].mapped) {
                dos::SelectDisk(drive);
                selected = true;
            }
        } else {
            dos::ChDir(move.argument);
        }
    }
    return selected;
}

// The configurations --dosbox names, "auto" replaced by those DOSBox itself reads; false with
// the reason when auto finds none.
bool DosboxFiles(const InstallerOptions& options, const std::string& workingDir,
                 std::vector<std::string>& files, std::string& reason) {
    files.clear();
    for (const std::string& given : options.dosbox) {
        if (given != "auto") {
            files.push_back(given);
            continue;
        }
        const std::vector<std::string> found = FindDosboxConfigs(workingDir, reason);
        if (found.empty()) return false;
        files.insert(files.end(), found.begin(), found.end());
    }
    return true;
}

// A configuration that leaves no drive mapped would leave the installer on a drive nobody asked
// for: it is refused with what its mount lines met.
std::string NoDriveReason(const std::vector<std::string>& files, const DosboxSetup& dosbox) {
    std::string names;
    for (const std::string& file : files)
        names += (names.empty() ? "" : ", ") + file;
    std::string reason = "the DOSBox configuration " + names + " maps no drive";
    if (dosbox.failedMounts.empty())
        return reason + " (no drive stays mounted after its [autoexec])";
    reason += ":";
    for (const std::string& failure : dosbox.failedMounts)
        reason += " " + failure + ";";
    reason.pop_back();
    return reason;
}

}  // namespace

bool SetUpDos(const InstallerOptions& options, const std::string& workingDir,
              const std::string& programPath, std::vector<std::string>& warnings,
              std::string& reason, std::vector<std::string>* configsRead) {
    dos::ResetDos();
    DosboxSetup dosbox;
    std::vector<std::string> files;
    if (!DosboxFiles(options, workingDir, files, reason)) return false;
    for (const std::string& file : files) {
        if (!ReadDosboxConfig(file, workingDir, dosbox, reason)) return false;
    }
    if (configsRead != nullptr) *configsRead = files;
    warnings = dosbox.warnings;
    if (!files.empty() && dosbox.drives.empty()) {
        reason = NoDriveReason(files, dosbox);
        return false;
    }
    std::map<char, dos::DriveSpec> drives;
    std::set<char> fromDosbox;  // the letters the configuration mounts and -d leaves to it
    for (const dos::DriveSpec& drive : dosbox.drives) {
        drives[drive.letter] = drive;
        fromDosbox.insert(drive.letter);
    }
    for (const dos::DriveSpec& drive : options.drives) {
        drives[drive.letter] = drive;
        fromDosbox.erase(drive.letter);
    }
    if (drives.empty()) drives['C'] = dos::DriveSpec{'C', "/", std::nullopt};
    // C: is the disk DOS installs onto, whose AUTOEXEC.BAT gives the PATH of destinations: an
    // image there is read, never written, so the installation could only fail at its end.
    if (const auto c = drives.find('C'); c != drives.end() && !c->second.imagePath.empty()) {
        reason = "drive C: is the image '" + c->second.imagePath +
                 "', which kavinstall reads but never writes, and C: is the disk it installs "
                 "onto; map C: to a directory (-d C=DIR) and the image to another letter";
        return false;
    }
    int dosboxMapped = 0;
    for (const auto& [letter, drive] : drives) {
        if (dos::MapDrive(drive, reason)) {
            dosboxMapped += fromDosbox.count(letter) != 0 ? 1 : 0;
            continue;
        }
        // An image DOSBox cannot read is not mounted, and DOSBox goes on without it; -d's
        // own drives and the configuration's directories were checked as they were read.
        const auto line = dosbox.imageLines.find(letter);
        if (fromDosbox.count(letter) == 0 || line == dosbox.imageLines.end()) return false;
        const std::string why = line->second + ": " + reason + " (DOSBox does not mount it either)";
        warnings.push_back(why);
        dosbox.failedMounts.push_back(why);
    }
    if (!files.empty() && dosboxMapped == 0) {
        reason = NoDriveReason(files, dosbox);
        return false;
    }
    dos::SetLastDrive(options.lastDrive.value_or(dos::DefaultLastDrive));
    const bool sectionChoseDrive = ReplayMoves(dosbox.moves);
    if (dos::OnMappedDrive(workingDir) || !sectionChoseDrive) {
        if (!dos::StartIn(workingDir, reason)) return false;
    }
    std::optional<std::string> path;
    if (options.path) {
        path = options.path;
    } else if (dosbox.setsPath) {
        path = dosbox.path;
    } else if (options.dosbox.empty()) {
        path = dos::PathFromAutoexec();
    }
    dos::BuildEnvironment(path, programPath);
    return true;
}
