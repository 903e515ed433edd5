#include "installer/dos_setup.h"

#include <map>
#include <optional>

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

}  // namespace

bool SetUpDos(const InstallerOptions& options, const std::string& workingDir,
              const std::string& programPath, std::vector<std::string>& warnings,
              std::string& reason) {
    dos::ResetDos();
    DosboxSetup dosbox;
    if (options.dosbox && !ReadDosboxConfig(*options.dosbox, workingDir, dosbox, reason))
        return false;
    warnings = dosbox.warnings;
    std::map<char, dos::DriveSpec> drives;
    for (const dos::DriveSpec& drive : dosbox.drives)
        drives[drive.letter] = drive;
    for (const dos::DriveSpec& drive : options.drives)
        drives[drive.letter] = drive;
    if (drives.empty()) drives['C'] = dos::DriveSpec{'C', "/", std::nullopt};
    // C: is the disk DOS installs onto, whose AUTOEXEC.BAT gives the PATH of destinations: an
    // image there is read, never written, so the installation could only fail at its end.
    if (const auto c = drives.find('C'); c != drives.end() && !c->second.imagePath.empty()) {
        reason = "drive C: is the image '" + c->second.imagePath +
                 "', which kavinstall reads but never writes, and C: is the disk it installs "
                 "onto; map C: to a directory (-d C=DIR) and the image to another letter";
        return false;
    }
    for (const auto& [letter, drive] : drives) {
        if (!dos::MapDrive(drive, reason)) return false;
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
    } else if (!options.dosbox) {
        path = dos::PathFromAutoexec();
    }
    dos::BuildEnvironment(path, programPath);
    return true;
}
