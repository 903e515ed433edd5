// The four commands over the engine's walk primitives. One archive at a time: BeginArchive
// binds the seam to its host path, WalkArchive reads header after header with the engine's
// ReadHeader and handles each entry by the command, EndArchive reports what is left to say.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "extract/archive_walk.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"

// ---- State ------------------------------------------------------------------------------------
ArcxOptions Options;
int ArcxStatus = ArcxOk;
bool AskOnTerminal = false;
OverwritePolicy OverwriteNow = OverwritePolicy::Ask;
std::string ShownArchive;
std::string ShownEntry;
std::vector<std::string> Patterns;
std::vector<bool> PatternUsed;
std::uint64_t ArchivePosition = 0;
std::uint64_t ArchiveSize = 0;
std::uint64_t EntryBytesOut = 0;
ShortStr FailureMessage(ShortStr::Capacity);
char TemporaryName[16] = {};

namespace {

// Thrown by arcx's fatal hooks of the seam. stop: the engine ended only the entry (a variant it
// cannot decode), and the walk can go on behind it; otherwise the archive is damaged or
// unreadable and its walk ends.
struct ArchiveEnded {
    bool stop;
};

constexpr std::size_t ShownEntryRoom = 64;  // 13 stored bytes escaped take at most 52
constexpr std::size_t LineRoom = 512;       // one listing line, JSON included

ArcInputHooks EngineInput;    // the engine's host-file input under the position tracking
ArcOutputHooks EngineOutput;  // the engine's output under the byte count
int SavedDirectory = -1;      // the working directory while -d DIR is current; -1: not moved
bool ArchiveFailed = false;   // the current archive's walk ended on a failure
bool FirstArchive = true;     // no archive listed yet (separators between tables, JSON commas)
std::string Line;             // one output line, built without allocating (room reserved)
char ArchiveFailureText[ShortStr::Capacity + 64];  // how the failed archive's walk ended

struct Totals {
    std::uint64_t entries;
    std::uint64_t originalSize;
    std::uint64_t compressedSize;
    std::uint64_t failed;  // entries tested with a problem
};
Totals ArchiveTotals{};

void Note(int status) {
    ArcxStatus = std::max(ArcxStatus, status);
}

// "arcx: ARCHIVE: ENTRY: what happened", or without the entry between entries.
void Report(const char* what) {
    if (ShownEntry.empty()) {
        std::fprintf(stderr, "arcx: %s: %s\n", ShownArchive.c_str(), what);
    } else {
        std::fprintf(stderr, "arcx: %s: %s: %s\n", ShownArchive.c_str(), ShownEntry.c_str(), what);
    }
}

// ---- The seam's hooks ---------------------------------------------------------------------
[[noreturn]] void EndArchiveOnFatal(const ShortStr& message) {
    FailureMessage = message;
    throw ArchiveEnded{false};
}

[[noreturn]] void EndEntryOnStop(const ShortStr& line) {
    FailureMessage = line;
    throw ArchiveEnded{true};
}

void TrackedOpen() {
    ArchivePosition = 0;
    EngineInput.open();
}

std::uint32_t TrackedRead(std::uint8_t* buffer, std::uint32_t count) {
    const std::uint32_t got = EngineInput.read(buffer, count);
    ArchivePosition += got;
    return got;
}

void TrackedAdvance(std::uint64_t count) {
    EngineInput.advance(count);
    // The engine's advance stops at the end of the file, and so does the position.
    ArchivePosition = std::min(ArchivePosition + count, std::max(ArchiveSize, ArchivePosition));
}

void TrackedClose() {
    EngineInput.close();
}

void CountedWrite(const std::uint8_t* data, std::uint32_t count) {
    EntryBytesOut += count;
    EngineOutput.write(data, count);
}

// Every output the engine sets up is counted, so that test and extract check the size.
void CountOutput() {
    EngineOutput = ArcSeam.output;
    ArcSeam.output.write = CountedWrite;
}

// Offset in the archive of the next byte the engine will deliver.
std::uint64_t CurrentOffset() {
    if (InEof) return ArchivePosition;
    return ArchivePosition - static_cast<std::uint64_t>(InCount - InPos + 1);
}

// ---- What an entry is -------------------------------------------------------------------
struct Entry {
    const ArcHeader* header;
    int method;               // as stored: 1 stays 1 here, while the engine reads it as 2
    std::string_view stored;  // the stored name
};

const char* MethodName(int method) {
    switch (method) {
        case 1:
        case 2:
            return "stored";
        case 3:
            return "packed";
        case 4:
            return "squeezed";
        case 5:
        case 6:
        case 7:
        case 8:
            return "crunched";
        case 9:
            return "squashed";
        default:
            return "unknown";
    }
}

bool Selected(std::string_view stored) {
    if (Patterns.empty()) return true;
    const std::string_view name = LastNameComponent(stored);
    bool any = false;
    for (std::size_t i = 0; i < Patterns.size(); ++i) {
        if (MatchesDosPattern(Patterns[i], name)) {
            PatternUsed[i] = true;
            any = true;
        }
    }
    return any;
}

// The message of the engine without the entry's name in front (the report names it already).
const char* EngineWords() {
    const std::string_view m = FailureMessage.view();
    const std::string_view name = OutName.view();
    static char words[ShortStr::Capacity + 1];
    std::string_view rest = m;
    if (!name.empty() && m.size() > name.size() && m.substr(0, name.size()) == name &&
        m[name.size()] == ' ') {
        rest = m.substr(name.size() + 1);
    }
    std::memcpy(words, rest.data(), rest.size());
    words[rest.size()] = '\0';
    return words;
}

// ---- Decoding into the current output --------------------------------------------------
// Runs the engine's decoder of the entry into the output the seam holds, closes it, and reports
// a size or CRC that does not match and data that the end of the archive cuts short.
void DecodeAndCheck(const Entry& e) {
    StartOutBuf();
    SetEntryStamp(*e.header);
    EntryBytesOut = 0;
    const bool crcMatches = DecodeEntryData(*e.header);
    CloseOutFile();
    char what[128];
    bool problem = false;
    if (InEof && BytesLeft != 0) {
        std::snprintf(what, sizeof what,
                      "the archive ends inside this entry (%u of %u bytes of data)",
                      static_cast<unsigned>(e.header->compressedSize() - BytesLeft),
                      static_cast<unsigned>(e.header->compressedSize()));
        Report(what);
        Note(ArcxArchiveFailed);
        problem = true;
    } else if (EntryBytesOut != e.header->originalSize()) {
        std::snprintf(what, sizeof what, "decodes to %llu bytes, the header says %u",
                      static_cast<unsigned long long>(EntryBytesOut),
                      static_cast<unsigned>(e.header->originalSize()));
        Report(what);
        Note(ArcxEntryFailed);
        problem = true;
    }
    if (!crcMatches) {
        Report("fails CRC check");
        Note(ArcxEntryFailed);
        problem = true;
    }
    if (problem) ++ArchiveTotals.failed;
}

bool KnownMethod(const Entry& e) {
    if (e.method <= ArcHighestMethod) return true;
    char what[64];
    std::snprintf(what, sizeof what, "unknown method %d, skipped", e.method);
    Report(what);
    Note(ArcxEntryFailed);
    return false;
}

// ---- l ------------------------------------------------------------------------------------
int DisplayWidth(std::string_view utf8) {
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void AppendFormatted(std::string& out, const char* format, auto... values) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, values...);
    out.append(text, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof text} - 1)));
}

void AppendRatio(std::string& out, std::uint64_t packed, std::uint64_t original, bool json) {
    if (original == 0) {
        out += json ? "null" : "    -";
    } else if (json) {
        AppendFormatted(out, "%.4f", static_cast<double>(packed) / static_cast<double>(original));
    } else {
        AppendFormatted(out, "%4llu%%",
                        static_cast<unsigned long long>((packed * 100 + original / 2) / original));
    }
}

void AppendDate(std::string& out, std::uint16_t date) {
    AppendFormatted(out, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u);
}

void AppendTime(std::string& out, std::uint16_t time) {
    AppendFormatted(out, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
}

void ListEntryText(const Entry& e) {
    const ArcHeader& h = *e.header;
    Line.clear();
    Line += ShownEntry;
    Line.append(static_cast<std::size_t>(std::max(1, 14 - DisplayWidth(ShownEntry))), ' ');
    char method[24];
    std::snprintf(method, sizeof method, "%s(%d)", MethodName(e.method), e.method);
    AppendFormatted(Line, "%-12s", method);
    AppendFormatted(Line, " %10u %10u ", static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendRatio(Line, h.compressedSize(), h.originalSize(), false);
    Line += ' ';
    AppendDate(Line, h.date());
    Line += ' ';
    AppendTime(Line, h.time());
    AppendFormatted(Line, " %04X\n", static_cast<unsigned>(h.crc()));
    std::fputs(Line.c_str(), stdout);
}

void ListEntryJson(const Entry& e) {
    const ArcHeader& h = *e.header;
    Line.clear();
    Line += ArchiveTotals.entries == 1 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    AppendJsonName(Line, e.stored, true);
    AppendFormatted(Line, ", \"method\": %d, \"method_name\": \"%s\"", e.method,
                    MethodName(e.method));
    AppendFormatted(Line, ", \"original_size\": %u, \"compressed_size\": %u, \"ratio\": ",
                    static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendRatio(Line, h.compressedSize(), h.originalSize(), true);
    Line += ", \"date\": \"";
    AppendDate(Line, h.date());
    Line += "\", \"time\": \"";
    AppendTime(Line, h.time());
    AppendFormatted(Line, "\", \"crc\": \"%04x\"}", static_cast<unsigned>(h.crc()));
    std::fputs(Line.c_str(), stdout);
}

void ListEntry(const Entry& e, std::uint64_t dataAt) {
    const ArcHeader& h = *e.header;
    if (!Selected(e.stored)) {
        SkipArcBytes(h.compressedSize());
        return;
    }
    ++ArchiveTotals.entries;
    ArchiveTotals.originalSize += h.originalSize();
    ArchiveTotals.compressedSize += h.compressedSize();
    if (Options.json) {
        ListEntryJson(e);
    } else {
        ListEntryText(e);
    }
    if (dataAt + h.compressedSize() > ArchiveSize) {
        Report("the archive ends inside this entry's data");
        Note(ArcxArchiveFailed);
    }
    SkipArcBytes(h.compressedSize());
}

// ---- t and p ------------------------------------------------------------------------------
void TestEntry(const Entry& e) {
    if (!Selected(e.stored)) {
        SkipArcBytes(e.header->compressedSize());
        return;
    }
    ++ArchiveTotals.entries;
    if (!KnownMethod(e)) {
        ++ArchiveTotals.failed;
        SkipArcBytes(e.header->compressedSize());
        return;
    }
    const std::uint64_t failedBefore = ArchiveTotals.failed;
    DecodeAndCheck(e);
    if (Options.verbosity == Verbosity::Verbose) {
        std::printf("%s: %s\n", ShownEntry.c_str(),
                    ArchiveTotals.failed == failedBefore ? "OK" : "FAILED");
    }
}

void PrintEntry(const Entry& e) {
    if (!Selected(e.stored)) {
        SkipArcBytes(e.header->compressedSize());
        return;
    }
    if (!KnownMethod(e)) {
        SkipArcBytes(e.header->compressedSize());
        return;
    }
    DecodeAndCheck(e);
}

// ---- x ------------------------------------------------------------------------------------
bool AskToReplace() {
    for (;;) {
        std::fprintf(stderr, "arcx: %s: %s: exists; replace? [y]es, [n]o, [A]ll, [N]one: ",
                     ShownArchive.c_str(), ShownEntry.c_str());
        std::fflush(stderr);
        char answer = '\0';
        char c = '\0';
        bool first = true;
        ssize_t got = 0;
        while ((got = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') {
            if (first && c != ' ') {
                answer = c;
                first = false;
            }
        }
        if (got <= 0 && answer == '\0') {  // no more answers: keep this file and the rest
            std::fputc('\n', stderr);
            OverwriteNow = OverwritePolicy::Never;
            return false;
        }
        switch (answer) {
            case 'y':
            case 'Y':
                return true;
            case 'n':
                return false;
            case 'A':
            case 'a':
                OverwriteNow = OverwritePolicy::Always;
                return true;
            case 'N':
                OverwriteNow = OverwritePolicy::Never;
                return false;
            default:
                break;  // asked again
        }
    }
}

bool MayReplace() {
    switch (OverwriteNow) {
        case OverwritePolicy::Always:
            return true;
        case OverwritePolicy::Never:
            return false;
        case OverwritePolicy::Ask:
            break;
    }
    if (!AskOnTerminal) {
        Report("exists, kept (-o overwrites, -n keeps without a word)");
        Note(ArcxEntryFailed);
        return false;
    }
    return AskToReplace();
}

// A new file beside the destination's entries, under a name of our own, so that an entry that
// cannot be finished never leaves a file behind and never harms the file it was to replace.
// The name fits a short string: handing it to the seam allocates nothing.
int CreateTemporary() {
    static unsigned serial = 0;
    static const auto pid = static_cast<unsigned>(::getpid());  // one call, not one per entry
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned tag = (pid << 12) + (serial++ & 0xFFF);
        std::snprintf(TemporaryName, sizeof TemporaryName, ".arcx%08x", tag);
        const int fd = ::open(TemporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) TemporaryName[0] = '\0';
            return fd;
        }
    }
    TemporaryName[0] = '\0';
    errno = EEXIST;
    return -1;
}

void ExtractEntry(const Entry& e) {
    const std::uint32_t size = e.header->compressedSize();
    if (!Selected(e.stored)) {
        SkipArcBytes(size);
        return;
    }
    HostName name;
    MakeHostName(e.stored, name);
    if (name.length == 0) {
        Report("not a usable file name, skipped");
        Note(ArcxEntryFailed);
        SkipArcBytes(size);
        return;
    }
    if (!KnownMethod(e)) {
        SkipArcBytes(size);
        return;
    }
    struct stat existing {};
    if (::lstat(name.bytes, &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            Report("a directory of that name is in the way, skipped");
            Note(ArcxEntryFailed);
            SkipArcBytes(size);
            return;
        }
        if (!MayReplace()) {
            SkipArcBytes(size);
            return;
        }
    }
    const int fd = CreateTemporary();
    if (fd < 0) {
        char what[160];
        std::snprintf(what, sizeof what, "cannot create a file: %s", std::strerror(errno));
        Report(what);
        Note(ArcxArchiveFailed);
        SkipArcBytes(size);
        return;
    }
    UseHostOutput(fd, TemporaryName);
    CountOutput();
    DecodeAndCheck(e);
    // rename replaces a symbolic link of that name itself, never the file it points to.
    if (::rename(TemporaryName, name.bytes) != 0) {
        char what[160];
        std::snprintf(what, sizeof what, "cannot create the file: %s", std::strerror(errno));
        ::unlink(TemporaryName);
        Report(what);
        Note(ArcxArchiveFailed);
    } else if (Options.verbosity == Verbosity::Verbose) {
        Line.clear();  // the file's name, as written under the destination
        AppendShownName(Line, std::string_view(name.bytes, static_cast<std::size_t>(name.length)),
                        false);
        Line += '\n';
        std::fputs(Line.c_str(), stdout);
    }
    TemporaryName[0] = '\0';
}

// ---- The walk ---------------------------------------------------------------------------
void HandleEntry(const Entry& e, std::uint64_t dataAt) {
    switch (Options.command) {
        case ArcxCommand::List:
            ListEntry(e, dataAt);
            break;
        case ArcxCommand::Test:
            TestEntry(e);
            break;
        case ArcxCommand::Print:
            PrintEntry(e);
            break;
        case ArcxCommand::Extract:
            ExtractEntry(e);
            break;
        case ArcxCommand::Help:
        case ArcxCommand::Version:
            break;
    }
}

// The engine ended the entry, not the archive: the decoder took only the bytes it counted, so
// the walk goes on behind the rest of the entry's data.
void SkipStoppedEntry() {
    DiscardOutFile();
    TemporaryName[0] = '\0';
    char what[ShortStr::Capacity + 16];
    std::snprintf(what, sizeof what, "%s, skipped", EngineWords());
    Report(what);
    Note(ArcxEntryFailed);
    ++ArchiveTotals.failed;
    SkipArcBytes(BytesLeft);
}

// A header the end of the archive cut short: the reader ran dry inside it.
bool HeaderCutShort(std::uint64_t headerAt, std::uint64_t dataAt, bool oldHeader) {
    if (!InEof) return false;
    const std::uint64_t length = 2 + (oldHeader ? ArcOldHeaderSize : ArcHeaderSize);
    return dataAt - headerAt < length;
}

void ReportArchiveFailure(bool inHeader, std::uint64_t headerAt) {
    char* what = ArchiveFailureText;
    constexpr std::size_t whatSize = sizeof ArchiveFailureText;
    const std::string_view m = FailureMessage.view();
    if (inHeader && m.rfind("Missing or invalid header", 0) == 0) {
        ShownEntry.clear();
        if (headerAt == 0) {
            std::snprintf(what, whatSize, "not an ARC archive (no entry header at its start)");
        } else {
            std::snprintf(what, whatSize, "missing or invalid header at offset %llu",
                          static_cast<unsigned long long>(headerAt));
        }
    } else {
        std::snprintf(what, whatSize, "%s", EngineWords());
    }
    Report(what);
}

}  // namespace

bool PrepareArcx(const ArcxOptions& options) {
    Options = options;
    ArcxStatus = ArcxOk;
    OverwriteNow = options.overwrite;
    FirstArchive = true;
    AllocateCrunchTable();  // the one heap block of the decoders, taken before any walk
    ResetArcIo();
    ArcSeam.fatal = EndArchiveOnFatal;
    ArcSeam.stop = EndEntryOnStop;
    Patterns.clear();
    for (const std::string& name : options.names)
        Patterns.push_back(DosPattern(name));
    PatternUsed.assign(Patterns.size(), false);
    ShownEntry.reserve(ShownEntryRoom);
    Line.reserve(LineRoom);
    if (options.command == ArcxCommand::Test) {
        UseMemoryOutput(nullptr);  // decoded and checked, never kept
        CountOutput();
    } else if (options.command == ArcxCommand::Print) {
        UseHostOutput(STDOUT_FILENO, "");  // a stream: neither stamped, closed nor deleted
        CountOutput();
    }
    if (options.command == ArcxCommand::Extract && !options.directory.empty()) {
        // Made like mkdir -p, then entered: entries are created by their bare names there.
        std::string path;
        std::size_t at = 0;
        while (at != std::string::npos) {
            at = options.directory.find('/', at + 1);
            path = options.directory.substr(0, at);
            if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) break;
        }
        SavedDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::chdir(options.directory.c_str()) != 0) {
            std::fprintf(stderr, "arcx: %s: cannot enter the directory: %s\n",
                         ShownName(options.directory, false).c_str(), std::strerror(errno));
            if (SavedDirectory >= 0) ::close(SavedDirectory);
            SavedDirectory = -1;
            Note(ArcxArchiveFailed);
            return false;
        }
    }
    return true;
}

void BeginArchive(const std::string& given, const std::string& hostPath) {
    ShownArchive = ShownName(given, false);
    ShownEntry.clear();
    ArcName = hostPath;
    UseHostArchive(hostPath);
    EngineInput = ArcSeam.input;
    ArcSeam.input = {TrackedOpen, TrackedRead, TrackedAdvance, TrackedClose};
    struct stat st {};
    ArchiveSize = ::stat(hostPath.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::fill(PatternUsed.begin(), PatternUsed.end(), false);
    ArchiveTotals = {};
    ArchiveFailed = false;
    if (Options.command != ArcxCommand::List) return;
    Line.clear();
    if (Options.json) {
        Line += FirstArchive ? "[\n  {\"archive\": " : ",\n  {\"archive\": ";
        AppendJsonName(Line, given, false);
        Line += ", \"entries\": [";
    } else {
        if (!FirstArchive) Line += '\n';
        Line += "Archive: ";
        Line += ShownArchive;
        Line +=
            "\nName          Method         Original     Packed Ratio Date       Time     CRC\n"
            "------------- ------------ ---------- ---------- ----- ---------- -------- ----\n";
    }
    std::fputs(Line.c_str(), stdout);
    FirstArchive = false;
}

void WalkArchive() {
    bool inHeader = true;
    std::uint64_t headerAt = 0;
    try {
        OpenArchive();
        ArcHeader header{};
        for (;;) {
            ShownEntry.clear();
            inHeader = true;
            headerAt = CurrentOffset();
            if (!ReadHeader(header)) break;
            inHeader = false;
            const std::uint64_t dataAt = CurrentOffset();
            const bool oldHeader = ArcMethod == 2 && dataAt - headerAt == 2 + ArcOldHeaderSize;
            if (HeaderCutShort(headerAt, dataAt, oldHeader)) {
                // The engine completes such a header with zeros; here it is damage, not an
                // entry: nothing is made of it.
                char what[96];
                std::snprintf(what, sizeof what,
                              "the archive ends inside the entry header at offset %llu",
                              static_cast<unsigned long long>(headerAt));
                std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "%s", what);
                Report(what);
                Note(ArcxArchiveFailed);
                ArchiveFailed = true;
                break;
            }
            const ShortStr stored = NameFromField(header.nameField());
            AppendShownName(ShownEntry, stored.view(), true);
            OutName = LastNameComponent(stored.view());  // the decoders' messages name it
            const Entry entry{&header, oldHeader ? 1 : ArcMethod, stored.view()};
            try {
                HandleEntry(entry, dataAt);
            } catch (const ArchiveEnded& ended) {
                if (!ended.stop) throw;
                SkipStoppedEntry();
            }
        }
        CloseArchive();
    } catch (const ArchiveEnded&) {
        DiscardOutFile();  // the entry cut off leaves no file behind
        if (TemporaryName[0] != '\0') ::unlink(TemporaryName);  // a failed close, too
        TemporaryName[0] = '\0';
        CloseArchive();
        ReportArchiveFailure(inHeader, headerAt);
        Note(ArcxArchiveFailed);
        ArchiveFailed = true;
    }
    ShownEntry.clear();
}

void EndArchive() {
    if (!ArchiveFailed) {
        for (std::size_t i = 0; i < Patterns.size(); ++i) {
            if (PatternUsed[i]) continue;
            ShownEntry = ShownName(Options.names[i], false);
            Report("no entry matches");
            Note(ArcxEntryFailed);
        }
        ShownEntry.clear();
    }
    const Totals& t = ArchiveTotals;
    if (Options.command == ArcxCommand::List) {
        Line.clear();
        if (Options.json) {
            Line += t.entries == 0 ? "]" : "\n  ]";
            if (ArchiveFailed) {
                Line += ", \"error\": ";
                AppendJsonName(Line, ArchiveFailureText, false);
            }
            AppendFormatted(Line, ", \"totals\": {\"entries\": %llu, \"original_size\": %llu",
                            static_cast<unsigned long long>(t.entries),
                            static_cast<unsigned long long>(t.originalSize));
            AppendFormatted(Line, ", \"compressed_size\": %llu, \"ratio\": ",
                            static_cast<unsigned long long>(t.compressedSize));
            AppendRatio(Line, t.compressedSize, t.originalSize, true);
            Line += "}}";
        } else {
            char count[32];
            std::snprintf(count, sizeof count, "%llu %s",
                          static_cast<unsigned long long>(t.entries),
                          t.entries == 1 ? "entry" : "entries");
            Line += "------------- ------------ ---------- ---------- -----\n";
            AppendFormatted(Line, "%-26s %10llu %10llu ", count,
                            static_cast<unsigned long long>(t.originalSize),
                            static_cast<unsigned long long>(t.compressedSize));
            AppendRatio(Line, t.compressedSize, t.originalSize, false);
            Line += '\n';
        }
        std::fputs(Line.c_str(), stdout);
    } else if (Options.command == ArcxCommand::Test && Options.verbosity != Verbosity::Quiet) {
        const char* entries = t.entries == 1 ? "entry" : "entries";
        if (t.failed == 0 && !ArchiveFailed) {
            std::printf("%s: %llu %s tested, all OK\n", ShownArchive.c_str(),
                        static_cast<unsigned long long>(t.entries), entries);
        } else {
            std::printf("%s: %llu %s tested, %llu with problems%s\n", ShownArchive.c_str(),
                        static_cast<unsigned long long>(t.entries), entries,
                        static_cast<unsigned long long>(t.failed),
                        ArchiveFailed ? ", archive damaged" : "");
        }
    }
}

void FinishArcx() {
    if (SavedDirectory >= 0) {
        (void)::fchdir(SavedDirectory);
        ::close(SavedDirectory);
        SavedDirectory = -1;
    }
}

int RunArcx(const ArcxOptions& options) {
    // Archives named relative to the working directory stay reachable after -d moves into DIR.
    std::vector<std::string> hostPaths;
    std::string cwd;
    if (!options.directory.empty()) {
        char buffer[PATH_MAX];
        if (::getcwd(buffer, sizeof buffer) != nullptr) cwd = buffer;
    }
    for (const std::string& archive : options.archives) {
        hostPaths.push_back(
            !cwd.empty() && !archive.empty() && archive[0] != '/' ? cwd + "/" + archive : archive);
    }
    if (!PrepareArcx(options)) return ArcxStatus;
    for (std::size_t i = 0; i < options.archives.size(); ++i) {
        BeginArchive(options.archives[i], hostPaths[i]);
        WalkArchive();
        EndArchive();
    }
    if (options.command == ArcxCommand::List && options.json) std::fputs("\n]\n", stdout);
    FinishArcx();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "arcx: write error on standard output: %s\n", std::strerror(errno));
        Note(ArcxArchiveFailed);
    }
    return ArcxStatus;
}
