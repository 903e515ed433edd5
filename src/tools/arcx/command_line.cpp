#include <string_view>

#include "tools/arcx/arcx.h"

namespace {

std::optional<ArcxCommand> CommandOf(std::string_view word) {
    if (word == "l") return ArcxCommand::List;
    if (word == "t") return ArcxCommand::Test;
    if (word == "x") return ArcxCommand::Extract;
    if (word == "p") return ArcxCommand::Print;
    return std::nullopt;
}

bool IsOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

// arcx COMMAND [OPTION]... OPERAND...: options may stand anywhere after the command, as GNU
// programs allow, until "--"; -h/--help and --version may also stand alone.
std::optional<ArcxOptions> ParseArcxCommandLine(const std::vector<std::string>& args,
                                                std::string& error) {
    ArcxOptions options;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            options.command = ArcxCommand::Help;
            return options;
        }
        if (arg == "--version") {
            options.command = ArcxCommand::Version;
            return options;
        }
    }
    if (args.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const std::optional<ArcxCommand> command = CommandOf(args[0]);
    if (!command) {
        error = "unknown command '" + args[0] + "'";
        return std::nullopt;
    }
    options.command = *command;
    const bool extract = *command == ArcxCommand::Extract;
    bool overwriteGiven = false;
    bool optionsEnd = false;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || !IsOption(arg)) {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-j" && *command == ArcxCommand::List) {
            options.json = true;
        } else if ((arg == "-o" || arg == "-n") && extract) {
            const OverwritePolicy policy =
                arg == "-o" ? OverwritePolicy::Always : OverwritePolicy::Never;
            if (overwriteGiven && policy != options.overwrite) {
                error = "options '-o' and '-n' exclude each other";
                return std::nullopt;
            }
            options.overwrite = policy;
            overwriteGiven = true;
        } else if (arg.rfind("-d", 0) == 0 && extract) {
            if (arg.size() > 2) {
                options.directory = arg.substr(2);
            } else if (i + 1 < args.size()) {
                options.directory = args[++i];
            } else {
                error = "option '-d' needs a directory";
                return std::nullopt;
            }
            if (options.directory.empty()) {
                error = "option '-d' needs a directory";
                return std::nullopt;
            }
        } else {
            error = "option '" + arg + "' is not one of 'arcx " + args[0] + "'";
            return std::nullopt;
        }
    }
    if (operands.empty()) {
        error = "no archive given";
        return std::nullopt;
    }
    if (extract || *command == ArcxCommand::Print) {
        options.archives.push_back(operands[0]);
        options.names.assign(operands.begin() + 1, operands.end());
    } else {
        options.archives = operands;
    }
    return options;
}

std::string ArcxUsageText() {
    return "Usage: arcx l [-j] ARCHIVE...\n"
           "       arcx t ARCHIVE...\n"
           "       arcx x [-d DIR] [-o|-n] ARCHIVE [NAME]...\n"
           "       arcx p ARCHIVE [NAME]...\n"
           "List, test, extract or print the entries of ARC archives.\n"
           "\n"
           "Commands:\n"
           "  l    list each entry: name, method, sizes, ratio, date, time and CRC, and totals\n"
           "  t    test: decode every entry and check its size and CRC; nothing is written\n"
           "  x    extract the entries into files\n"
           "  p    write the entries, one after the other, to standard output\n"
           "\n"
           "Options:\n"
           "  -j       (l) list as JSON\n"
           "  -d DIR   (x) extract into DIR, made if missing (default: the working directory)\n"
           "  -o       (x) overwrite existing files without asking\n"
           "  -n       (x) never overwrite existing files\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Without -o or -n, x asks before it replaces a file when standard input is a\n"
           "terminal, and otherwise keeps the file and reports it. NAME selects entries by\n"
           "their stored names, with the wildcards * and ? in any case (quote them for the\n"
           "shell). Stored paths are never followed: an entry is written under the last\n"
           "part of its name. Archives are recognised by their content, whatever their name.\n"
           "\n"
           "Exit status: 0 all good; 1 an entry failed its CRC or size check or was skipped;\n"
           "2 a damaged archive, a usage error or an I/O failure.\n";
}

std::string ArcxVersionText() {
    return std::string("arcx ") + KAV_VERSION + "\n";
}
