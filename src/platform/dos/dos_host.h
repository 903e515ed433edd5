// Internals of the DOS stand-in: the host seam and the name resolution the dos_*.cpp files
// share. Nothing outside src/platform/dos_*.cpp includes this.
//
// Every host call of the stand-in goes through dos::host, so the faults of dos::HostFaults
// (a full disk, a failing read, a vanishing directory) reach every operation the same way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos::host {

// Thin wrappers over the POSIX calls, with the injected faults applied. They return what POSIX
// returns and leave errno set.
int Open(const std::string& path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, std::size_t count);
// pread: the bytes of an image file at an offset, with the same read faults as Read.
ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);
ssize_t Write(int fd, const void* buffer, std::size_t count);
int Close(int fd);
int Stat(const std::string& path, struct stat& st);   // follows links
int LStat(const std::string& path, struct stat& st);  // does not
int Unlink(const std::string& path);
// Entry names of a directory (without "." and ".."), sorted in byte order; false when it
// cannot be read.
bool ListDirectory(const std::string& path, std::vector<std::string>& names);
// Adds the sizes of the regular files of a directory to total (links are not followed) and
// appends the paths of its subdirectories to subdirectories, in no particular order; false
// when it cannot be read.
bool AddRegularFileBytes(const std::string& path, std::uint64_t& total,
                         std::vector<std::string>& subdirectories);
// Bytes the host file system holds in total and has available for this user.
bool SpaceOf(const std::string& path, std::uint64_t& total, std::uint64_t& available);
void BeforeCreate(const std::string& path);  // the test hook of Faults

}  // namespace dos::host

namespace dos::detail {

// The host is read and written in blocks of this size, where DOS programs move 8 KB at a time:
// a system call per 8 KB cost as much as the copy itself.
inline constexpr std::size_t HostBlockSize = 256 * 1024;

// The one file read ahead: bytes[pos .. end - 1] are its next bytes, and its host descriptor
// stands just behind them. Any other operation on the file first gives them back (the
// descriptor moved back to where the program stands).
struct ReadAheadBlock {
    int fd = -1;          // the file's host descriptor; -1: none
    std::size_t pos = 0;  // next byte to deliver
    std::size_t end = 0;  // bytes read into the block
    std::uint8_t bytes[HostBlockSize];
};
// The one file written behind: bytes[0 .. count - 1] were written by the program and go to the
// host descriptor's position when the block fills, or before any other operation on the file
// (and before any name is opened, created or erased).
struct WriteBehindBlock {
    int fd = -1;                 // the file's host descriptor; -1: none
    std::uint8_t drive = 0;      // the drive it lies on (0 = A:)
    bool limited = false;        // the drive has a capacity: position and size are kept
    std::uint64_t position = 0;  // the file position of bytes[0] (limited drives)
    std::uint64_t size = 0;      // the file's size with the held bytes (limited drives)
    std::size_t count = 0;       // bytes held
    std::uint8_t bytes[HostBlockSize];
};
extern ReadAheadBlock ReadAhead;
extern WriteBehindBlock WriteBehind;
// Writes the held bytes to the host (the block stays bound to its file); 0 or a DOS error code,
// after which the bytes count as gone and the drive is counted again.
std::uint16_t WriteBehindOut();
// The blocks of every file as the host holds them: written out, read-ahead given back.
std::uint16_t SettleHostBlocks();

// A DOS name taken apart and found on the host.
struct Resolved {
    std::uint8_t drive = 0;  // 0 = A:
    std::string hostParent;  // host directory that holds (or would hold) the last component
    std::string hostPath;    // the entry found, or the name it would be created under
    std::vector<std::string> hostComponents;  // below the drive's root, host names (directories)
    bool exists = false;                      // the last component matched a host entry
    bool isRoot = false;                      // the name is the drive's root (no last component)
};

// Resolves a DOS name to host terms. Intermediate components must be directories (else 3);
// the last one may be missing (exists = false). Errors: 15 invalid drive, 152 not ready, 3 a
// missing or non-directory component, 2 an empty name.
std::uint16_t ResolveName(std::string_view dosName, Resolved& out);
// The drive number a name designates (its "X:" or the current drive), checked: 0 or 15 / 152.
std::uint16_t CheckDrive(std::uint8_t drive);
// The DOS form of host components below a root: each name's short name, joined by
// backslashes (no leading one). Empty when a name has no CP437 form (ok = false).
std::string DosFormOf(const std::string& root, const std::vector<std::string>& hostComponents,
                      bool& ok);
// The entries of a host directory that DOS can see (names with a CP437 form), in byte order:
// host names and their CP437 forms side by side. False when the directory cannot be read.
bool SayableEntries(const std::string& hostDir, std::vector<std::string>& hostNames,
                    std::vector<std::string>& saidNames);
// Gives short names to the entries of a listing that have none yet (dos_short_names.cpp).
void NoteShortNames(const std::string& hostDir, const std::vector<std::string>& hostNames,
                    const std::vector<std::string>& saidNames);
// The short name of one entry of a host directory; nullopt for a name with no CP437 form.
std::optional<std::string> ShortNameOf(const std::string& hostDir, const std::string& hostName);
// The mapped drive whose directory holds an absolute host path (longest match), its index in
// drive and the host components below the root in rest; false when none does.
bool DriveHolding(const std::string& hostPath, std::uint8_t& drive, std::vector<std::string>& rest);
// Host errno to a DOS error code; fallback is 29 (write fault) or 30 (read fault).
std::uint16_t ErrnoToDos(int err, std::uint16_t fallback);
// Bytes held by the regular files below a host directory (links are not followed).
std::uint64_t BytesHeldBelow(const std::string& hostDir);
// The bytes a drive with a capacity holds (DriveState::held), counted at the first call.
std::uint64_t HeldBytes(std::uint8_t drive);
// A regular file of the drive went from before to after bytes (created, written, truncated or
// deleted): the drive's count follows, once it has been made.
void NoteSizeChange(std::uint8_t drive, std::uint64_t before, std::uint64_t after);
// Canonical absolute form of an existing host path, or empty.
std::string Canonical(const std::string& hostPath);

}  // namespace dos::detail
