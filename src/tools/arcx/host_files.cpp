#include "tools/arcx/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "arc/arc_io.h"
#include "platform/dos.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/reports.h"

namespace {

std::string hostArchivePath;  // UseHostArchive
int hostArchiveFd = -1;
int hostOutputFd = -1;       // UseHostOutput; -1 when nothing is open
std::string hostOutputPath;  // empty: a stream, never stamped, closed or deleted

void HostOpenArchive() {
    if (hostArchiveFd >= 0) ::close(hostArchiveFd);
    // Opened without blocking, so that a FIFO or a device given as the archive cannot hang
    // the open; only a regular file is read.
    hostArchiveFd = ::open(hostArchivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (hostArchiveFd < 0) EndArchiveOnHostFailure("cannot open", errno);
    struct stat st {};
    if (::fstat(hostArchiveFd, &st) != 0) EndArchiveOnHostFailure("cannot open", errno);
    if (!S_ISREG(st.st_mode)) {
        ::close(hostArchiveFd);
        hostArchiveFd = -1;
        EndArchiveOnHostFailure("cannot open", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    (void)::fcntl(hostArchiveFd, F_SETFL, ::fcntl(hostArchiveFd, F_GETFL) & ~O_NONBLOCK);
}

std::uint32_t HostReadArchive(std::uint8_t* buffer, std::uint32_t count) {
    for (;;) {
        const ssize_t got = ::read(hostArchiveFd, buffer, count);
        if (got >= 0) return static_cast<std::uint32_t>(got);
        if (errno != EINTR) EndArchiveOnHostFailure("read error", errno);
    }
}

void HostAdvanceArchive(std::uint64_t count) {
    struct stat st {};
    if (::fstat(hostArchiveFd, &st) != 0) EndArchiveOnHostFailure("read error", errno);
    const off_t position = ::lseek(hostArchiveFd, 0, SEEK_CUR);
    if (position < 0) EndArchiveOnHostFailure("seek error", errno);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t target = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(position) + count, std::max<std::uint64_t>(size, position));
    if (::lseek(hostArchiveFd, static_cast<off_t>(target), SEEK_SET) < 0) {
        EndArchiveOnHostFailure("seek error", errno);
    }
}

void HostCloseArchive() {
    if (hostArchiveFd >= 0) ::close(hostArchiveFd);  // read-only: nothing can be lost
    hostArchiveFd = -1;
}

void HostWriteOutput(const std::uint8_t* data, std::uint32_t count) {
    while (count > 0) {
        const ssize_t n = ::write(hostOutputFd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            EndArchiveOnHostFailure("write error", errno);
        }
        if (n == 0) EndArchiveOnHostFailure("write error", ENOSPC);
        data += n;
        count -= static_cast<std::uint32_t>(n);
    }
}

void HostCloseOutput(std::uint32_t stamp) {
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
    if (hostOutputFd < 0 || hostOutputPath.empty()) return;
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
