// Drives of the DOS stand-in: the mapping of letters to host directories, per-drive current
// directories, the resolution of DOS names to host entries, free space and the DOS version.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_image.h"

namespace dos {

// Holds the drive table that name lookups go through, indexed from 0 for A:. MapDrive and StartIn
// fill its slots, ResetDos empties them, and CheckDrive guards a slot before a name on it is
// resolved. ResolveName then walks a DOS name from the drive's root or current directory, matching
// each part against a cached listing. ChDir stores the host components that walk produced, so the
// next relative name starts from them. DiskFree reads the same slots for capacity and held bytes.
DriveState Drives[DriveLetters];
// Zero-based, so 2 is C:. GetCurDir and DiskFree take one-based numbers instead, where 0 means
// this drive and 1 is A:.
std::uint8_t CurrentDriveIndex = 2;
// A count, not an index: a default letter of E would give 5, which lets indexes 0 to 4 pass
// CheckDrive.
std::uint8_t LastDriveCount = DefaultLastDrive - 'A' + 1;
Faults HostFaults;

namespace {

inline constexpr std::uint16_t DosMajor = 6;  // the DOS the stand-in reports: 6.22
inline constexpr std::uint16_t DosMinor = 22;
inline constexpr std::uint16_t BytesPerSector = 512;  // every drive of the stand-in
inline constexpr std::uint16_t MaxSectorsPerCluster = 64;
inline constexpr std::uint32_t MaxClusters = 65535;  // what a 16-bit register reports

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

// Characters DOS refuses in a name: controls, wildcards and the reserved punctuation.
bool IsSayableComponent(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast matters where char is signed: a CP437 letter at 0x80 or above would otherwise
        // be negative, fall below 0x20 and be refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || std::string_view("*?\"<>|:").find(c) != std::string_view::npos;
    });
}

bool IsDirectory(const std::string& hostPath) {
    struct stat st {};
    return host::Stat(hostPath, st) == 0 && S_ISDIR(st.st_mode);
}

// Reads a decimal number with one optional suffix, in powers of 1024: "2M" gives 2 * 1048576 =
// 2097152, and "2" gives 2 bytes. Nothing comes back for empty text, a suffix alone, a sign, a
// space or a result that does not fit 64 bits.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t unit = 1;
    switch (text.back()) {
        case 'K':
        case 'k':
            unit = 1ull << 10;
            break;
        case 'M':
        case 'm':
            unit = 1ull << 20;
            break;
        case 'G':
        case 'g':
            unit = 1ull << 30;
            break;
        default:
            break;
    }
    if (unit != 1) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, since unsigned overflow would wrap unnoticed. With
        // value 1844674407370955161, a digit of 5 still fits and gives exactly UINT64_MAX, while a
        // 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The digits alone may fit while their product with the unit does not, so the unit needs a
    // test of its own.
    if (value > UINT64_MAX / unit) return std::nullopt;
    return value * unit;
}

std::string NotADriveLetter(char given) {
    return std::string{'\'', given} + "' is not a drive letter (A to Z)";
}

// The DOS form of components below a drive's root: short names of host entries, or the names
// an image gives.
std::string DosFormOnDrive(std::uint8_t drive, const std::vector<std::string>& components,
                           bool& ok) {
    // The directory form can fail for a name that has no short form. The image form reports no
    // failure, so ok is set here on its behalf.
    if (!Drives[drive].image) return detail::DosFormOf(Drives[drive].hostDir, components, ok);
    ok = true;
    return detail::ImageDosForm(components);
}

// The kind of image a -d value names: image=KIND, or else an existing regular file's suffix.
std::optional<ImageKind> ImageKindNamed(std::string_view word) {
    // The words are compared exactly, so "ISO" in capitals is not a kind and ParseDriveSpec
    // reports it as an error.
    if (word == "floppy") return ImageKind::Floppy;
    if (word == "hdd") return ImageKind::Hdd;
    if (word == "iso" || word == "cdrom") return ImageKind::Iso;
    return std::nullopt;
}
// Only a regular file counts, so a directory called "games.iso" is still mapped as a directory. No
// suffix leads to Hdd: a hard disk image has to be named with image=hdd, or its .img suffix makes
// it a floppy.
ImageKind ImageKindBySuffix(const std::string& path) {
    struct stat st {};
    if (path.size() < 4 || host::Stat(path, st) != 0 || !S_ISREG(st.st_mode))
        return ImageKind::None;
    const std::string suffix = UpperDos(std::string_view(path).substr(path.size() - 4));
    if (suffix == ".IMG" || suffix == ".IMA") return ImageKind::Floppy;
    if (suffix == ".ISO" || suffix == ".CUE") return ImageKind::Iso;
    return ImageKind::None;
}

// Raises the count and never lowers it: mapping index 5 (F:) makes it at least 6, and mapping A:
// leaves a larger count alone.
void RaiseLastDrive(std::uint8_t drive) {
    LastDriveCount = std::max<std::uint8_t>(LastDriveCount, static_cast<std::uint8_t>(drive + 1));
}

}  // namespace

namespace detail {

// RootOf looks at the host path again on each call and renews the held root descriptor if another
// directory now stands there. OpenDirBelow and DiskFree use that descriptor without checking it
// themselves, so this has to run before them in an operation.
std::uint16_t CheckDrive(std::uint8_t drive) {
    if (drive >= LastDriveCount || drive >= DriveLetters || !Drives[drive].mapped)
        return InvalidDrive;
    if (Drives[drive].image) return Ok;  // held open since its mapping
    if (RootOf(drive) < 0) return DriveNotReady;
    return Ok;
}

// Ok does not mean that the entry exists. When only the last part is unmatched, the result is Ok
// with exists false and everything needed to create it: from the root, "GAMES\NEW.TXT" leaves
// hostComponents at the directory matched for GAMES, parent open on that directory and leaf set to
// NEW.TXT. For an entry that exists, hostComponents includes the entry itself. After any other
// code the record may be partly filled and must not be used.
std::uint16_t ResolveName(std::string_view dosName, Resolved& out) {
    // The record's strings and vectors are assigned, not made anew: a resolution held across
    // calls (LastOpen's) reuses their storage, and resolving the next name allocates nothing.
    out.drive = 0;
    out.exists = false;
    out.isRoot = false;
    out.parent.reset();
    out.hostParent.clear();
    out.hostPath.clear();
    out.leaf.clear();
    if (dosName.empty()) return FileNotFound;
    std::uint8_t drive = CurrentDriveIndex;
    if (dosName.size() >= 2 && dosName[1] == ':') {
        const char letter = UpperDos(dosName[0]);
        if (letter < 'A' || letter > 'Z') return InvalidDrive;
        drive = static_cast<std::uint8_t>(letter - 'A');
        // What follows the colon may lack a leading slash: "D:FILE" is then relative to the
        // current directory of D:, not of the current drive.
        dosName.remove_prefix(2);
    }
    if (const std::uint16_t code = CheckDrive(drive); code != Ok) return code;
    out.drive = drive;
    if (Drives[drive].image) {
        out.hostComponents.clear();
        return ResolveOnImage(drive, dosName, out);
    }
    const std::string& root = Drives[drive].hostDir;

    std::vector<std::string>& components = out.hostComponents;
    // An empty rest, as in "D:", also starts from the current directory, and ends up naming that
    // directory.
    if (dosName.empty() || !IsSlash(dosName.front())) {
        components = Drives[drive].curDirHost;
    } else {
        components.clear();
        dosName.remove_prefix(1);
    }
    // The directory the components name, opened below the root when a step needs it: every
    // step goes through a descriptor, so a directory swapped for a link off the drive is a
    // missing path, never a way out.
    HostFd dir;
    // Says whether an open was tried for the present components, not whether it succeeded, so
    // openDir tests the descriptor as well. Every change to components must clear this, or the
    // next part would be looked up in the wrong directory.
    bool dirOpen = false;
    auto openDir = [&]() {
        if (!dirOpen) {
            dir = OpenDirBelow(drive, components, components.size());
            dirOpen = true;
        }
        return dir.get() >= 0;
    };
    bool lastIsName = false;
    std::size_t start = 0;
    // Runs at least once, even for an empty name. A trailing separator yields one more, empty
    // part: "A\" is read as "A" and then "", so A is not the last part, has to open as a
    // directory, and lastIsName ends up false.
    for (bool more = true; more;) {
        std::size_t end = start;
        while (end < dosName.size() && !IsSlash(dosName[end]))
            ++end;
        const std::string_view part = dosName.substr(start, end - start);
        const bool last = end == dosName.size();
        more = !last;
        start = end + 1;
        lastIsName = false;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root ".." is ignored rather than refused, so no number of them climbs above
            // the drive's root.
            if (!components.empty()) {
                components.pop_back();
                dirOpen = false;
            }
            continue;
        }
        if (!openDir()) return PathNotFound;  // the directory itself is gone
        JoinHostInto(out.hostParent, root, components, components.size());
        const std::pmr::string* match = nullptr;
        // A part that cannot be a DOS name is not looked up at all. Its place decides the code:
        // "A*\B" gives PathNotFound, "A*" as the last part gives FileNotFound.
        if (IsSayableComponent(part)) {
            const DirListing* listing = ListingOf(out.hostParent, dir.get());
            if (listing == nullptr) return PathNotFound;
            match = MatchInListing(*listing, out.hostParent, part);
        }
        if (match == nullptr) {
            if (!last) return PathNotFound;
            if (!IsSayableComponent(part)) return FileNotFound;
            out.leaf = Cp437ToUtf8(part);
            out.hostPath = out.hostParent;
            if (out.hostPath.empty() || out.hostPath.back() != '/') out.hostPath += '/';
            out.hostPath += out.leaf;
            out.parent = std::move(dir);
            out.exists = false;
            return Ok;
        }
        // The name is copied here because match points into the listing, which a later ListingOf
        // may replace.
        components.emplace_back(*match);
        // Only the flag is cleared: dir still holds the directory the entry was found in until
        // openDir runs again. The branch for the last part relies on this to hand that directory
        // over as the parent. The entry itself is not opened, so it may be a file.
        dirOpen = false;
        if (last) {
            out.leaf.assign(*match);
            out.parent = std::move(dir);
            lastIsName = true;
        } else if (!openDir()) {
            return PathNotFound;  // not a directory, or one off the drive
        }
    }
    JoinHostInto(out.hostPath, root, components, components.size());
    if (lastIsName) {
        JoinHostInto(out.hostParent, root, components, components.size() - 1);
        out.exists = true;
        return Ok;
    }
    // The name ends in a directory reference (root, ".", "..", a trailing separator).
    if (!openDir()) return PathNotFound;
    // For a directory reference, parent is the directory itself and leaf stays empty. ChDir relies
    // on the empty leaf to skip its own directory test, since the open just made has already
    // proved it.
    out.parent = std::move(dir);
    out.hostParent = out.hostPath;
    out.exists = true;
    out.isRoot = components.empty();
    return Ok;
}

// Each component is looked up in its own parent: for {a, b}, a is named within root and b within
// root/a. The form has no leading backslash, so the root gives an empty string. One component
// without a short name fails the whole form, and the empty string returned then differs from the
// root's only by ok.
std::string DosFormOf(const std::string& root, const std::vector<std::string>& hostComponents,
                      bool& ok) {
    ok = true;
    std::string form;
    for (std::size_t i = 0; i < hostComponents.size(); ++i) {
        const std::optional<std::string> name =
            ShortNameOf(JoinHost(root, hostComponents, i), hostComponents[i]);
        if (!name) {
            ok = false;
            return {};
        }
        if (!form.empty()) form += '\\';
        form += *name;
    }
    return form;
}

// Picks the mapped directory with the longest root, so with /srv and /srv/dos both mapped,
// /srv/dos/a/b belongs to the second and rest becomes {a, b}. If two roots are equal, the lower
// letter wins. The comparison is textual, so the callers pass paths that went through Canonical.
bool DriveHolding(const std::string& hostPath, std::uint8_t& drive,
                  std::vector<std::string>& rest) {
    std::size_t best = 0;
    bool found = false;
    for (std::uint8_t d = 0; d < DriveLetters; ++d) {
        if (!Drives[d].mapped || Drives[d].image) continue;  // no host path lies in an image
        const std::string& root = Drives[d].hostDir;
        // The slash added to the root keeps /srv/dos2 from counting as below /srv/dos. The root
        // "/" has its own case because adding a slash would make "//", which no canonical path
        // here starts with.
        const bool holds = root == "/" ? !hostPath.empty() && hostPath.front() == '/'
                                       : hostPath == root || hostPath.starts_with(root + "/");
        if (holds && (!found || root.size() > best)) {
            best = root.size();
            drive = d;
            found = true;
        }
    }
    if (!found) return false;
    rest.clear();
    const std::string_view below =
        std::string_view(hostPath).substr(std::min(best, hostPath.size()));
    std::size_t start = 0;
    // The loop goes one step past the end so that the last component is taken as well. The slash
    // left at the front of below gives an empty piece, which is skipped.
    for (std::size_t i = 0; i <= below.size(); ++i) {
        if (i == below.size() || below[i] == '/') {
            if (i > start) rest.emplace_back(below.substr(start, i - start));
            start = i + 1;
        }
    }
    return true;
}

// The fallback is the caller's choice for errors that have no entry here, such as EIO.
std::uint16_t ErrnoToDos(int err, std::uint16_t fallback) {
    switch (err) {
        case ENOENT:
            return FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return PathNotFound;
        case EMFILE:
        case ENFILE:
            return TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
        case ELOOP:
        case EEXIST:
            return AccessDenied;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return DiskWriteError;
        case EBADF:
            return InvalidHandle;
        default:
            return fallback;
    }
}

// Walks the tree with a list of pending directories instead of recursion, so its depth costs no
// call stack. The path is moved out before the pop, because the call below is given the list
// itself and may change it.
std::uint64_t BytesHeldBelow(const std::string& hostDir) {
    std::uint64_t total = 0;
    std::vector<std::string> pending{hostDir};
    while (!pending.empty()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        (void)host::AddRegularFileBytes(dir, total, pending);  // an unreadable one holds nothing
    }
    return total;
}

// The tree is walked only when no count is held. Afterwards NoteSizeChange keeps the count
// current, until ForgetHeldBytes drops it.
std::uint64_t HeldBytes(std::uint8_t drive) {
    DriveState& state = Drives[drive];
    if (!state.held) {
        std::uint64_t held = BytesHeldBelow(state.hostDir);
        // The files still unnamed hold their bytes too, though no listing shows them yet.
        for (const UnnamedFile& file : Unnamed) {
            struct stat st {};
            if (file.drive == drive && !file.dropped && host::FStat(file.fd, st) == 0)
                held += static_cast<std::uint64_t>(st.st_size);
        }
        state.held = held;
    }
    return *state.held;
}

// Takes a file's old and new size: with 1000 bytes held, 300 to 500 gives 1200. With 100 held, 300
// to 0 takes off only 100 and gives 0, where a plain unsigned subtraction would wrap to a huge
// number.
void NoteSizeChange(std::uint8_t drive, std::uint64_t before, std::uint64_t after) {
    if (drive >= DriveLetters) return;
    std::optional<std::uint64_t>& held = Drives[drive].held;
    if (!held) return;  // counted in full when first asked
    // A file that appeared behind the stand-in's back was never counted: never below zero.
    *held = after >= before ? *held + (after - before) : *held - std::min(*held, before - after);
}

// An empty result means the path could not be resolved, and callers test for that. With a null
// buffer realpath allocates the string, so it is freed here after the copy.
std::string Canonical(const std::string& hostPath) {
    char* real = ::realpath(hostPath.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result = real;
    std::free(real);
    return result;
}

}  // namespace detail

// ---- Set-up ------------------------------------------------------------------------------------

std::optional<DriveSpec> ParseDriveSpec(std::string_view text, std::string& error) {
    DriveSpec mapping;
    if (text.size() < 3 || text[1] != '=') {
        error = "expected X=DIR[,size=N], got '" + std::string(text) + "'";
        return std::nullopt;
    }
    const char letter = UpperDos(text[0]);
    if (letter < 'A' || letter > 'Z') {
        error = NotADriveLetter(text[0]);
        return std::nullopt;
    }
    mapping.letter = letter;
    std::string_view dir = text.substr(2);
    std::optional<ImageKind> kind;
    // The options follow the path, in either order; a path may hold commas of its own.
    for (int option = 0; option < 2; ++option) {
        // Options are peeled from the end, the rightmost first, so that its value does not take in
        // the other one. "C=/games,v2,size=20M" gives 20971520 bytes and leaves "/games,v2". An
        // option already read is not searched for again, so a second one of the same kind stays
        // part of the path.
        const std::size_t sizeAt = mapping.capacity ? std::string_view::npos : dir.rfind(",size=");
        const std::size_t imageAt = kind ? std::string_view::npos : dir.rfind(",image=");
        if (sizeAt == std::string_view::npos && imageAt == std::string_view::npos) break;
        if (imageAt != std::string_view::npos &&
            (sizeAt == std::string_view::npos || imageAt > sizeAt)) {
            const std::string_view word = dir.substr(imageAt + 7);
            kind = ImageKindNamed(word);
            if (!kind) {
                error = "bad image kind '" + std::string(word) + "' (floppy, hdd, iso or cdrom)";
                return std::nullopt;
            }
            dir = dir.substr(0, imageAt);
        } else {
            const std::string_view size = dir.substr(sizeAt + 6);
            mapping.capacity = ParseSize(size);
            if (!mapping.capacity) {
                error = "bad size '" + std::string(size) + "' (a number with optional K, M or G)";
                return std::nullopt;
            }
            dir = dir.substr(0, sizeAt);
        }
    }
    if (dir.empty()) {
        error = std::string("no directory given for drive ") + letter + ":";
        return std::nullopt;
    }
    // A kind given by name wins over the suffix, which only decides when image= is absent.
    mapping.imageKind = kind.value_or(ImageKindBySuffix(std::string(dir)));
    if (mapping.imageKind == ImageKind::None) {
        mapping.hostDir = dir;
        return mapping;
    }
    if (mapping.capacity) {
        error = std::string("drive ") + letter +
                ": is an image, which is read-only: size= is for directories";
        return std::nullopt;
    }
    mapping.imagePath = dir;
    mapping.readOnly = true;
    return mapping;
}

void ResetDos() {
    for (DriveState& drive : Drives) {
        // Closed before the slot is overwritten, since the assignment replaces the only record of
        // the descriptor kept here.
        if (drive.rootFd >= 0) ::close(drive.rootFd);
        drive = DriveState{};
    }
    detail::ForgetKeptResolution();
    detail::Listings.clear();
    detail::Unnamed.clear();  // their descriptors belong to the files of the last run
    CurrentDriveIndex = 2;
    LastDriveCount = DefaultLastDrive - 'A' + 1;
    HostFaults = Faults{};
    detail::ReadAhead.fd = -1;  // whatever they held belonged to files of the last run
    detail::ReadAhead.pos = detail::ReadAhead.end = 0;
    detail::WriteBehind.fd = -1;
    detail::WriteBehind.count = 0;
    ShortNames.clear();
    std::fill(std::begin(EnvBlock), std::end(EnvBlock), std::uint8_t{0});
}

// The slot is filled only after all checks have passed, so a refused mapping sets error and leaves
// the drive as it was. A mapped letter cannot be mapped again until ResetDos clears it.
bool MapDrive(const DriveSpec& mapping, std::string& error) {
    const char letter = UpperDos(mapping.letter);
    if (letter < 'A' || letter > 'Z') {
        error = NotADriveLetter(mapping.letter);
        return false;
    }
    const auto drive = static_cast<std::uint8_t>(letter - 'A');
    if (Drives[drive].mapped) {
        error = std::string("drive ") + letter + ": is mapped twice";
        return false;
    }
    if (mapping.imageKind != ImageKind::None) {
        std::string why;
        auto volume = detail::MountImage(mapping.imagePath, mapping.imageKind, why);
        if (!volume) {
            error = "drive " + std::string(1, letter) + ": the image " + why;
            return false;
        }
        Drives[drive] = DriveState{};
        Drives[drive].mapped = true;
        // The path has to be read before volume is moved into the slot below; after the move the
        // pointer no longer leads to the image.
        Drives[drive].hostDir = volume->hostPath;
        Drives[drive].readOnly = true;  // the images are read, never written
        Drives[drive].image = std::move(volume);
        RaiseLastDrive(drive);
        return true;
    }
    const std::string real = detail::Canonical(mapping.hostDir);
    if (real.empty() || !IsDirectory(real)) {
        error = "drive " + std::string(1, letter) + ": '" + mapping.hostDir +
                "' is not an existing directory";
        return false;
    }
    std::optional<std::uint64_t> capacity = mapping.capacity;
    std::optional<std::uint64_t> held;
    // A wanted amount of free space replaces any given capacity: with 3000000 bytes held and
    // 1000000 wanted free, the capacity becomes 4000000. The count is stored with the drive, so
    // the first DiskFree need not walk the tree again.
    if (mapping.freeSpace) {
        held = detail::BytesHeldBelow(real);
        capacity = *held + *mapping.freeSpace;
    }
    Drives[drive] = DriveState{true, real, capacity, {}, held, mapping.readOnly, nullptr};
    (void)detail::RootOf(drive);  // held from now on: a missing one is a drive not ready later
    RaiseLastDrive(drive);
    return true;
}

// Unlike RaiseLastDrive this can also lower the count, but never below a mapped drive: asking for
// E while G: is mapped gives 7. Anything but a letter is ignored.
void SetLastDrive(char letter) {
    letter = UpperDos(letter);
    if (letter < 'A' || letter > 'Z') return;
    std::uint8_t count = static_cast<std::uint8_t>(letter - 'A' + 1);
    for (std::uint8_t d = 0; d < DriveLetters; ++d) {
        if (Drives[d].mapped)
            count = std::max<std::uint8_t>(count, static_cast<std::uint8_t>(d + 1));
    }
    LastDriveCount = count;
}

bool StartIn(const std::string& hostCwd, std::string& error) {
    const std::string cwd = detail::Canonical(hostCwd);
    if (cwd.empty()) {
        error = "the working directory '" + hostCwd + "' cannot be reached";
        return false;
    }
    std::uint8_t drive = 0;
    std::vector<std::string> rest;
    if (!detail::DriveHolding(cwd, drive, rest)) {
        // The search for a free letter begins at C:, so A: and B: are not taken for the working
        // directory.
        std::uint8_t free = 2;
        while (free < DriveLetters && Drives[free].mapped)
            ++free;
        if (free == DriveLetters) {
            error = "no free drive letter for the working directory '" + cwd + "'";
            return false;
        }
        // Mapped without a capacity, so DiskFree reports the host's own figures for it. The
        // working directory becomes the drive's root and rest is emptied, so its DOS form is empty
        // and passes the check below.
        Drives[free] = DriveState{true, cwd, std::nullopt, {}, std::nullopt, false, nullptr};
        (void)detail::RootOf(free);
        RaiseLastDrive(free);
        drive = free;
        rest.clear();
    }
    bool ok = false;
    const std::string form = detail::DosFormOf(Drives[drive].hostDir, rest, ok);
    if (!ok || form.size() > MaxCurDirLength) {
        error = "the working directory '" + cwd + "' cannot be said as a DOS path on drive " +
                std::string(1, static_cast<char>('A' + drive)) +
                ": (too deep, or a name outside CP437); map a drive nearer to it with -d X=DIR";
        return false;
    }
    // Set only after the form has passed, so a failure leaves the current drive and directory
    // unchanged.
    Drives[drive].curDirHost = rest;
    CurrentDriveIndex = drive;
    return true;
}

// A path that does not exist gives false, as Canonical cannot resolve it. Image drives do not
// count either, because DriveHolding skips them.
bool OnMappedDrive(const std::string& hostPath) {
    const std::string real = detail::Canonical(hostPath);
    std::uint8_t drive = 0;
    std::vector<std::string> rest;
    return !real.empty() && detail::DriveHolding(real, drive, rest);
}

// ---- Drives and directories -----------------------------------------------------------------

std::uint8_t GetDrive() {
    return CurrentDriveIndex;
}

// Takes a zero-based drive. The count comes back whether or not the drive was selected, so a
// caller learns the outcome from GetDrive.
std::uint8_t SelectDisk(std::uint8_t drive) {
    // DOS selects only a drive that exists and otherwise keeps the current one, silently.
    if (drive < LastDriveCount && drive < DriveLetters && Drives[drive].mapped)
        CurrentDriveIndex = drive;
    return LastDriveCount;
}

std::uint16_t GetCurDir(std::uint8_t drive, std::string& dir) {
    const std::uint8_t index =
        drive == 0 ? CurrentDriveIndex : static_cast<std::uint8_t>(drive - 1);
    // The root is not checked as CheckDrive would do, so a mapped drive whose directory has gone
    // still reports its current directory instead of DriveNotReady.
    if (index >= LastDriveCount || index >= DriveLetters || !Drives[index].mapped)
        return InvalidDrive;
    bool ok = false;
    dir = DosFormOnDrive(index, Drives[index].curDirHost, ok);
    return Ok;
}

std::uint16_t ChDir(std::string_view path) {
    if (path.empty()) return PathNotFound;
    // A bare "D:" only checks the drive: it changes neither that drive's directory nor the current
    // drive.
    if (path.size() == 2 && path[1] == ':') {
        const char letter = UpperDos(path[0]);
        if (letter < 'A' || letter > 'Z') return InvalidDrive;
        const std::uint16_t code = detail::CheckDrive(static_cast<std::uint8_t>(letter - 'A'));
        if (code == DriveNotReady) return Ok;  // nothing is read from the drive
        return code;
    }
    detail::Resolved target;
    if (const std::uint16_t code = detail::ResolveName(path, target); code != Ok)
        return code == FileNotFound ? std::uint16_t{PathNotFound} : code;
    if (!target.exists) return PathNotFound;
    if (Drives[target.drive].image) {
        const detail::ImageEntry* onImage = detail::ImageEntryOf(target);
        if (onImage == nullptr || !onImage->directory) return PathNotFound;
    } else {
        struct stat st {};
        // The entry is examined through the parent descriptor that ResolveName opened, not through
        // its path, so a change higher up in the path cannot lead the test to another directory.
        if (!target.leaf.empty() &&
            (host::FStatAt(target.parent.get(), target.leaf, st, 0) != 0 || !S_ISDIR(st.st_mode)))
            return PathNotFound;
    }
    bool ok = false;
    const std::string form = DosFormOnDrive(target.drive, target.hostComponents, ok);
    // Checked before anything is stored, so an accepted directory has a DOS form within
    // MaxCurDirLength for GetCurDir to return.
    if (!ok || form.size() > MaxCurDirLength) return PathNotFound;
    // This may belong to a drive other than the current one, which stays selected. Host names are
    // stored rather than DOS names, so ResolveName can start from them without matching them
    // again.
    Drives[target.drive].curDirHost = target.hostComponents;
    return Ok;
}

std::uint16_t Version() {
    // The major number is in the high byte: 6 * 256 + 22 = 1558, or 0x0616.
    return DosMajor * 256 + DosMinor;
}
std::uint16_t VersionRegister() {
    // The same version with the bytes swapped, the major number in the low byte: 22 * 256 + 6 =
    // 5638, or 0x1606.
    return static_cast<std::uint16_t>(DosMinor * 256 + DosMajor);
}

bool DiskFree(std::uint8_t drive, DiskFreeInfo& info) {
    const std::uint8_t index =
        drive == 0 ? CurrentDriveIndex : static_cast<std::uint8_t>(drive - 1);
    if (drive != 0 && drive > DriveLetters) return false;
    if (detail::CheckDrive(index) != Ok) return false;
    const DriveState& state = Drives[index];
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    if (state.image) {
        total = state.image->totalBytes;  // and nothing free: the image is read-only
    } else if (!host::SpaceOf(state.rootFd, total, available)) {  // checked by CheckDrive
        return false;
    }
    if (state.capacity) {
        const std::uint64_t held = detail::HeldBytes(static_cast<std::uint8_t>(index));
        total = *state.capacity;
        // Free space is what the capacity leaves, but never more than the host really has. The
        // comparison comes first because held may exceed the capacity, and the unsigned difference
        // would then wrap.
        available = std::min(available, held >= total ? 0 : total - held);
    }
    if (state.readOnly) available = 0;  // a CD has no room to write
    // The smallest cluster for which the drive's total fits a 16-bit cluster count; beyond
    // that the counts are capped, so a large drive reports at most about 2 GB, as on DOS.
    std::uint32_t sectorsPerCluster = 1;
    // For a total of 104857600 bytes, 1 sector per cluster gives 204800 clusters, 2 give 102400
    // and 4 give 51200, which fits, so the loop stops at 4. At 64 sectors it stops in any case,
    // and the cap below limits the total to 65535 * 32768 = 2147450880 bytes.
    while (sectorsPerCluster < MaxSectorsPerCluster &&
           total / (std::uint64_t{BytesPerSector} * sectorsPerCluster) > MaxClusters) {
        sectorsPerCluster *= 2;
    }
    const std::uint64_t clusterBytes = std::uint64_t{BytesPerSector} * sectorsPerCluster;
    const std::uint64_t totalClusters = std::min<std::uint64_t>(total / clusterBytes, MaxClusters);
    // Bounded by the total count, already at most 65535, so free never exceeds total and the
    // 16-bit casts below lose nothing.
    const std::uint64_t freeClusters =
        std::min<std::uint64_t>(available / clusterBytes, totalClusters);
    info.freeClusters = static_cast<std::uint16_t>(freeClusters);
    info.totalClusters = static_cast<std::uint16_t>(totalClusters);
    info.bytesPerSector = BytesPerSector;
    info.sectorsPerCluster = static_cast<std::uint16_t>(sectorsPerCluster);
    return true;
}

// Drops everything remembered about the host's files at once, so that changes made by other
// programs are seen. The next HeldBytes on a drive walks its whole tree again, which makes this
// costly to call often.
void ForgetHeldBytes() {
    for (DriveState& drive : Drives)
        drive.held.reset();
    detail::ForgetListings();
    detail::ForgetKeptResolution();
}

// On failure hostPath keeps its old value. Ok may also stand for a last name that does not exist
// yet, in which case the path is where it would be created.
std::uint16_t Resolve(std::string_view dosName, std::string& hostPath) {
    detail::Resolved target;
    const std::uint16_t code = detail::ResolveName(dosName, target);
    if (code == Ok) hostPath = target.hostPath;
    return code;
}

}  // namespace dos
