// The DOS stand-in: drives mapped to host directories, per-drive current directories, files
// with DOS error codes, the environment block, the DOS version and free space.
//
// Every operation answers as DOS would and returns a DOS error code (0 = success) instead of
// setting the pending I/O result itself: the caller decides whether the failure is its own to
// report (SetIoResult, then CheckIoResult) or the run-time's (CheckedByPlatform). The layers above
// never call the host directly; only the dos_*.cpp files do.
//
// Drive numbers follow the DOS services: in GetDrive/SelectDisk 0 is A:, in GetCurDir/DiskFree
// 0 is the current drive and 1 is A:.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error codes as the program names them.
enum ErrorCodes : std::uint16_t {
    Ok = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,      // also: read-only file, directory where a file is wanted, no free entry
    TooManyOpenFiles = 4,  // the host ran out of descriptors
    InvalidHandle = 6,     // an operation on a file that is not open
    InvalidDrive = 15,
    WriteFault = 29,
    ReadFault = 30,
    DiskWriteError = 101,  // short write: no space, file too large, quota
    DriveNotReady = 152,   // mapped drive whose host directory is missing
};

inline constexpr int EnvironmentSize = 32768;     // the environment segment, fixed by the stand-in
inline constexpr int MaxCurDirLength = 64;        // characters after the root, as DOS limits them
inline constexpr int DriveLetters = 26;           // A: to Z:
inline constexpr char DefaultLastDrive = 'E';     // LASTDRIVE when nothing raises it
inline constexpr int MaxProgramPathLength = 100;  // the program's own path must be shorter

// ---- The stand-in's state ------------------------------------------------------------------
// What a drive reads when it is an image file rather than a host directory: a FAT12 or FAT16
// floppy or hard-disk image (a hard disk's first FAT partition), or an ISO 9660 CD image (a
// .cue sheet: the data track of its BIN file). Image drives are read-only.
enum class ImageKind { None, Floppy, Hdd, Iso };
namespace detail {
struct ImageVolume;  // dos_image.h
}

struct DriveState {
    bool mapped = false;                    // the letter names a host directory
    std::string hostDir;                    // canonical absolute host directory of the root
    std::optional<std::uint64_t> capacity;  // bytes the drive holds at most; nullopt: the host's
    std::vector<std::string> curDirHost;    // current directory below the root, host entry names
    // Bytes the drive's regular files hold, for a drive with a capacity: counted by listing the
    // drive once, at the first write or free-space question, and kept since by every write,
    // truncation and deletion of the stand-in. nullopt: not counted yet.
    std::optional<std::uint64_t> held;
    bool readOnly = false;  // a CD-ROM: creating, writing and deleting fail with 5 (access denied)
    // The image the drive reads (hostDir is then the image file); nullptr: a host directory.
    std::shared_ptr<const detail::ImageVolume> image = nullptr;
    // The root as a directory descriptor (O_PATH), opened at the mapping: every name is
    // resolved below it, so that no component swapped for a symbolic link leads off the drive.
    // rootDev/rootIno say which directory it holds; a different one at hostDir (a disk changed)
    // is opened anew. -1: not open (yet), and always on an image.
    int rootFd = -1;
    std::uint64_t rootDev = 0;
    std::uint64_t rootIno = 0;
};

// Fault injection at the host seam (dos_host.cpp). Tests set fields; ResetDos clears them all.
// A negative budget means "no fault".
struct Faults {
    std::int64_t hostSpaceLeft = -1;  // bytes host writes still take before they fail (ENOSPC)
    std::int64_t readableBytes = -1;  // bytes host reads still deliver before they fail (EIO)
    int closeErrno = 0;               // errno the next host close reports (0: none)
    int seekErrno = 0;                // errno the next host lseek reports (0: none)
    bool noUnnamedFiles = false;      // the host has no unnamed files (O_TMPFILE: EOPNOTSUPP)
    std::optional<std::uint64_t> hostFreeBytes;  // what the host reports as available space
    // Runs inside Create between the lookup of the name and the creation of the host file, so a
    // test can make a file appear there or the directory vanish. Receives the host path.
    void (*beforeCreate)(const std::string& hostPath) = nullptr;
};

// Where a directory's names live (its listing's entries, keys and index nodes, or its short
// names): blocks taken from the heap in sizes that double, nodes given back and taken again
// inside them. A name added costs no allocation of its own, only now and then a block for many.
struct NameArena {
    std::pmr::monotonic_buffer_resource blocks{16 * 1024};
    std::pmr::unsynchronized_pool_resource nodes{&blocks};
};
// Orders names by their bytes, whatever string holds them (no key is built for a lookup).
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a < b; }
};
template <typename Value>
using NameMap = std::pmr::map<std::pmr::string, Value, NameLess>;

// The short names of one host directory's entries, given the first time the stand-in sees each
// entry and kept for the run, so every DOS name it reports leads back to the same entry.
struct ShortNameTable {
    ShortNameTable() = default;
    ShortNameTable(const ShortNameTable&) = delete;  // its maps hold storage of its arena
    ShortNameTable& operator=(const ShortNameTable&) = delete;
    std::unique_ptr<NameArena> arena = std::make_unique<NameArena>();  // made before the maps
    NameMap<std::pmr::string> byHostName{&arena->nodes};  // host entry name -> DOS short name
    // Every short name given here, also of entries since gone.
    std::pmr::set<std::pmr::string, NameLess> taken{&arena->nodes};
    // The other way round, short -> host name, for the names that are not the entry's own name
    // in upper case (those the directory's listing finds by its upper-case index).
    NameMap<std::pmr::string> byShortName{&arena->nodes};
};

extern DriveState Drives[DriveLetters];  // A: to Z:, indexed by drive number (0 = A:)
extern std::uint8_t CurrentDriveIndex;   // the current drive, 0 = A:
extern std::uint8_t LastDriveCount;      // drive letters DOS reports (LASTDRIVE), 5 to 26
extern Faults HostFaults;                // faults the host seam injects
// Host directory -> its short names; left to the process's end, not destroyed.
extern std::map<std::string, ShortNameTable>& ShortNames;

// The short name the stand-in has given an entry of a host directory (CP437), without reading
// the directory; nullopt for an entry it has not named (yet).
std::optional<std::string> GivenShortName(const std::string& hostDir, const std::string& hostName);

// ---- Set-up (the command line of kavinstall, and test fixtures) ---------------------------
struct DriveSpec {
    char letter = 0;                        // 'A'..'Z'
    std::string hostDir;                    // absolute host directory
    std::optional<std::uint64_t> capacity;  // bytes; a floppy-like limit on the drive's contents
    bool readOnly = false;                  // a CD-ROM drive
    // Bytes the drive reports free when it is mapped, whatever its directory holds (DOSBox's
    // -freesize): the capacity becomes what it holds then plus these, so that what is written
    // afterwards takes from them. Wins over capacity.
    std::optional<std::uint64_t> freeSpace = std::nullopt;
    // An image file mapped as the drive (read-only), and how to read it; None: hostDir.
    std::string imagePath = {};
    ImageKind imageKind = ImageKind::None;
};
// Parses "X=DIR[,size=N]" (N with optional K, M or G) and "X=FILE[,image=KIND]": an image
// drive for an existing regular file named .img, .ima (floppy), .iso or .cue (iso), or for
// any file with image=floppy, hdd or iso (also cdrom). On failure returns nullopt and sets
// error to a one-line reason.
std::optional<DriveSpec> ParseDriveSpec(std::string_view text, std::string& error);

// Forgets every mapping, current directory, open-file bookkeeping and fault; the DOS state of a
// freshly booted machine with no drives. Tests call it between runs.
void ResetDos();
// Maps a drive; returns false (and a reason) when the host directory does not exist or the
// image cannot be read.
bool MapDrive(const DriveSpec& mapping, std::string& error);
// The number of drive letters DOS reports (LASTDRIVE); raised to the highest mapped letter.
void SetLastDrive(char letter);
// Makes the host working directory (an absolute host path) the current drive and directory:
// the mapped drive whose directory contains it (longest match); when none does, it is mapped
// to the first unmapped letter from C: on. Returns false with a reason when it cannot be said
// as a DOS path (deeper than 64 characters).
bool StartIn(const std::string& hostCwd, std::string& error);
// Whether a mapped drive's directory holds the host path (StartIn would not map a new letter).
bool OnMappedDrive(const std::string& hostPath);

// ---- Drives and directories -----------------------------------------------------------------
std::uint8_t GetDrive();                      // function 19h: 0 = A:
std::uint8_t SelectDisk(std::uint8_t drive);  // function 0Eh: returns the letter count
// Function 47h: the current directory of a drive (0 = current, 1 = A:) without drive and
// leading backslash, upper case, 8.3 components ("" at the root).
std::uint16_t GetCurDir(std::uint8_t drive, std::string& dir);
std::uint16_t ChDir(std::string_view path);  // function 3Bh; "b:" alone changes nothing
std::uint16_t Version();                     // function 30h as the program uses it: 0x0616
// Function 30h as DOS returns it in AX: the major version in the low byte, the minor in the high.
std::uint16_t VersionRegister();

struct DiskFreeInfo {
    std::uint16_t freeClusters = 0;
    std::uint16_t totalClusters = 0;
    std::uint16_t bytesPerSector = 0;
    std::uint16_t sectorsPerCluster = 0;
};
// Function 36h (0 = current, 1 = A:); false for an invalid drive (DOS's 0xFFFF).
bool DiskFree(std::uint8_t drive, DiskFreeInfo& info);
// The bytes held by drives with a capacity are counted again at their next use: the program
// waited for the user, who may have changed the disk or its files meanwhile. Between such
// waits the count follows the stand-in's own writes and deletions only. The directory listings
// the stand-in keeps are read again at their next use for the same reason.
void ForgetHeldBytes();

// ---- Files -----------------------------------------------------------------------------------
enum class OpenMode { ReadOnly, ReadWrite };

// An open DOS file handle. hostPath is the host file actually opened or created, so that a
// later change of directory cannot make Erase remove another file.
struct File {
    int fd = -1;           // host descriptor, -1 when closed
    std::string hostPath;  // resolved at Open/Create
    char drive = 0;        // the drive the file lies on (for capacity accounting)
    // Host seconds of the stamp given by SetFileTime, applied again at Close so that a write
    // after the stamp cannot move the time, as DOS keeps a set time until the close. -1: none.
    std::int64_t stampSeconds = -1;
    bool writtenSinceStamp = false;  // a write came after the stamp: Close sets it again
    // The file was created unnamed and never got its name (dropped before its close, erased
    // while open, or its directory gone): erasing it has nothing left to delete.
    bool neverNamed = false;
    bool isOpen() const { return fd >= 0; }
};

std::uint16_t Open(File& f, std::string_view dosName, OpenMode mode);  // function 3Dh
std::uint16_t Create(File& f, std::string_view dosName);               // function 3Ch
std::uint16_t Read(File& f, void* buffer, std::uint32_t count, std::uint32_t& got);
// A write that would pass the drive's capacity writes what fits and reports a short count.
// Writes are gathered and reads served ahead in blocks of 256 KB (see dos_host.h): a host
// failure to write shows at the write that fills the block, at Commit or at Close.
std::uint16_t Write(File& f, const void* buffer, std::uint32_t count, std::uint32_t& written);
std::uint16_t Seek(File& f, std::uint32_t position);  // from the start
std::uint16_t Position(File& f, std::uint32_t& position);
std::uint16_t Size(File& f, std::uint32_t& size);
// Function 68h: the bytes written to f that the stand-in still holds go to the host now. A
// failure (a full host disk) is reported here and leaves the file open. Close does the same.
std::uint16_t Commit(File& f);
// The bytes written to f that the stand-in still holds are dropped, never written: the file is
// about to be deleted as cut short, and a full disk must not fail its closing.
void DropHeldWrites(File& f);
std::uint16_t Close(File& f);
std::uint16_t Erase(File& f);  // deletes f.hostPath (f must be closed)
std::uint16_t Erase(std::string_view dosName);
// Function 57h/01: stamps the open file with a DOS date (high word) and time (low word), in
// local time; an impossible date or time leaves the file's time unchanged and reports 0.
std::uint16_t SetFileTime(File& f, std::uint32_t dosStamp);
// The host time of a DOS stamp: local time with the daylight-saving rule of that date. False
// for a month, day, hour, minute or second that cannot be (no 31 February moved to March).
bool HostTimeOfStamp(std::uint32_t dosStamp, std::int64_t& seconds);

// ---- Files cut short by a fatal signal ----------------------------------------------------------
// Create notes each new file until it is closed (Close forgets it first): a fault of the
// program or an abort cannot run the exit chain, so its signal handler calls
// AbandonFilesBeingWritten, which deletes every file still noted. Async-signal-safe: it reads
// a fixed table of prepared paths and calls unlink only.
void NoteFileBeingWritten(int fd, const std::string& hostPath);
void ForgetFileBeingWritten(int fd);
void AbandonFilesBeingWritten();

// The host path a DOS name resolves to (for tools and tests), or an error code. A name whose
// last component does not exist resolves to the host path it would be created under.
std::uint16_t Resolve(std::string_view dosName, std::string& hostPath);

// ---- Names ---------------------------------------------------------------------------------
// The 8.3 cut DOS applies to a name (one component): only the last dot counts; at most 8
// characters before it and the dot with at most 3 after it. dot receives the 1-based position of
// the last dot (0: none); the extension counts only when the 64 characters after the dot hold no
// backslash. The path-string utilities share this one algorithm.
bool FindExtensionDot(std::string_view name, std::uint16_t& dot);
std::string CutName83(std::string_view name);
// The short names the stand-in gives the entries of a directory that holds exactly these names
// (CP437; a name may repeat, and both then clash): one per name, in the same order; "" for one
// that a million clashes leave without a short name.
std::vector<std::string> ShortNamesOfListing(const std::vector<std::string>& names);
// The upper case DOS gives a name byte (ASCII letters and the accented CP437 pairs).
char UpperDos(char c);
std::string UpperDos(std::string_view name);  // every byte as above

// ---- The environment block --------------------------------------------------------------------
// COMSPEC, PATH (when there is one), two NULs, the word 1, the program's own DOS path.
// Texts are CP437 bytes; a PATH too long for the block is cut so the fixed-length reads of the
// block (the end marker search, the 100 bytes of the program's path) stay inside it.
extern std::uint8_t EnvBlock[EnvironmentSize];
// Builds EnvBlock. path: the PATH value, or nullopt for no PATH variable; programHostPath:
// the installer's host path (said in DOS form when it lies on a mapped drive).
void BuildEnvironment(const std::optional<std::string>& path, const std::string& programHostPath);
// The PATH DOS would set at boot from C:\AUTOEXEC.BAT, or nullopt.
std::optional<std::string> PathFromAutoexec();
// One batch line that sets the PATH ("PATH=v", "PATH v", "SET PATH=v", any case, after an
// optional '@'): true, with the new value (nullopt: the line clears the PATH, as "PATH ;"
// does); %PATH% in it stands for sofar. False for any other line.
bool PathSettingOf(std::string_view line, std::optional<std::string>& value,
                   const std::optional<std::string>& sofar);

}  // namespace dos
