// The command line of kavinstall: which host directories are the DOS drives, the PATH, the
// adapter and the number of drive letters. Parsing only; main applies the result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

struct InstallerOptions {
    std::vector<dos::DriveSpec> drives;  // -d X=DIR[,size=N], in command-line order
    std::vector<std::string> dosbox;     // --dosbox: DOSBox configurations, or "auto", in order
    std::optional<std::string> path;     // --path: the DOS PATH value, as given
    bool mono = false;                   // --mono: the monochrome adapter (video mode 7)
    std::optional<char> lastDrive;       // --lastdrive: upper-case letter
    std::optional<std::string> keys;     // --keys: the key script of an unattended run
    std::optional<std::string> screens;  // --screens: the screen record's file, "-" stdout
    bool help = false;                   // -h, --help
    bool version = false;                // --version
};

// Exit codes of kavinstall beyond the installer's own (0, 255, a run-time error's code).
inline constexpr int ExitCannotStart = 1;  // no terminal, too small, a -d directory missing
inline constexpr int ExitBadUsage = 2;     // a command line that cannot be parsed

// Parses argv[1..]. On failure returns nullopt and sets error to a one-line reason.
std::optional<InstallerOptions> ParseCommandLine(const std::vector<std::string>& args,
                                                 std::string& error);

// The --help text and the --version line, each ending in a newline.
std::string UsageText();
std::string VersionText();
