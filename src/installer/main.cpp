// kavinstall: the installer on a Linux terminal. The command line says which host directories
// are the DOS drives; the installer then starts on the drive and in the directory that hold the
// host's working directory, exactly as if it had been started from that DOS prompt.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/dos_setup.h"
#include "installer/driver.h"
#include "installer/host_report.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/pc/key_source.h"
#include "platform/pc/screen_dump.h"
#include "platform/pc/terminal.h"
#include "platform/pc/unattended.h"
#include "prompts/prompts.h"

namespace {

int CannotStart(const std::string& reason) {
    std::fprintf(stderr, "kavinstall: %s\n", reason.c_str());
    return ExitCannotStart;
}

// The help or the version on standard output, checked as GNU programs check it: a write that
// fails (a full disk, a closed descriptor) ends with a message and ExitCannotStart, never 0.
// Standard output was closed at start (and now holds /dev/null): the help written there would
// reach nobody, which is a write error as on the closed descriptor itself.
bool outputClosedAtStart = false;

int WriteOwnOutput(const std::string& text) {
    if (outputClosedAtStart) {
        std::fprintf(stderr, "kavinstall: write error: %s\n", std::strerror(EBADF));
        return ExitCannotStart;
    }
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "kavinstall: write error: %s\n", std::strerror(errno));
    return ExitCannotStart;
}

// The monochrome adapter of an unattended run, chosen as the terminal chooses it (without a
// terminal, its colours are not asked).
bool MonoWanted(bool requested) {
    const char* noColor = std::getenv("NO_COLOR");
    return requested || (noColor != nullptr && noColor[0] != '\0');
}

// The stream of --screens: standard output for "-", else the file, created or emptied.
std::FILE* OpenScreenRecord(const std::string& name, bool unattended, std::string& error) {
    if (name == "-") {
        if (!unattended) {
            error = "--screens - needs --keys: standard output is the installer's screen";
            return nullptr;
        }
        return stdout;
    }
    std::FILE* out = std::fopen(name.c_str(), "w");
    if (out == nullptr)
        error = "cannot write the screens to '" + name + "': " + std::strerror(errno);
    return out;
}

// The record checked once the run is over: every screen written, or a message and status 1
// for a run that did not give what was asked of it (the installation itself stands).
int CloseScreenRecord(std::FILE* out, const screendump::ScreenRecord& record,
                      const std::string& name, int code) {
    int error = record.writeError();
    if (std::fflush(out) != 0 && error == 0) error = errno;
    if (out != stdout && std::fclose(out) != 0 && error == 0) error = errno;
    if (error == 0) return code;
    std::fprintf(stderr, "kavinstall: cannot write the screens to '%s': %s\n", name.c_str(),
                 std::strerror(error));
    return code == 0 ? ExitCannotStart : code;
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

// A standard descriptor closed at start would be the next file the installer opens, and its
// messages would then be written into that file: /dev/null takes each such number first.
// False when one cannot be filled, which leaves nowhere safe to write.
bool FillClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosedAtStart = true;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;  // the lowest free number is fd, as it is closed
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!FillClosedStandardDescriptors()) return ExitCannotStart;
    // A fault or an abort deletes the entry being written, and the terminal comes back
    // (terminal::Start adds its own hook), before the signal's own action.
    AddCoreSignalHook(dos::AbandonFilesBeingWritten);
    InstallCoreSignalHandlers();
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "kavinstall: %s (try 'kavinstall --help')\n", error.c_str());
        return ExitBadUsage;
    }
    if (options->help) return WriteOwnOutput(UsageText());
    if (options->version) return WriteOwnOutput(VersionText());
    std::optional<std::vector<PcKey>> keys;
    if (options->keys) {
        keys = unattended::ParseKeyWords(*options->keys, error);
        if (!keys) return CannotStart("--keys: " + error);
    }
    const std::string cwd = HostWorkingDirectory();
    if (cwd.empty()) return CannotStart("cannot read the working directory");
    std::vector<std::string> warnings;
    std::vector<std::string> configs;
    if (!SetUpDos(*options, cwd, OwnHostPath(), warnings, error, &configs))
        return CannotStart(error);
    if (std::find(options->dosbox.begin(), options->dosbox.end(), "auto") !=
        options->dosbox.end()) {
        std::string names;
        for (const std::string& config : configs)
            names += (names.empty() ? "" : ", then ") + config;
        warnings.insert(warnings.begin(), "--dosbox auto: reading " + names);
    }
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "kavinstall: %s\n", warning.c_str());
    std::FILE* screens = nullptr;
    if (options->screens) {
        screens = OpenScreenRecord(*options->screens, keys.has_value(), error);
        if (screens == nullptr) return CannotStart(error);
    }
    if (keys) {
        unattended::Start(std::move(*keys), MonoWanted(options->mono), "kavinstall");
    } else {
        // Checked before the terminal is taken over, so the reason is printed on a normal screen.
        if (!terminal::CheckTerminal(error)) return CannotStart(error);
        if (!terminal::Start(options->mono, error)) return CannotStart(error);
    }
    std::optional<screendump::ScreenRecord> record;
    if (screens != nullptr) WatchWaits(&record.emplace(screens));
    int code = RunProgram(InstallerProgram);
    // The unattended console has said at which prompt; the report says it ended there.
    const bool keysRanOut =
        keys && code == unattended::RanOutExitCode && ErrorCode == 0 && FatalReport.empty();
    const std::string report = InstallationReport(
        code, configs,
        keysRanOut ? "the keys of --keys ran out (exit status " + std::to_string(code) + ")" : "");
    WatchWaits(nullptr);
    if (keys) {
        unattended::Stop();
    } else {
        terminal::Stop();
    }
    std::fprintf(stderr, "kavinstall: %s\n", report.c_str());
    if (record) code = CloseScreenRecord(screens, *record, *options->screens, code);
    return code;
}
