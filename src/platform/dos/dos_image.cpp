// Image drives of the DOS stand-in: the mapping of an image file, the resolution of DOS names
// over its tree, and the opening of its files for reading. The FAT and ISO 9660 readers are
// dos_image_fat.cpp and dos_image_iso.cpp.
#include "platform/dos/dos_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos::detail {

namespace {

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

// The form a name component is compared in: DOS upper case, cut to 8.3 as DOS cuts a longer
// name, and without the trailing dot of "FOO." (FOO with an empty extension).
std::string ImageKey(std::string_view name) {
    std::string key = UpperDos(CutName83(name));
    if (key.size() > 1 && key.back() == '.' && key != "..") key.pop_back();
    return key;
}

const ImageEntry* ChildNamed(const ImageEntry& dir, std::string_view dosName) {
    const std::string wanted = ImageKey(dosName);
    for (const ImageEntry& child : dir.children) {
        if (child.name == wanted) return &child;
    }
    return nullptr;
}

const ImageEntry* EntryAt(const ImageEntry& root, const std::vector<std::string>& components) {
    const ImageEntry* at = &root;
    for (const std::string& name : components) {
        if (!at->directory) return nullptr;
        at = ChildNamed(*at, name);
        if (at == nullptr) return nullptr;
    }
    return at;
}

// A file name's suffix in either case, as users name image files: .IMG and .img alike.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

ImageVolume::~ImageVolume() {
    if (fd >= 0) ::close(fd);
}

bool ReadImageBytes(const ImageVolume& volume, std::uint64_t offset, void* buffer,
                    std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = host::ReadAt(volume.fd, bytes, count, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::shared_ptr<const ImageVolume> MountImage(const std::string& path, ImageKind kind,
                                              std::string& error) {
    auto volume = std::make_shared<ImageVolume>();
    volume->kind = kind;
    volume->hostPath = Canonical(path);
    struct stat st {};
    if (volume->hostPath.empty() || host::Stat(volume->hostPath, st) != 0 || !S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not an existing image file";
        return nullptr;
    }
    std::string cueSheet;
    if (kind == ImageKind::Iso && EndsWithNoCase(path, ".cue")) {
        // The sheet names the BIN file that holds the tracks; the sheet itself is read here.
        cueSheet = volume->hostPath;
    }
    volume->fd = cueSheet.empty() ? host::Open(volume->hostPath, O_RDONLY | O_NOCTTY) : -1;
    if (cueSheet.empty() && volume->fd < 0) {
        error = "'" + path + "' cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    const bool mounted =
        kind == ImageKind::Iso ? MountIso(*volume, cueSheet, error) : MountFat(*volume, error);
    if (!mounted) {
        error = "'" + path + "': " + error;
        return nullptr;
    }
    volume->root.directory = true;
    return volume;
}

std::uint16_t ResolveOnImage(std::uint8_t drive, std::string_view dosPath, Resolved& out) {
    const ImageVolume& volume = *Drives[drive].image;
    std::vector<std::string> components;
    if (dosPath.empty() || !IsSlash(dosPath.front())) {
        components = Drives[drive].curDirHost;
    } else {
        dosPath.remove_prefix(1);
    }
    const ImageEntry* dir = EntryAt(volume.root, components);
    if (dir == nullptr || !dir->directory) return PathNotFound;
    bool lastIsName = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= dosPath.size(); ++i) {
        if (i < dosPath.size() && !IsSlash(dosPath[i])) continue;
        const std::string_view part = dosPath.substr(start, i - start);
        const bool last = i == dosPath.size();
        start = i + 1;
        lastIsName = false;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!components.empty()) components.pop_back();
            dir = EntryAt(volume.root, components);
            continue;
        }
        const ImageEntry* match = ChildNamed(*dir, part);
        if (match == nullptr) {
            if (!last) return PathNotFound;
            out.hostParent = volume.hostPath + "\\" + ImageDosForm(components);
            out.hostComponents = components;
            out.hostPath = out.hostParent + "\\" + ImageKey(part);
            out.exists = false;
            return Ok;
        }
        components.push_back(match->name);
        if (!last && !match->directory) return PathNotFound;
        if (match->directory) dir = match;
        lastIsName = last;
    }
    // The host paths of an image's entries name the image and the entry's DOS path; they
    // are never opened on the host.
    out.hostComponents = components;
    out.hostPath = volume.hostPath + "\\" + ImageDosForm(components);
    out.exists = true;
    if (lastIsName) {
        components.pop_back();
        out.hostParent = volume.hostPath + "\\" + ImageDosForm(components);
        return Ok;
    }
    out.hostParent = out.hostPath;  // a directory reference (root, ".", "..", a trailing \)
    out.isRoot = components.empty();
    return Ok;
}

const ImageEntry* ImageEntryOf(const Resolved& target) {
    if (!target.exists || target.drive >= DriveLetters || !Drives[target.drive].image)
        return nullptr;
    return EntryAt(Drives[target.drive].image->root, target.hostComponents);
}

std::uint16_t OpenOnImage(File& f, const Resolved& target, OpenMode mode) {
    const ImageEntry* entry = ImageEntryOf(target);
    if (entry == nullptr) return FileNotFound;
    if (entry->directory || mode == OpenMode::ReadWrite) return AccessDenied;
    const ImageVolume& volume = *Drives[target.drive].image;
    std::vector<std::uint8_t> bytes;
    const std::uint16_t code = volume.kind == ImageKind::Iso ? ReadIsoFile(volume, *entry, bytes)
                                                             : ReadFatFile(volume, *entry, bytes);
    if (code != Ok) return code;
    // An anonymous memory file: a regular file to fstat, read and seek like any other.
    const int fd = ::memfd_create("kav-image-file", MFD_CLOEXEC);
    if (fd < 0) return ErrnoToDos(errno, ReadFault);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            return ErrnoToDos(err, ReadFault);
        }
        done += static_cast<std::size_t>(n);
    }
    std::int64_t seconds = 0;
    if (HostTimeOfStamp(entry->dosStamp, seconds)) {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                   {static_cast<time_t>(seconds), 0}};
        (void)::futimens(fd, times);  // the stamp is a courtesy; the bytes are what counts
    }
    ::lseek(fd, 0, SEEK_SET);
    f.fd = fd;
    f.hostPath = target.hostPath;
    f.drive = static_cast<char>('A' + target.drive);
    f.stampSeconds = -1;
    return Ok;
}

std::string ImageDosForm(const std::vector<std::string>& components) {
    std::string form;
    for (const std::string& name : components) {
        if (!form.empty()) form += '\\';
        form += name;
    }
    return form;
}

}  // namespace dos::detail
