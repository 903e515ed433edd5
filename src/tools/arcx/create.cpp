// arcx c over the ARC writer: names, dates and the choice of method for each file, and the new
// archive written into an unnamed file that is named when complete.
#include "tools/arcx/create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "arc/arc_format.h"
#include "encode/arc_writer.h"
#include "encode/stream_encoders.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/utf8.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/listing.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

namespace {

constexpr int FirstDosYear = 1980;  // year 0 of the DOS date, fixed by the format
constexpr int LastDosYear = 2107;   // year 127

// The host name's characters in code page 437; one it lacks (or a byte that is not UTF-8)
// becomes '_', which the short name then keeps, as DOS keeps it.
std::string Cp437Name(std::string_view hostName) {
    std::string out;
    for (std::size_t i = 0; i < hostName.size();) {
        const Utf8Char c = DecodeUtf8(hostName, i);
        const int byte = c.length == 0 ? -1 : UnicodeToCp437(c.codePoint);
        out += byte < 0 ? '_' : static_cast<char>(byte);
        i += c.length == 0 ? 1 : c.length;
    }
    return out;
}

// The last component of a host path, after its last '/' (trailing ones ignored). Not the rule of
// stored names (LastNameComponent), which also cut at ':' and '\': on the host those are
// characters of a name.
std::string HostBaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "arcx: WHAT: words" for a host path, shown as ls -b shows it.
void ReportPath(const std::string& path, const char* words) {
    std::fprintf(stderr, "arcx: %s: %s\n", ShownName(path, false).c_str(), words);
}

void ReportPathError(const std::string& path, const char* what, int err) {
    char words[256];
    std::snprintf(words, sizeof words, "%s: %s", what, std::strerror(err));
    ReportPath(path, words);
}

// ---- The new archive's file ------------------------------------------------------------------
// Written as arcx writes an extracted entry (entry_output.h): a file without a name in the
// archive's directory, named only when complete, so that no failure or signal leaves a partial
// archive, and a name that appears meanwhile is never replaced without -o.
// The archive's bytes, gathered and written in blocks of HostBlockSize: to its unnamed file, or
// to standard output. The first failure keeps its errno; nothing is written after it.
class ArchiveWriter final : public EncodedOutput {
  public:
    void Open(int fd, bool seekable) {
        fd_ = fd;
        seekable_ = seekable;
        block_.reserve(HostBlockSize);
    }
    bool Write(const std::uint8_t* data, std::size_t count) override {
        while (count > 0 && errno_ == 0) {
            const std::size_t n = std::min(count, HostBlockSize - block_.size());
            block_.insert(block_.end(), data, data + n);
            data += n;
            count -= n;
            if (block_.size() == HostBlockSize) Flush();
        }
        return errno_ == 0;
    }
    bool Write(const Bytes& bytes) { return Write(bytes.data(), bytes.size()); }
    bool Flush() {
        std::size_t done = 0;
        while (done < block_.size() && errno_ == 0) {
            const ssize_t n = HostCalls.write(fd_, block_.data() + done, block_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) errno_ = n == 0 ? ENOSPC : errno;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        written_ += done;
        block_.clear();
        return errno_ == 0;
    }
    std::uint64_t Position() const { return written_ + block_.size(); }
    bool Seekable() const { return seekable_; }
    // Writes bytes at an offset already written (an entry's header, once its sizes are known).
    bool Patch(std::uint64_t at, const Bytes& bytes) {
        if (!Flush()) return false;
        if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(bytes.size())) {
            errno_ = errno != 0 ? errno : EIO;
        }
        return errno_ == 0;
    }
    // Drops everything written from at on (data that another method's beat).
    bool CutBack(std::uint64_t at) {
        if (!Flush()) return false;
        if (::ftruncate(fd_, static_cast<off_t>(at)) != 0 ||
            ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) {
            errno_ = errno;
            return false;
        }
        written_ = at;
        return true;
    }
    int Errno() const { return errno_; }

  private:
    int fd_ = -1;
    bool seekable_ = false;
    Bytes block_;
    std::uint64_t written_ = 0;
    int errno_ = 0;
};

// The working directory while the archive's own is current (the entry files are made in the
// working directory); FILEs are opened from the first.
struct InArchiveDirectory {
    int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool entered = false;
    explicit InArchiveDirectory(const std::string& dir) {
        entered = saved >= 0 && ::chdir(dir.c_str()) == 0;
    }
    ~InArchiveDirectory() {
        if (entered) (void)!::fchdir(saved);  // nothing better to do where it fails
        if (saved >= 0) ::close(saved);
    }
};

// One FILE given to c that can go into the archive.
struct Accepted {
    std::string path;
    std::time_t modified;
    std::uint64_t size;  // when it was looked at, for the progress line
};

// Regular files only: a directory (ARC archives hold none) or another kind of file is refused.
bool Acceptable(const std::string& path, std::vector<Accepted>& accepted, int& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ReportPathError(path, "cannot read", errno);
        status = std::max(status, ArcxArchiveFailed);
        return false;
    }
    const char* refusal = nullptr;
    if (S_ISDIR(st.st_mode)) {
        refusal = "a directory, not stored (ARC archives hold files only)";
    } else if (!S_ISREG(st.st_mode)) {
        refusal = "not a regular file, not stored";
    } else if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
        refusal = "larger than an ARC entry can be (4 GB), not stored";
    }
    if (refusal != nullptr) {
        ReportPath(path, refusal);
        status = std::max(status, ArcxEntryFailed);
        return false;
    }
    accepted.push_back({path, st.st_mtime, static_cast<std::uint64_t>(st.st_size)});
    return true;
}

}  // namespace

std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostPaths) {
    std::vector<std::string> names;
    for (const std::string& path : hostPaths) {
        std::string name = Cp437Name(HostBaseName(path));
        // A device's name, whatever its extension, would open the device on DOS: "CON.TXT"
        // becomes "CON_.TXT" (made unique among the others as any name).
        if (IsDosDeviceName(name)) {
            const std::size_t dot = std::min(name.find('.'), name.size());
            name = name.substr(0, dot) + '_' + name.substr(dot);
        }
        names.push_back(name);
    }
    return dos::ShortNamesOfListing(names);
}

std::uint32_t DosStampOf(std::time_t when) {
    struct tm local {};
    if (::localtime_r(&when, &local) == nullptr) return DosDate(FirstDosYear, 1, 1) << 16;
    const int year = local.tm_year + 1900;
    if (year < FirstDosYear) return std::uint32_t{DosDate(FirstDosYear, 1, 1)} << 16;
    if (year > LastDosYear) {
        return (std::uint32_t{DosDate(LastDosYear, 12, 31)} << 16) | DosTime(23, 59, 58);
    }
    const std::uint16_t date = DosDate(year, local.tm_mon + 1, local.tm_mday);
    const std::uint16_t time = DosTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    return (std::uint32_t{date} << 16) | time;
}

int SmallestMethod(std::span<const std::uint8_t> contents, bool squash, Bytes& data) {
    int best = 0;
    Bytes candidate;
    auto consider = [&](int method) {
        (void)EncodeMethod(method, contents, candidate);
        if (best == 0 || candidate.size() < data.size()) {
            best = method;
            data.swap(candidate);
        }
    };
    for (const int method : CreateMethods)
        consider(method);
    if (squash) consider(SquashMethod);
    return best;
}

namespace {

// The archive's name is free, or -o lets a file under it be replaced; a directory never is.
bool MayWriteArchive(const std::string& archive, bool replace) {
    struct stat existing {};
    if (::stat(archive.c_str(), &existing) != 0) return true;
    if (S_ISDIR(existing.st_mode)) {
        ReportPath(archive, "is a directory; the archive needs a file name");
        return false;
    }
    if (!replace) {
        ReportPath(archive, "exists, kept (-o replaces it)");
        return false;
    }
    return true;
}

// ---- One FILE's bytes, once or twice ----------------------------------------------------------
// A file of at most this many bytes is read once into memory, so that a second pass over it costs
// no second read; a larger one is read in blocks, twice where its sizes must be known before its
// data is written. Either way it is encoded the same, in blocks of HostBlockSize.
constexpr std::uint64_t InMemoryBytes = 4 * 1024 * 1024;

std::uint64_t ProgressBase = 0;  // the bytes of the FILEs stored before the one being read

class FileBlocks {
  public:
    // The file at path, from directory dirFd; false with errno.
    bool Open(int dirFd, const std::string& path) {
        fd_ = ::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return false;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return false;
        size_ = static_cast<std::uint64_t>(st.st_size);
        inMemory_ = size_ <= InMemoryBytes;
        if (inMemory_) return ReadAll();
        block_.resize(HostBlockSize);
        return true;
    }
    ~FileBlocks() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool InMemory() const { return inMemory_; }
    std::uint64_t Size() const { return size_; }
    // Each block from the file's start: f(span). False with errno when a read fails. A file in
    // memory comes in blocks of the same size, so that it is encoded exactly as when it is read.
    template <class F>
    bool Each(F&& f) {
        if (inMemory_) {
            const std::span<const std::uint8_t> all(memory_);
            for (std::size_t at = 0; at < all.size(); at += HostBlockSize)
                f(all.subspan(at, std::min(HostBlockSize, all.size() - at)));
            return true;
        }
        std::uint64_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, block_.data(), block_.size(), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            f(std::span<const std::uint8_t>(block_.data(), static_cast<std::size_t>(n)));
            at += static_cast<std::uint64_t>(n);
        }
    }

  private:
    bool ReadAll() {
        memory_.resize(static_cast<std::size_t>(size_));
        std::size_t got = 0;
        for (;;) {
            if (got == memory_.size()) memory_.resize(got + 65536);  // a file that grows
            const ssize_t n = ::read(fd_, memory_.data() + got, memory_.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        memory_.resize(got);
        size_ = got;
        return true;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool inMemory_ = false;
    Bytes memory_;
    Bytes block_;
};

// ---- Measuring: the sizes of the methods tried
// --------------------------------------------------- What the first pass found: the file's CRC and
// size, and for each method tried its data size (for 4 with its tree planned).
struct Measured {
    std::uint16_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t dataSize[ArcHighestMethod + 1] = {};
    ClearRule rule[ArcHighestMethod + 1] = {};  // 8 and 9: the clear rule chosen
    SqueezeEncoder squeezePlan;
};

bool IsDynamicLzw(int method) {
    return method == 8 || method == 9;
}

// One method's stream for a file read in blocks; for 8 and 9 with the clear rule chosen early.
// written: where the data goes (8 and 9: from the choice on), nullptr: counted only.
struct AnyMethodStream {
    AnyMethodStream(int method, EncodedOutput* written, std::uint64_t size) {
        if (IsDynamicLzw(method)) {
            chosen = std::make_unique<RuleChoosingStream>(method, written, size);
        } else {
            plain = std::make_unique<MethodStream>(method, written != nullptr ? *written : counter,
                                                   ClearRule::Window, size);
        }
    }
    void Feed(std::span<const std::uint8_t> b) { plain ? plain->Feed(b) : chosen->Feed(b); }
    void FeedCoded(std::span<const std::uint8_t> b) {
        plain ? plain->FeedCoded(b) : chosen->FeedCoded(b);
    }
    void Finish() { plain ? plain->Finish() : chosen->Finish(); }
    bool RunLength() const { return plain ? plain->RunLength() : chosen->RunLength(); }
    int Method() const { return plain ? plain->Method() : chosen->Method(); }
    std::uint64_t BytesOut() const { return plain ? plain->BytesOut() : chosen->BytesOut(); }
    CountingOutput counter;
    std::unique_ptr<MethodStream> plain;
    std::unique_ptr<RuleChoosingStream> chosen;
};

// The methods tried: -m's alone, or those of CreateMethods and, with --squash, 9.
std::vector<int> MethodsTried(const ArcxOptions& options) {
    if (options.method != 0) return {options.method};
    std::vector<int> methods(std::begin(CreateMethods), std::end(CreateMethods));
    if (options.squash) methods.push_back(SquashMethod);
    return methods;
}

// The first pass. written: a method whose data goes to written as it is made (the one likely to
// win, into an archive that can be cut back should another win), 0: none; the others are counted.
bool Measure(FileBlocks& file, const std::vector<int>& methods, Measured& m, int writtenMethod = 0,
             EncodedOutput* written = nullptr) {
    std::vector<std::unique_ptr<AnyMethodStream>> streams;
    for (const int method : methods) {
        if (method <= 2) continue;  // stored: the size is the file's
        streams.push_back(std::make_unique<AnyMethodStream>(
            method, method == writtenMethod ? written : nullptr, file.Size()));
    }
    // One run-length stage for every method that has one.
    RleEncoder rle;
    Bytes coded(RleEncoder::MaxCoded(HostBlockSize));
    m.crc = 0;
    m.size = 0;
    const bool read = file.Each([&](std::span<const std::uint8_t> block) {
        m.crc = CrcBlock(m.crc, block.data(), block.size());
        m.size += block.size();
        if (coded.size() < RleEncoder::MaxCoded(block.size())) {
            coded.resize(RleEncoder::MaxCoded(block.size()));
        }
        const std::size_t n = rle.Encode(block, coded.data());
        for (auto& stream : streams) {
            if (stream->RunLength()) {
                stream->FeedCoded({coded.data(), n});
            } else {
                stream->Feed(block);
            }
        }
    });
    std::size_t tail = 0;
    rle.Finish([&](std::uint8_t b) { coded[tail++] = b; });
    for (auto& stream : streams)
        if (stream->RunLength()) stream->FeedCoded({coded.data(), tail});
    if (!read) return false;
    for (const int method : methods)
        if (method <= 2) m.dataSize[method] = m.size;
    for (auto& stream : streams) {
        stream->Finish();
        m.dataSize[stream->Method()] = stream->BytesOut();
        if (stream->chosen) m.rule[stream->Method()] = stream->chosen->Rule();
        if (stream->Method() == 4) m.squeezePlan = stream->plain->Plan();
    }
    return true;
}

// The smallest of the methods measured, the first of them on a tie (stored before the others).
int SmallestMeasured(const std::vector<int>& methods, const Measured& m) {
    int best = methods[0];
    for (const int method : methods)
        if (m.dataSize[method] < m.dataSize[best]) best = method;
    return best;
}

// ---- Writing one entry -----------------------------------------------------------------------
// Why an entry could not be written: its FILE (a read failed, or it changed between the passes)
// or the archive (a write failed, with the writer's errno).
enum class EntryFault { None, FileRead, FileChanged, ArchiveWrite };

Bytes HeaderOf(const std::string& name, int method, std::uint32_t stamp, std::uint16_t crc,
               std::uint64_t original, std::uint64_t dataSize) {
    ArcEntry entry;
    entry.method = method;
    entry.name = name;
    entry.date = static_cast<std::uint16_t>(stamp >> 16);
    entry.time = static_cast<std::uint16_t>(stamp);
    entry.crc = crc;
    entry.originalSize = static_cast<std::uint32_t>(original);
    entry.compressedSize = static_cast<std::uint32_t>(dataSize);
    Bytes header;
    AppendEntry(header, entry);
    return header;
}

// The file through stream, from its start, with its CRC and size; false when a read fails.
template <class Stream>
bool EncodeThrough(FileBlocks& file, Stream& stream, std::uint16_t& crc, std::uint64_t& size) {
    crc = 0;
    size = 0;
    const bool read = file.Each([&](std::span<const std::uint8_t> block) {
        crc = CrcBlock(crc, block.data(), block.size());
        size += block.size();
        stream.Feed(block);
        UpdateProgress(ProgressBase + size);
    });
    if (read) stream.Finish();
    return read;
}

// The second pass: the data of the method measured, behind its header, checked against the
// first pass.
EntryFault WriteMeasured(FileBlocks& file, const std::string& name, std::uint32_t stamp, int method,
                         const Measured& m, ArchiveWriter& out) {
    if (!out.Write(HeaderOf(name, method, stamp, m.crc, m.size, m.dataSize[method]))) {
        return EntryFault::ArchiveWrite;
    }
    MethodStream stream(method, out, m.rule[method], m.size,
                        method == 4 ? &m.squeezePlan : nullptr);
    std::uint16_t crc = 0;
    std::uint64_t size = 0;
    if (!EncodeThrough(file, stream, crc, size)) return EntryFault::FileRead;
    if (out.Errno() != 0) return EntryFault::ArchiveWrite;
    if (crc != m.crc || size != m.size || stream.BytesOut() != m.dataSize[method]) {
        return EntryFault::FileChanged;
    }
    return EntryFault::None;
}

// One pass for a forced method into an archive that can be written back into: the header's
// place is kept, the data written as it is made, then the header written with the sizes and CRC
// found.
EntryFault WriteInOnePass(FileBlocks& file, const std::string& name, std::uint32_t stamp,
                          int method, ArchiveWriter& out, std::uint64_t& dataSize) {
    const std::uint64_t headerAt = out.Position();
    if (!out.Write(HeaderOf(name, method, stamp, 0, 0, 0))) return EntryFault::ArchiveWrite;
    const std::uint64_t dataAt = out.Position();
    AnyMethodStream stream(method, &out, file.Size());
    std::uint16_t crc = 0;
    std::uint64_t size = 0;
    if (!EncodeThrough(file, stream, crc, size)) return EntryFault::FileRead;
    if (out.Errno() != 0) return EntryFault::ArchiveWrite;
    dataSize = out.Position() - dataAt;
    if (size > UINT32_MAX || dataSize > UINT32_MAX) return EntryFault::FileChanged;
    if (!out.Patch(headerAt, HeaderOf(name, method, stamp, crc, size, dataSize))) {
        return EntryFault::ArchiveWrite;
    }
    return EntryFault::None;
}

// One FILE as one entry of the archive being written. method and dataSize tell what it became.
EntryFault StoreFile(const ArcxOptions& options, FileBlocks& file, const std::string& name,
                     std::uint32_t stamp, ArchiveWriter& out, int& method,
                     std::uint64_t& dataSize) {
    const std::vector<int> methods = MethodsTried(options);
    // One forced method needs no measuring where the header can be written afterwards (but
    // squeezing does: its tree comes first).
    if (methods.size() == 1 && methods[0] != 4 && out.Seekable()) {
        method = methods[0];
        return WriteInOnePass(file, name, stamp, method, out, dataSize);
    }
    // The widest LZW method tried usually wins on a large file: into an archive that can be cut
    // back, its data is written while the others are measured, and only when another wins is
    // the file read a second time.
    const int likely = out.Seekable() ? *std::max_element(methods.begin(), methods.end()) : 0;
    const bool speculate = likely == 8 || likely == 9;
    const std::uint64_t headerAt = out.Position();
    if (speculate && !out.Write(HeaderOf(name, likely, stamp, 0, 0, 0))) {
        return EntryFault::ArchiveWrite;
    }
    Measured measured;
    if (!Measure(file, methods, measured, speculate ? likely : 0, &out)) {
        return EntryFault::FileRead;
    }
    if (out.Errno() != 0) return EntryFault::ArchiveWrite;
    if (measured.size > UINT32_MAX) return EntryFault::FileChanged;
    method = SmallestMeasured(methods, measured);
    dataSize = measured.dataSize[method];
    if (speculate && method == likely) {
        const Bytes header = HeaderOf(name, method, stamp, measured.crc, measured.size, dataSize);
        return out.Patch(headerAt, header) ? EntryFault::None : EntryFault::ArchiveWrite;
    }
    if (speculate && !out.CutBack(headerAt)) return EntryFault::ArchiveWrite;
    return WriteMeasured(file, name, stamp, method, measured, out);
}

// ---- The files of the run
// ------------------------------------------------------------------------ Where -v's lines go:
// standard output, unless the archive itself goes there.
std::FILE* VerboseStream(const ArcxOptions& options) {
    return options.archives[0] == "-" ? stderr : stdout;
}

// "NAME.EXT     crunched       1234 ->        567  host/path": the DOS name padded to its
// column by the characters shown (a name of code page 437 letters takes more bytes than
// columns in UTF-8).
void ShowStored(const ArcxOptions& options, const std::string& name, int method, std::uint64_t size,
                std::uint64_t dataSize, const std::string& path, bool device) {
    std::string shown = ShownName(name, true);
    std::size_t columns = 0;
    for (std::size_t i = 0; i < shown.size();) {
        const Utf8Char c = DecodeUtf8(shown, i);
        i += c.length == 0 ? 1 : c.length;
        ++columns;
    }
    if (columns < 12) shown.append(12 - columns, ' ');
    std::fprintf(VerboseStream(options), "%s %-8s %10llu -> %10llu  %s%s\n", shown.c_str(),
                 MethodName(method), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(dataSize), ShownName(path, false).c_str(),
                 device ? "  (its name is a DOS device's)" : "");
}

// Each accepted FILE, read from the directory dirFd, as one entry of the archive. False, said,
// when a FILE cannot be read or the archive cannot be written: no archive is then left.
bool StoreFiles(const ArcxOptions& options, const std::vector<Accepted>& accepted,
                const std::vector<std::string>& names, int dirFd, ArchiveWriter& out) {
    const std::string& archive = options.archives[0];
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        FileBlocks file;
        if (!file.Open(dirFd, accepted[i].path)) {
            ReportPathError(accepted[i].path, "cannot read", errno);
            return false;
        }
        const std::uint32_t stamp = options.date ? *options.date : DosStampOf(accepted[i].modified);
        int method = 0;
        std::uint64_t dataSize = 0;
        const EntryFault fault = StoreFile(options, file, names[i], stamp, out, method, dataSize);
        switch (fault) {
            case EntryFault::None:
                break;
            case EntryFault::FileRead:
                ReportPathError(accepted[i].path, "cannot read", errno);
                return false;
            case EntryFault::FileChanged:
                ReportPath(accepted[i].path,
                           "changed while it was read (or grew past 4 GB); no archive written");
                return false;
            case EntryFault::ArchiveWrite:
                ReportPathError(archive, "write error", out.Errno());
                return false;
        }
        ProgressBase += file.Size();
        if (options.verbosity == Verbosity::Verbose) {
            ShowStored(options, names[i], method, file.Size(), dataSize, accepted[i].path,
                       IsDosDeviceName(HostBaseName(accepted[i].path)));
        }
    }
    return true;
}

// The end marker behind the stored entries, and the archive's name given to the complete file
// (standard output needs none). False, said, when either step fails.
bool FinishArchive(const std::string& archive, ArchiveWriter& out, bool replace) {
    const Bytes endMarker = {ArcMarker, 0};
    if (!out.Write(endMarker) || !out.Flush()) {
        ReportPathError(archive, "write error", out.Errno());
        return false;
    }
    if (archive == "-") return true;
    if (!NameEntryFile(HostBaseName(archive).c_str(), replace)) {
        ReportPathError(archive,
                        errno == EEXIST ? "appeared meanwhile, kept" : "cannot name the archive",
                        errno);
        return false;
    }
    return true;
}

// The FILEs in the order the archive holds them: as given, or with --sort by their DOS names.
void SortByName(std::vector<Accepted>& accepted, std::vector<std::string>& names) {
    std::vector<std::size_t> order(accepted.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<Accepted> sortedFiles;
    std::vector<std::string> sortedNames;
    for (const std::size_t i : order) {
        sortedFiles.push_back(accepted[i]);
        sortedNames.push_back(names[i]);
    }
    accepted.swap(sortedFiles);
    names.swap(sortedNames);
}

int CreateArchive(const ArcxOptions& options) {
    const std::string& archive = options.archives[0];
    const bool toStandardOutput = archive == "-";
    const bool replace = options.overwrite == OverwritePolicy::Always;
    if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
        std::fputs("arcx: standard output is a terminal (send the archive to a file or a pipe)\n",
                   stderr);
        return ArcxArchiveFailed;
    }
    if (!toStandardOutput && !MayWriteArchive(archive, replace)) return ArcxArchiveFailed;
    int status = ArcxOk;
    std::vector<Accepted> accepted;
    for (const std::string& file : options.names)
        (void)Acceptable(file, accepted, status);
    // A FILE that cannot be read leaves no archive: an archive without it would pass for one of
    // every FILE given. Those refused for what they are (a directory) are only left out.
    if (status == ArcxArchiveFailed || accepted.empty()) {
        ReportPath(archive, accepted.empty() && status != ArcxArchiveFailed
                                ? "no file to store, no archive written"
                                : "no archive written");
        return std::max(status, ArcxEntryFailed);
    }
    std::vector<std::string> paths;
    std::uint64_t total = 0;
    for (const Accepted& a : accepted) {
        paths.push_back(a.path);
        total += a.size;
    }
    std::vector<std::string> names = DosNamesOf(paths);
    if (options.sort) SortByName(accepted, names);

    ArchiveWriter out;
    std::optional<InArchiveDirectory> inDirectory;
    if (toStandardOutput) {
        // Never written back into: standard output may be a pipe, or a file opened to append.
        out.Open(STDOUT_FILENO, false);
    } else {
        inDirectory.emplace(DirectoryOf(archive));
        if (!inDirectory->entered) {
            ReportPathError(archive, "cannot enter the archive's directory", errno);
            return ArcxArchiveFailed;
        }
        if (!OpenEntryFile()) {
            ReportPathError(archive, "cannot create the archive", errno);
            return ArcxArchiveFailed;
        }
        out.Open(EntryOutput.fd, true);
    }
    StartProgress(total);
    ProgressBase = 0;
    const int dirFd = inDirectory ? inDirectory->saved : AT_FDCWD;
    const bool done =
        StoreFiles(options, accepted, names, dirFd, out) && FinishArchive(archive, out, replace);
    ClearProgress();
    if (!done) {
        if (!toStandardOutput) DropEntryFile();
        return ArcxArchiveFailed;
    }
    std::FILE* verbose = VerboseStream(options);
    if (std::fflush(verbose) != 0 || std::ferror(verbose) != 0) {
        std::fprintf(stderr, "arcx: write error on %s: %s\n",
                     verbose == stdout ? "standard output" : "standard error",
                     std::strerror(errno != 0 ? errno : EIO));
        status = ArcxArchiveFailed;
    }
    return status;
}

}  // namespace

bool IsDosDeviceName(std::string_view hostName) {
    const std::string base = dos::UpperDos(Cp437Name(hostName.substr(0, hostName.find('.'))));
    static constexpr const char* Devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* device : Devices)
        if (base == device) return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

bool ParseDosStamp(std::string_view text, std::uint32_t& stamp) {
    if (!text.empty() && text[0] == '@') {
        std::uint64_t seconds = 0;
        if (text.size() == 1 || text.size() > 20) return false;
        for (const char c : text.substr(1)) {
            if (c < '0' || c > '9') return false;
            seconds = seconds * 10 + static_cast<unsigned>(c - '0');
        }
        stamp = DosStampOf(static_cast<std::time_t>(seconds));
        return true;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int consumed = 0;
    const std::string copy(text);
    const int fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n", &year, &month, &day,
                                   &consumed, &separator, &hour, &minute, &consumed);
    if (fields != 3 && fields != 6) return false;
    if (fields == 6 && separator != ' ' && separator != 'T') return false;
    std::size_t at = static_cast<std::size_t>(consumed);
    if (fields == 6 && at < copy.size()) {
        if (std::sscanf(copy.c_str() + at, ":%2d%n", &second, &consumed) != 1) return false;
        at += static_cast<std::size_t>(consumed);
    }
    if (at != copy.size()) return false;
    static constexpr int DaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < FirstDosYear || year > LastDosYear || month < 1 || month > 12 || day < 1 ||
        day > DaysIn[month - 1] || (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 ||
        second > 59) {
        return false;
    }
    stamp = (std::uint32_t{DosDate(year, month, day)} << 16) | DosTime(hour, minute, second);
    return true;
}

int RunCreate(const ArcxOptions& options) {
    try {
        return CreateArchive(options);
    } catch (const std::bad_alloc&) {
        DropEntryFile();
        std::fputs("arcx: out of memory; no archive written\n", stderr);
        return ArcxArchiveFailed;
    }
}
