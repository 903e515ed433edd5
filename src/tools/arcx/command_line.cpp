// The command line: getopt_long over one table of options, so that every option has a short and
// a long spelling (or a long one only), short options bundle (-od DIR) and "--" ends them.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "arc/arc_format.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/convert.h"

namespace {

// getopt_long's codes of the options without a short spelling; above every character.
constexpr int VersionKey = 256;
constexpr int SalvageKey = 257;
constexpr int SquashKey = 258;
constexpr int FormatKey = 259;
constexpr int KeepDamagedKey = 260;
constexpr int SyncKey = 261;

struct OptionRow {
    int key;               // the short option's character, or one of the keys above
    const char* longName;  // without the leading "--"
    bool takesValue;
    const char* commands;  // the letters of the commands it belongs to (CommandLetter); ""
                           // for help and version
};

constexpr OptionRow OptionTable[] = {
    {'j', "json", false, "l"},
    {'d', "directory", true, "x"},
    {'o', "overwrite", false, "xcC"},
    {'n', "no-overwrite", false, "x"},
    {'v', "verbose", false, "txcC"},
    {'q', "quiet", false, "txpC"},
    {SalvageKey, "salvage", false, "ltxpC"},
    {FormatKey, "format", true, "C"},
    {KeepDamagedKey, "keep-damaged", false, "C"},
    {'m', "method", true, "c"},
    {SquashKey, "squash", false, "c"},
    {SyncKey, "sync", false, "x"},
    {'h', "help", false, ""},
    {VersionKey, "version", false, ""},
};

const OptionRow* OptionOf(int key) {
    for (const OptionRow& row : OptionTable)
        if (row.key == key) return &row;
    return nullptr;
}

std::optional<ArcxCommand> CommandOf(std::string_view word) {
    if (word == "l") return ArcxCommand::List;
    if (word == "t") return ArcxCommand::Test;
    if (word == "x") return ArcxCommand::Extract;
    if (word == "p") return ArcxCommand::Print;
    if (word == "c") return ArcxCommand::Create;
    if (word == "convert") return ArcxCommand::Convert;
    return std::nullopt;
}

// The letter that stands for the command in the option table: the command's own for those of
// one letter, 'C' for convert.
char CommandLetter(ArcxCommand command) {
    switch (command) {
        case ArcxCommand::List:
            return 'l';
        case ArcxCommand::Test:
            return 't';
        case ArcxCommand::Extract:
            return 'x';
        case ArcxCommand::Print:
            return 'p';
        case ArcxCommand::Create:
            return 'c';
        case ArcxCommand::Convert:
            return 'C';
        case ArcxCommand::Help:
        case ArcxCommand::Version:
            break;
    }
    return '\0';
}

// "-" first: operands come back in order as code 1, whatever options stand between them; ":"
// next: a missing value comes back as ':' instead of a message of getopt's own.
std::string ShortOptionString() {
    std::string text = "-:";
    for (const OptionRow& row : OptionTable) {
        if (row.key >= 256) continue;
        text += static_cast<char>(row.key);
        if (row.takesValue) text += ':';
    }
    return text;
}

std::vector<option> LongOptionTable() {
    std::vector<option> table;
    for (const OptionRow& row : OptionTable)
        table.push_back(
            {row.longName, row.takesValue ? required_argument : no_argument, nullptr, row.key});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The option as the user spelled it, for messages: "--directory" or "-d".
std::string Spelling(const OptionRow& option, bool spelledLong) {
    if (spelledLong || option.key >= 256) return std::string("--") + option.longName;
    return std::string("-") + static_cast<char>(option.key);
}

// What getopt_long refused, in words: an unknown option, an abbreviation that fits several, a
// value given to an option that takes none.
std::string RefusedOption(const char* arg, int shortKey) {
    const std::string_view text(arg);
    if (text.rfind("--", 0) != 0) {
        return "unknown option '-" + std::string(1, static_cast<char>(shortKey)) + "'";
    }
    const std::string_view name = text.substr(2, text.find('=') - 2);
    // glibc names the option in optopt only when it was found and given a value it refuses.
    if (const OptionRow* option = OptionOf(shortKey); shortKey != 0 && option != nullptr) {
        return "option '--" + std::string(option->longName) + "' takes no value";
    }
    std::string fits;
    for (const OptionRow& row : OptionTable) {
        if (std::string_view(row.longName).rfind(name, 0) != 0) continue;
        fits += fits.empty() ? "" : ", ";
        fits += std::string("--") + row.longName;
    }
    if (fits.find(',') != std::string::npos) {
        return "option '--" + std::string(name) + "' is ambiguous (" + fits + ")";
    }
    return "unknown option '--" + std::string(name) + "'";
}

// getopt_long reorders its argv and keeps pointers into it: it gets copies of the arguments of
// its own, behind the program's name, and the null pointer that ends them. Never copied or
// moved, since a moved short string would leave the pointers behind.
class GetoptArgv {
  public:
    explicit GetoptArgv(const std::vector<std::string>& args) {
        copies_.reserve(args.size() + 1);
        copies_.emplace_back("arcx");
        copies_.insert(copies_.end(), args.begin(), args.end());
        for (std::string& arg : copies_)
            pointers_.push_back(arg.data());
        pointers_.push_back(nullptr);
    }
    GetoptArgv(const GetoptArgv&) = delete;
    GetoptArgv& operator=(const GetoptArgv&) = delete;

    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }
    const char* at(int i) const { return pointers_[static_cast<std::size_t>(i)]; }

  private:
    std::vector<std::string> copies_;
    std::vector<char*> pointers_;
};

struct GivenOption {
    const OptionRow* option;
    bool spelledLong;  // as the user wrote it, for the message that refuses it
};

// The command line as read before the command word is looked at.
struct GatheredLine {
    ArcxOptions options;                // what the options set
    std::vector<std::string> operands;  // in order, the command word first, those after "--" last
    std::vector<GivenOption> given;     // each option met, in order
    bool help = false;                  // -h, --help: no command needed
    bool version = false;               // --version: no command needed
};

// A value-taking option that ends the line without its value.
std::string MissingValue(const char* arg, int key) {
    const bool spelledLong = std::string_view(arg).rfind("--", 0) == 0;
    return "option '" + Spelling(*OptionOf(key), spelledLong) + "' needs " +
           (key == 'm'         ? "a method number"
            : key == FormatKey ? "a format"
                               : "a directory");
}

// -d DIR: an empty DIR names no directory (the working directory is the default, not "").
bool SetDirectory(const GivenOption& given, const char* value, ArcxOptions& options,
                  std::string& error) {
    options.directory = value;
    if (!options.directory.empty()) return true;
    error = "option '" + Spelling(*given.option, given.spelledLong) + "' needs a directory";
    return false;
}

// -o and -n: each may be repeated, but not both given.
bool SetOverwrite(OverwritePolicy policy, ArcxOptions& options, std::string& error) {
    if (options.overwrite != OverwritePolicy::Ask && options.overwrite != policy) {
        error = "options '-o' and '-n' exclude each other";
        return false;
    }
    options.overwrite = policy;
    return true;
}

// -v and -q: each may be repeated, but not both given.
bool SetVerbosity(Verbosity level, ArcxOptions& options, std::string& error) {
    if (options.verbosity != Verbosity::Normal && options.verbosity != level) {
        error = "options '-v' and '-q' exclude each other";
        return false;
    }
    options.verbosity = level;
    return true;
}

// -m N: a single digit, from 1 to the highest method.
bool SetMethod(const GivenOption& given, std::string_view n, ArcxOptions& options,
               std::string& error) {
    if (n.size() != 1 || n[0] < '1' || n[0] > '0' + ArcHighestMethod) {
        error = "option '" + Spelling(*given.option, given.spelledLong) +
                "' takes a method of 1 to 9, not '" + std::string(n) + "'";
        return false;
    }
    options.method = n[0] - '0';
    return true;
}

// One option met, with its value when it takes one; false with the message when the value or
// an earlier option refuses it. Whether it belongs to the command is judged later.
bool ApplyOption(const GivenOption& given, const char* value, GatheredLine& line,
                 std::string& error) {
    ArcxOptions& options = line.options;
    switch (given.option->key) {
        case 'h':
            line.help = true;
            return true;
        case VersionKey:
            line.version = true;
            return true;
        case 'j':
            options.json = true;
            return true;
        case 'd':
            return SetDirectory(given, value, options, error);
        case 'o':
            return SetOverwrite(OverwritePolicy::Always, options, error);
        case 'n':
            return SetOverwrite(OverwritePolicy::Never, options, error);
        case 'v':
            return SetVerbosity(Verbosity::Verbose, options, error);
        case 'q':
            return SetVerbosity(Verbosity::Quiet, options, error);
        case SalvageKey:
            options.salvage = true;
            return true;
        case SquashKey:
            options.squash = true;
            return true;
        case SyncKey:
            options.sync = true;
            return true;
        case 'm':
            return SetMethod(given, value, options, error);
        case FormatKey:
            options.format = value;
            return true;
        case KeepDamagedKey:
            options.keepDamaged = true;
            return true;
        default:
            return true;
    }
}

// Every option and operand in order (those after "--" last); false with the message at the
// first option that getopt_long or its value refuses.
bool GatherLine(GetoptArgv& args, GatheredLine& line, std::string& error) {
    const std::string shortOptions = ShortOptionString();
    const std::vector<option> longOptions = LongOptionTable();
    optind = 0;  // glibc: a full restart, as every parse is a new command line
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        const int key = getopt_long(args.argc(), args.argv(), shortOptions.c_str(),
                                    longOptions.data(), &longIndex);
        if (key == -1) break;
        const char* arg = args.at(optind - 1);
        if (key == 1) {
            line.operands.emplace_back(optarg);
            continue;
        }
        if (key == '?') {
            error = RefusedOption(arg, optopt);
            return false;
        }
        if (key == ':') {
            error = MissingValue(arg, optopt);
            return false;
        }
        const GivenOption given{OptionOf(key), longIndex >= 0};
        line.given.push_back(given);
        if (!ApplyOption(given, optarg, line, error)) return false;
    }
    for (int i = optind; i < args.argc(); ++i)  // what follows "--"
        line.operands.emplace_back(args.at(i));
    return true;
}

// The command word, the first operand, taken off the operands; nothing, with the message, when
// there is none or it names no command.
std::optional<std::string> TakeCommandWord(std::vector<std::string>& operands, ArcxOptions& options,
                                           std::string& error) {
    if (operands.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const std::optional<ArcxCommand> command = CommandOf(operands[0]);
    if (!command) {
        error = "unknown command '" + operands[0] + "'";
        return std::nullopt;
    }
    options.command = *command;
    std::string word = operands[0];
    operands.erase(operands.begin());
    return word;
}

// Every option given is one of the command's; the first that is not is named as it was spelled.
bool OptionsBelongTo(const std::string& word, ArcxCommand command,
                     const std::vector<GivenOption>& given, std::string& error) {
    for (const auto& [option, spelledLong] : given) {
        if (std::string_view(option->commands).find(CommandLetter(command)) !=
            std::string_view::npos) {
            continue;
        }
        error = "option '" + Spelling(*option, spelledLong) + "' is not one of 'arcx " + word + "'";
        return false;
    }
    return true;
}

// Operands of c: the new archive, a file name (never standard input), then at least one FILE.
bool SplitCreateOperands(const std::vector<std::string>& operands, ArcxOptions& options,
                         std::string& error) {
    options.archives.push_back(operands[0]);
    options.names.assign(operands.begin() + 1, operands.end());
    if (options.names.empty()) {
        error = "no file given to put in the archive";
        return false;
    }
    if (options.archives[0] == "-") {
        error = "the new archive needs a file name ('-' is not one)";
        return false;
    }
    return true;
}

// Operands of convert: the archive and the new one, either of them '-'; the format of the new
// one from its suffix or --format.
bool SplitConvertOperands(const std::vector<std::string>& operands, ArcxOptions& options,
                          std::string& error) {
    if (operands.size() != 2) {
        error = operands.size() < 2 ? "convert needs the new archive after the archive"
                                    : "convert takes one archive and the new one";
        return false;
    }
    options.archives.push_back(operands[0]);
    options.output = operands[1];
    if (options.output.empty()) {
        error = "the new archive needs a name";
        return false;
    }
    const bool named = !options.format.empty();
    if (named ? !ConvertFormatNamed(options.format) : !ConvertFormatOfPath(options.output)) {
        error = named ? "unknown format '" + options.format +
                            "' (tar, tar.gz, tar.xz, tar.zst, zip or 7z)"
                      : "cannot tell the new archive's format from its name (--format FMT)";
        return false;
    }
    return true;
}

// Operands of l and t: the first is an archive, and so is each one after it that the probe
// takes for one; the first that it does not take begins the NAMEs. Of x and p: one archive,
// then the NAMEs. Standard input can be only one of the archives.
bool SplitReadOperands(const std::vector<std::string>& operands, ArcxOptions& options,
                       ArchiveProbe probe, std::string& error) {
    std::size_t i = 1;
    options.archives.push_back(operands[0]);
    const bool several =
        options.command == ArcxCommand::List || options.command == ArcxCommand::Test;
    while (several && i < operands.size() && probe(operands[i]))
        options.archives.push_back(operands[i++]);
    options.names.assign(operands.begin() + static_cast<std::ptrdiff_t>(i), operands.end());
    if (std::count(options.archives.begin(), options.archives.end(), "-") > 1) {
        error = "standard input ('-') can be read only once";
        return false;
    }
    return true;
}

}  // namespace

bool NamesAnotherArchive(const std::string& operand) {
    if (operand == "-") return true;
    struct stat st {};
    if (::stat(operand.c_str(), &st) != 0) return false;
    if (S_ISFIFO(st.st_mode)) return true;  // not read here: its first byte would be lost
    if (!S_ISREG(st.st_mode)) return false;
    const int fd = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char first = 0;
    const bool marked = ::read(fd, &first, 1) == 1 && first == ArcMarker;
    ::close(fd);
    return marked;
}

// arcx COMMAND [OPTION]... OPERAND...: options may stand anywhere, before or after the command,
// as GNU programs allow, until "--"; -h/--help and --version need no command. The first fault in
// this order is reported: an option refused as it is read, no command, an option the command
// has not, no archive, the operands' split.
std::optional<ArcxOptions> ParseArcxCommandLine(const std::vector<std::string>& args,
                                                std::string& error, ArchiveProbe probe) {
    GetoptArgv argv(args);
    GatheredLine line;
    if (!GatherLine(argv, line, error)) return std::nullopt;
    ArcxOptions& options = line.options;
    if (line.help || line.version) {
        options.command = line.help ? ArcxCommand::Help : ArcxCommand::Version;
        return options;
    }
    const std::optional<std::string> word = TakeCommandWord(line.operands, options, error);
    if (!word || !OptionsBelongTo(*word, options.command, line.given, error)) return std::nullopt;
    if (line.operands.empty()) {
        error = "no archive given";
        return std::nullopt;
    }
    bool split = false;
    if (options.command == ArcxCommand::Create) {
        split = SplitCreateOperands(line.operands, options, error);
    } else if (options.command == ArcxCommand::Convert) {
        split = SplitConvertOperands(line.operands, options, error);
    } else {
        split = SplitReadOperands(line.operands, options, probe, error);
    }
    if (!split) return std::nullopt;
    return options;
}

std::string ArcxUsageText() {
    return "Usage: arcx l [OPTION]... ARCHIVE... [NAME]...\n"
           "       arcx t [OPTION]... ARCHIVE... [NAME]...\n"
           "       arcx x [OPTION]... ARCHIVE [NAME]...\n"
           "       arcx p [OPTION]... ARCHIVE [NAME]...\n"
           "       arcx c [OPTION]... ARCHIVE FILE...\n"
           "       arcx convert [OPTION]... ARCHIVE OUTPUT\n"
           "List, test, extract or print the entries of ARC archives, or create one.\n"
           "\n"
           "Commands:\n"
           "  l    list each entry: sizes, space saved, method, date, time, CRC and name;\n"
           "       then the totals\n"
           "  t    test: decode every entry and check its size and CRC; nothing is written\n"
           "  x    extract the entries into files\n"
           "  p    write the entries, one after the other, to standard output\n"
           "  c    create ARCHIVE holding each FILE under an 8.3 DOS name, dated by its\n"
           "       modification time, in the smallest of methods 2, 3, 4 and 8\n"
           "  convert  write the entries of ARCHIVE into OUTPUT, a tar, zip or 7z archive\n"
           "       (by its suffix: .tar, .tar.gz, .tgz, .tar.xz, .tar.zst, .zip, .7z), with\n"
           "       each entry's ARC header kept beside it; OUTPUT '-' is standard output\n"
           "\n"
           "Options:\n"
           "  -j, --json            (l) list as JSON\n"
           "  -d, --directory=DIR   (x) extract into DIR, made if missing (default: the\n"
           "                        working directory)\n"
           "  -o, --overwrite       (x) replace existing files without asking;\n"
           "                        (c) replace an existing ARCHIVE; (convert) OUTPUT\n"
           "  -n, --no-overwrite    (x) never replace existing files\n"
           "  -v, --verbose         (t, x) name each entry as it is tested or extracted;\n"
           "                        (c) each FILE with its DOS name, method and size\n"
           "  -q, --quiet           (t, x, p) print only errors: no summary, no progress\n"
           "      --salvage         (l, t, x, p) behind damage, look for the next sound\n"
           "                        entry and read on from there\n"
           "  -m, --method=N        (c) store every FILE with method N (1 to 9)\n"
           "      --format=FMT      (convert) OUTPUT's format: tar, tar.gz, tar.xz, tar.zst,\n"
           "                        zip or 7z\n"
           "      --keep-damaged    (convert) keep entries that fail their checks\n"
           "      --squash          (c) squashed (method 9) among the methods tried\n"
           "      --sync            (x) flush every file to the disk before naming it\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "Short options may be bundled (-od DIR); '--' ends the options.\n"
           "\n"
           "ARCHIVE '-' is standard input; an archive on a pipe or FIFO is read front to\n"
           "back. For l and t, the operands after the first are further archives as long\n"
           "as each is a file that begins as an ARC archive does (or '-', or a FIFO); the\n"
           "first that is not begins the NAMEs. NAME selects entries by their stored names,\n"
           "with the wildcards * and ? in any case (quote them for the shell).\n"
           "\n"
           "Without -o or -n, x asks on the terminal before it replaces a file; run with no\n"
           "terminal, it keeps the file and reports it. Stored paths are never followed: an\n"
           "entry is written under the last part of its name. Archives are recognised by\n"
           "their content, whatever their name.\n"
           "\n"
           "Exit status: 0 all good; 1 an entry failed its CRC or size check or was skipped;\n"
           "2 a damaged archive, a usage error or an I/O failure.\n";
}

std::string ArcxVersionText() {
    return std::string("arcx ") + KAV_VERSION + "\n";
}
