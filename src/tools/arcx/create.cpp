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

#include "arc/arc_format.h"
#include "encode/arc_writer.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/utf8.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/listing.h"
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

// The whole file at path, taken from the directory dirFd.
bool ReadWhole(int dirFd, const std::string& path, Bytes& contents) {
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    contents.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == contents.size()) contents.resize(got + 65536);  // a file that grows
        const ssize_t n = ::read(fd, contents.data() + got, contents.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    contents.resize(got);
    ::close(fd);
    return true;
}

// ---- The new archive's file ------------------------------------------------------------------
// Written as arcx writes an extracted entry (entry_output.h): a file without a name in the
// archive's directory, named only when complete, so that no failure or signal leaves a partial
// archive, and a name that appears meanwhile is never replaced without -o.
bool WriteAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = HostCalls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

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
    accepted.push_back({path, st.st_mtime});
    return true;
}

}  // namespace

std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostPaths) {
    std::vector<std::string> names;
    for (const std::string& path : hostPaths)
        names.push_back(Cp437Name(HostBaseName(path)));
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

// The entry of one FILE: its DOS name, size, CRC and stamp, and its data in the method of -m or
// else the smallest of those tried.
void FillEntry(ArcEntry& entry, const std::string& name, const Bytes& contents,
               std::time_t modified, const ArcxOptions& options) {
    entry.name = name;
    entry.originalSize = static_cast<std::uint32_t>(contents.size());
    entry.crc = ArcCrc(contents);
    const std::uint32_t stamp = DosStampOf(modified);
    entry.date = static_cast<std::uint16_t>(stamp >> 16);
    entry.time = static_cast<std::uint16_t>(stamp);
    if (options.method != 0) {
        entry.method = options.method;
        (void)EncodeMethod(options.method, contents, entry.data);
    } else {
        entry.method = SmallestMethod(contents, options.squash, entry.data);
    }
}

// Each accepted FILE, read from the directory dirFd, as one entry of the open archive file; one
// that cannot be read is reported and left out. False after a write error, the file dropped.
bool StoreFiles(const ArcxOptions& options, const std::vector<Accepted>& accepted,
                const std::vector<std::string>& names, int dirFd, std::size_t& stored,
                int& status) {
    const std::string& archive = options.archives[0];
    Bytes contents;
    Bytes bytes;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (!ReadWhole(dirFd, accepted[i].path, contents)) {
            ReportPathError(accepted[i].path, "cannot read", errno);
            status = std::max(status, ArcxArchiveFailed);
            continue;
        }
        ArcEntry entry;
        FillEntry(entry, names[i], contents, accepted[i].modified, options);
        bytes.clear();
        AppendEntry(bytes, entry);
        if (!WriteAll(EntryOutput.fd, bytes)) {
            ReportPathError(archive, "write error", errno);
            DropEntryFile();
            return false;
        }
        ++stored;
        if (options.verbosity == Verbosity::Verbose) {
            std::printf("%-12s %-8s %10u -> %10zu  %s\n", ShownName(names[i], true).c_str(),
                        MethodName(entry.method), static_cast<unsigned>(contents.size()),
                        entry.data.size(), ShownName(accepted[i].path, false).c_str());
        }
    }
    return true;
}

// The end marker behind the stored entries and the archive's name given to the complete file;
// false, the file dropped, when nothing was stored or either step fails.
bool FinishArchive(const std::string& archive, std::size_t stored, bool replace) {
    const Bytes endMarker = {ArcMarker, 0};
    if (stored == 0) {
        ReportPath(archive, "no file to store, no archive written");
        DropEntryFile();
        return false;
    }
    if (!WriteAll(EntryOutput.fd, endMarker)) {
        ReportPathError(archive, "write error", errno);
        DropEntryFile();
        return false;
    }
    if (!NameEntryFile(HostBaseName(archive).c_str(), replace)) {
        ReportPathError(archive,
                        errno == EEXIST ? "appeared meanwhile, kept" : "cannot name the archive",
                        errno);
        DropEntryFile();
        return false;
    }
    return true;
}

}  // namespace

int RunCreate(const ArcxOptions& options) {
    int status = ArcxOk;
    const std::string& archive = options.archives[0];
    const bool replace = options.overwrite == OverwritePolicy::Always;
    if (!MayWriteArchive(archive, replace)) return ArcxArchiveFailed;
    std::vector<Accepted> accepted;
    for (const std::string& file : options.names)
        (void)Acceptable(file, accepted, status);
    if (accepted.empty()) {
        ReportPath(archive, "no file to store, no archive written");
        return std::max(status, ArcxEntryFailed);
    }
    std::vector<std::string> paths;
    for (const Accepted& a : accepted)
        paths.push_back(a.path);
    const std::vector<std::string> names = DosNamesOf(paths);

    const InArchiveDirectory inDirectory(DirectoryOf(archive));
    if (!inDirectory.entered) {
        ReportPathError(archive, "cannot enter the archive's directory", errno);
        return ArcxArchiveFailed;
    }
    if (!OpenEntryFile()) {
        ReportPathError(archive, "cannot create the archive", errno);
        return ArcxArchiveFailed;
    }
    std::size_t stored = 0;
    if (!StoreFiles(options, accepted, names, inDirectory.saved, stored, status) ||
        !FinishArchive(archive, stored, replace)) {
        return ArcxArchiveFailed;
    }
    if (std::fflush(stdout) != 0) status = ArcxArchiveFailed;
    return status;
}
