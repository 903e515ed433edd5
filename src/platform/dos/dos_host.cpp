// The host seam of the DOS stand-in: every POSIX call the stand-in makes, with the faults of
// HostFaults applied in one place.
#include "platform/dos/dos_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos/dos.h"

namespace dos::host {

// O_CLOEXEC is added to whatever flags the caller gives, so a program started by exec does not
// inherit the descriptor.
int Open(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
    // A reference, so the subtraction below counts down the shared fault itself. Negative means no
    // limit, zero fails every read, and a positive value is what may still be read. With 100 left,
    // two reads of 60 give 60 and then 40, and the third fails with EIO.
    std::int64_t& budget = HostFaults.readableBytes;
    if (budget == 0) {
        errno = EIO;
        return -1;
    }
    if (budget > 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(budget));
    const ssize_t got = ::read(fd, buffer, count);
    if (got > 0 && budget > 0) budget -= got;
    return got;
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    // The same budget that Read draws on: bytes taken through either call leave fewer for both.
    std::int64_t& budget = HostFaults.readableBytes;
    if (budget == 0) {
        errno = EIO;
        return -1;
    }
    if (budget > 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(budget));
    const ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    if (got > 0 && budget > 0) budget -= got;
    return got;
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
    std::int64_t& budget = HostFaults.hostSpaceLeft;
    // A write of zero bytes still reaches the host when the budget is used up; only one that needs
    // space gets ENOSPC.
    if (budget == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    // A write larger than the space left becomes a short write, as on a disk that fills up: with
    // 10 bytes left, a write of 25 returns 10 and the next one fails. Callers must therefore check
    // the count, not just for -1.
    if (budget > 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(budget));
    const ssize_t put = ::write(fd, buffer, count);
    if (put > 0 && budget > 0) budget -= put;
    return put;
}

int Close(int fd) {
    // The descriptor is really closed before the fault is reported, so a -1 injected here leaks
    // nothing and the caller must not close it again. The fault is used up by one call.
    const int result = ::close(fd);
    if (HostFaults.closeErrno != 0) {
        errno = HostFaults.closeErrno;
        HostFaults.closeErrno = 0;
        return -1;
    }
    return result;
}

int Stat(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st);
}
int LStat(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st);
}
int Unlink(const std::string& path) {
    return ::unlink(path.c_str());
}

int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    return ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
}
int FStat(int fd, struct stat& st) {
    return ::fstat(fd, &st);
}
int FStatAt(int dirFd, const std::string& name, struct stat& st, int flags) {
    return ::fstatat(dirFd, name.c_str(), &st, flags);
}
int UnlinkAt(int dirFd, const std::string& name) {
    return ::unlinkat(dirFd, name.c_str(), 0);
}

namespace {

// The kernel's answer, once known: false after openat2 was found missing (ENOSYS), so that
// the walk by components is taken at once from then on. A fact of the host, not of a run.
bool HasOpenat2() {
    // The probe runs once, at the first call. Only ENOSYS counts as missing; a failure for another
    // reason still means the call exists.
    static const bool has = [] {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0) ::close(static_cast<int>(fd));
        return fd >= 0 || errno != ENOSYS;
    }();
    return has;
}

// The walk without openat2: each component a real directory (no link followed), opened from
// the last. Stricter than RESOLVE_BENEATH, which lets a link stay inside the drive.
int WalkBeneath(int rootFd, const std::string& relative) {
    // A descriptor of its own for the root, so the loop can close each directory it leaves without
    // ever closing the caller's rootFd.
    int dir = ::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (dir >= 0 && start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        // After the last component this lies past the end, which stops the loop: for "A/BC" start
        // goes 0, 2, 5 against a size of 4.
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {  // never above the root: a name the stand-in itself never forms
            ::close(dir);
            errno = EXDEV;
            return -1;
        }
        // With O_PATH, O_NOFOLLOW alone would open a link itself; O_DIRECTORY beside it makes a
        // link fail.
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The close below may change errno, and the caller needs the reason the open failed. A
        // failed open also makes dir -1, which ends the loop.
        const int saved = errno;
        ::close(dir);
        errno = saved;
        dir = next;
    }
    return dir;
}

}  // namespace

int OpenBeneath(int rootFd, const std::string& relative) {
    // An empty path would fail with ENOENT, so the root is opened as "." instead.
    if (relative.empty()) return ::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (HasOpenat2()) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = -1;
        do {
            fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        } while (fd < 0 && errno == EAGAIN);  // a rename elsewhere raced the walk
        // Any error but ENOSYS is final: a path refused with EXDEV must not get a second try
        // through the walk.
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    }
    return WalkBeneath(rootFd, relative);
}

int OpenUnnamed(int dirFd, mode_t mode) {
    if (HostFaults.noUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
#ifdef O_TMPFILE
    // O_TMPFILE needs a writable access mode, and O_EXCL must stay out, since it would forbid
    // LinkUnnamed to name the file later.
    return ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
    (void)dirFd;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int LinkUnnamed(int fd, int dirFd, const std::string& name) {
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; without it (ENOENT) the descriptor's magic link
    // in /proc names the same file, and the process may always link through that.
    if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Without AT_SYMLINK_FOLLOW, linkat would try to link the /proc entry itself, not the file
    // behind it.
    return ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
}

off_t Seek(int fd, off_t offset, int whence) {
    // Fails one call, leaving the file position unmoved, and then clears itself.
    if (HostFaults.seekErrno != 0) {
        errno = HostFaults.seekErrno;
        HostFaults.seekErrno = 0;
        return -1;
    }
    return ::lseek(fd, offset, whence);
}

namespace {

// Every entry of an open directory but "." and "..", in byte order; the directory is closed.
void TakeEntries(DIR* dir, std::vector<std::string>& names) {
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Copied, because name points into storage that the next readdir may overwrite.
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
}

}  // namespace

bool ListDirectoryAt(int dirFd, std::string& names, std::size_t& count) {
    names.clear();
    count = 0;
    // An O_PATH descriptor cannot be read, so the directory is opened anew through it. The
    // caller's dirFd stays open and its position untouched.
    const int readable = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return false;
    DIR* dir = ::fdopendir(readable);
    // Once fdopendir succeeds the stream owns readable, and closedir closes it; only on failure is
    // it closed by hand.
    if (dir == nullptr) {
        ::close(readable);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.append(name);
        // A host name cannot contain a NUL, so it separates safely: "A" and "BC" become five bytes
        // with a count of 2.
        names.push_back('\0');
        ++count;
    }
    ::closedir(dir);
    return true;
}

bool ListDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    TakeEntries(dir, names);
    return true;
}

// Covers one level only; a caller wanting the whole tree calls again for each path appended.
// Neither total nor subdirectories is cleared first, so results add up over calls.
bool AddRegularFileBytes(const std::string& path, std::uint64_t& total,
                         std::vector<std::string>& subdirectories) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Sizes are asked of the directory's descriptor: no path walk per file.
        struct stat st {};
        // Links, devices and the like are passed over without a stat. DT_UNKNOWN goes on, since
        // some file systems report no type, and st_mode then decides.
        if (entry->d_type != DT_REG && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        // An entry that vanished since readdir named it is skipped, and the listing still
        // succeeds.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            subdirectories.push_back(path == "/" ? "/" + std::string(name)
                                                 : path + "/" + std::string(name));
        }
    }
    ::closedir(dir);
    return true;
}

bool SpaceOf(int dirFd, std::uint64_t& total, std::uint64_t& available) {
    struct statvfs fs {};
    if (::fstatvfs(dirFd, &fs) != 0) return false;
    // statvfs counts blocks in units of f_frsize, not f_bsize; widening first keeps the product in
    // 64 bits. 1000 blocks of 4096 give 4,096,000 bytes.
    total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    available = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    // Only the available figure is replaced; total stays the host's own.
    if (HostFaults.hostFreeBytes) available = *HostFaults.hostFreeBytes;
    return true;
}

void BeforeCreate(const std::string& path) {
    if (HostFaults.beforeCreate != nullptr) HostFaults.beforeCreate(path);
}

}  // namespace dos::host
