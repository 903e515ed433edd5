#include "tools/arcx/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "arc/arc_io.h"
#include "platform/dos.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

bool ArchiveSeekable = false;
std::uint64_t ArchiveBytesRead = 0;
bool ArchiveSkipFellShort = false;

namespace {

// The engine asks for 8,192 bytes at a time and hands over 8,192 at a time; the host is read
// and written in blocks of this size, which take a system call's cost off every 8 KB.
constexpr std::size_t HostBlockSize = 256 * 1024;

std::string hostArchivePath;  // UseHostArchive; "-": standard input
int hostArchiveFd = -1;
int hostOutputFd = -1;       // UseHostOutput; -1 when nothing is open
std::string hostOutputPath;  // empty: a stream, never stamped, closed or deleted

// The archive read ahead: ReadAhead[aheadPos .. aheadEnd - 1] are the archive's next bytes,
// already read from the host file, whose position lies just behind them.
std::uint8_t ReadAhead[HostBlockSize];
std::size_t aheadPos = 0;
std::size_t aheadEnd = 0;

// The output gathered: Gathered[0 .. gatheredCount - 1] are bytes the engine has written and
// the host file (or stream) has not been given yet. Close writes them before it stamps.
std::uint8_t Gathered[HostBlockSize];
std::size_t gatheredCount = 0;

void ForgetReadAhead() {
    aheadPos = 0;
    aheadEnd = 0;
}

// One host read into the empty read-ahead block; false at the end of the file.
bool ReadAheadBlock() {
    ForgetReadAhead();
    for (;;) {
        const ssize_t got = ::read(hostArchiveFd, ReadAhead, sizeof ReadAhead);
        if (got >= 0) {
            aheadEnd = static_cast<std::size_t>(got);
            ArchiveBytesRead += aheadEnd;
            UpdateProgress(ArchiveBytesRead);
            return got > 0;
        }
        if (errno != EINTR) EndArchiveOnHostFailure("read error", errno);
    }
}

void WriteAll(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(hostOutputFd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            EndArchiveOnHostFailure("write error", errno);
        }
        if (n == 0) EndArchiveOnHostFailure("write error", ENOSPC);
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

// Hands the gathered bytes to the host; they count as given even when that fails, so a failure
// is reported once.
void WriteGathered() {
    const std::size_t count = gatheredCount;
    gatheredCount = 0;
    WriteAll(Gathered, count);
}

// One line says why the archive cannot be read, in the user's words rather than errno's.
[[noreturn]] void CannotOpen(int err) {
    const char* why = nullptr;
    switch (err) {
        case ENOENT:
            why = "no such file";
            break;
        case EACCES:
        case EPERM:
            why = "no permission to read it";
            break;
        case EISDIR:
            why = "it is a directory";
            break;
        case ENOTDIR:
            why = "a part of its path is not a directory";
            break;
        default:
            EndArchiveOnHostFailure("cannot open", err);
    }
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "cannot open: %s", why);
    throw ArchiveEnded{ArchiveEnded::Host};
}

[[noreturn]] void CannotRead(const char* why) {
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "cannot open: %s", why);
    throw ArchiveEnded{ArchiveEnded::Host};
}

// A regular file is read and sought in; a pipe, a FIFO or a socket (standard input as the
// shell hands it over) is read from front to back, and what is passed over is read too.
// Anything else (a terminal, a device) is refused: it is no archive, and reading it could
// block or never end.
void HostOpenArchive() {
    if (hostArchiveFd >= 0 && hostArchiveFd != STDIN_FILENO) ::close(hostArchiveFd);
    hostArchiveFd = -1;
    ForgetReadAhead();
    ArchiveSeekable = false;
    ArchiveSize = 0;
    ArchiveBytesRead = 0;
    ArchiveSkipFellShort = false;
    int fd = STDIN_FILENO;
    if (hostArchivePath != "-") {
        // A FIFO is opened blocking, which waits for its writer as cat would (opened without
        // blocking, it would read as empty until the writer came, and a writer that came
        // between two opens could find no reader). Anything else is opened without blocking,
        // so that a device cannot hang the open.
        struct stat named {};
        const bool fifo = ::stat(hostArchivePath.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
        do {
            fd = ::open(hostArchivePath.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK));
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) CannotOpen(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd != STDIN_FILENO) ::close(fd);
        CannotOpen(err);
    }
    const bool stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    if (!S_ISREG(st.st_mode) && !stream) {
        if (fd != STDIN_FILENO) ::close(fd);
        if (S_ISDIR(st.st_mode)) CannotOpen(EISDIR);
        if (fd == STDIN_FILENO && ::isatty(fd) == 1) {
            CannotRead("standard input is a terminal (send an archive through a pipe)");
        }
        CannotRead("not a regular file, nor a pipe or FIFO");
    }
    if (fd != STDIN_FILENO) {
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    hostArchiveFd = fd;
    ArchiveSeekable = S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0;
    if (ArchiveSeekable) ArchiveSize = static_cast<std::uint64_t>(st.st_size);
    StartProgress(ArchiveSize);
}

// As a read of a regular file: count bytes, fewer only at the end of the file.
std::uint32_t HostReadArchive(std::uint8_t* buffer, std::uint32_t count) {
    std::uint32_t delivered = 0;
    while (delivered < count) {
        if (aheadPos == aheadEnd && !ReadAheadBlock()) break;
        const std::size_t n = std::min<std::size_t>(count - delivered, aheadEnd - aheadPos);
        std::memcpy(buffer + delivered, ReadAhead + aheadPos, n);
        aheadPos += n;
        delivered += static_cast<std::uint32_t>(n);
    }
    return delivered;
}

// Past the end, the position stays at the end, in a file as in a pipe.
void HostAdvanceArchive(std::uint64_t count) {
    if (count <= aheadEnd - aheadPos) {  // the target is read ahead already
        aheadPos += static_cast<std::size_t>(count);
        return;
    }
    if (!ArchiveSeekable) {  // a pipe: what is passed over is read
        count -= aheadEnd - aheadPos;
        while (count > 0) {
            if (!ReadAheadBlock()) {
                ArchiveSkipFellShort = true;
                return;
            }
            aheadPos = static_cast<std::size_t>(std::min<std::uint64_t>(count, aheadEnd));
            count -= aheadPos;
        }
        return;
    }
    struct stat st {};
    if (::fstat(hostArchiveFd, &st) != 0) EndArchiveOnHostFailure("read error", errno);
    off_t position = ::lseek(hostArchiveFd, 0, SEEK_CUR);
    if (position < 0) EndArchiveOnHostFailure("seek error", errno);
    position -= static_cast<off_t>(aheadEnd - aheadPos);  // where the engine stands
    ForgetReadAhead();
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t target = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(position) + count, std::max<std::uint64_t>(size, position));
    if (::lseek(hostArchiveFd, static_cast<off_t>(target), SEEK_SET) < 0) {
        EndArchiveOnHostFailure("seek error", errno);
    }
    ArchiveBytesRead = target;
    UpdateProgress(ArchiveBytesRead);
}

void HostCloseArchive() {
    // Read-only: nothing can be lost. Standard input stays open for whoever owns it.
    if (hostArchiveFd >= 0 && hostArchiveFd != STDIN_FILENO) ::close(hostArchiveFd);
    hostArchiveFd = -1;
    ForgetReadAhead();
    ClearProgress();
}

void HostWriteOutput(const std::uint8_t* data, std::uint32_t count) {
    if (gatheredCount + count > sizeof Gathered) WriteGathered();
    if (count >= sizeof Gathered) {
        WriteAll(data, count);
        return;
    }
    std::memcpy(Gathered + gatheredCount, data, count);
    gatheredCount += count;
}

void HostCloseOutput(std::uint32_t stamp) {
    WriteGathered();                     // every byte is written before the stamp
    if (hostOutputPath.empty()) return;  // a stream stays open for whoever owns it
    std::int64_t seconds = 0;
    if (dos::HostTimeOfStamp(stamp, seconds)) {
        const auto when = static_cast<std::time_t>(seconds);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        (void)::futimens(hostOutputFd, times);
    }
    const int fd = hostOutputFd;
    hostOutputFd = -1;
    if (::close(fd) != 0) EndArchiveOnHostFailure("write error", errno);
}

void HostDiscardOutput() {
    if (hostOutputPath.empty()) {
        // A stream gets what the engine had written of the unfinished entry, as without the
        // gathering; a failure there adds nothing to the failure that ended the entry.
        std::size_t at = 0;
        while (hostOutputFd >= 0 && at < gatheredCount) {
            const ssize_t n = ::write(hostOutputFd, Gathered + at, gatheredCount - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        gatheredCount = 0;
        return;
    }
    gatheredCount = 0;  // of a file about to be deleted
    if (hostOutputFd < 0) return;
    ::close(hostOutputFd);
    hostOutputFd = -1;
    ::unlink(hostOutputPath.c_str());
}

}  // namespace

void UseHostArchive(const std::string& hostPath) {
    hostArchivePath = hostPath;
    ArcSeam.input = {HostOpenArchive, HostReadArchive, HostAdvanceArchive, HostCloseArchive};
}

void UseHostOutput(int fd, const std::string& hostPath) {
    gatheredCount = 0;
    hostOutputFd = fd;
    hostOutputPath = hostPath;
    ArcSeam.output = {HostWriteOutput, HostCloseOutput, HostDiscardOutput};
}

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

bool RenameTemporary(const char* name) {
    const bool renamed = ::rename(TemporaryName, name) == 0;
    if (!renamed) {
        const int err = errno;
        ::unlink(TemporaryName);
        errno = err;
    }
    TemporaryName[0] = '\0';
    return renamed;
}

void RemoveTemporary() {
    if (TemporaryName[0] != '\0') ::unlink(TemporaryName);
    TemporaryName[0] = '\0';
}
