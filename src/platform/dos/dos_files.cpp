// Files of the DOS stand-in: open, create, read, write, seek, length, close, delete and the
// date and time stamp, with DOS's error codes and its read-only attribute.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_image.h"

namespace dos {

namespace detail {

ReadAheadBlock ReadAhead;
WriteBehindBlock WriteBehind;

std::uint16_t WriteBehindOut() {
    WriteBehindBlock& block = WriteBehind;
    std::size_t done = 0;
    std::uint16_t code = Ok;
    while (done < block.count) {
        const ssize_t n = host::Write(block.fd, block.bytes + done, block.count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            code = ErrnoToDos(errno, WriteFault);
            break;
        }
        if (n == 0) {
            code = DiskWriteError;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    block.position += block.count;
    block.count = 0;
    if (code != Ok && block.drive < DriveLetters) Drives[block.drive].held.reset();
    return code;
}

}  // namespace detail

namespace {

using detail::ReadAhead;
using detail::WriteBehind;

// The read-ahead of fd given back: its descriptor moved back to where the program stands.
void GiveBackReadAhead(int fd) {
    if (ReadAhead.fd != fd || fd < 0) return;
    const std::size_t unread = ReadAhead.end - ReadAhead.pos;
    if (unread > 0) (void)::lseek(fd, -static_cast<off_t>(unread), SEEK_CUR);
    ReadAhead.fd = -1;
    ReadAhead.pos = ReadAhead.end = 0;
}

// The bytes held for fd written out and the block freed; 0 or the write's error code.
std::uint16_t WriteOutFor(int fd) {
    if (WriteBehind.fd != fd || fd < 0) return Ok;
    const std::uint16_t code = detail::WriteBehindOut();
    WriteBehind.fd = -1;
    return code;
}

// Before an operation other than a read or a write of f: the host file as the program sees it.
std::uint16_t Settle(const File& f) {
    GiveBackReadAhead(f.fd);
    return WriteOutFor(f.fd);
}

// DOS's read-only attribute is the owner's write bit, tested here rather than left to the
// host: a run as root would otherwise write to every file.
bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

// A FIFO, socket or device must never be opened: a read from it could block forever. The
// descriptor is opened non-blocking and checked before anything reads it.
std::uint16_t KeepRegularOnly(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        host::Close(fd);
        return AccessDenied;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return Ok;
}

void Attach(File& f, int fd, const std::string& hostPath, std::uint8_t drive) {
    f.fd = fd;
    f.hostPath = hostPath;
    f.drive = static_cast<char>('A' + drive);
    f.stampSeconds = -1;
}

// Creates or truncates the host file at path without following a symbolic link there: a link
// is removed and a fresh file made in its place. The loop absorbs an entry that appears or
// vanishes between the look and the open; an entry that keeps changing gives 5. truncated
// receives the size of the file it emptied (0 for a new one).
std::uint16_t CreateHostFile(const std::string& path, int& fd, std::uint64_t& truncated) {
    truncated = 0;
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        struct stat st {};
        if (host::LStat(path, st) != 0) {
            if (errno != ENOENT) return detail::ErrnoToDos(errno, WriteFault);
            fd = host::Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
            if (fd >= 0) return Ok;
            if (errno == EEXIST) continue;
            if (errno == ENOENT) return PathNotFound;  // the directory went away
            return detail::ErrnoToDos(errno, WriteFault);
        }
        if (S_ISLNK(st.st_mode)) {
            if (host::Unlink(path) != 0 && errno != ENOENT)
                return detail::ErrnoToDos(errno, WriteFault);
            continue;
        }
        if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return AccessDenied;
        fd = host::Open(path, O_RDWR | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP) continue;
            return detail::ErrnoToDos(errno, WriteFault);
        }
        truncated = static_cast<std::uint64_t>(st.st_size);
        return KeepRegularOnly(fd);
    }
    return AccessDenied;
}

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days from 1 January 1970 to a date of the Gregorian calendar (year >= 1970).
std::int64_t DaysSince1970(int year, int month, int day) {
    // Counted from 1 March 1600, so that the leap day ends a year and the 400-year cycle holds.
    const int y = year - 1600 - (month <= 2 ? 1 : 0);
    const int m = month <= 2 ? month + 9 : month - 3;  // March = 0
    const std::int64_t days =
        std::int64_t{y} * 365 + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
    return days - 135080;  // 1600-03-01 to 1970-01-01
}

// Seconds east of UTC that local time is at a host instant. localtime_r reads the time zone
// only the first time (and after a tzset), where mktime looks at it again on every call and,
// without TZ, allocates and checks the zone file each time.
std::int64_t OffsetAt(std::int64_t instant) {
    const auto t = static_cast<std::time_t>(instant);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

// Deletes a host entry the way DOS deletes a file: directories, devices and read-only files
// refuse; a symbolic link goes, its target stays. drive: the drive it lies on (0 = A:).
std::uint16_t EraseHostEntry(const std::string& path, std::uint8_t drive) {
    struct stat st {};
    if (host::LStat(path, st) != 0) return detail::ErrnoToDos(errno, WriteFault);
    if (!S_ISLNK(st.st_mode) && (!S_ISREG(st.st_mode) || IsReadOnly(st))) return AccessDenied;
    if (host::Unlink(path) != 0) return detail::ErrnoToDos(errno, WriteFault);
    if (S_ISREG(st.st_mode))
        detail::NoteSizeChange(drive, static_cast<std::uint64_t>(st.st_size), 0);
    return Ok;
}

// The drive number of an open or once opened file (0 = A:), or DriveLetters for none.
std::uint8_t DriveOf(const File& f) {
    const int drive = f.drive - 'A';
    return drive >= 0 && drive < DriveLetters ? static_cast<std::uint8_t>(drive)
                                              : std::uint8_t{DriveLetters};
}

// The write-behind block taken for f (empty). On a drive with a capacity it learns the file's
// position and size once, and keeps them as the program writes.
void BindWriteBehind(const File& f) {
    WriteBehind.fd = f.fd;
    WriteBehind.count = 0;
    WriteBehind.drive = DriveOf(f);
    WriteBehind.limited = WriteBehind.drive < DriveLetters && Drives[WriteBehind.drive].mapped &&
                          Drives[WriteBehind.drive].capacity.has_value();
    WriteBehind.position = 0;
    WriteBehind.size = 0;
    if (!WriteBehind.limited) return;
    struct stat st {};
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at >= 0 && ::fstat(f.fd, &st) == 0) {
        WriteBehind.position = static_cast<std::uint64_t>(at);
        WriteBehind.size = static_cast<std::uint64_t>(st.st_size);
    }
}

// A CD-ROM drive takes no writing: creating, opening for writing and deleting are refused as
// DOS refuses them on a CD, with 5.
bool OnReadOnlyDrive(std::uint8_t drive) {
    return drive < DriveLetters && Drives[drive].readOnly;
}

}  // namespace

std::uint16_t Open(File& f, std::string_view dosName, OpenMode mode) {
    if (const std::uint16_t code = detail::SettleHostBlocks(); code != Ok) return code;
    detail::Resolved target;
    if (const std::uint16_t code = detail::ResolveName(dosName, target); code != Ok) return code;
    if (!target.exists) return FileNotFound;
    if (Drives[target.drive].image) return detail::OpenOnImage(f, target, mode);
    struct stat st {};
    if (host::Stat(target.hostPath, st) != 0) return detail::ErrnoToDos(errno, ReadFault);
    if (!S_ISREG(st.st_mode)) return AccessDenied;
    if (mode == OpenMode::ReadWrite && (IsReadOnly(st) || OnReadOnlyDrive(target.drive)))
        return AccessDenied;
    const int access = mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY;
    const int fd = host::Open(target.hostPath, access | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return detail::ErrnoToDos(errno, ReadFault);
    if (const std::uint16_t code = KeepRegularOnly(fd); code != Ok) return code;
    Attach(f, fd, target.hostPath, target.drive);
    NoteFileBeingWritten(f.fd, f.hostPath);
    return Ok;
}

std::uint16_t Create(File& f, std::string_view dosName) {
    if (const std::uint16_t code = detail::SettleHostBlocks(); code != Ok) return code;
    detail::Resolved target;
    if (const std::uint16_t code = detail::ResolveName(dosName, target); code != Ok) return code;
    if (target.exists && target.hostParent == target.hostPath) return AccessDenied;  // a directory
    if (OnReadOnlyDrive(target.drive)) return AccessDenied;
    host::BeforeCreate(target.hostPath);
    int fd = -1;
    std::uint64_t truncated = 0;
    if (const std::uint16_t code = CreateHostFile(target.hostPath, fd, truncated); code != Ok)
        return code;
    detail::NoteSizeChange(target.drive, truncated, 0);
    Attach(f, fd, target.hostPath, target.drive);
    NoteFileBeingWritten(f.fd, f.hostPath);
    return Ok;
}

std::uint16_t Read(File& f, void* buffer, std::uint32_t count, std::uint32_t& got) {
    got = 0;
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = WriteOutFor(f.fd); code != Ok) return code;
    if (ReadAhead.fd != f.fd) {
        GiveBackReadAhead(ReadAhead.fd);
        ReadAhead.fd = f.fd;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (got < count) {
        if (ReadAhead.pos == ReadAhead.end) {
            ReadAhead.pos = ReadAhead.end = 0;
            const ssize_t n = host::Read(f.fd, ReadAhead.bytes, sizeof ReadAhead.bytes);
            if (n < 0) {
                if (errno == EINTR) continue;
                return detail::ErrnoToDos(errno, ReadFault);
            }
            if (n == 0) break;  // end of file: a short count, no error
            ReadAhead.end = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min<std::size_t>(count - got, ReadAhead.end - ReadAhead.pos);
        std::memcpy(bytes + got, ReadAhead.bytes + ReadAhead.pos, n);
        ReadAhead.pos += n;
        got += static_cast<std::uint32_t>(n);
    }
    return Ok;
}

std::uint16_t Write(File& f, const void* buffer, std::uint32_t count, std::uint32_t& written) {
    written = 0;
    if (!f.isOpen()) return InvalidHandle;
    GiveBackReadAhead(f.fd);
    if (WriteBehind.fd != f.fd) {
        if (const std::uint16_t code = WriteOutFor(WriteBehind.fd); code != Ok) return code;
        BindWriteBehind(f);
    }
    std::uint32_t allowed = count;
    const std::uint64_t position = WriteBehind.position + WriteBehind.count;
    const std::uint64_t sizeBefore = WriteBehind.size;
    if (WriteBehind.limited) {
        // The drive's capacity limits what its files hold together; bytes that overwrite the
        // file's own contents take no new room.
        const std::uint64_t capacity = *Drives[WriteBehind.drive].capacity;
        const std::uint64_t held = detail::HeldBytes(WriteBehind.drive);
        const std::uint64_t room = held >= capacity ? 0 : capacity - held;
        const std::uint64_t overwritten = sizeBefore > position ? sizeBefore - position : 0;
        allowed = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, overwritten + room));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (WriteBehind.count + allowed > sizeof WriteBehind.bytes) {
        if (const std::uint16_t code = detail::WriteBehindOut(); code != Ok) return code;
    }
    if (allowed >= sizeof WriteBehind.bytes) {  // a block of its own: straight to the host
        std::uint16_t code = Ok;
        while (written < allowed) {
            const ssize_t n = host::Write(f.fd, bytes + written, allowed - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                code = detail::ErrnoToDos(errno, WriteFault);
                break;
            }
            if (n == 0) break;
            written += static_cast<std::uint32_t>(n);
        }
        WriteBehind.position += written;
        if (code != Ok) return code;
    } else {
        std::memcpy(WriteBehind.bytes + WriteBehind.count, bytes, allowed);
        WriteBehind.count += allowed;
        written = allowed;
    }
    if (WriteBehind.limited) {
        WriteBehind.size = std::max(sizeBefore, position + written);
        detail::NoteSizeChange(WriteBehind.drive, sizeBefore, WriteBehind.size);
    }
    return written < count ? DiskWriteError : Ok;
}

std::uint16_t Seek(File& f, std::uint32_t position) {
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = Settle(f); code != Ok) return code;
    if (::lseek(f.fd, static_cast<off_t>(position), SEEK_SET) < 0)
        return detail::ErrnoToDos(errno, ReadFault);
    return Ok;
}

std::uint16_t Position(File& f, std::uint32_t& position) {
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = Settle(f); code != Ok) return code;
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0) return detail::ErrnoToDos(errno, ReadFault);
    position = static_cast<std::uint32_t>(at);
    return Ok;
}

std::uint16_t Size(File& f, std::uint32_t& size) {
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = Settle(f); code != Ok) return code;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return detail::ErrnoToDos(errno, ReadFault);
    size = static_cast<std::uint32_t>(st.st_size);
    return Ok;
}

std::uint16_t Commit(File& f) {
    if (!f.isOpen()) return InvalidHandle;
    return Settle(f);
}

void DropHeldWrites(File& f) {
    if (!f.isOpen() || WriteBehind.fd != f.fd) return;
    if (WriteBehind.limited && WriteBehind.count > 0) Drives[WriteBehind.drive].held.reset();
    WriteBehind.count = 0;
    WriteBehind.fd = -1;
}

std::uint16_t Close(File& f) {
    if (!f.isOpen()) return InvalidHandle;
    ForgetFileBeingWritten(f.fd);    // complete from here on, or about to be deleted
    std::uint16_t code = Settle(f);  // the file is closed whatever its held bytes did
    if (f.stampSeconds >= 0) {
        const timespec times[2] = {{static_cast<time_t>(f.stampSeconds), 0},
                                   {static_cast<time_t>(f.stampSeconds), 0}};
        if (::futimens(f.fd, times) != 0 && code == Ok)
            code = detail::ErrnoToDos(errno, WriteFault);
    }
    if (host::Close(f.fd) != 0 && code == Ok) code = detail::ErrnoToDos(errno, WriteFault);
    f.fd = -1;
    return code;
}

std::uint16_t Erase(File& f) {
    if (f.isOpen()) return AccessDenied;
    if (f.hostPath.empty()) return FileNotFound;
    if (OnReadOnlyDrive(DriveOf(f))) return AccessDenied;
    return EraseHostEntry(f.hostPath, DriveOf(f));
}

std::uint16_t Erase(std::string_view dosName) {
    if (const std::uint16_t code = detail::SettleHostBlocks(); code != Ok) return code;
    detail::Resolved target;
    if (const std::uint16_t code = detail::ResolveName(dosName, target); code != Ok) return code;
    if (!target.exists) return FileNotFound;
    if (target.hostParent == target.hostPath) return AccessDenied;  // a directory
    if (OnReadOnlyDrive(target.drive)) return AccessDenied;
    return EraseHostEntry(target.hostPath, target.drive);
}

bool HostTimeOfStamp(std::uint32_t dosStamp, std::int64_t& seconds) {
    // DOS date: bits 15-9 years since 1980, 8-5 month, 4-0 day. Time: bits 15-11 hour,
    // 10-5 minute, 4-0 seconds in 2-second steps.
    const auto date = static_cast<std::uint16_t>(dosStamp >> 16);
    const auto time = static_cast<std::uint16_t>(dosStamp & 0xFFFF);
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    const std::int64_t wall =
        DaysSince1970(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // The offset in force at that local time (the daylight-saving rule of that date, not of
    // today). Every zone is within 14 hours of UTC, so the instant lies between the instants
    // 15 hours before and 13 hours after the wall clock read as UTC, and the offsets there are
    // the two it can have (no zone changes its offset twice in a day). A time both can give (the
    // repeated hour when the clocks go back) is the earlier instant, one neither gives (the hour
    // skipped when they go forward) is read with the offset before the change; both as mktime has
    // them.
    const std::int64_t early = OffsetAt(wall - 15 * 3600);
    const std::int64_t late = OffsetAt(wall + 13 * 3600);
    const bool earlyHolds = OffsetAt(wall - early) == early;
    seconds = earlyHolds || OffsetAt(wall - late) != late ? wall - early : wall - late;
    return true;
}

std::uint16_t SetFileTime(File& f, std::uint32_t dosStamp) {
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = Settle(f); code != Ok) return code;
    std::int64_t seconds = 0;
    if (!HostTimeOfStamp(dosStamp, seconds)) return Ok;  // an impossible stamp keeps the time
    f.stampSeconds = seconds;
    const timespec times[2] = {{static_cast<std::time_t>(seconds), 0},
                               {static_cast<std::time_t>(seconds), 0}};
    if (::futimens(f.fd, times) != 0) return detail::ErrnoToDos(errno, WriteFault);
    return Ok;
}

namespace detail {

std::uint16_t SettleHostBlocks() {
    GiveBackReadAhead(ReadAhead.fd);
    return WriteOutFor(WriteBehind.fd);
}

}  // namespace detail

}  // namespace dos
