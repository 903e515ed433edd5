#include "installer/command_line.h"

#include <cctype>
#include <string_view>

#include "dosutil/path_strings.h"
#include "platform/cp437.h"

#ifndef KAV_VERSION
#define KAV_VERSION "unknown"
#endif

namespace {

// The value of an option given as "--name=value" or as "--name value" (and "-d value",
// "-dvalue"); advances i over a separate value. nullopt when the value is missing.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::string_view attached) {
    if (!attached.empty()) return std::string(attached);
    if (i + 1 >= args.size()) return std::nullopt;
    return args[++i];
}

// An option word taken apart: "--name=value" and "-dvalue" carry their value with them.
struct OptionWord {
    std::string name;      // "--drive", "-d"
    std::string attached;  // the value written into the word; empty when there is none
};

// False with the message for "--name=", whose value is empty.
bool SplitOptionWord(const std::string& arg, OptionWord& word, std::string& error) {
    word = {arg, ""};
    if (arg.rfind("--", 0) == 0) {
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) return true;
        word.name = arg.substr(0, eq);
        word.attached = arg.substr(eq + 1);
        if (word.attached.empty()) {
            error = "option '" + word.name + "' needs a value";
            return false;
        }
    } else if (arg.size() > 2) {  // -dC=DIR
        word.name = arg.substr(0, 2);
        word.attached = arg.substr(2);
    }
    return true;
}

// -d X=DIR[,size=N] or X=IMAGE[,image=KIND]: each letter at most once.
bool AddDrive(const std::string& name, const std::optional<std::string>& value,
              InstallerOptions& options, std::string& error) {
    if (!value) {
        error = "option '" + name + "' needs a value X=DIR[,size=N] or X=IMAGE[,image=KIND]";
        return false;
    }
    std::string reason;
    const auto mapping = dos::ParseDriveSpec(*value, reason);
    if (!mapping) {
        error = "bad drive '" + *value + "': " + reason;
        return false;
    }
    for (const dos::DriveSpec& earlier : options.drives) {
        if (earlier.letter == mapping->letter) {
            error = std::string("drive ") + mapping->letter + ": is given twice";
            return false;
        }
    }
    options.drives.push_back(*mapping);
    return true;
}

bool SetDosbox(const std::optional<std::string>& value, InstallerOptions& options,
               std::string& error) {
    if (!value) {
        error = "option '--dosbox' needs a DOSBox configuration file";
        return false;
    }
    options.dosbox.push_back(*value);
    return true;
}

bool SetPath(const std::optional<std::string>& value, InstallerOptions& options,
             std::string& error) {
    if (!value) {
        error = "option '--path' needs a value";
        return false;
    }
    // The terminal's text is UTF-8; the environment block holds CP437 bytes.
    const auto cp437 = Utf8ToCp437(*value);
    if (!cp437) {
        error = "the value of '--path' has characters DOS cannot hold (CP437)";
        return false;
    }
    options.path = *cp437;
    return true;
}

bool SetLastDrive(const std::optional<std::string>& value, InstallerOptions& options,
                  std::string& error) {
    const auto letter = value ? DriveLetterOf(*value) : std::nullopt;
    if (!letter) {
        error = "option '--lastdrive' needs a drive letter A to Z";
        return false;
    }
    options.lastDrive = letter;
    return true;
}

// --keys SCRIPT and --screens FILE: text taken as it is; an empty script is a run that
// ends at the first prompt, which is what it says.
bool SetText(const std::string& name, const std::optional<std::string>& value,
             std::optional<std::string>& target, std::string& error) {
    if (!value) {
        error = "option '" + name + "' needs a value";
        return false;
    }
    target = *value;
    return true;
}

// One option, the word arg taken apart; a value in the next argument advances i over it. A
// flag given a value is as unknown as a name no option has.
bool ApplyOption(const std::string& arg, const OptionWord& word,
                 const std::vector<std::string>& args, std::size_t& i, InstallerOptions& options,
                 std::string& error) {
    const std::string& name = word.name;
    const bool flag = word.attached.empty();
    if ((name == "-h" || name == "--help") && flag) {
        options.help = true;
    } else if (name == "--version" && flag) {
        options.version = true;
    } else if (name == "--mono" && flag) {
        options.mono = true;
    } else if (name == "-d" || name == "--drive") {
        return AddDrive(name, OptionValue(args, i, word.attached), options, error);
    } else if (name == "--dosbox") {
        return SetDosbox(OptionValue(args, i, word.attached), options, error);
    } else if (name == "--path") {
        return SetPath(OptionValue(args, i, word.attached), options, error);
    } else if (name == "--lastdrive") {
        return SetLastDrive(OptionValue(args, i, word.attached), options, error);
    } else if (name == "--keys") {
        return SetText(name, OptionValue(args, i, word.attached), options.keys, error);
    } else if (name == "--screens") {
        return SetText(name, OptionValue(args, i, word.attached), options.screens, error);
    } else {
        error = "unknown option '" + arg + "'";
        return false;
    }
    return true;
}

}  // namespace

std::optional<InstallerOptions> ParseCommandLine(const std::vector<std::string>& args,
                                                 std::string& error) {
    InstallerOptions options;
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
            error = "unexpected argument '" + arg + "'";
            return std::nullopt;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        OptionWord word;
        if (!SplitOptionWord(arg, word, error) ||
            !ApplyOption(arg, word, args, i, options, error)) {
            return std::nullopt;
        }
    }
    return options;
}

std::string UsageText() {
    return "Usage: kavinstall [OPTION]...\n"
           "Install KAV from the archives KAV2A.ARC, KAV2B.ARC and KAV2C.ARC into a DOS\n"
           "directory, on an 80 x 25 text screen.\n"
           "\n"
           "  -d, --drive X=DIR[,size=N]  DOS drive X: is the host directory DIR; size=N\n"
           "                              (suffix K, M or G) gives it a capacity, as on a\n"
           "                              floppy disk (repeatable; without any -d, C: is /)\n"
           "  -d, --drive X=IMAGE[,image=KIND]  DOS drive X: is a disk image, read-only:\n"
           "                              KIND floppy or hdd (FAT12/FAT16, .img, .ima),\n"
           "                              iso or cdrom (ISO 9660, .iso, .cue)\n"
           "      --dosbox FILE|auto      the drives and PATH the [autoexec] section of a\n"
           "                              DOSBox configuration sets up (repeatable: the\n"
           "                              files run in order; auto: the one DOSBox reads;\n"
           "                              -d and --path win)\n"
           "      --path DOSPATH          the DOS PATH, e.g. C:\\DOS;C:\\KAV (default: the\n"
           "                              PATH line of C:\\AUTOEXEC.BAT)\n"
           "      --mono                  a monochrome adapter (also when NO_COLOR is set)\n"
           "      --lastdrive X           the last drive letter DOS reports (default E)\n"
           "      --keys SCRIPT           run unattended, typing the keys of SCRIPT: words\n"
           "                              separated by blanks, each one character, a key's\n"
           "                              name (Enter Esc Tab Backspace Space F1..F12 Up\n"
           "                              Down Left Right Home End PgUp PgDn Ins Del\n"
           "                              Ctrl-C) or \"text\" in double quotes (\\\" and \\\\\n"
           "                              inside); no terminal is used, pauses are skipped\n"
           "      --screens FILE          write the screen (25 lines) at every key wait and\n"
           "                              pause to FILE ('-': standard output, with --keys\n"
           "                              only), screens separated by a form-feed line\n"
           "  -h, --help                  show this help and exit\n"
           "      --version               show the version and exit\n"
           "\n"
           "The installer starts on the drive and in the directory that hold the host's\n"
           "working directory; when no drive holds it, where the --dosbox configuration\n"
           "leaves the current drive and directory (c:, cd \\KAV).\n"
           "\n"
           "Exit status: 0 when the installation finishes or the user gives up (ESC), 1\n"
           "when it cannot start, 2 for a bad command line; after \"Returning to DOS\" the\n"
           "DOS error code shown (2 File Not Found, 3 Path Not Found, 5 Directory Full,\n"
           "101 Disk Full, 152 Drive Door Open, N for IO Error # N), 90 for a damaged\n"
           "archive, 91 for an entry of a code width it cannot unpack; 255 after Ctrl-C,\n"
           "128 + N after signal N, a run-time error's code otherwise. With --keys, a\n"
           "malformed script is refused with 1 before any screen, and keys that run out\n"
           "at a prompt end the run with 1 and a line naming the prompt; keys left at the\n"
           "end are ignored. Afterwards one line on standard error says what was\n"
           "installed where, or why nothing was.\n";
}

std::string VersionText() {
    return std::string("kavinstall ") + KAV_VERSION + "\n";
}
