// Internals of the image drives of the DOS stand-in: a drive read from a disk image file
// (a FAT12 or FAT16 floppy or hard-disk image, an ISO 9660 CD image or the data track of a
// CUE sheet's BIN file) instead of a host directory. Nothing outside src/platform/dos/
// includes this.
//
// An image is read once at its mapping: its whole directory tree becomes ImageEntry records,
// so that resolving a name never reads the image again. A file's bytes are read at its
// opening, into an anonymous memory file whose descriptor the open File holds: reading,
// seeking and the size then go the way of every other file, read-ahead included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace dos::detail {

// One file or directory of an image, under the name DOS gives it (CP437, upper case, 8.3).
struct ImageEntry {
    std::string name;
    bool directory = false;
    std::uint32_t size = 0;
    std::uint32_t dosStamp = 0;        // DOS date in the high word, time in the low one
    std::uint32_t firstCluster = 0;    // FAT: the entry's first cluster (0: an empty file)
    std::string archivePath;           // ISO: the entry's path as libarchive names it
    std::vector<ImageEntry> children;  // a directory's entries, in the image's order
};

// Where the data of a FAT volume lies in its image, from the boot sector's parameter block.
struct FatLayout {
    std::uint64_t volumeOffset = 0;  // the boot sector: 0, or the partition's first byte
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint64_t rootOffset = 0;  // the fixed root directory
    std::uint32_t rootEntries = 0;
    std::uint64_t dataOffset = 0;  // cluster 2
    std::uint32_t clusterCount = 0;
    bool fat16 = false;             // FAT16 (2-byte entries); otherwise FAT12 (12-bit entries)
    std::vector<std::uint8_t> fat;  // the first copy of the table
};

// How a CD image holds its 2048-byte sectors: a plain ISO one after the other; a BIN file of
// raw 2352-byte sectors with the user data after the sync and header bytes (16 in mode 1, 24
// in mode 2 form 1, after the subheader too).
struct SectorLayout {
    std::uint64_t trackOffset = 0;  // the data track's first sector in the file
    std::uint32_t sectorSize = 2048;
    std::uint32_t dataOffset = 0;  // user data within a sector
    std::uint64_t sectors = 0;     // the track's sectors the file holds
};

// A mapped image: its open descriptor (closed with the last drive record that holds it), its
// tree, and what reading its files needs.
struct ImageVolume {
    ImageVolume() = default;
    ImageVolume(const ImageVolume&) = delete;
    ImageVolume& operator=(const ImageVolume&) = delete;
    ~ImageVolume();

    ImageKind kind = ImageKind::None;
    std::string hostPath;  // the image file (canonical)
    int fd = -1;
    std::uint64_t totalBytes = 0;  // the volume's size, as DiskFree reports it
    ImageEntry root;
    FatLayout fat;
    SectorLayout sectors;
};

// Reads the image a drive is mapped to; nullptr with a one-line reason when it cannot be read
// (missing, truncated, no boot sector or parameter block DOS would accept, FAT32, a broken
// directory chain, a CUE sheet without a data track...).
std::shared_ptr<const ImageVolume> MountImage(const std::string& path, ImageKind kind,
                                              std::string& error);
// The FAT and ISO readers MountImage dispatches to: the tree, layout and size of volume,
// whose fd and hostPath are set. False with a reason.
bool MountFat(ImageVolume& volume, std::string& error);
bool MountIso(ImageVolume& volume, const std::string& cueSheet, std::string& error);
// The bytes of a file of the image; 30 (read fault) for a file the image holds damaged.
std::uint16_t ReadFatFile(const ImageVolume& volume, const ImageEntry& entry,
                          std::vector<std::uint8_t>& bytes);
std::uint16_t ReadIsoFile(const ImageVolume& volume, const ImageEntry& entry,
                          std::vector<std::uint8_t>& bytes);
// Bytes of the image file at an offset, all of them or false.
bool ReadImageBytes(const ImageVolume& volume, std::uint64_t offset, void* buffer,
                    std::size_t count);

// ResolveName for a drive mapped to an image: the same walk over the image's tree, with
// hostComponents the DOS names of the directories and entries met.
std::uint16_t ResolveOnImage(std::uint8_t drive, std::string_view dosPath, Resolved& out);
// The entry a resolution found (nullptr for a name that does not exist).
const ImageEntry* ImageEntryOf(const Resolved& target);
// Opens a file of an image drive for reading: 5 for writing or a directory.
std::uint16_t OpenOnImage(File& f, const Resolved& target, OpenMode mode);
// The DOS form of components below an image's root: they are already its DOS names.
std::string ImageDosForm(const std::vector<std::string>& components);

}  // namespace dos::detail
