#include "tools/arcx/convert.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/archive_library.h"
#include "platform/dos/dos.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/reports.h"

namespace {

// ---- Formats ---------------------------------------------------------------------------------
struct FormatRow {
    ConvertFormat format;
    const char* names[2];  // what --format takes; the suffixes with a dot before them
    using Step = int (*)(archive*);
    Step ArchiveLibrary::*setFormat;
    Step ArchiveLibrary::*addFilter;  // nullptr: none
};

constexpr FormatRow FormatTable[] = {
    {ConvertFormat::Tar, {"tar", nullptr}, &ArchiveLibrary::archive_write_set_format_pax, nullptr},
    {ConvertFormat::TarGzip,
     {"tar.gz", "tgz"},
     &ArchiveLibrary::archive_write_set_format_pax,
     &ArchiveLibrary::archive_write_add_filter_gzip},
    {ConvertFormat::TarXz,
     {"tar.xz", "txz"},
     &ArchiveLibrary::archive_write_set_format_pax,
     &ArchiveLibrary::archive_write_add_filter_xz},
    {ConvertFormat::TarZstd,
     {"tar.zst", "tzst"},
     &ArchiveLibrary::archive_write_set_format_pax,
     &ArchiveLibrary::archive_write_add_filter_zstd},
    {ConvertFormat::Zip, {"zip", nullptr}, &ArchiveLibrary::archive_write_set_format_zip, nullptr},
    {ConvertFormat::SevenZip,
     {"7z", nullptr},
     &ArchiveLibrary::archive_write_set_format_7zip,
     nullptr},
};

const FormatRow& RowOf(ConvertFormat format) {
    for (const FormatRow& row : FormatTable)
        if (row.format == format) return row;
    return FormatTable[0];
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsTar(ConvertFormat format) {
    return format != ConvertFormat::Zip && format != ConvertFormat::SevenZip;
}

// ---- State -----------------------------------------------------------------------------------
// An entry is gathered in memory up to this many bytes; the rest goes to a scratch file, so that
// an entry of any size (up to the format's 4 GB) takes a bounded amount of memory.
constexpr std::size_t GatherInMemory = 4 * 1024 * 1024;

struct ConversionRecord {
    ConvertFormat format = ConvertFormat::Tar;
    archive* writer = nullptr;  // libarchive's writer, while the new archive is open
    int finalFd = -1;           // the new archive: its unnamed file, or standard output
    int outputFd = -1;          // where the writer's bytes go: finalFd, or the scratch file
    bool toStandardOutput = false;
    bool throughScratch = false;  // a zip: made in a scratch file, copied to finalFd at the end
    bool replace = false;         // -o and OUTPUT exists: the new archive takes its place
    std::string outputName;       // OUTPUT's last component (the entry file is made in its dir)
    std::string outputDirectory;  // and the directory it is made in
    std::string shownOutput;      // OUTPUT as messages show it
    int savedDirectory = -1;      // the working directory while OUTPUT's own is current
    bool writeFailed = false;     // a write of the writer's failed (said once)
    std::vector<std::string> comments;  // zip: each entry's comment, in archive order
    // The entry being gathered.
    std::vector<std::uint8_t> gathered;
    int spillFd = -1;           // behind the first GatherInMemory bytes; -1: not needed yet
    std::uint64_t spilled = 0;  // bytes in the scratch file
    bool gatherFailed = false;
    // libarchive turns names between the locale's character set and UTF-8 itself; under the C
    // locale a name beyond ASCII has no form it accepts. The conversion runs in UTF-8.
    locale_t utf8Locale = nullptr;
    locale_t savedLocale = nullptr;
    const ArchiveLibrary* library = nullptr;  // loaded by BeginConversion
    std::vector<std::uint8_t> block;          // the writer's bytes gathered for the host
};
ConversionRecord Conversion;

const ArchiveLibrary& Lib() {
    return *Conversion.library;
}

// A file without a name in the scratch directory ($TMPDIR, else /tmp), or failing that one whose
// name is removed at once: it goes when it is closed, whatever ends the run.
int OpenScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string path = std::string(dir) + "/.arcx-convert-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

bool WriteFully(int fd, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadFullyAt(int fd, void* data, std::size_t count, std::uint64_t at) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        at += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- The entry's output: gathered until its verdict is known -----------------------------------
class GatheringEntrySink final : public ArcSink {
  public:
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        ConversionRecord& c = Conversion;
        const std::size_t room = GatherInMemory - c.gathered.size();
        const std::size_t inMemory = std::min<std::size_t>(room, count);
        c.gathered.insert(c.gathered.end(), data, data + inMemory);
        if (inMemory == count) return true;
        if (c.spillFd < 0) c.spillFd = OpenScratchFile();
        if (c.spillFd < 0 || !WriteFully(c.spillFd, data + inMemory, count - inMemory)) {
            c.gatherFailed = true;
            return HostFailure("cannot keep the entry in a scratch file", errno);
        }
        c.spilled += count - inMemory;
        return true;
    }
    bool Close(std::uint32_t) override { return true; }  // AddConvertedEntry takes it
    void Discard() override { ForgetEntry(); }
    bool TakesAnyBlock() const override { return true; }

    static void ForgetEntry() {
        ConversionRecord& c = Conversion;
        c.gathered.clear();
        if (c.spillFd >= 0) ::close(c.spillFd);
        c.spillFd = -1;
        c.spilled = 0;
        c.gatherFailed = false;
    }
};
GatheringEntrySink EntrySink;

// ---- libarchive's output ------------------------------------------------------------------
la_ssize_t ReportWriteFailure();

// libarchive hands over its blocks of 10 KB or less; the host is given them in blocks of
// HostBlockSize, as x writes its files.
bool WriteGathered() {
    ConversionRecord& c = Conversion;
    const bool written = c.writeFailed || WriteFully(c.outputFd, c.block.data(), c.block.size());
    c.block.clear();
    return written;
}

la_ssize_t WriteOutput(archive*, void*, const void* buffer, size_t length) {
    ConversionRecord& c = Conversion;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    c.block.insert(c.block.end(), bytes, bytes + length);
    if (c.block.size() < HostBlockSize || WriteGathered()) return static_cast<la_ssize_t>(length);
    return ReportWriteFailure();
}

la_ssize_t ReportWriteFailure() {
    if (!Conversion.writeFailed) {
        Conversion.writeFailed = true;
        if (Conversion.outputFd == STDOUT_FILENO) {
            if (StandardOutputErrno == 0) StandardOutputErrno = errno;
            if (errno == EPIPE) EndOnClosedPipe();
        }
        ReportFormatted("write error: %s", std::strerror(errno));
        Note(ArcxArchiveFailed);
    }
    return -1;
}

bool WriterFailed(const char* what) {
    if (!Conversion.writeFailed) {
        ReportFormatted("%s: %s", what, Lib().archive_error_string(Conversion.writer));
        Note(ArcxArchiveFailed);
        Conversion.writeFailed = true;
    }
    return false;
}

void Hex(std::string& out, unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    out += text;
}

// ---- zip: the comments of the central directory ----------------------------------------------
// libarchive writes no entry comments, so they are put into the central directory it wrote: the
// directory is read back, each entry's record given its comment, and the directory and the end
// records behind it written anew in its place (its start does not move, so no offset in the local
// headers changes). The records as the zip format lays them out:
constexpr std::uint32_t CentralHeaderMark = 0x02014b50;
constexpr std::uint32_t EndMark = 0x06054b50;
constexpr std::uint32_t Zip64EndMark = 0x06064b50;
constexpr std::uint32_t Zip64LocatorMark = 0x07064b50;
constexpr std::size_t CentralHeaderSize = 46;  // before name, extra field and comment
constexpr std::size_t EndSize = 22;
constexpr std::size_t Zip64EndSize = 56;
constexpr std::size_t Zip64LocatorSize = 20;

std::uint64_t Le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}

bool CommentCentralDirectory(int fd, const std::vector<std::string>& comments) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t end[EndSize];
    if (size < EndSize || !ReadFullyAt(fd, end, EndSize, size - EndSize) || Le(end, 4) != EndMark) {
        errno = EINVAL;
        return false;
    }
    std::uint64_t directoryAt = Le(end + 16, 4);
    std::uint64_t directorySize = Le(end + 12, 4);
    std::uint8_t locator[Zip64LocatorSize];
    std::uint8_t end64[Zip64EndSize];
    const bool zip64 =
        size >= EndSize + Zip64LocatorSize &&
        ReadFullyAt(fd, locator, Zip64LocatorSize, size - EndSize - Zip64LocatorSize) &&
        Le(locator, 4) == Zip64LocatorMark;
    if (zip64) {
        if (!ReadFullyAt(fd, end64, Zip64EndSize, Le(locator + 8, 8)) ||
            Le(end64, 4) != Zip64EndMark) {
            errno = EINVAL;
            return false;
        }
        directorySize = Le(end64 + 40, 8);
        directoryAt = Le(end64 + 48, 8);
    }
    std::vector<std::uint8_t> directory(directorySize);
    if (!ReadFullyAt(fd, directory.data(), directory.size(), directoryAt)) return false;
    std::vector<std::uint8_t> rebuilt;
    rebuilt.reserve(directory.size() + comments.size() * 96);
    std::size_t at = 0;
    for (std::size_t i = 0; at < directory.size(); ++i) {
        const std::uint8_t* record = directory.data() + at;
        if (directory.size() - at < CentralHeaderSize || Le(record, 4) != CentralHeaderMark) {
            errno = EINVAL;
            return false;
        }
        const std::size_t keptSize = CentralHeaderSize + Le(record + 28, 2) + Le(record + 30, 2);
        const std::size_t oldComment = Le(record + 32, 2);
        if (directory.size() - at < keptSize + oldComment) {
            errno = EINVAL;
            return false;
        }
        const std::string& comment = i < comments.size() ? comments[i] : std::string();
        const std::size_t start = rebuilt.size();
        rebuilt.insert(rebuilt.end(), record, record + keptSize);
        PutLe(rebuilt.data() + start + 32, comment.size(), 2);
        rebuilt.insert(rebuilt.end(), comment.begin(), comment.end());
        at += keptSize + oldComment;
    }
    const std::uint64_t newSize = rebuilt.size();
    std::uint64_t tail = directoryAt + newSize;
    if (zip64) {
        PutLe(end64 + 40, newSize, 8);
        PutLe(locator + 8, tail, 8);
        rebuilt.insert(rebuilt.end(), end64, end64 + Zip64EndSize);
        rebuilt.insert(rebuilt.end(), locator, locator + Zip64LocatorSize);
    }
    PutLe(end + 12, std::min<std::uint64_t>(newSize, 0xFFFFFFFFu), 4);
    rebuilt.insert(rebuilt.end(), end, end + EndSize);
    tail = directoryAt + rebuilt.size();
    if (::lseek(fd, static_cast<off_t>(directoryAt), SEEK_SET) < 0 ||
        !WriteFully(fd, rebuilt.data(), rebuilt.size()) ||
        ::ftruncate(fd, static_cast<off_t>(tail)) != 0) {
        return false;
    }
    return true;
}

// The complete zip from its scratch file into the new archive's file or standard output.
bool CopyScratch(int fd, int to) {
    std::vector<std::uint8_t> block(HostBlockSize);
    std::uint64_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return HostFailure("cannot read the scratch file", errno);
        if (n == 0) return true;
        if (!WriteFully(to, block.data(), static_cast<std::size_t>(n))) {
            if (to == STDOUT_FILENO) {
                if (StandardOutputErrno == 0) StandardOutputErrno = errno;
                if (errno == EPIPE) EndOnClosedPipe();
            }
            return HostFailure("write error", errno);
        }
        at += static_cast<std::uint64_t>(n);
    }
}

// ---- Set-up ------------------------------------------------------------------------------------
std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// OUTPUT may be made: not a directory, and an existing file only with -o.
bool MayWriteOutput(const ArcxOptions& options) {
    struct stat st {};
    if (::lstat(options.output.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        ReportFormatted("%s: %s", ShownName(options.output, false).c_str(), std::strerror(errno));
        Note(ArcxArchiveFailed);
        return false;
    }
    const char* why = nullptr;
    if (S_ISDIR(st.st_mode)) {
        why = "is a directory";
    } else if (options.overwrite != OverwritePolicy::Always) {
        why = "exists (-o replaces it)";
    }
    if (why == nullptr) {
        Conversion.replace = true;
        return true;
    }
    std::fprintf(stderr, "arcx: %s: %s\n", ShownName(options.output, false).c_str(), why);
    Note(ArcxArchiveFailed);
    return false;
}

// Where the writer's bytes go: standard output, or the new archive's file, made without a name
// in OUTPUT's directory. A zip is made in a scratch file first and copied there when complete:
// its central directory gets the entries' comments after libarchive has written it, which needs
// a file that can be read back, and a pipe cannot go back at all.
bool OpenOutput(const ArcxOptions& options) {
    ConversionRecord& c = Conversion;
    c.toStandardOutput = options.output == "-";
    if (c.toStandardOutput) {
        if (::isatty(STDOUT_FILENO) == 1) {
            std::fputs(
                "arcx: standard output is a terminal (send the new archive to a file or "
                "a pipe)\n",
                stderr);
            Note(ArcxArchiveFailed);
            return false;
        }
        c.finalFd = STDOUT_FILENO;
    } else {
        if (!MayWriteOutput(options)) return false;
        c.outputName = LastPart(options.output);
        c.outputDirectory = DirectoryPart(options.output);
        c.shownOutput = ShownName(options.output, false);
        c.savedDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (c.savedDirectory < 0 || ::chdir(c.outputDirectory.c_str()) != 0) {
            std::fprintf(stderr, "arcx: %s: cannot enter its directory: %s\n",
                         c.shownOutput.c_str(), std::strerror(errno));
            Note(ArcxArchiveFailed);
            return false;
        }
        const bool opened = OpenEntryFile();
        const int openErrno = errno;
        (void)!::fchdir(c.savedDirectory);
        if (!opened) {
            std::fprintf(stderr, "arcx: %s: cannot create it: %s\n", c.shownOutput.c_str(),
                         std::strerror(openErrno));
            Note(ArcxArchiveFailed);
            return false;
        }
        c.finalFd = EntryOutput.fd;
    }
    c.throughScratch = c.format == ConvertFormat::Zip;
    c.outputFd = c.throughScratch ? OpenScratchFile() : c.finalFd;
    if (c.outputFd < 0) {
        std::fprintf(stderr, "arcx: cannot make a scratch file: %s\n", std::strerror(errno));
        Note(ArcxArchiveFailed);
        return false;
    }
    return true;
}

void CloseWriter() {
    if (Conversion.writer == nullptr) return;
    Lib().archive_write_free(Conversion.writer);  // closes it too, where it is still open
    Conversion.writer = nullptr;
}

void ForgetConversion() {
    CloseWriter();
    GatheringEntrySink::ForgetEntry();
    ConversionRecord& c = Conversion;
    if (c.utf8Locale != nullptr) {
        uselocale(c.savedLocale);
        freelocale(c.utf8Locale);
    }
    if (c.throughScratch && c.outputFd >= 0) ::close(c.outputFd);
    if (c.savedDirectory >= 0) ::close(c.savedDirectory);
    c = ConversionRecord{};
}

}  // namespace

std::optional<ConvertFormat> ConvertFormatNamed(std::string_view name) {
    for (const FormatRow& row : FormatTable)
        for (const char* spelling : row.names)
            if (spelling != nullptr && SameIgnoringCase(name, spelling)) return row.format;
    return std::nullopt;
}

std::optional<ConvertFormat> ConvertFormatOfPath(std::string_view path) {
    // The longest suffix first: "a.tar.gz" is tar.gz, not a bare gz.
    std::optional<ConvertFormat> found;
    std::size_t foundLength = 0;
    for (const FormatRow& row : FormatTable) {
        for (const char* spelling : row.names) {
            if (spelling == nullptr) continue;
            const std::size_t n = std::strlen(spelling) + 1;
            if (path.size() <= n || n <= foundLength) continue;
            const std::string_view tail = path.substr(path.size() - n);
            if (tail[0] == '.' && SameIgnoringCase(tail.substr(1), spelling)) {
                found = row.format;
                foundLength = n;
            }
        }
    }
    return found;
}

std::string ArcHeaderComment(const ArcHeader& header, std::uint8_t storedMethod,
                             std::string_view damage) {
    std::string text = "name=";
    const ShortStr stored = NameFromField(header.nameField());
    for (const char byte : stored.view()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(byte));
        text += hex;
    }
    text += " date=";
    Hex(text, header.date(), 4);
    text += " time=";
    Hex(text, header.time(), 4);
    text += " method=" + std::to_string(storedMethod);
    text += " crc=";
    Hex(text, header.crc(), 4);
    text += " packed=" + std::to_string(header.compressedSize());
    if (!damage.empty()) {
        text += " damage=";
        text += damage;
    }
    return text;
}

bool BeginConversion(const ArcxOptions& options) {
    ForgetConversion();
    ConversionRecord& c = Conversion;
    const std::optional<ConvertFormat> format = options.format.empty()
                                                    ? ConvertFormatOfPath(options.output)
                                                    : ConvertFormatNamed(options.format);
    if (!format) {
        std::fprintf(
            stderr,
            "arcx: %s: cannot tell the format (name it with --format: tar, tar.gz, "
            "tar.xz, tar.zst, zip or 7z)\n",
            ShownName(options.format.empty() ? options.output : options.format, false).c_str());
        Note(ArcxArchiveFailed);
        return false;
    }
    c.format = *format;
    std::string loadError;
    c.library = LoadArchiveLibrary(loadError);
    if (c.library == nullptr) {
        std::fprintf(stderr, "arcx: convert %s\n", loadError.c_str());
        Note(ArcxArchiveFailed);
        return false;
    }
    if (!OpenOutput(options)) {
        if (!c.toStandardOutput) DropEntryFile();
        ForgetConversion();
        return false;
    }
    const FormatRow& row = RowOf(c.format);
    c.utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c.utf8Locale != nullptr) c.savedLocale = uselocale(c.utf8Locale);
    c.writer = Lib().archive_write_new();
    const bool ready =
        c.writer != nullptr && (Lib().*row.setFormat)(c.writer) == ARCHIVE_OK &&
        (row.addFilter == nullptr || (Lib().*row.addFilter)(c.writer) == ARCHIVE_OK) &&
        // The extended attributes once, under the name GNU tar and Python read, not twice.
        (!IsTar(c.format) || Lib().archive_write_set_format_option(c.writer, "pax", "xattrheader",
                                                                   "SCHILY") == ARCHIVE_OK) &&
        // A file is written as it is: no padding of the last block beyond the format's own.
        Lib().archive_write_set_bytes_in_last_block(c.writer, 1) == ARCHIVE_OK &&
        Lib().archive_write_open2(c.writer, nullptr, nullptr, WriteOutput, nullptr, nullptr) ==
            ARCHIVE_OK;
    if (!ready) {
        std::fprintf(stderr, "arcx: cannot begin the new archive: %s\n",
                     c.writer != nullptr ? Lib().archive_error_string(c.writer) : "out of memory");
        Note(ArcxArchiveFailed);
        if (!c.toStandardOutput) DropEntryFile();
        ForgetConversion();
        return false;
    }
    c.gathered.reserve(64 * 1024);
    c.block.reserve(HostBlockSize);
    return true;
}

ArcSink& UseConvertedEntryOutput() {
    GatheringEntrySink::ForgetEntry();
    return EntrySink;
}

bool AddConvertedEntry(const WalkEntry& entry, const char* hostName, std::uint32_t stamp,
                       std::string_view damage) {
    ConversionRecord& c = Conversion;
    std::unique_ptr<archive_entry, decltype(&::archive_entry_free)> e(Lib().archive_entry_new(),
                                                                      Lib().archive_entry_free);
    if (e == nullptr) return WriterFailed("cannot add the entry");
    Lib().archive_entry_set_pathname_utf8(e.get(), hostName);
    Lib().archive_entry_set_filetype(e.get(), AE_IFREG);
    Lib().archive_entry_set_perm(e.get(), 0644);
    const std::uint64_t size = c.gathered.size() + c.spilled;
    Lib().archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    std::int64_t seconds = 0;
    if (!dos::HostTimeOfStamp(stamp, seconds)) seconds = std::time(nullptr);
    Lib().archive_entry_set_mtime(e.get(), static_cast<time_t>(seconds), 0);
    const std::string comment = ArcHeaderComment(entry.header, entry.storedMethod, damage);
    if (IsTar(c.format)) {
        // One extended attribute per field: "user.arc.name" = "48454C4C4F", and so on.
        std::size_t at = 0;
        while (at < comment.size()) {
            std::size_t space = comment.find(' ', at);
            if (damage.empty() || comment.compare(at, 7, "damage=") != 0) {
                space = space == std::string::npos ? comment.size() : space;
            } else {
                space = comment.size();  // the damage's words run to the end
            }
            const std::string field = comment.substr(at, space - at);
            const std::size_t equals = field.find('=');
            const std::string key = "user.arc." + field.substr(0, equals);
            const std::string value = field.substr(equals + 1);
            Lib().archive_entry_xattr_add_entry(e.get(), key.c_str(), value.data(), value.size());
            at = space + 1;
        }
    } else if (c.format == ConvertFormat::Zip) {
        c.comments.push_back("arc " + comment);
    }
    if (Lib().archive_write_header(c.writer, e.get()) != ARCHIVE_OK) {
        return WriterFailed("cannot add the entry");
    }
    auto put = [&](const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const la_ssize_t n = Lib().archive_write_data(c.writer, bytes, count);
            if (n <= 0) return false;
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    };
    if (!put(c.gathered.data(), c.gathered.size())) return WriterFailed("cannot add the entry");
    std::vector<std::uint8_t> block(c.spilled > 0 ? HostBlockSize : 0);
    for (std::uint64_t at = 0; at < c.spilled;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), c.spilled - at));
        if (!ReadFullyAt(c.spillFd, block.data(), n, at)) {
            ReportFormatted("cannot read the scratch file: %s", std::strerror(errno));
            Note(ArcxArchiveFailed);
            c.writeFailed = true;
            return false;
        }
        if (!put(block.data(), n)) return WriterFailed("cannot add the entry");
        at += n;
    }
    if (Lib().archive_write_finish_entry(c.writer) != ARCHIVE_OK) {
        return WriterFailed("cannot add the entry");
    }
    GatheringEntrySink::ForgetEntry();
    return true;
}

bool FinishConversion(bool keep) {
    ConversionRecord& c = Conversion;
    bool done = keep && !c.writeFailed;
    if (c.writer != nullptr) {
        if (done && Lib().archive_write_close(c.writer) != ARCHIVE_OK)
            done = WriterFailed("cannot end the new archive");
        CloseWriter();
    }
    if (done && !WriteGathered()) done = ReportWriteFailure() >= 0;
    if (done && c.format == ConvertFormat::Zip &&
        !CommentCentralDirectory(c.outputFd, c.comments)) {
        std::fprintf(stderr, "arcx: cannot write the entries' comments: %s\n",
                     std::strerror(errno));
        Note(ArcxArchiveFailed);
        done = false;
    }
    if (done && c.throughScratch && !CopyScratch(c.outputFd, c.finalFd)) {
        std::fprintf(stderr, "arcx: %s\n", HostFailureText);
        Note(ArcxArchiveFailed);
        done = false;
    }
    if (c.toStandardOutput) {
        ForgetConversion();
        return done;
    }
    if (!done) {
        DropEntryFile();
        ForgetConversion();
        return false;
    }
    // The complete archive gets OUTPUT's name, in OUTPUT's directory, as an extracted entry
    // gets its own.
    bool named =
        ::chdir(c.outputDirectory.c_str()) == 0 && NameEntryFile(c.outputName.c_str(), c.replace);
    const int nameErrno = errno;
    (void)!::fchdir(c.savedDirectory);
    if (!named) {
        std::fprintf(stderr, "arcx: %s: cannot create it: %s\n", c.shownOutput.c_str(),
                     std::strerror(nameErrno));
        Note(ArcxArchiveFailed);
        DropEntryFile();
    }
    ForgetConversion();
    return named;
}
