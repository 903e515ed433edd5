// arcx i: what each FILE is. An ARC archive is walked as t walks it, without a word, and said
// to be sound, damaged, or salvageable (damaged, yet --salvage reads sound entries that the
// plain walk cannot reach); an archive behind a DOS program is found where the program's image
// ends or a little behind it. Anything else is named by its first bytes among the formats that
// are taken for ARC: other archivers', and other programs' files that are also called .ARC.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "arc/arc_format.h"
#include "extract/salvage.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/jobs.h"
#include "tools/arcx/listing.h"
#include "tools/arcx/reports.h"

namespace {

struct Magic {
    std::size_t at;  // where the bytes stand in the file
    std::string_view bytes;
    const char* name;
};

using namespace std::string_view_literals;

// By their first bytes, as their formats document them; the first that fits names the file.
constexpr Magic Magics[] = {
    {0, "PK\x03\x04"sv, "ZIP archive"},
    {0, "PK\x05\x06"sv, "ZIP archive (empty)"},
    {0, "PK\x07\x08"sv, "ZIP archive (spanned)"},
    {0, "ZOO "sv, "ZOO archive"},
    {0, "\x60\xEA"sv, "ARJ archive"},
    {0, "Rar!\x1A\x07"sv, "RAR archive"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "7-Zip archive"},
    {0, "MSCF"sv, "Microsoft cabinet"},
    {0, "WARC/"sv, "web archive (WARC)"},
    {0, "filedesc://"sv, "web archive of the older ARC format (not this ARC)"},
    {0, "Archive\0"sv, "Acorn ArcFS archive"},
    {0, "\x55\xAA\x38\x2D"sv, "U8 archive (.arc of game consoles)"},
    {0, "RARC"sv, "RARC archive (.arc of game consoles)"},
    {0, "SARC"sv, "SARC archive (.arc of game consoles)"},
    {0, "PACK"sv, "PACK archive (.pak of games)"},
    {0, "\x1F\x9F"sv, "Freeze file"},
    {0, "\x1F\x9E"sv, "Freeze file (version 1)"},
    {0, "\x1F\x8B"sv, "gzip file"},
    {0, "\x1F\x9D"sv, "compress file (.Z)"},
    {0, "BZh"sv, "bzip2 file"},
    {0,
     "\xFD"
     "7zXZ"sv,
     "xz file"},
    {0, "\x28\xB5\x2F\xFD"sv, "zstd file"},
    {0, "\x76\xFF"sv, "squeezed file (SQ)"},
    {0, "\x76\xFE"sv, "crunched file (CR)"},
    {0, "\x76\xFD"sv, "LZH-compressed file (.?Y?)"},
    {257, "ustar"sv, "tar archive"},
};

// LHA and LHarc: the method "-lh?-" or "-lz?-" behind the header's size and checksum.
bool IsLha(const std::uint8_t* b, std::size_t n) {
    return n >= 7 && b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') && b[6] == '-';
}

// The name of a format that is not ARC, or nullptr.
const char* OtherFormat(const std::uint8_t* bytes, std::size_t n) {
    if (IsLha(bytes, n)) return "LHA archive";
    for (const Magic& m : Magics) {
        if (n < m.at + m.bytes.size()) continue;
        if (std::memcmp(bytes + m.at, m.bytes.data(), m.bytes.size()) == 0) return m.name;
    }
    return nullptr;
}

// ARC's marker with methods of other programs: PAK's and ARC+'s later methods, HYP, Acorn's
// Spark, which marks its entries by the method's top bit, and ArcFS's older header.
const char* ArcRelative(const std::uint8_t* bytes, std::size_t n) {
    if (n < 2 || bytes[0] != ArcMarker) return nullptr;
    if (n >= 8 && std::memcmp(bytes + 1, "archive", 7) == 0) return "Acorn ArcFS archive";
    if (bytes[1] >= 0x80) return "Acorn Spark archive (ARC's layout, methods with the top bit)";
    if (bytes[1] == 10 || bytes[1] == 11) return "ARC archive with the methods 10 and 11 of PAK";
    if (bytes[1] == 20) return "ARC+ archive (ARC's layout, method 20)";
    if (bytes[1] == 'H') return "HYP archive (ARC's marker, method 'H')";
    return nullptr;
}

struct Walked {
    int status;
    std::uint64_t sound;  // entries that passed every check
};

// The file walked as t walks it (salvage: with --salvage), every word kept from the output.
Walked WalkSilently(const ArcxOptions& options, const std::string& file, bool salvage) {
    ArcxOptions test = options;
    test.command = ArcxCommand::Test;
    test.json = false;
    test.jsonOutput = JsonOutput::None;
    test.verbosity = Verbosity::Quiet;
    test.salvage = salvage;
    test.names.clear();
    test.excludes.clear();
    CapturedOutput* const before = Capture;
    CapturedOutput dropped;
    Capture = &dropped;
    Walked walked{ArcxArchiveFailed, 0};
    if (PrepareWalker(test)) {
        BeginArchive(file, file);
        WalkArchive();
        EndArchive();
        walked = {ArchiveStatus, Counts.entries - Counts.failed};
    }
    Capture = before;
    return walked;
}

void AppendJsonString(std::string& out, std::string_view text) {
    AppendJsonName(out, text, false);
}

// What a FILE is, in the line's words and the JSON's members.
struct Identity {
    std::string what;          // the line's words
    const char* kind;          // "arc", "self-extracting", "other", "unreadable"
    const char* state;         // "sound", "damaged", "salvageable"; nullptr for no ARC archive
    std::uint64_t offset = 0;  // where the archive begins in the file
    int status = ArcxOk;       // ArcxArchiveFailed: the file cannot be read
};

// An ARC archive, walked plainly and, when damaged, with --salvage.
Identity ArcIdentity(const ArcxOptions& options, const std::string& file, bool program,
                     std::uint64_t offset) {
    const Walked plain = WalkSilently(options, file, false);
    const char* state = plain.status == ArcxOk ? "sound" : "damaged";
    if (plain.status == ArcxArchiveFailed &&
        WalkSilently(options, file, true).sound > plain.sound) {
        state = "salvageable";
    }
    Identity id{program ? "self-extracting ARC archive (a DOS program) at offset " +
                              std::to_string(offset) + ", " + state
                        : std::string("ARC archive, ") + state,
                program ? "self-extracting" : "arc", state, offset};
    return id;
}

Identity Identify(const ArcxOptions& options, const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int openErrno = errno;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        std::string why = fd >= 0               ? "not a regular file"
                          : openErrno == ENOENT ? "cannot open: no such file"
                          : openErrno == EACCES
                              ? "cannot open: no permission to read it"
                              : std::string("cannot open: ") + std::strerror(openErrno);
        return {std::move(why), "unreadable", nullptr, 0, ArcxArchiveFailed};
    }
    std::uint8_t head[512] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t offset = 0;
    const bool program = ArchiveInProgram(fd, size, offset);
    ::close(fd);
    if (size == 0) return {"ARC archive, empty (no entries)", "arc", "sound"};
    const bool sound = program || (n > 0 && IsSoundHeader({head, n}, size));
    const char* relative = ArcRelative(head, n);
    if (relative != nullptr && !sound)
        return {std::string("not ARC: ") + relative, "other", nullptr};
    // A marker that begins no sound header is still walked: the walk says how it is damaged.
    if (sound || (n > 0 && head[0] == ArcMarker))
        return ArcIdentity(options, file, program, offset);
    if (const char* other = OtherFormat(head, n); other != nullptr) {
        return {std::string("not ARC: ") + other, "other", nullptr};
    }
    if (n >= 2 && head[0] == 'M' && head[1] == 'Z') {
        return {"not ARC: a DOS program without an ARC archive", "other", nullptr};
    }
    return {"not ARC: unknown", "other", nullptr};
}

// One FILE's line or object, on the calling thread.
void IdentifyOne(const ArcxOptions& options, std::size_t i, ArchiveResult& result) {
    const std::string& file = options.archives[i];
    const Identity id = Identify(options, file);
    std::string line;
    if (options.json) {
        if (options.jsonOutput == JsonOutput::Document) line += i == 0 ? "  " : ",\n  ";
        line += "{\"format\": \"";
        line += ArcxJsonFormat;
        line += "\", \"file\": ";
        AppendJsonString(line, file);
        line += ", \"kind\": \"";
        line += id.kind;
        line += "\", \"state\": ";
        line += id.state == nullptr ? "null" : "\"" + std::string(id.state) + "\"";
        line += ", \"offset\": " + std::to_string(id.offset) + ", \"text\": ";
        AppendJsonString(line, id.what);
        line += '}';
        if (options.jsonOutput == JsonOutput::Lines) line += '\n';
    } else {
        line = ShownName(file, false) + ": " + id.what + "\n";
    }
    PutOut(line);
    result.status = id.status;
}

}  // namespace

int RunIdentify(const ArcxOptions& options) {
    int status = ArcxOk;
    if (options.jsonOutput == JsonOutput::Document) PutOut(options.archives.empty() ? "[" : "[\n");
    RunOperands(
        options, JobsOf(options),
        [&](std::size_t i, ArchiveResult& result) { IdentifyOne(options, i, result); },
        [&](const ArchiveResult& result) { status = std::max(status, result.status); });
    if (options.jsonOutput == JsonOutput::Document)
        PutOut(options.archives.empty() ? "]\n" : "\n]\n");
    CheckStandardOutput(std::fflush(stdout));
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "arcx: write error on standard output: %s\n",
                     std::strerror(StandardOutputErrno != 0 ? StandardOutputErrno : EIO));
        status = ArcxArchiveFailed;
    }
    return status;
}
