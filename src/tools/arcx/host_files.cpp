#include "tools/arcx/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arc/arc_io.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

bool ArchiveSeekable = false;
std::uint64_t ArchiveBytesRead = 0;
bool ArchiveSkipFellShort = false;

namespace {

// The engine asks for 8,192 bytes at a time; the host is read in blocks of this size, which take
// a system call's cost off every 8 KB (the output is gathered the same way, entry_output.cpp).
constexpr std::size_t HostBlockSize = 256 * 1024;

std::string hostArchivePath;  // UseHostArchive; "-": standard input
int hostArchiveFd = -1;

// The archive read ahead: ReadAhead[aheadPos .. aheadEnd - 1] are the archive's next bytes,
// already read from the host file, whose position lies just behind them.
std::uint8_t ReadAhead[HostBlockSize];
std::size_t aheadPos = 0;
std::size_t aheadEnd = 0;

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

}  // namespace

void UseHostArchive(const std::string& hostPath) {
    hostArchivePath = hostPath;
    ArcSeam.input = {HostOpenArchive, HostReadArchive, HostAdvanceArchive, HostCloseArchive};
}
