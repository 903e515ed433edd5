// The ISO 9660 reader of the image drives, through libarchive: the primary volume's names,
// as DOS's CD-ROM extension shows them (the Joliet and Rock Ridge names are a later system's),
// from a plain ISO image or from the data track of a CUE sheet's BIN file.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/archive_library.h"
#include "platform/dos/dos_image.h"

namespace dos::detail {

namespace {

inline constexpr std::uint32_t CookedSector = 2048;   // the user data of a CD-ROM sector
inline constexpr std::uint32_t RawSector = 2352;      // a whole sector as a BIN file holds it
inline constexpr std::uint32_t FramesPerSecond = 75;  // a CUE sheet's mm:ss:ff positions

// What libarchive's callbacks read: the 2048-byte sectors of the data track, one after the
// other, whatever the image's sector layout.
struct CookedStream {
    // Borrowed, not owned: the volume must outlive the stream, since the callbacks take both the
    // sector layout and the image's bytes from it.
    const ImageVolume* volume = nullptr;
    // Kept between 0 and CookedSize by the callbacks; SkipCooked's subtraction relies on that not
    // to wrap.
    std::uint64_t position = 0;  // in cooked bytes
    // ReadCooked hands libarchive a pointer into this buffer instead of a copy, so it must stay in
    // place until the next read. It holds 32 cooked sectors.
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(64 * 1024);
    // Raised when the image cannot deliver bytes the layout promises. MountIso and ReadIsoFile
    // look at it beside libarchive's own status.
    bool failed = false;
};

// Counts 2048 bytes a sector even when the file holds 2352, so the result is a length in the
// stream's terms, not the file's.
std::uint64_t CookedSize(const ImageVolume& volume) {
    return volume.sectors.sectors * CookedSector;
}

// Fills the block from the current position, in one read for plain sectors and sector by sector
// for raw ones, where sync, header and trailing bytes must be left out between the pieces.
la_ssize_t ReadCooked(struct archive*, void* data, const void** buffer) {
    auto& stream = *static_cast<CookedStream*>(data);
    const SectorLayout& layout = stream.volume->sectors;
    const std::uint64_t size = CookedSize(*stream.volume);
    std::size_t filled = 0;
    while (filled < stream.block.size() && stream.position < size) {
        const std::uint64_t sector = stream.position / CookedSector;
        // Nonzero after a seek or skip into the middle of a sector. The first raw piece then ends
        // at that sector's border and the following ones start at 0.
        const auto within = static_cast<std::uint32_t>(stream.position % CookedSector);
        // Plain sectors lie back to back: one read takes as many as the block holds.
        const std::uint64_t span =
            layout.sectorSize == CookedSector
                ? std::min<std::uint64_t>(stream.block.size() - filled, size - stream.position)
                : std::min<std::uint64_t>(stream.block.size() - filled, CookedSector - within);
        // Example: cooked position 5000 is sector 2, byte 904. For MODE1/2352 with the track at
        // 352800, that gives 352800 + 2 * 2352 + 16 + 904 = 358424 in the BIN file.
        const std::uint64_t offset =
            layout.trackOffset + sector * layout.sectorSize + layout.dataOffset + within;
        if (!ReadImageBytes(*stream.volume, offset, stream.block.data() + filled,
                            static_cast<std::size_t>(span))) {
            stream.failed = true;
            return filled > 0 ? static_cast<la_ssize_t>(filled) : -1;
        }
        filled += static_cast<std::size_t>(span);
        stream.position += span;
    }
    *buffer = stream.block.data();
    // Zero once the position has reached the end, which libarchive takes as the end of the data.
    return static_cast<la_ssize_t>(filled);
}

// Moves the position without touching the image; the next ReadCooked starts there. SEEK_SET needs
// no case of its own, as base is already 0.
la_int64_t SeekCooked(struct archive*, void* data, la_int64_t offset, int whence) {
    auto& stream = *static_cast<CookedStream*>(data);
    const auto size = static_cast<la_int64_t>(CookedSize(*stream.volume));
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(stream.position);
    if (whence == SEEK_END) base = size;
    // A target outside the track lands on its nearest end, and the caller is told the position
    // really reached: offset -100 from SEEK_SET gives 0.
    const la_int64_t target = std::clamp<la_int64_t>(base + offset, 0, size);
    stream.position = static_cast<std::uint64_t>(target);
    return target;
}

la_int64_t SkipCooked(struct archive*, void* data, la_int64_t request) {
    auto& stream = *static_cast<CookedStream*>(data);
    const std::uint64_t size = CookedSize(*stream.volume);
    const auto step = static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0));
    // Near the end fewer bytes are skipped than asked for, and the return value says how many:
    // with 500 left, a request for 2048 returns 500.
    const std::uint64_t skipped = std::min(step, size - stream.position);
    stream.position += skipped;
    return static_cast<la_int64_t>(skipped);
}

// libarchive, which OpenTrack has loaded before any other call is made.
const ArchiveLibrary& Lib() {
    std::string loaded;
    return *LoadArchiveLibrary(loaded);
}

// A reader over the volume's data track, at its first header; nullptr with libarchive's
// reason.
struct archive* OpenTrack(CookedStream& stream, std::string& error) {
    if (LoadArchiveLibrary(error) == nullptr) return nullptr;
    struct archive* a = Lib().archive_read_new();
    // The only format registered, so a track holding anything else is refused rather than read as
    // another kind of archive.
    Lib().archive_read_support_format_iso9660(a);
    // A null value switches an option off: the primary names, as DOS reads the disc.
    Lib().archive_read_set_format_option(a, "iso9660", "joliet", nullptr);
    Lib().archive_read_set_format_option(a, "iso9660", "rockridge", nullptr);
    // libarchive keeps this address for every callback, so the caller's stream must live until the
    // reader is freed.
    Lib().archive_read_set_callback_data(a, &stream);
    Lib().archive_read_set_read_callback(a, ReadCooked);
    Lib().archive_read_set_seek_callback(a, SeekCooked);
    Lib().archive_read_set_skip_callback(a, SkipCooked);
    if (Lib().archive_read_open1(a) != ARCHIVE_OK) {
        // The text belongs to the reader, so it is copied into error before archive_read_free.
        const char* why = Lib().archive_error_string(a);
        error = why != nullptr ? why : "not an ISO 9660 image";
        Lib().archive_read_free(a);
        return nullptr;
    }
    return a;
}

// A path as libarchive gives it, without "./" before it or "/" after a directory's name.
std::string PlainPath(const char* path) {
    // A null path becomes an empty one, which MountIso passes over.
    std::string text = path != nullptr ? path : "";
    while (text.starts_with("./"))
        text.erase(0, 2);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::uint32_t DosStampOf(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) return (1 << 5) | 1;
    // The stamp is built from the host's local time, with the date in the high word and the time
    // in the low one. Example: 15 March 1994, 10:30:40 gives date 14 << 9 | 3 << 5 | 15 = 0x1C6F
    // and time 10 << 11 | 30 << 5 | 20 = 0x53D4, together 0x1C6F53D4.
    const auto date = static_cast<std::uint32_t>((local.tm_year - 80) << 9 |
                                                 (local.tm_mon + 1) << 5 | local.tm_mday);
    const auto time =
        static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

// The entry for a path's directory components below root, made as needed: an image may
// list a file before (or without) its directory.
ImageEntry& DirectoryFor(ImageEntry& root, const std::vector<std::string>& names,
                         std::size_t count) {
    // With a count of 0 the root itself is returned. The reference points into the children
    // vectors, so it holds only until an entry is added beside it or beside one of its parents.
    ImageEntry* dir = &root;
    for (std::size_t i = 0; i < count; ++i) {
        auto found = std::find_if(dir->children.begin(), dir->children.end(),
                                  [&](const ImageEntry& e) { return e.name == names[i]; });
        if (found == dir->children.end()) {
            ImageEntry made;
            made.name = names[i];
            made.directory = true;
            dir->children.push_back(std::move(made));
            // push_back may have moved the vector's storage, so the iterator is taken anew.
            found = dir->children.end() - 1;
        }
        dir = &*found;
    }
    return *dir;
}

// A CUE sheet's data track: the BIN file it lies in and its sector layout. False with the
// reason.
bool ReadCueSheet(const std::string& cuePath, std::string& binPath, SectorLayout& layout,
                  std::string& error) {
    std::ifstream in(cuePath);
    if (!in) {
        error = "the CUE sheet cannot be read";
        return false;
    }
    std::string file;
    std::string line;
    bool inDataTrack = false;
    bool found = false;
    while (std::getline(in, line)) {
        // Sheets with CRLF line ends would otherwise leave a '\r' on the last word of a line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::transform(command.begin(), command.end(), command.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (command == "FILE") {
            if (found) break;  // the data track ended with its file
            std::string rest;
            std::getline(words >> std::ws, rest);
            if (!rest.empty() && rest.front() == '"') {
                // Quotes allow blanks in the name: "GAME 1.BIN" BINARY gives GAME 1.BIN. An
                // unquoted name ends at its first blank.
                file = rest.substr(1, rest.find('"', 1) - 1);
            } else {
                file = rest.substr(0, rest.find(' '));
            }
        } else if (command == "TRACK") {
            // The first data track with an INDEX 01 is the one used; stopping here keeps a later
            // TRACK line from overwriting its layout.
            if (found) break;
            std::string number;
            std::string mode;
            words >> number >> mode;
            inDataTrack = true;
            if (mode == "MODE1/2048") {
                layout.sectorSize = CookedSector;
                layout.dataOffset = 0;
            } else if (mode == "MODE1/2352") {
                layout.sectorSize = RawSector;
                layout.dataOffset = 16;  // 12 sync bytes, 4 header bytes
            } else if (mode == "MODE2/2352") {
                layout.sectorSize = RawSector;
                layout.dataOffset = 24;  // and the 8 bytes of the form 1 subheader
            } else if (mode.starts_with("MODE")) {
                error = "a data track of mode " + mode +
                        " (MODE1/2048, MODE1/2352 and MODE2/2352 are read)";
                return false;
            } else {
                inDataTrack = false;  // an audio track
            }
        } else if (command == "INDEX" && inDataTrack) {
            std::string number;
            std::string at;
            words >> number >> at;
            // Only INDEX 01 marks where the track's data starts; INDEX 00 is the gap before it.
            if (number != "01") continue;
            unsigned minutes = 0;
            unsigned seconds = 0;
            unsigned frames = 0;
            if (std::sscanf(at.c_str(), "%u:%u:%u", &minutes, &seconds, &frames) != 3) {
                error = "a CUE sheet with the index '" + at + "'";
                return false;
            }
            // Example: 00:02:00 is (0 * 60 + 2) * 75 + 0 = sector 150, which at 2352 bytes a
            // sector puts the track at byte 352800. The sector size comes from the TRACK line, so
            // that line must come before its INDEX.
            const std::uint64_t sector = (minutes * 60ull + seconds) * FramesPerSecond + frames;
            layout.trackOffset = sector * layout.sectorSize;
            found = true;
        }
    }
    if (!found || file.empty()) {
        error = "a CUE sheet without a data track";
        return false;
    }
    const std::size_t slash = cuePath.rfind('/');
    // A relative name is looked up beside the sheet. If cuePath has no slash, npos + 1 wraps to 0
    // and the name stays as it is.
    binPath = file.front() == '/' ? file : cuePath.substr(0, slash + 1) + file;
    return true;
}

}  // namespace

// Builds the volume's directory tree from the image's headers; file contents are left to
// ReadIsoFile. Without a CUE sheet, volume.fd must already be open on the image and the layout
// keeps its defaults. On failure, entries gathered so far stay in volume.root.
bool MountIso(ImageVolume& volume, const std::string& cueSheet, std::string& error) {
    SectorLayout layout;
    if (!cueSheet.empty()) {
        std::string binPath;
        if (!ReadCueSheet(cueSheet, binPath, layout, error)) return false;
        volume.fd = host::Open(binPath, O_RDONLY | O_NOCTTY);
        if (volume.fd < 0) {
            error = "its BIN file '" + binPath + "' cannot be read: " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::fstat(volume.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot be read";
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // The track is taken to run to the end of the file, and a partial last sector is not counted.
    // An offset past the end gives 0 instead of wrapping. Example: (2352000 - 352800) / 2352 = 850
    // sectors.
    layout.sectors =
        fileSize > layout.trackOffset ? (fileSize - layout.trackOffset) / layout.sectorSize : 0;
    // Must be set before OpenTrack, whose callbacks read the layout through the volume.
    volume.sectors = layout;
    volume.totalBytes = layout.sectors * CookedSector;
    CookedStream stream;
    stream.volume = &volume;
    struct archive* a = OpenTrack(stream, error);
    if (a == nullptr) return false;
    struct archive_entry* header = nullptr;
    int status = ARCHIVE_OK;
    // A warning still comes with a usable header, so only the end of the archive or a real error
    // stops the loop.
    while ((status = Lib().archive_read_next_header(a, &header)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        const std::string path = PlainPath(Lib().archive_entry_pathname(header));
        if (path.empty()) continue;
        std::vector<std::string> names;
        std::size_t start = 0;
        // Runs one step past the last character so that the final component is pushed too.
        // "Games/LongFileName.text" becomes GAMES and LONGFILE.TEX.
        for (std::size_t i = 0; i <= path.size(); ++i) {
            if (i < path.size() && path[i] != '/') continue;
            names.push_back(UpperDos(CutName83(path.substr(start, i - start))));
            start = i + 1;
        }
        ImageEntry& dir = DirectoryFor(volume.root, names, names.size() - 1);
        const bool directory = Lib().archive_entry_filetype(header) == AE_IFDIR;
        if (directory) {
            // The directory may already exist, made for a file listed earlier; either way it gets
            // its own stamp here.
            DirectoryFor(volume.root, names, names.size()).dosStamp =
                DosStampOf(Lib().archive_entry_mtime(header));
            continue;
        }
        const bool taken = std::any_of(dir.children.begin(), dir.children.end(),
                                       [&](const ImageEntry& e) { return e.name == names.back(); });
        if (taken) continue;  // two names of one 8.3 cut: DOS finds the first
        ImageEntry file;
        file.name = names.back();
        // DOS sizes have 32 bits, so a larger file is shown with the greatest value instead of a
        // wrapped one.
        file.size = static_cast<std::uint32_t>(
            std::min<la_int64_t>(Lib().archive_entry_size(header), UINT32_MAX));
        file.dosStamp = DosStampOf(Lib().archive_entry_mtime(header));
        const char* link = Lib().archive_entry_hardlink(header);
        // The uncut path is kept, since ReadIsoFile finds the file by it and not by its 8.3 name.
        // For a hard link it is the target's path, because libarchive delivers the data with that
        // entry.
        file.archivePath = link != nullptr ? PlainPath(link) : path;
        dir.children.push_back(std::move(file));
    }
    // Both are needed: the headers must have run to their end and no read of the image may have
    // failed on the way.
    const bool complete = status == ARCHIVE_EOF && !stream.failed;
    if (!complete) {
        const char* why = Lib().archive_error_string(a);
        error = stream.failed ? std::string("the image is cut short")
                              : (why != nullptr ? why : "a damaged ISO 9660 directory");
    }
    Lib().archive_read_free(a);
    return complete;
}

// Opens a reader of its own and walks the headers from the start on each call, so it keeps no
// state between calls. The whole file is gathered in bytes, which may hold a first part of it when
// ReadFault is returned.
std::uint16_t ReadIsoFile(const ImageVolume& volume, const ImageEntry& entry,
                          std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    CookedStream stream;
    stream.volume = &volume;
    std::string error;
    struct archive* a = OpenTrack(stream, error);
    if (a == nullptr) return ReadFault;
    std::uint16_t code = FileNotFound;
    struct archive_entry* header = nullptr;
    int status = ARCHIVE_OK;
    while ((status = Lib().archive_read_next_header(a, &header)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        // Goes through the same PlainPath as MountIso did, so that the two spellings match.
        if (PlainPath(Lib().archive_entry_pathname(header)) != entry.archivePath) continue;
        code = Ok;
        char chunk[64 * 1024];
        la_ssize_t got = 0;
        while ((got = Lib().archive_read_data(a, chunk, sizeof chunk)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < 0 || stream.failed) code = ReadFault;
        break;
    }
    // FileNotFound stands only if every header was seen; a walk that broke off earlier cannot
    // tell, so it counts as a read fault.
    if (code == FileNotFound && status != ARCHIVE_EOF) code = ReadFault;
    Lib().archive_read_free(a);
    return code;
}

}  // namespace dos::detail
