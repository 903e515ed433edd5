// The command line: getopt_long over one table of options, so that every option has a short and
// a long spelling (or a long one only), short options bundle (-od DIR) and "--" ends them.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "arc/arc_format.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/convert.h"
#include "tools/arcx/create.h"

namespace {

// getopt_long's codes of the options without a short spelling; above every character.
constexpr int VersionKey = 256;
constexpr int SalvageKey = 257;
constexpr int SquashKey = 258;
constexpr int JsonLinesKey = 259;
constexpr int NullKey = 260;
constexpr int ExcludeKey = 261;
constexpr int ZoneKey = 262;
constexpr int CodePageKey = 263;
constexpr int FormatKey = 264;
constexpr int KeepDamagedKey = 265;
constexpr int DateKey = 266;
constexpr int SortKey = 267;
constexpr int SyncKey = 268;

struct OptionRow {
    int key;               // the short option's character, or one of the keys above
    const char* longName;  // without the leading "--"
    bool takesValue;
    const char* commands;  // the letters of the commands it belongs to (CommandTable); "" for
                           // help and version
    const char* value;     // what its value is, for the message when it is missing
};

constexpr OptionRow OptionTable[] = {
    {'j', "json", false, "lti", nullptr},
    {JsonLinesKey, "jsonl", false, "lti", nullptr},
    {'d', "directory", true, "x", "a directory"},
    {'C', "change-directory", true, "x", "a directory"},
    {'o', "overwrite", false, "xcC", nullptr},
    {'n', "no-overwrite", false, "x", nullptr},
    {'v', "verbose", false, "ltxcC", nullptr},
    {'q', "quiet", false, "ltxpC", nullptr},
    {SalvageKey, "salvage", false, "ltxpC", nullptr},
    {FormatKey, "format", true, "C", "a format"},
    {KeepDamagedKey, "keep-damaged", false, "C", nullptr},
    {'J', "jobs", true, "lti", "a number of jobs"},
    {'T', "files-from", true, "ltxpi", "a file"},
    {NullKey, "null", false, "ltxpi", nullptr},
    {ExcludeKey, "exclude", true, "ltxp", "a pattern"},
    {'L', "lower-case", false, "x", nullptr},
    {ZoneKey, "tz", true, "ltxC", "a zone"},
    {CodePageKey, "codepage", true, "ltxpC", "a code page"},
    {'m', "method", true, "c", "a method number"},
    {SquashKey, "squash", false, "c", nullptr},
    {DateKey, "date", true, "c", "a date"},
    {SortKey, "sort", false, "c", nullptr},
    {SyncKey, "sync", false, "x", nullptr},
    {'h', "help", false, "", nullptr},
    {VersionKey, "version", false, "", nullptr},
};

// The commands: each by its word, most also by a letter of their own; the letter stands for the
// command in OptionTable (convert, which has no spelling of one letter, is 'C' there).
struct CommandRow {
    char letter;
    bool letterSpelled;  // the letter is also a spelling of the command
    const char* word;
    ArcxCommand command;
};

constexpr CommandRow CommandTable[] = {
    {'l', true, "list", ArcxCommand::List},        {'t', true, "test", ArcxCommand::Test},
    {'x', true, "extract", ArcxCommand::Extract},  {'p', true, "print", ArcxCommand::Print},
    {'c', true, "create", ArcxCommand::Create},    {'i', true, "identify", ArcxCommand::Identify},
    {'C', false, "convert", ArcxCommand::Convert},
};

const OptionRow* OptionOf(int key) {
    for (const OptionRow& row : OptionTable)
        if (row.key == key) return &row;
    return nullptr;
}

const CommandRow* CommandOf(std::string_view word) {
    for (const CommandRow& row : CommandTable)
        if ((row.letterSpelled && word == std::string_view(&row.letter, 1)) || word == row.word) {
            return &row;
        }
    return nullptr;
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
    const OptionRow& option = *OptionOf(key);
    return "option '" + Spelling(option, spelledLong) + "' needs " + option.value;
}

// -J N: a number of 1 to 1024.
bool SetJobs(const GivenOption& given, std::string_view n, ArcxOptions& options,
             std::string& error) {
    int jobs = 0;
    for (const char c : n) {
        if (c < '0' || c > '9' || jobs > 1024) {
            jobs = 0;
            break;
        }
        jobs = jobs * 10 + (c - '0');
    }
    if (jobs < 1 || jobs > 1024) {
        error = "option '" + Spelling(*given.option, given.spelledLong) +
                "' takes a number of jobs of 1 to 1024, not '" + std::string(n) + "'";
        return false;
    }
    options.jobs = jobs;
    return true;
}

// --codepage 437|850.
bool SetCodePage(std::string_view page, ArcxOptions& options, std::string& error) {
    if (page != "437" && page != "850") {
        error = "option '--codepage' takes 437 or 850, not '" + std::string(page) + "'";
        return false;
    }
    options.codepage = page == "437" ? 437 : 850;
    return true;
}

// -T FILE and --tz ZONE: an empty value names nothing.
bool SetText(const GivenOption& given, const char* value, std::string& field, std::string& error) {
    field = value;
    if (!field.empty()) return true;
    error =
        "option '" + Spelling(*given.option, given.spelledLong) + "' needs " + given.option->value;
    return false;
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
        case JsonLinesKey: {
            const JsonOutput form =
                given.option->key == 'j' ? JsonOutput::Document : JsonOutput::Lines;
            if (options.jsonOutput != JsonOutput::None && options.jsonOutput != form) {
                error = "options '--json' and '--jsonl' exclude each other";
                return false;
            }
            options.json = true;
            options.jsonOutput = form;
            return true;
        }
        case 'd':
        case 'C':
            return SetDirectory(given, value, options, error);
        case 'J':
            return SetJobs(given, value, options, error);
        case 'T':
            return SetText(given, value, options.filesFrom, error);
        case NullKey:
            options.nullSeparated = true;
            return true;
        case ExcludeKey:
            options.excludes.emplace_back(value);
            return true;
        case 'L':
            options.lowerCase = true;
            return true;
        case ZoneKey:
            return SetText(given, value, options.zone, error);
        case CodePageKey:
            return SetCodePage(value, options, error);
        case FormatKey:
            options.format = value;
            return true;
        case KeepDamagedKey:
            options.keepDamaged = true;
            return true;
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
        case DateKey: {
            std::uint32_t stamp = 0;
            if (!ParseDosStamp(value, stamp)) {
                error =
                    "option '--date' takes @SECONDS or YYYY-MM-DD[ HH:MM[:SS]] of 1980 to 2107, "
                    "not '" +
                    std::string(value) + "'";
                return false;
            }
            options.date = stamp;
            return true;
        }
        case SortKey:
            options.sort = true;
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
    const CommandRow* command = CommandOf(operands[0]);
    if (command == nullptr) {
        error = "unknown command '" + operands[0] + "'";
        return std::nullopt;
    }
    options.command = command->command;
    std::string word = operands[0];
    operands.erase(operands.begin());
    return word;
}

// Every option given is one of the command's; the first that is not is named as it was spelled.
bool OptionsBelongTo(const std::string& word, const std::vector<GivenOption>& given,
                     std::string& error) {
    const char letter = CommandOf(word)->letter;
    for (const auto& [option, spelledLong] : given) {
        if (std::string_view(option->commands).find(letter) != std::string_view::npos) {
            continue;
        }
        error = "option '" + Spelling(*option, spelledLong) + "' is not one of 'arcx " + word + "'";
        return false;
    }
    return true;
}

// Operands of c: the new archive ('-': standard output), then at least one FILE.
bool SplitCreateOperands(const std::vector<std::string>& operands, ArcxOptions& options,
                         std::string& error) {
    options.archives.push_back(operands[0]);
    options.names.assign(operands.begin() + 1, operands.end());
    if (options.names.empty()) {
        error = "no file given to put in the archive";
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

// Operands of l, t, x and p: the first is an archive, and so is each one after it that the
// probe takes for one; the first that it does not take begins the NAMEs. With -T, the list
// names the archives and every operand is a NAME. Of i: every operand is a FILE. Standard input
// can be only one of the archives.
bool SplitReadOperands(const std::vector<std::string>& operands, ArcxOptions& options,
                       ArchiveProbe probe, std::string& error) {
    std::size_t i = 0;
    if (options.command == ArcxCommand::Identify) {
        i = operands.size();
    } else if (options.filesFrom.empty()) {
        const bool byContent =
            options.command == ArcxCommand::Extract || options.command == ArcxCommand::Print;
        i = 1;
        while (i < operands.size() && probe(operands[i], byContent))
            ++i;
    }
    options.archives.assign(operands.begin(), operands.begin() + static_cast<std::ptrdiff_t>(i));
    options.names.assign(operands.begin() + static_cast<std::ptrdiff_t>(i), operands.end());
    if (std::count(options.archives.begin(), options.archives.end(), "-") > 1) {
        error = "standard input ('-') can be read only once";
        return false;
    }
    return true;
}

}  // namespace

bool LooksLikeArchiveName(const std::string& operand) {
    if (operand.find('/') != std::string::npos) return true;
    if (operand.size() < 4 || operand[operand.size() - 4] != '.') return false;
    std::string extension = operand.substr(operand.size() - 3);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return extension == "ARC" || extension == "ARK" || extension == "SDN" || extension == "EXE";
}

bool NamesAnotherArchive(const std::string& operand, bool byContent) {
    if (operand == "-") return true;
    struct stat st {};
    if (::stat(operand.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return LooksLikeArchiveName(operand);  // opened, it says why it cannot be read
    }
    if (S_ISFIFO(st.st_mode)) return true;  // not read here: its first byte would be lost
    if (!byContent || LooksLikeArchiveName(operand)) return true;
    if (!S_ISREG(st.st_mode)) return false;
    const int fd = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char first[2] = {};
    const ssize_t got = ::read(fd, first, sizeof first);
    ::close(fd);
    return (got >= 1 && first[0] == ArcMarker) || (got == 2 && first[0] == 'M' && first[1] == 'Z');
}

bool ReadArchiveList(ArcxOptions& options, std::string& error) {
    if (options.filesFrom.empty()) return true;
    const bool standardInput = options.filesFrom == "-";
    const int fd =
        standardInput ? STDIN_FILENO : ::open(options.filesFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the list '" + options.filesFrom + "': " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read the list '" + options.filesFrom + "': " + std::strerror(errno);
            if (!standardInput) ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!standardInput) ::close(fd);
    const char end = options.nullSeparated ? '\0' : '\n';
    std::vector<std::string> listed;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(at, stop - at);
        if (!options.nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) listed.push_back(std::move(name));
        at = stop + 1;
    }
    const std::size_t fromStandardInput = static_cast<std::size_t>(
        std::count(listed.begin(), listed.end(), "-") + (standardInput ? 1 : 0));
    if (fromStandardInput > 1 ||
        std::count(options.archives.begin(), options.archives.end(), "-") + fromStandardInput > 1) {
        error = "standard input ('-') can be read only once";
        return false;
    }
    // i takes its operands and the list's FILEs together; the others, the list's archives.
    options.archives.insert(options.archives.end(), listed.begin(), listed.end());
    return true;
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
    if (!word || !OptionsBelongTo(*word, line.given, error)) return std::nullopt;
    if (line.operands.empty() &&
        (options.filesFrom.empty() || options.command == ArcxCommand::Create)) {
        error = options.command == ArcxCommand::Identify ? "no file given" : "no archive given";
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
           "       arcx x [OPTION]... ARCHIVE... [NAME]...\n"
           "       arcx p [OPTION]... ARCHIVE... [NAME]...\n"
           "       arcx c [OPTION]... ARCHIVE FILE...\n"
           "       arcx i [OPTION]... FILE...\n"
           "       arcx convert [OPTION]... ARCHIVE OUTPUT\n"
           "List, test, extract or print the entries of ARC archives, create one, or tell\n"
           "what a file is.\n"
           "\n"
           "Commands:\n"
           "  l    list each entry: sizes, space saved, method, date, time, CRC and name;\n"
           "       then the totals\n"
           "  t    test: decode every entry and check its size and CRC; nothing is written\n"
           "  x    extract the entries into files\n"
           "  p    write the entries, one after the other, to standard output\n"
           "  c    create ARCHIVE holding each FILE under an 8.3 DOS name, dated by its\n"
           "       modification time, in the smallest of methods 2, 3, 4 and 8;\n"
           "       ARCHIVE '-' is standard output\n"
           "  i    say of each FILE whether it is an ARC archive (sound, damaged or\n"
           "       salvageable), one inside a DOS program (self-extracting), or what else\n"
           "  convert  write the entries of ARCHIVE into OUTPUT, a tar, zip or 7z archive\n"
           "       (by its suffix: .tar, .tar.gz, .tgz, .tar.xz, .tar.zst, .zip, .7z), with\n"
           "       each entry's ARC header kept beside it; OUTPUT '-' is standard output\n"
           "The commands are also words: list, test, extract, print, create, identify.\n"
           "\n"
           "Options:\n"
           "  -j, --json            (l, t, i) write one JSON document (format arcx/2)\n"
           "      --jsonl           (l, t, i) one JSON object per archive, a line each\n"
           "  -d, --directory=DIR   (x) extract into DIR, made if missing (default: the\n"
           "                        working directory)\n"
           "  -C, --change-directory=DIR  (x) the same as -d\n"
           "  -o, --overwrite       (x) replace existing files without asking;\n"
           "                        (c) replace an existing ARCHIVE; (convert) OUTPUT\n"
           "  -n, --no-overwrite    (x) never replace existing files\n"
           "  -L, --lower-case      (x) write the names' letters A to Z in lower case\n"
           "  -v, --verbose         (t, x) name each entry as it is tested or extracted;\n"
           "                        (l) accepted, the listing is the full one;\n"
           "                        (c) each FILE with its DOS name, method and size\n"
           "  -q, --quiet           (t, x, p) print only errors: no summary, no progress;\n"
           "                        (l) the entries' lines only\n"
           "      --salvage         (l, t, x, p) behind damage, look for the next sound\n"
           "                        entry and read on from there\n"
           "  -J, --jobs=N          (l, t, i) walk N archives at once (default: one per\n"
           "                        core when several archives are given)\n"
           "  -T, --files-from=FILE read the archives from FILE ('-': standard input), one\n"
           "                        a line; every operand is then a NAME\n"
           "      --null            the names of -T's FILE end in NUL bytes\n"
           "      --exclude=PATTERN (l, t, x, p) leave out the entries PATTERN matches\n"
           "      --tz=ZONE         (l, t, x, convert) the zone the DOS stamps were written in\n"
           "                        (default: the local zone)\n"
           "      --codepage=437|850  (l, t, x, p, convert) the code page of the stored names\n"
           "  -m, --method=N        (c) store every FILE with method N (1 to 9)\n"
           "      --format=FMT      (convert) OUTPUT's format: tar, tar.gz, tar.xz, tar.zst,\n"
           "                        zip or 7z\n"
           "      --keep-damaged    (convert) keep entries that fail their checks\n"
           "      --squash          (c) squashed (method 9) among the methods tried\n"
           "      --date=STAMP      (c) date every entry STAMP: @SECONDS or\n"
           "                        YYYY-MM-DD[ HH:MM[:SS]] (local time)\n"
           "      --sort            (c) store the FILEs in the order of their DOS names\n"
           "      --sync            (x) flush every file to the disk before naming it\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "Short options may be bundled (-od DIR); '--' ends the options.\n"
           "\n"
           "Each operand that names an existing file, a FIFO or '-' is an archive, up to\n"
           "the first that is not; the rest are NAMEs. An operand that holds a '/' or ends\n"
           "in .ARC, .ARK, .SDN or .EXE is always an archive, even one that cannot be read.\n"
           "For x and p, an existing file must also look like an archive by that name or\n"
           "by its first bytes. ARCHIVE '-' is standard input; an archive on a pipe or FIFO\n"
           "is read front to back. A self-extracting archive is read as the archive behind\n"
           "its program. NAME selects entries by their stored names, with the wildcards *\n"
           "and ? in any case (quote them for the shell). After several archives, l and t\n"
           "print a totals line.\n"
           "\n"
           "An entry whose name is no file name ('', '.', '..', one ending in '\\' or '/')\n"
           "is reported and skipped by every command. Damage anywhere in an archive is\n"
           "reported, whichever entries are selected. 0x1A or 0x00 fill behind the last\n"
           "entry up to a 128- or 1024-byte boundary is padding, not damage.\n"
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
