// The DOS stand-in: drives mapped to host directories, per-drive current directories, files
// with DOS error codes, the environment block, the DOS version and free space.
//
// Every operation answers as DOS would and returns a DOS error code (0 = success) instead of
// setting the pending I/O result itself: the caller decides whether the failure is its own to
// report (SetIoResult, then CheckIoResult) or the run-time's (CheckedByPlatform). The Parts never
// call the host directly; only the dos_*.cpp files do.
//
// Drive numbers follow the DOS services: in GetDrive/SelectDisk 0 is A:, in GetCurDir/DiskFree
// 0 is the current drive and 1 is A:.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// DOS error codes as the Parts name them.
enum ErrorCodes : std::uint16_t {
    Ok = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,      // also: read-only file, directory where a file is wanted, no free entry
    InvalidDrive = 15,
    WriteFault = 29,
    ReadFault = 30,
    DiskWriteError = 101,  // short write: no space, file too large, quota
    DriveNotReady = 152,   // mapped drive whose host directory is missing
};

inline constexpr int EnvironmentSize = 32768;  // the environment segment, fixed by the stand-in
inline constexpr int MaxCurDirLength = 64;     // characters after the root, as DOS limits them

// ---- Set-up (the command line of kavinstall, and test fixtures) ---------------------------
struct DriveSpec {
    char letter = 0;                       // 'A'..'Z'
    std::string hostDir;                   // absolute host directory
    std::optional<std::uint64_t> capacity; // bytes; a floppy-like limit on the drive's contents
};
// Parses "X=DIR[,size=N]" (N with optional K, M or G). On failure returns nullopt and sets
// error to a one-line reason.
std::optional<DriveSpec> ParseDriveSpec(std::string_view text, std::string& error);

// Forgets every mapping, current directory, open-file bookkeeping and fault; the DOS state of a
// freshly booted machine with no drives. Tests call it between runs.
void ResetDos();
// Maps a drive; returns false (and a reason) when the host directory does not exist.
bool MapDrive(const DriveSpec& spec, std::string& error);
// The number of drive letters DOS reports (LASTDRIVE); raised to the highest mapped letter.
void SetLastDrive(char letter);
// Makes the host working directory (an absolute host path) the current drive and directory:
// the mapped drive whose directory contains it (longest match); when none does, it is mapped
// to the first unmapped letter from C: on. Returns false with a reason when it cannot be said
// as a DOS path (deeper than 64 characters).
bool StartIn(const std::string& hostCwd, std::string& error);

// ---- Drives and directories -----------------------------------------------------------------
std::uint8_t GetDrive();                           // function 19h: 0 = A:
std::uint8_t SelectDisk(std::uint8_t drive);       // function 0Eh: returns the letter count
// Function 47h: the current directory of a drive (0 = current, 1 = A:) without drive and
// leading backslash, upper case, 8.3 components ("" at the root).
std::uint16_t GetCurDir(std::uint8_t drive, std::string& dir);
std::uint16_t ChDir(std::string_view path);        // function 3Bh; "b:" alone changes nothing
std::uint16_t Version();                           // function 30h as the Parts use it: 0x0616

struct DiskFreeInfo {
    std::uint16_t freeClusters = 0;
    std::uint16_t totalClusters = 0;
    std::uint16_t bytesPerSector = 0;
    std::uint16_t sectorsPerCluster = 0;
};
// Function 36h (0 = current, 1 = A:); false for an invalid drive (DOS's 0xFFFF).
bool DiskFree(std::uint8_t drive, DiskFreeInfo& info);

// ---- Files -----------------------------------------------------------------------------------
enum class OpenMode { ReadOnly, ReadWrite };

// An open DOS file handle. hostPath is the host file actually opened or created, so that a
// later change of directory cannot make Erase remove another file.
struct File {
    int fd = -1;           // host descriptor, -1 when closed
    std::string hostPath;  // resolved at Open/Create
    char drive = 0;        // the drive the file lies on (for capacity accounting)
    bool isOpen() const { return fd >= 0; }
};

std::uint16_t Open(File& f, std::string_view dosName, OpenMode mode);  // function 3Dh
std::uint16_t Create(File& f, std::string_view dosName);               // function 3Ch
std::uint16_t Read(File& f, void* buffer, std::uint32_t count, std::uint32_t& got);
// A write that would pass the drive's capacity writes what fits and reports a short count.
std::uint16_t Write(File& f, const void* buffer, std::uint32_t count, std::uint32_t& written);
std::uint16_t Seek(File& f, std::uint32_t position);                   // from the start
std::uint16_t Position(File& f, std::uint32_t& position);
std::uint16_t Size(File& f, std::uint32_t& size);
std::uint16_t Close(File& f);
std::uint16_t Erase(File& f);                 // deletes f.hostPath (f must be closed)
std::uint16_t Erase(std::string_view dosName);
// Function 57h/01: stamps the open file with a DOS date (high word) and time (low word), in
// local time; an impossible date or time leaves the file's time unchanged and reports 0.
std::uint16_t SetFileTime(File& f, std::uint32_t dosStamp);

// The host path a DOS name resolves to (for tools and tests), or an error code.
std::uint16_t Resolve(std::string_view dosName, std::string& hostPath);

// ---- The environment block --------------------------------------------------------------------
// COMSPEC, PATH (when there is one), two NULs, the word 1, the program's own DOS path.
extern std::uint8_t EnvBlock[EnvironmentSize];
// Builds EnvBlock. path: the PATH value, or nullopt for no PATH variable; programHostPath:
// the installer's host path (said in DOS form when it lies on a mapped drive).
void BuildEnvironment(const std::optional<std::string>& path, const std::string& programHostPath);
// The PATH DOS would set at boot from C:\AUTOEXEC.BAT, or nullopt.
std::optional<std::string> PathFromAutoexec();

}  // namespace dos
