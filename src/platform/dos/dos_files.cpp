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

// The read-ahead of fd given back: its descriptor moved back to where the program stands. A
// failing move is the operation's error: the file would otherwise be read on from the wrong
// place, and the damage shown only by a CRC later.
std::uint16_t GiveBackReadAhead(int fd) {
    if (ReadAhead.fd != fd || fd < 0) return Ok;
    const std::size_t unread = ReadAhead.end - ReadAhead.pos;
    ReadAhead.fd = -1;
    ReadAhead.pos = ReadAhead.end = 0;
    if (unread > 0 && host::Seek(fd, -static_cast<off_t>(unread), SEEK_CUR) < 0)
        return detail::ErrnoToDos(errno, ReadFault);
    return Ok;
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
    if (const std::uint16_t code = GiveBackReadAhead(f.fd); code != Ok) return code;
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
    f.writtenSinceStamp = false;
}

// An unnamed file given up: it will never get its name, and its bytes leave the drive's count.
void DropUnnamed(detail::UnnamedFile& file) {
    file.dropped = true;
    struct stat st {};
    if (host::FStat(file.fd, st) == 0)
        detail::NoteSizeChange(file.drive, static_cast<std::uint64_t>(st.st_size), 0);
}

// The directory of a resolution is still the one its path names below the drive's root.
bool StillBelowRoot(const detail::Resolved& target, const struct stat& dirSt) {
    const std::size_t depth =
        target.hostComponents.size() - (target.exists && !target.leaf.empty() ? 1 : 0);
    if (depth == 0) return true;  // the root's own descriptor
    const detail::HostFd again = detail::OpenDirBelow(target.drive, target.hostComponents, depth);
    struct stat st {};
    return again.get() >= 0 && host::FStat(again.get(), st) == 0 && st.st_dev == dirSt.st_dev &&
           st.st_ino == dirSt.st_ino;
}

// Makes the host file of a creation in the directory target.parent without following a
// symbolic link there: a link is removed, and so is a regular file of that name (DOS empties
// it; a new file in its place leaves another hard link to it untouched, and its mode stays).
// The new file is unnamed where the host allows it, and gets its name when DOS closes it, so
// that a run killed midway leaves no half-written file under the name. The loop absorbs an
// entry that appears or vanishes between the look and the creation; one that keeps changing
// gives 5. truncated receives the size of the file it replaces (0 for none).
std::uint16_t CreateHostFile(const detail::Resolved& target, int& fd, bool& unnamed, bool& unlinked,
                             std::uint64_t& truncated, struct stat& dirSt) {
    truncated = 0;
    unnamed = false;
    unlinked = false;
    const int dir = target.parent.get();
    const DriveState& drive = Drives[target.drive];
    if (dir >= 0 && dir == drive.rootFd) {
        // The drive's root, whose descriptor says which directory it holds (a root removed
        // since its check makes the creation fail with ENOENT: 3 all the same).
        dirSt.st_dev = static_cast<dev_t>(drive.rootDev);
        dirSt.st_ino = static_cast<ino_t>(drive.rootIno);
    } else if (host::FStat(dir, dirSt) != 0 || dirSt.st_nlink == 0) {
        return PathNotFound;  // the directory removed after the look: the path is gone
    }
    mode_t mode = 0666;
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        struct stat st {};
        if (host::FStatAt(dir, target.leaf, st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISLNK(st.st_mode) && (!S_ISREG(st.st_mode) || IsReadOnly(st)))
                return AccessDenied;
            if (host::UnlinkAt(dir, target.leaf) != 0) {
                if (errno == ENOENT) continue;
                return detail::ErrnoToDos(errno, WriteFault);
            }
            unlinked = true;
            if (S_ISREG(st.st_mode)) {
                truncated += static_cast<std::uint64_t>(st.st_size);
                mode = st.st_mode & 07777;
            }
        } else if (errno != ENOENT) {
            return detail::ErrnoToDos(errno, WriteFault);
        }
        fd = host::OpenUnnamed(dir, mode);
        if (fd >= 0) {
            unnamed = true;
            if (mode != 0666) (void)::fchmod(fd, mode);  // the umask left out of a kept mode
            return Ok;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno == ENOENT ? std::uint16_t{PathNotFound}
                                   : detail::ErrnoToDos(errno, WriteFault);
        // No unnamed files here (vfat, NFSv3, SMB, old kernels): the file is named at once.
        fd =
            host::OpenAt(dir, target.leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd >= 0) {
            // Its directory must still be the one below the drive's root: one swapped after
            // the look (moved off the drive, a link in its place) loses the file again.
            if (!StillBelowRoot(target, dirSt)) {
                (void)host::UnlinkAt(dir, target.leaf);
                ::close(fd);  // never a DOS file: no injected close fault belongs to it
                fd = -1;
                return PathNotFound;
            }
            if (mode != 0666) (void)::fchmod(fd, mode);
            return Ok;
        }
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return PathNotFound;  // the directory went away
        return detail::ErrnoToDos(errno, WriteFault);
    }
    return AccessDenied;
}

// Gives an unnamed file its name at its close. Its directory is found again below the drive's
// root and must be the one it was made in: one swapped meanwhile (for a link off the drive,
// say) is a vanished path, and the file is not named anywhere. A name taken meanwhile is
// replaced as Create replaces it; a directory there refuses with 5.
std::uint16_t NameUnnamed(const detail::UnnamedFile& file) {
    const detail::HostFd dir =
        detail::OpenDirBelow(file.drive, file.dirComponents, file.dirComponents.size());
    if (dir.get() < 0) return PathNotFound;
    // The root's descriptor is the drive's own: no swap can touch it (a root removed makes the
    // link fail). A directory below it is compared with the one the file was made in.
    const DriveState& drive = Drives[file.drive];
    const bool root =
        file.dirComponents.empty() && file.dirDev == drive.rootDev && file.dirIno == drive.rootIno;
    struct stat st {};
    if (!root && (host::FStat(dir.get(), st) != 0 || st.st_dev != file.dirDev ||
                  st.st_ino != file.dirIno || st.st_nlink == 0)) {
        return PathNotFound;
    }
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (host::LinkUnnamed(file.fd, dir.get(), file.name) == 0) {
            detail::NoteCreated(file.dir, dir.get(), file.name);
            return Ok;
        }
        if (errno != EEXIST) return detail::ErrnoToDos(errno, WriteFault);
        struct stat there {};
        if (host::FStatAt(dir.get(), file.name, there, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(there.st_mode)) return AccessDenied;
        if (host::UnlinkAt(dir.get(), file.name) != 0 && errno != ENOENT)
            return detail::ErrnoToDos(errno, WriteFault);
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
// refuse; a symbolic link goes, its target stays. The entry is name in the directory dir
// (hostDir its path) of drive (0 = A:). A file still unnamed there just never gets its name.
std::uint16_t EraseHostEntry(int dir, const std::string& hostDir, const std::string& name,
                             std::uint8_t drive) {
    if (detail::UnnamedFile* file = detail::UnnamedAt(hostDir, name)) {
        DropUnnamed(*file);
        detail::NoteRemoved(hostDir, dir, name);
        return Ok;
    }
    struct stat st {};
    if (host::FStatAt(dir, name, st, AT_SYMLINK_NOFOLLOW) != 0)
        return detail::ErrnoToDos(errno, WriteFault);
    if (!S_ISLNK(st.st_mode) && (!S_ISREG(st.st_mode) || IsReadOnly(st))) return AccessDenied;
    if (host::UnlinkAt(dir, name) != 0) return detail::ErrnoToDos(errno, WriteFault);
    detail::NoteRemoved(hostDir, dir, name);
    if (S_ISREG(st.st_mode))
        detail::NoteSizeChange(drive, static_cast<std::uint64_t>(st.st_size), 0);
    return Ok;
}

// The resolution the last Open made, kept for a Create of the same name right after it (the
// installer's existence test, then its creation): the name is resolved once per file. Any
// other operation by name, and every key wait, forgets it.
// The directory descriptor of a resolution held in LastOpen is closed when the operation that
// made it ends: no descriptor is held between two calls.
struct ParentClosed {
    explicit ParentClosed(detail::Resolved& resolution) : target(resolution) {}
    detail::Resolved& target;
    ParentClosed(const ParentClosed&) = delete;
    ParentClosed& operator=(const ParentClosed&) = delete;
    ~ParentClosed() { target.parent.reset(); }
};

// The resolution stays in LastOpen.target (taken, no longer held), whose storage the next
// resolution reuses.
bool TakeKeptResolution(std::string_view dosName) {
    detail::KeptResolution& kept = detail::LastOpen;
    if (!kept.held) return false;
    kept.held = false;
    detail::Resolved& target = kept.target;
    if (kept.dosName != dosName || kept.current != CurrentDriveIndex ||
        kept.curDir != Drives[target.drive].curDirHost) {
        return false;
    }
    // The directory is opened again below the root: no descriptor is held between the two
    // calls, and one swapped meanwhile is a missing path here, as at any resolution.
    const std::size_t depth =
        target.hostComponents.size() - (target.exists && !target.leaf.empty() ? 1 : 0);
    target.parent = detail::OpenDirBelow(target.drive, target.hostComponents, depth);
    return target.parent.get() >= 0;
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
    detail::ForgetKeptResolution();
    // Resolved into the record kept for a Create that follows (its storage reused).
    detail::Resolved& target = detail::LastOpen.target;
    const ParentClosed parentClosed{target};
    if (const std::uint16_t code = detail::ResolveName(dosName, target); code != Ok) return code;
    if (!target.exists) {
        detail::KeepResolution(dosName);
        return FileNotFound;
    }
    if (Drives[target.drive].image) return detail::OpenOnImage(f, target, mode);
    if (target.leaf.empty()) return AccessDenied;  // a directory
    const int access = mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY;
    int fd = -1;
    struct stat st {};
    if (const detail::UnnamedFile* file = detail::UnnamedAt(target.hostParent, target.leaf)) {
        // Still unnamed: opened anew through its descriptor, with a position of its own.
        if (mode == OpenMode::ReadWrite && OnReadOnlyDrive(target.drive)) return AccessDenied;
        fd = host::Open("/proc/self/fd/" + std::to_string(file->fd), access | O_NOCTTY);
        if (fd < 0) return detail::ErrnoToDos(errno, ReadFault);
    } else {
        // Input may follow a symbolic link at the name; output never does (Create).
        if (host::FStatAt(target.parent.get(), target.leaf, st, 0) != 0)
            return detail::ErrnoToDos(errno, ReadFault);
        if (!S_ISREG(st.st_mode)) return AccessDenied;
        if (mode == OpenMode::ReadWrite && (IsReadOnly(st) || OnReadOnlyDrive(target.drive)))
            return AccessDenied;
        fd = host::OpenAt(target.parent.get(), target.leaf, access | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return detail::ErrnoToDos(errno, ReadFault);
    }
    if (const std::uint16_t code = KeepRegularOnly(fd); code != Ok) return code;
    // Not noted as a file being written: a fatal signal deletes only the files the stand-in
    // created, never one that was there (the archive being read, a file opened to change).
    Attach(f, fd, target.hostPath, target.drive);
    detail::KeepResolution(dosName);
    return Ok;
}

std::uint16_t Create(File& f, std::string_view dosName) {
    if (const std::uint16_t code = detail::SettleHostBlocks(); code != Ok) return code;
    // The resolution of the Open just before, or a new one in the same record.
    detail::Resolved& target = detail::LastOpen.target;
    const ParentClosed parentClosed{target};
    if (!TakeKeptResolution(dosName)) {
        if (const std::uint16_t code = detail::ResolveName(dosName, target); code != Ok)
            return code;
    }
    if (target.exists && target.leaf.empty()) return AccessDenied;  // a directory
    if (OnReadOnlyDrive(target.drive)) return AccessDenied;
    host::BeforeCreate(target.hostPath);
    // A file of this name still unnamed is emptied by this creation as DOS empties it: the
    // new file takes its place.
    if (detail::UnnamedFile* earlier = detail::UnnamedAt(target.hostParent, target.leaf))
        DropUnnamed(*earlier);
    int fd = -1;
    bool unnamed = false;
    bool unlinked = false;
    std::uint64_t truncated = 0;
    struct stat dirSt {};
    if (const std::uint16_t code = CreateHostFile(target, fd, unnamed, unlinked, truncated, dirSt);
        code != Ok) {
        detail::ForgetListing(target.hostParent);  // what stands there now is not known
        return code;
    }
    detail::NoteSizeChange(target.drive, truncated, 0);
    if (unnamed) {
        // A slot a closed file left, its strings' storage reused; a new one only when every
        // slot holds an open file.
        detail::UnnamedFile* slot = detail::UnnamedOf(-1);
        if (slot == nullptr) slot = &detail::Unnamed.emplace_back();
        slot->fd = fd;
        slot->drive = target.drive;
        // hostComponents ends in the name found
        const std::size_t depth = target.hostComponents.size() - (target.exists ? 1 : 0);
        slot->dirComponents.resize(depth);
        for (std::size_t i = 0; i < depth; ++i)
            slot->dirComponents[i] = target.hostComponents[i];
        slot->dir = target.hostParent;
        slot->name = target.leaf;
        slot->dirDev = static_cast<std::uint64_t>(dirSt.st_dev);
        slot->dirIno = static_cast<std::uint64_t>(dirSt.st_ino);
        slot->dropped = false;
    }
    // An unnamed file leaves the directory as it was, unless an entry it replaces went.
    detail::NoteCreated(target.hostParent, target.parent.get(), target.leaf, !unnamed || unlinked);
    Attach(f, fd, target.hostPath, target.drive);
    // An unnamed file needs no deleting after a fatal signal: it has no name to leave behind.
    if (!unnamed) NoteFileBeingWritten(f.fd, f.hostPath);
    return Ok;
}

std::uint16_t Read(File& f, void* buffer, std::uint32_t count, std::uint32_t& got) {
    got = 0;
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = WriteOutFor(f.fd); code != Ok) return code;
    if (ReadAhead.fd != f.fd) {
        if (const std::uint16_t code = GiveBackReadAhead(ReadAhead.fd); code != Ok) return code;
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
    if (f.stampSeconds >= 0 && count > 0) f.writtenSinceStamp = true;
    if (const std::uint16_t code = GiveBackReadAhead(f.fd); code != Ok) return code;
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
    if (host::Seek(f.fd, static_cast<off_t>(position), SEEK_SET) < 0)
        return detail::ErrnoToDos(errno, ReadFault);
    return Ok;
}

std::uint16_t Position(File& f, std::uint32_t& position) {
    if (!f.isOpen()) return InvalidHandle;
    if (const std::uint16_t code = Settle(f); code != Ok) return code;
    const off_t at = host::Seek(f.fd, 0, SEEK_CUR);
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
    if (f.stampSeconds >= 0 && f.writtenSinceStamp) {
        const timespec times[2] = {{static_cast<time_t>(f.stampSeconds), 0},
                                   {static_cast<time_t>(f.stampSeconds), 0}};
        if (::futimens(f.fd, times) != 0 && code == Ok)
            code = detail::ErrnoToDos(errno, WriteFault);
    }
    f.neverNamed = false;
    const auto unnamed = std::find_if(detail::Unnamed.begin(), detail::Unnamed.end(),
                                      [&](const detail::UnnamedFile& u) { return u.fd == f.fd; });
    if (unnamed != detail::Unnamed.end()) {
        const std::uint16_t named =
            unnamed->dropped ? std::uint16_t{PathNotFound} : NameUnnamed(*unnamed);
        if (named != Ok) {
            f.neverNamed = true;
            if (!unnamed->dropped) {
                DropUnnamed(*unnamed);
                if (code == Ok) code = named;
            }
            detail::ForgetListing(unnamed->dir);
        }
        // The slot is free for the next creation (its strings keep their storage).
        unnamed->fd = -1;
        unnamed->dropped = true;
    }
    if (host::Close(f.fd) != 0 && code == Ok) code = detail::ErrnoToDos(errno, WriteFault);
    f.fd = -1;
    return code;
}

std::uint16_t Erase(File& f) {
    if (f.isOpen()) return AccessDenied;
    if (f.neverNamed) return Ok;  // nothing of it stands anywhere
    if (f.hostPath.empty()) return FileNotFound;
    if (OnReadOnlyDrive(DriveOf(f))) return AccessDenied;
    detail::ForgetKeptResolution();
    // The file's directory found again below its drive's root by the host path of its
    // creation: a directory swapped since cannot make this delete a file off the drive.
    std::uint8_t drive = 0;
    std::vector<std::string> below;
    if (!detail::DriveHolding(f.hostPath, drive, below) || below.empty()) return PathNotFound;
    const std::string name = below.back();
    below.pop_back();
    const detail::HostFd dir = detail::OpenDirBelow(drive, below, below.size());
    if (dir.get() < 0) return PathNotFound;
    return EraseHostEntry(dir.get(), detail::JoinHost(Drives[drive].hostDir, below, below.size()),
                          name, drive);
}

std::uint16_t Erase(std::string_view dosName) {
    if (const std::uint16_t code = detail::SettleHostBlocks(); code != Ok) return code;
    detail::ForgetKeptResolution();
    detail::Resolved target;
    if (const std::uint16_t code = detail::ResolveName(dosName, target); code != Ok) return code;
    if (!target.exists) return FileNotFound;
    if (target.leaf.empty()) return AccessDenied;  // a directory
    if (OnReadOnlyDrive(target.drive)) return AccessDenied;
    return EraseHostEntry(target.parent.get(), target.hostParent, target.leaf, target.drive);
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
    f.writtenSinceStamp = false;
    const timespec times[2] = {{static_cast<std::time_t>(seconds), 0},
                               {static_cast<std::time_t>(seconds), 0}};
    if (::futimens(f.fd, times) != 0) return detail::ErrnoToDos(errno, WriteFault);
    return Ok;
}

namespace detail {

std::uint16_t SettleHostBlocks() {
    if (const std::uint16_t code = GiveBackReadAhead(ReadAhead.fd); code != Ok) return code;
    return WriteOutFor(WriteBehind.fd);
}

KeptResolution LastOpen;

void KeepResolution(std::string_view dosName) {
    LastOpen.held = true;
    LastOpen.dosName = dosName;
    LastOpen.current = CurrentDriveIndex;
    LastOpen.curDir = Drives[LastOpen.target.drive].curDirHost;
    LastOpen.target.parent.reset();
}

void ForgetKeptResolution() {
    // The record's storage stays for the next resolution; only its descriptor goes.
    LastOpen.held = false;
    LastOpen.target.parent.reset();
}

}  // namespace detail

}  // namespace dos
