// mkarc: writes an ARC archive from files, with any storage method, for fixtures, the demo and
// benchmarks. Entry options apply to the FILE that follows them (the method also to the files
// after it); archive options may stand anywhere.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/arc_writer.h"

namespace {

constexpr const char* Usage =
    "Usage: mkarc [OPTION]... ARCHIVE [ENTRY-OPTION]... FILE [[ENTRY-OPTION]... FILE]...\n"
    "Write the ARC archive ARCHIVE (- for standard output) holding each FILE.\n"
    "\n"
    "Entry options (for the next FILE):\n"
    "  -m, --method N          storage method 1-9, or any method number 10-255 with --raw;\n"
    "                          stays in force for later files (default 2, stored)\n"
    "  -n, --name NAME         name stored in the header (default: the file's own name);\n"
    "                          at most 13 bytes, 13 leave no terminating zero\n"
    "      --date D            DOS date: YYYY-MM-DD or a raw word such as 0x0021\n"
    "      --time T            DOS time: HH:MM:SS or a raw word (default date and time: the\n"
    "                          file's modification time)\n"
    "      --bad-crc           store a CRC that does not match the contents\n"
    "      --raw               the file's bytes are the entry's data as they stand\n"
    "      --crc W             with --raw: the CRC in the header (default: that of the data)\n"
    "      --original-size N   with --raw: the original size (default: the file's size)\n"
    "      --compressed-size N the compressed size the header claims (default: the data's)\n"
    "      --clear-every N     methods 8, 9: a clear code after every N codes\n"
    "\n"
    "Archive options:\n"
    "      --no-end-marker     end the archive after the last entry's data\n"
    "      --trailing FILE     append FILE's bytes after the end marker\n"
    "      --trailing-hex HEX  append these bytes (hex digits) after the end marker\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be read or written or a method has no encoder,\n"
    "2 a usage error.\n";

struct EntryOptions {
    std::optional<std::string> name;
    std::optional<std::uint16_t> date;
    std::optional<std::uint16_t> time;
    std::optional<std::uint16_t> crc;
    std::optional<std::uint32_t> originalSize;
    std::optional<std::uint32_t> compressedSize;
    bool badCrc = false;
    bool raw = false;
    int clearEvery = 0;
};

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "mkarc: %s\nTry 'mkarc --help' for more information.\n", message.c_str());
    std::exit(2);
}

[[noreturn]] void Failure(const std::string& message) {
    std::fprintf(stderr, "mkarc: %s\n", message.c_str());
    std::exit(1);
}

std::uint64_t ParseNumber(std::string_view text, std::uint64_t max, const char* what) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
        UsageError(std::string("invalid ") + what + ": '" + std::string(text) + "'");
    }
    return value;
}

// "YYYY-MM-DD" or a raw word; the parts are packed as they are given (for odd stored dates).
std::uint16_t ParseDate(std::string_view text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) == 3) {
        if (y < 1980 || y > 2107 || m < 0 || m > 15 || d < 0 || d > 31) {
            UsageError("invalid date: '" + s + "'");
        }
        return DosDate(y, m, d);
    }
    return static_cast<std::uint16_t>(ParseNumber(text, 0xFFFF, "date"));
}

std::uint16_t ParseTime(std::string_view text) {
    int h = 0, m = 0, sec = 0;
    char tail = 0;
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%d:%d:%d%c", &h, &m, &sec, &tail) == 3) {
        if (h < 0 || h > 31 || m < 0 || m > 63 || sec < 0 || sec > 63) {
            UsageError("invalid time: '" + s + "'");
        }
        return DosTime(h, m, sec);
    }
    return static_cast<std::uint16_t>(ParseNumber(text, 0xFFFF, "time"));
}

Bytes ParseHex(std::string_view text) {
    Bytes out;
    if (text.size() % 2 != 0) UsageError("odd number of hex digits: '" + std::string(text) + "'");
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const char* first = text.data() + i;
        const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
        if (ec != std::errc() || end != first + 2) {
            UsageError("invalid hex digits: '" + std::string(text) + "'");
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Failure("cannot read '" + path + "': " + std::strerror(errno));
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Failure("cannot read '" + path + "': " + std::strerror(errno));
    return data;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's modification time as DOS date and time words (local time).
void StampOfFile(const std::string& path, std::uint16_t& date, std::uint16_t& time) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    std::tm tm{};
    if (::localtime_r(&st.st_mtime, &tm) == nullptr) return;
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107) return;  // outside the DOS range: keep the default
    date = DosDate(year, tm.tm_mon + 1, tm.tm_mday);
    time = DosTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

ArcEntry BuildEntry(const std::string& path, int method, const EntryOptions& opts) {
    const Bytes contents = ReadFile(path);
    const std::string name = opts.name.value_or(BaseName(path).substr(0, 12));
    ArcEntry entry;
    if (opts.raw) {
        entry.method = method;
        entry.name = name;
        entry.data = contents;
        entry.originalSize =
            opts.originalSize.value_or(static_cast<std::uint32_t>(contents.size()));
        entry.crc = opts.crc.value_or(ArcCrc(contents));
    } else {
        if (method < 1 || method > 9) {
            UsageError("method " + std::to_string(method) + " needs --raw");
        }
        if (!MakeEntry(method, name, contents, entry, opts.clearEvery)) {
            Failure("method " + std::to_string(method) + " has no encoder in this build");
        }
        if (opts.crc) entry.crc = *opts.crc;
        if (opts.originalSize) entry.originalSize = *opts.originalSize;
    }
    if (opts.badCrc) entry.crc = static_cast<std::uint16_t>(~entry.crc);
    entry.compressedSize = opts.compressedSize;
    StampOfFile(path, entry.date, entry.time);
    if (opts.date) entry.date = *opts.date;
    if (opts.time) entry.time = *opts.time;
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> archive;
    std::vector<ArcEntry> entries;
    EntryOptions opts;
    int method = 2;
    bool endMarker = true;
    Bytes trailing;
    bool onlyFiles = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) UsageError("option '" + a + "' needs a value");
            return args[++i];
        };
        if (!onlyFiles && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                onlyFiles = true;
            } else if (a == "-h" || a == "--help") {
                std::fputs(Usage, stdout);
                return 0;
            } else if (a == "--version") {
                std::printf("mkarc %s\n", KAV_VERSION);
                return 0;
            } else if (a == "-m" || a == "--method") {
                method = static_cast<int>(ParseNumber(value(), 255, "method"));
            } else if (a == "-n" || a == "--name") {
                opts.name = value();
                if (opts.name->size() > 13) UsageError("a name holds at most 13 bytes");
            } else if (a == "--date") {
                opts.date = ParseDate(value());
            } else if (a == "--time") {
                opts.time = ParseTime(value());
            } else if (a == "--crc") {
                opts.crc = static_cast<std::uint16_t>(ParseNumber(value(), 0xFFFF, "CRC"));
            } else if (a == "--original-size") {
                opts.originalSize =
                    static_cast<std::uint32_t>(ParseNumber(value(), 0xFFFFFFFF, "size"));
            } else if (a == "--compressed-size") {
                opts.compressedSize =
                    static_cast<std::uint32_t>(ParseNumber(value(), 0xFFFFFFFF, "size"));
            } else if (a == "--clear-every") {
                opts.clearEvery = static_cast<int>(ParseNumber(value(), 1 << 20, "count"));
            } else if (a == "--bad-crc") {
                opts.badCrc = true;
            } else if (a == "--raw") {
                opts.raw = true;
            } else if (a == "--no-end-marker") {
                endMarker = false;
            } else if (a == "--trailing") {
                const Bytes more = ReadFile(value());
                trailing.insert(trailing.end(), more.begin(), more.end());
            } else if (a == "--trailing-hex") {
                const Bytes more = ParseHex(value());
                trailing.insert(trailing.end(), more.begin(), more.end());
            } else {
                UsageError("unknown option '" + a + "'");
            }
            continue;
        }
        if (!archive) {
            archive = a;
            continue;
        }
        entries.push_back(BuildEntry(a, method, opts));
        opts = EntryOptions{};
    }
    if (!archive) UsageError("no archive named");

    const Bytes bytes = WriteArchive(entries, endMarker, trailing);
    std::FILE* out = *archive == "-" ? stdout : std::fopen(archive->c_str(), "wb");
    if (out == nullptr) Failure("cannot write '" + *archive + "': " + std::strerror(errno));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!ok || !closed) Failure("cannot write '" + *archive + "': " + std::strerror(errno));
    return 0;
}
