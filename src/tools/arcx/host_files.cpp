#include "tools/arcx/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extract/salvage.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

thread_local HostSource HostArchive;
thread_local bool ArchiveSeekable = false;
thread_local std::uint64_t ArchiveBytesRead = 0;
thread_local bool ArchiveSkipFellShort = false;
thread_local std::uint64_t ArchiveBase = 0;
HostFileCalls HostCalls = {::write, ::fsync, ::futimens, ::close, ::linkat, ::renameat2};

namespace {

// Bytes at offset at of the file at fd, as many as there are up to count.
std::size_t ReadAt(int fd, std::uint64_t at, std::uint8_t* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// One line says why the archive cannot be read, in the user's words rather than errno's.
bool CannotOpen(int err) {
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
            return HostFailure("cannot open", err);
    }
    std::snprintf(HostFailureText, sizeof HostFailureText, "cannot open: %s", why);
    return false;
}

bool CannotRead(const char* why) {
    std::snprintf(HostFailureText, sizeof HostFailureText, "cannot open: %s", why);
    return false;
}

}  // namespace

bool ArchiveInProgram(int fd, std::uint64_t size, std::uint64_t& at) {
    std::uint8_t header[6];
    if (ReadAt(fd, 0, header, sizeof header) != sizeof header || header[0] != 'M' ||
        header[1] != 'Z') {
        return false;
    }
    // Pages of 512 bytes, the last of them holding lastPage bytes (0: a whole page).
    const unsigned lastPage = header[2] | (header[3] << 8);
    const unsigned pages = header[4] | (header[5] << 8);
    if (pages == 0) return false;
    const std::uint64_t imageEnd =
        std::uint64_t{pages} * 512 - (lastPage == 0 ? 0 : 512 - (lastPage & 511));
    if (imageEnd >= size) return false;
    std::uint8_t window[SalvageScanWindow + SoundHeaderLookahead];
    const std::uint64_t searchEnd = std::min(size, imageEnd + ProgramSearchLimit);
    for (std::uint64_t from = imageEnd; from < searchEnd; from += SalvageScanWindow) {
        const std::size_t got = ReadAt(fd, from, window, sizeof window);
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>(got, searchEnd - from + SoundHeaderLookahead));
        const HeaderSearch found =
            FindSoundHeader(std::span<const std::uint8_t>(window, room), 0, size - from);
        if (found.found && from + found.at < searchEnd) {
            at = from + found.at;
            return true;
        }
    }
    return false;
}

bool IsFill(int fd, std::uint64_t from, std::uint64_t size) {
    if (from >= size) return false;
    const std::uint64_t length = size - from;
    if (!((size % 128 == 0 && length < 128) || (size % 1024 == 0 && length < 1024))) return false;
    std::uint8_t bytes[1024];
    const auto count = static_cast<std::size_t>(length);
    if (ReadAt(fd, from, bytes, count) != count) return false;
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0x1A || b == 0; });
}

bool HostSource::FillFrom(std::uint64_t at) const {
    return ArchiveSeekable && fd_ >= 0 && IsFill(fd_, ArchiveBase + at, ArchiveBase + ArchiveSize);
}

// One host read into the empty read-ahead block; more false at the end of the file.
bool HostSource::ReadAheadBlock(bool& more) {
    ForgetReadAhead();
    for (;;) {
        const ssize_t got = ::read(fd_, ahead_, sizeof ahead_);
        if (got >= 0) {
            aheadEnd_ = static_cast<std::size_t>(got);
            ArchiveBytesRead += aheadEnd_;
            UpdateProgress(ArchiveBytesRead);
            more = got > 0;
            return true;
        }
        if (errno != EINTR) return HostFailure("read error", errno);
    }
}

void HostSource::CloseFile() {
    // Read-only: nothing can be lost. Standard input stays open for whoever owns it.
    if (fd_ >= 0 && fd_ != STDIN_FILENO) ::close(fd_);
    fd_ = -1;
    ForgetReadAhead();
}

// A regular file is read and sought in; a pipe, a FIFO or a socket (standard input as the
// shell hands it over) is read from front to back, and what is passed over is read too.
// Anything else (a terminal, a device) is refused: it is no archive, and reading it could
// block or never end.
bool HostSource::Open() {
    CloseFile();
    ArchiveSeekable = false;
    ArchiveSize = 0;
    ArchiveBase = 0;
    ArchiveBytesRead = 0;
    ArchiveSkipFellShort = false;
    int fd = STDIN_FILENO;
    if (path_ != "-") {
        // A FIFO is opened blocking, which waits for its writer as cat would (opened without
        // blocking, it would read as empty until the writer came, and a writer that came
        // between two opens could find no reader). Anything else is opened without blocking,
        // so that a device cannot hang the open.
        struct stat named {};
        const bool fifo = ::stat(path_.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
        do {
            fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK));
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return CannotOpen(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd != STDIN_FILENO) ::close(fd);
        return CannotOpen(err);
    }
    const bool stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    if (!S_ISREG(st.st_mode) && !stream) {
        if (fd != STDIN_FILENO) ::close(fd);
        if (S_ISDIR(st.st_mode)) return CannotOpen(EISDIR);
        if (fd == STDIN_FILENO && ::isatty(fd) == 1) {
            return CannotRead("standard input is a terminal (send an archive through a pipe)");
        }
        return CannotRead("not a regular file, nor a pipe or FIFO");
    }
    if (fd != STDIN_FILENO) {
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    fd_ = fd;
    ArchiveSeekable = S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0;
    if (ArchiveSeekable) ArchiveSize = static_cast<std::uint64_t>(st.st_size);
    // A self-extracting archive is read as the archive behind its program.
    if (std::uint64_t at = 0; ArchiveSeekable && ArchiveInProgram(fd, ArchiveSize, at)) {
        if (::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0)
            return HostFailure("seek error", errno);
        ArchiveBase = at;
        ArchiveSize -= at;
    }
    StartProgress(ArchiveSize);
    return true;
}

bool HostSource::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
    got = 0;
    while (got < count) {
        if (aheadPos_ == aheadEnd_) {
            bool more = false;
            if (!ReadAheadBlock(more)) return false;
            if (!more) break;
        }
        const std::size_t n = std::min<std::size_t>(count - got, aheadEnd_ - aheadPos_);
        std::memcpy(buffer + got, ahead_ + aheadPos_, n);
        aheadPos_ += n;
        got += static_cast<std::uint32_t>(n);
    }
    return true;
}

bool HostSource::Lend(std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got) {
    got = 0;
    if (aheadPos_ == aheadEnd_) {
        bool more = false;
        if (!ReadAheadBlock(more)) return false;
        if (!more) return true;
    }
    const std::size_t n = std::min<std::size_t>(count, aheadEnd_ - aheadPos_);
    data = ahead_ + aheadPos_;
    aheadPos_ += n;
    got = static_cast<std::uint32_t>(n);
    return true;
}

bool HostSource::Advance(std::uint64_t count) {
    if (count <= aheadEnd_ - aheadPos_) {  // the target is read ahead already
        aheadPos_ += static_cast<std::size_t>(count);
        return true;
    }
    if (!ArchiveSeekable) {  // a pipe: what is passed over is read
        count -= aheadEnd_ - aheadPos_;
        while (count > 0) {
            bool more = false;
            if (!ReadAheadBlock(more)) return false;
            if (!more) {
                ArchiveSkipFellShort = true;
                return true;
            }
            aheadPos_ = static_cast<std::size_t>(std::min<std::uint64_t>(count, aheadEnd_));
            count -= aheadPos_;
        }
        return true;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return HostFailure("read error", errno);
    off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0) return HostFailure("seek error", errno);
    position -= static_cast<off_t>(aheadEnd_ - aheadPos_);  // where the engine stands
    ForgetReadAhead();
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t target = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(position) + count, std::max<std::uint64_t>(size, position));
    if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) {
        return HostFailure("seek error", errno);
    }
    ArchiveBytesRead = target;
    UpdateProgress(ArchiveBytesRead);
    return true;
}

void HostSource::Close() {
    CloseFile();
    ClearProgress();
}
