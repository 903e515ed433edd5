// Internals of the DOS stand-in: the host seam and the name resolution the dos_*.cpp files
// share. Nothing outside src/platform/dos_*.cpp includes this.
//
// Every host call of the stand-in goes through dos::host, so the faults of dos::HostFaults
// (a full disk, a failing read, a vanishing directory) reach every operation the same way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"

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
// The same below a directory descriptor.
int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode = 0);
int FStat(int fd, struct stat& st);
int FStatAt(int dirFd, const std::string& name, struct stat& st, int flags);
int UnlinkAt(int dirFd, const std::string& name);
// A directory below a drive's root as an O_PATH descriptor; relative holds host names joined by
// '/' ("" is the root itself, a new descriptor of it). The walk never leaves the root:
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, or, on a kernel without it, one
// component at a time with O_NOFOLLOW. -1 with errno set (EXDEV for a way off the drive).
int OpenBeneath(int rootFd, const std::string& relative);
// An unnamed regular file in a directory (O_TMPFILE); -1 with errno set where the file system
// has none (EOPNOTSUPP, EISDIR on kernels that do not know the flag).
int OpenUnnamed(int dirFd, mode_t mode);
// Gives an unnamed file its name in a directory: linkat with AT_EMPTY_PATH where the process
// may, else through /proc/self/fd. Fails with EEXIST when the name is taken.
int LinkUnnamed(int fd, int dirFd, const std::string& name);
// lseek, with the fault of Faults::seekErrno.
off_t Seek(int fd, off_t offset, int whence);
// Entry names of a directory given by descriptor (an O_PATH one will do), without "." and "..",
// as the directory gives them, each followed by a NUL in names (count of them); false when it
// cannot be read.
bool ListDirectoryAt(int dirFd, std::string& names, std::size_t& count);
// Entry names of a directory (without "." and ".."), sorted in byte order; false when it
// cannot be read.
bool ListDirectory(const std::string& path, std::vector<std::string>& names);
// Adds the sizes of the regular files of a directory to total (links are not followed) and
// appends the paths of its subdirectories to subdirectories, in no particular order; false
// when it cannot be read.
bool AddRegularFileBytes(const std::string& path, std::uint64_t& total,
                         std::vector<std::string>& subdirectories);
// Bytes the host file system holds in total and has available for this user.
// Asked of a directory's descriptor (an O_PATH one will do): no walk of its path.
bool SpaceOf(int dirFd, std::uint64_t& total, std::uint64_t& available);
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

// A host descriptor closed when its holder goes; borrowed ones (a drive's root) are not closed.
class HostFd {
  public:
    HostFd() = default;
    explicit HostFd(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
    HostFd(HostFd&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
    HostFd& operator=(HostFd&& other) noexcept;
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    ~HostFd() { reset(); }
    int get() const { return fd_; }
    void reset();

  private:
    int fd_ = -1;
    bool owned_ = false;
};

// ---- The directory cache (dos_directories.cpp) ----------------------------------------------
// A host directory's entries as DOS sees them (names with a CP437 form), read once and kept:
// the stand-in's own creations and deletions change it as they happen; it is read again at
// the next use after a key wait (ForgetListings) or when the directory's change or
// modification time, or the directory itself, is no longer the one it was read at. Lookups go
// through its indexes, so resolving a name costs the same in a directory of 100,000 entries
// as in an empty one.
struct ListedEntry {
    // Made in the listing's arena, as the listing's vector gives it (its names too).
    using allocator_type = std::pmr::polymorphic_allocator<char>;
    ListedEntry(std::string_view hostName, std::string_view saidName, const allocator_type& arena)
        : host(hostName, arena), said(saidName, arena) {}
    ListedEntry(ListedEntry&& other, const allocator_type& arena)
        : host(std::move(other.host), arena),
          said(std::move(other.said), arena),
          ownName(other.ownName),
          saidIsHost(other.saidIsHost),
          cutIsUpper(other.cutIsUpper) {}
    ListedEntry(ListedEntry&&) = default;
    ListedEntry& operator=(ListedEntry&&) = default;
    std::pmr::string host;  // the host name
    std::pmr::string said;  // its CP437 form
    // Its short name is its own in upper case, given but written in no short-name table: most
    // entries of a large directory keep their names, and the table then holds only the others.
    // Written there (KeepOwnName) when the entry leaves the listing, which alone remembers it.
    bool ownName = false;
    // Keys it shares with another of its own keys, and is not indexed by a second time: its
    // CP437 form is its host name (every ASCII name), its 8.3 cut its upper case (every name
    // that fits 8.3). DirListing::FindSaid and FindCut look for it through the other index.
    bool saidIsHost = false;
    bool cutIsUpper = false;
};
// How many entries share a key, and one of them (the only one when count is 1).
struct KeySlot {
    std::uint32_t count = 0;
    std::uint32_t index = 0;
};
// Which key of an entry an index finds it by.
enum class KeyOf : std::uint8_t {
    Host,   // the host name
    Said,   // its CP437 form
    Upper,  // that in DOS upper case
    Cut,    // its 8.3 cut (MatchKey)
};
// The entries of a listing by one of their keys: open addressing over the entries' places,
// each slot 8 bytes (the key's hash and the place), the keys themselves never stored but read
// from the entries. No node per entry; several entries may share a key.
class EntryIndex {
  public:
    EntryIndex(const std::pmr::vector<ListedEntry>& entries, KeyOf kind,
               std::pmr::memory_resource* arena)
        : entries_(&entries), kind_(kind), slots_(arena) {}
    void reserve(std::size_t count);
    void insert(std::uint32_t entry);  // under the key the entry holds
    void erase(std::uint32_t entry);   // the entry still holds its key
    // The entry at from is to be found at to (from still holds its key).
    void renumber(std::uint32_t from, std::uint32_t to);
    KeySlot find(std::string_view key) const;  // count 0: none
    bool has(std::string_view key) const { return find(key).count != 0; }

  private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;
    };
    std::uint32_t hashOf(std::uint32_t entry) const;
    bool keyIs(std::uint32_t entry, std::string_view key) const;
    void rebuild(std::size_t capacity);
    const std::pmr::vector<ListedEntry>* entries_;
    KeyOf kind_;
    std::pmr::vector<Slot> slots_;  // a power of two of them, at most half in use
    std::size_t used_ = 0;          // slots holding an entry or one erased
};
struct DirListing {
    DirListing() = default;
    // Its containers hold storage of its arena: a listing stays where it was made (read again,
    // it is made anew in its place).
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
    // Every container below takes its storage from here, so it is made before them (and goes
    // after them).
    std::unique_ptr<NameArena> arena = std::make_unique<NameArena>();
    bool fresh = false;  // false: read again at the next use
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    timespec ctim{};
    timespec mtim{};
    std::pmr::vector<ListedEntry> entries{&arena->nodes};  // in no particular order once changed
    EntryIndex byHost{entries, KeyOf::Host, &arena->nodes};
    EntryIndex bySaid{entries, KeyOf::Said, &arena->nodes};  // only entries not saidIsHost
    EntryIndex byUpper{entries, KeyOf::Upper, &arena->nodes};
    EntryIndex byCut{entries, KeyOf::Cut, &arena->nodes};  // only entries not cutIsUpper
    // The entries whose CP437 form, or whose 8.3 cut (MatchKey), is key.
    KeySlot FindSaid(std::string_view key) const;
    KeySlot FindCut(std::string_view key) const;
};
// Host directory -> its listing; left to the process's end, not destroyed.
extern std::map<std::string, DirListing>& Listings;

// A file Create made unnamed (O_TMPFILE), waiting for its name until DOS closes it. DOS sees
// it under its name from the creation on: its directory's listing holds it.
struct UnnamedFile {
    int fd = -1;                             // the file (the DOS handle's own descriptor)
    std::uint8_t drive = 0;                  // 0 = A:
    std::vector<std::string> dirComponents;  // its directory below the drive's root
    std::string dir;                         // the same as a host path (the listing's key)
    std::string name;                        // the host name it gets
    std::uint64_t dirDev = 0;                // the directory it was made in
    std::uint64_t dirIno = 0;
    bool dropped = false;  // erased, replaced or cut short while open: it never gets the name
};
extern std::vector<UnnamedFile> Unnamed;  // at most a few: the files open for writing

// The listing of a host directory, checked against the directory (dirFd, an O_PATH descriptor
// of it; -1: opened by path) and read again when it changed; nullptr when it cannot be read.
DirListing* ListingOf(const std::string& hostDir, int dirFd);
// The stand-in made or removed an entry of a directory: its listing follows, and takes the
// directory's new times as its own (dirFd as for ListingOf). An unnamed file changes no
// directory (dirChanged false): the listing shows it all the same.
void NoteCreated(const std::string& hostDir, int dirFd, const std::string& hostName,
                 bool dirChanged = true);
void NoteRemoved(const std::string& hostDir, int dirFd, const std::string& hostName);
// Every listing (or the one of hostDir) is read again at its next use.
void ForgetListings();
void ForgetListing(const std::string& hostDir);
// The unnamed file waiting for a name in a directory, or nullptr.
UnnamedFile* UnnamedAt(const std::string& hostDir, const std::string& hostName);
UnnamedFile* UnnamedOf(int fd);
// The drive's root descriptor, opened (again) when hostDir holds another directory than the
// one it holds; -1 when it cannot be opened (the drive is not ready).
int RootOf(std::uint8_t drive);
// A directory below a drive's root (host components, the first count of them) as an O_PATH
// descriptor that never leads off the drive; count 0 borrows the root's own.
HostFd OpenDirBelow(std::uint8_t drive, const std::vector<std::string>& components,
                    std::size_t count);
// The host path of a directory below a root; JoinHostInto writes it into path, whose storage
// it reuses.
void JoinHostInto(std::string& path, const std::string& root,
                  const std::vector<std::string>& components, std::size_t count);
std::string JoinHost(const std::string& root, const std::vector<std::string>& components,
                     std::size_t count);
// The host entry a DOS name component means in a listing (the rules of dos_drives.cpp), held by
// the listing; nullptr for none.
const std::pmr::string* MatchInListing(const DirListing& listing, const std::string& hostDir,
                                       std::string_view dosName);
// The 8.3 form a name is compared in: cut, upper case, without a trailing dot.
std::string MatchKey(std::string_view name);
// Gives the one new entry of a listing (index) its short name, when it has none yet; previous
// is the listing it replaces (read again), whose entries keep what they were given.
void NoteShortName(const std::string& hostDir, DirListing& listing, std::uint32_t index,
                   const DirListing* previous = nullptr);
// The two halves of it: NoteOwnName settles an entry that has its name already or keeps its
// own (true), NumberEntry numbers one that does not.
bool NoteOwnName(const std::string& hostDir, DirListing& listing, std::uint32_t index,
                 const DirListing* previous);
void NumberEntry(const std::string& hostDir, DirListing& listing, std::uint32_t index);
// An entry that kept its own name (ownName) leaves its listing: the table remembers the name.
void KeepOwnName(const std::string& hostDir, const ListedEntry& entry);

// A DOS name taken apart and found on the host.
struct Resolved {
    std::uint8_t drive = 0;  // 0 = A:
    std::string hostParent;  // host directory that holds (or would hold) the last component
    std::string hostPath;    // the entry found, or the name it would be created under
    std::vector<std::string> hostComponents;  // below the drive's root, host names (directories)
    bool exists = false;                      // the last component matched a host entry
    bool isRoot = false;                      // the name is the drive's root (no last component)
    HostFd parent;     // hostParent as a directory descriptor below the drive's root
    std::string leaf;  // the host name of the last component ("" for a directory reference)
};

// The resolution of the last Open, kept for a Create of the same name that follows it at once
// (the installer's existence test, then its creation), so that each name is resolved once per
// file. Every other operation by name and every key wait forget it.
struct KeptResolution {
    bool held = false;
    std::string dosName;
    std::uint8_t current = 0;         // the current drive it was made on
    std::vector<std::string> curDir;  // and the current directory of its drive
    Resolved target;
};
extern KeptResolution LastOpen;
// LastOpen.target is the resolution of dosName: it is held for a Create of that name.
void KeepResolution(std::string_view dosName);
void ForgetKeptResolution();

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
