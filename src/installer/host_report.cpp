/*
 * Turns the exit code and the installer's globals into one line of text. InstallationReport tells
 * three outcomes apart: finished, ended after some files were written, and nothing installed.
 * WhyEnded supplies the reason and WhereWritten the count and place. The globals are only read, so
 * the call belongs after the run has ended and before they are reset.
 */
#include "installer/host_report.h"

#include <csignal>
#include <cstring>

#include "dosutil/path_strings.h"
#include "installer/installer_state.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "prompts/prompts.h"

namespace {

constexpr int CtrlBreakExitCode = 255;
constexpr int SignalExitBase = 128;

// "C:\KAV\": the destination as the installer showed it, which ends in its backslash.
std::string DosDestination() {
    return Cp437ToUtf8(AddBackslash(DestPath).view());
}

// The destination's host directory, or "" when it no longer resolves (a drive gone).
std::string HostDestination() {
    std::string host;
    if (dos::Resolve(DirectoryPart(DestPath).view(), host) != dos::Ok) return {};
    return host;
}

std::string FilesPhrase(int count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// "3 files into C:\KAV\ (/home/user/dos/KAV)".
std::string WhereWritten() {
    std::string text = FilesPhrase(FilesWritten) + " into " + DosDestination();
    const std::string host = HostDestination();
    if (!host.empty()) text += " (" + host + ")";
    return text;
}

// How the run that did not finish ended, in words.
std::string WhyEnded(int exitCode) {
    if (exitCode == 0) return "the installation was given up (ESC)";
    // A stored message wins over the number: a bad code width exits with 91 and is reported by its
    // own line, not as run-time error 91.
    if (!FatalReport.empty())
        return Cp437ToUtf8(FatalReport.view()) + " (exit status " + std::to_string(exitCode) + ")";
    if (exitCode == CtrlBreakExitCode) return "Ctrl-C (Ctrl-Break) ended the installation";
    // Code 130 gives signal 2, SIGINT; heap overflow's 203 gives 75, past Linux's last signal 64,
    // and so stays a run-time error.
    if (exitCode > SignalExitBase && exitCode - SignalExitBase < NSIG) {
        const char* name = sigabbrev_np(exitCode - SignalExitBase);
        return std::string("signal ") + (name != nullptr ? std::string("SIG") + name : "") +
               " ended the installation (exit status " + std::to_string(exitCode) + ")";
    }
    return "run-time error " + std::to_string(exitCode);
}

// "dosbox -conf A -conf B, then C: and CD \KAV, then KAVDEMO".
std::string DosboxStart(const std::vector<std::string>& files) {
    std::string text = "start it in DOSBox with 'dosbox";
    for (const std::string& file : files)
        text += " -conf " + file;
    // An empty directory becomes "\", because CD without an argument would only print the current
    // directory.
    const std::string dir = Cp437ToUtf8(WithoutDrive(DirectoryPart(DestPath).view()));
    // Takes the drive letter from the first character, so DestPath must not be empty here.
    text += std::string("', then ") + DestPath[0] + ": and CD " + (dir.empty() ? "\\" : dir) +
            ", then KAVDEMO";
    return text;
}

}  // namespace

std::string InstallationReport(int exitCode, const std::vector<std::string>& dosboxFiles,
                               const std::string& endedBecause) {
    const bool chosen = !DestPath.empty();
    // Exit code 0 alone does not prove success, since giving up with ESC also ends with 0.
    if (exitCode == 0 && InstallationFinished) {
        std::string text = "installed " + WhereWritten();
        if (!dosboxFiles.empty() && chosen) text += "; " + DosboxStart(dosboxFiles);
        return text;
    }
    const std::string why = endedBecause.empty() ? WhyEnded(exitCode) : endedBecause;
    // With no destination there is no place to name, whatever the count.
    if (FilesWritten == 0 || !chosen) return "nothing installed: " + why;
    return why + "; " + WhereWritten() + " before that";
}
