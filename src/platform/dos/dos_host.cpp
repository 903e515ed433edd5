// The host seam of the DOS stand-in: every POSIX call the stand-in makes, with the faults of
// HostFaults applied in one place.
#include "platform/dos/dos_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos.h"

namespace dos::host {

int Open(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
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
    if (budget == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    if (budget > 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(budget));
    const ssize_t put = ::write(fd, buffer, count);
    if (put > 0 && budget > 0) budget -= put;
    return put;
}

int Close(int fd) {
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

bool ListDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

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
        if (entry->d_type != DT_REG && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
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

bool SpaceOf(const std::string& path, std::uint64_t& total, std::uint64_t& available) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return false;
    total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    available = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    if (HostFaults.hostFreeBytes) available = *HostFaults.hostFreeBytes;
    return true;
}

void BeforeCreate(const std::string& path) {
    if (HostFaults.beforeCreate != nullptr) HostFaults.beforeCreate(path);
}

}  // namespace dos::host
