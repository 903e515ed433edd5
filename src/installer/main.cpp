// kavinstall: the installer on a Linux terminal. The command line says which host directories
// are the DOS drives; the installer then starts on the drive and in the directory that hold the
// host's working directory, exactly as if it had been started from that DOS prompt.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/driver.h"
#include "platform/dos.h"
#include "platform/lifetime.h"
#include "platform/terminal.h"

namespace {

int CannotStart(const std::string& reason) {
    std::fprintf(stderr, "kavinstall: %s\n", reason.c_str());
    return ExitCannotStart;
}

// The help or the version on standard output, checked as GNU programs check it: a write that
// fails (a full disk, a closed descriptor) ends with a message and ExitCannotStart, never 0.
int WriteOwnOutput(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "kavinstall: write error: %s\n", std::strerror(errno));
    return ExitCannotStart;
}

std::string HostWorkingDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
    return buffer.data();
}

std::string OwnHostPath() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The DOS machine of the command line: drives, LASTDRIVE, the start-up drive and directory, the
// environment block. Returns false with a reason when it cannot be set up.
bool SetUpDos(const InstallerOptions& options, std::string& reason) {
    dos::ResetDos();
    std::vector<dos::DriveSpec> drives = options.drives;
    if (drives.empty()) drives.push_back(dos::DriveSpec{'C', "/", std::nullopt});
    for (const dos::DriveSpec& drive : drives) {
        if (!dos::MapDrive(drive, reason)) return false;
    }
    dos::SetLastDrive(options.lastDrive.value_or(dos::DefaultLastDrive));
    const std::string cwd = HostWorkingDirectory();
    if (cwd.empty()) {
        reason = "cannot read the working directory";
        return false;
    }
    if (!dos::StartIn(cwd, reason)) return false;
    const std::optional<std::string> path = options.path ? options.path : dos::PathFromAutoexec();
    dos::BuildEnvironment(path, OwnHostPath());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "kavinstall: %s (try 'kavinstall --help')\n", error.c_str());
        return ExitBadUsage;
    }
    if (options->help) return WriteOwnOutput(UsageText());
    if (options->version) return WriteOwnOutput(VersionText());
    if (!SetUpDos(*options, error)) return CannotStart(error);
    // Checked before the terminal is taken over, so the reason is printed on a normal screen.
    if (!terminal::CheckTerminal(error)) return CannotStart(error);
    if (!terminal::Start(options->mono, error)) return CannotStart(error);
    const int code = RunProgram(InstallerProgram);
    terminal::Stop();
    return code;
}
