// The FAT12 and FAT16 reader of the image drives, after Microsoft's published description of
// the FAT file system: the boot sector's BIOS parameter block, the file allocation table's
// cluster chains, the fixed root directory, subdirectories in clusters, 8.3 entries. Long
// name entries, deleted entries and the volume label are passed over, as DOS passes them.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/dos/dos_image.h"

namespace dos::detail {

namespace {

inline constexpr std::uint32_t SectorZeroSize = 512;  // what every boot sector and MBR fills
inline constexpr std::uint32_t EntrySize = 32;        // a directory entry
// The cluster counts that decide the FAT type; nothing else does (not the type string).
inline constexpr std::uint32_t Fat12Clusters = 4085;
inline constexpr std::uint32_t Fat16Clusters = 65525;
inline constexpr int MaxDirectoryDepth = 32;  // deeper than DOS's 64-character paths reach

inline constexpr std::uint8_t AttrVolumeId = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrLongNameMask = 0x3F;
inline constexpr std::uint8_t AttrLongName = 0x0F;  // read-only, hidden, system and volume id

std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t DoubleWord(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Word(p)) | static_cast<std::uint32_t>(Word(p + 2)) << 16;
}
bool PowerOfTwo(std::uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// The parameter block of a boot sector, checked as the description checks a volume: sector
// size 512 to 4096, a power-of-two cluster of at most 128 sectors, reserved sectors, at least
// one table, a media byte. "" when it is one; else why not.
std::string ReadParameterBlock(const std::uint8_t* boot, std::uint64_t offset,
                               std::uint64_t imageSize, FatLayout& fat, std::uint32_t& fatSectors,
                               std::uint32_t& tableCount, std::uint64_t& volumeBytes) {
    if (boot[510] != 0x55 || boot[511] != 0xAA) return "no boot sector signature (55 AA)";
    const std::uint32_t bytesPerSector = Word(boot + 11);
    const std::uint32_t sectorsPerCluster = boot[13];
    const std::uint32_t reserved = Word(boot + 14);
    tableCount = boot[16];
    const std::uint32_t rootEntries = Word(boot + 17);
    const std::uint32_t total16 = Word(boot + 19);
    const std::uint8_t media = boot[21];
    fatSectors = Word(boot + 22);
    const std::uint32_t total = total16 != 0 ? total16 : DoubleWord(boot + 32);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector) ||
        !PowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128 || reserved == 0 ||
        tableCount == 0 || (media != 0xF0 && media < 0xF8) || total == 0) {
        return "a boot sector whose parameter block no FAT volume has";
    }
    if (fatSectors == 0) return "a FAT32 volume (FAT12 and FAT16 are read)";
    const std::uint32_t rootSectors =
        (rootEntries * EntrySize + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t firstData = reserved + std::uint64_t{tableCount} * fatSectors + rootSectors;
    if (firstData >= total) return "a parameter block whose tables fill the whole volume";
    const auto clusters = static_cast<std::uint32_t>((total - firstData) / sectorsPerCluster);
    if (clusters == 0) return "a volume without clusters";
    if (clusters >= Fat16Clusters) return "a FAT32 volume (FAT12 and FAT16 are read)";
    fat.volumeOffset = offset;
    fat.bytesPerSector = bytesPerSector;
    fat.sectorsPerCluster = sectorsPerCluster;
    fat.rootEntries = rootEntries;
    fat.rootOffset = offset + (reserved + std::uint64_t{tableCount} * fatSectors) * bytesPerSector;
    fat.dataOffset = offset + firstData * bytesPerSector;
    fat.clusterCount = clusters;
    fat.fat16 = clusters >= Fat12Clusters;
    // The table must have an entry for every cluster, 2 up to clusters + 1.
    const std::uint64_t entries = std::uint64_t{clusters} + 2;
    const std::uint64_t tableBytes = fat.fat16 ? entries * 2 : (entries * 3 + 1) / 2;
    if (std::uint64_t{fatSectors} * bytesPerSector < tableBytes)
        return "a file allocation table too small for its clusters";
    volumeBytes = std::uint64_t{clusters} * sectorsPerCluster * bytesPerSector;
    const std::uint64_t needed = fat.dataOffset + volumeBytes;
    if (imageSize < needed) {
        return "the image is cut short (its volume needs " + std::to_string(needed) +
               " bytes, the file has " + std::to_string(imageSize) + ")";
    }
    fat.fat.resize(static_cast<std::size_t>(std::uint64_t{fatSectors} * bytesPerSector));
    return {};
}

bool IsFatPartition(std::uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

// The cluster after c in its chain; 0 at the chain's end. A free, reserved or bad entry, or
// one pointing outside the volume, is damage (damaged = true).
std::uint32_t NextCluster(const FatLayout& fat, std::uint32_t c, bool& damaged) {
    std::uint32_t value = 0;
    if (fat.fat16) {
        value = Word(fat.fat.data() + std::size_t{c} * 2);
        if (value >= 0xFFF8) return 0;
    } else {
        // 12-bit entries packed two in three bytes: an odd cluster's is the high 12 bits.
        const std::size_t at = std::size_t{c} + c / 2;
        const std::uint16_t pair = Word(fat.fat.data() + at);
        value = (c & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
        if (value >= 0xFF8) return 0;
    }
    if (value < 2 || value > fat.clusterCount + 1) {
        damaged = true;
        return 0;
    }
    return value;
}

// The clusters of a chain from first, at most limit of them (a chain may be longer than its
// file needs, as DOS leaves it); false for a chain that is damaged, loops or, when
// mustCover, ends before limit clusters.
bool ChainOf(const FatLayout& fat, std::uint32_t first, std::uint32_t limit, bool mustCover,
             std::vector<std::uint32_t>& clusters) {
    clusters.clear();
    if (first < 2 || first > fat.clusterCount + 1) return false;
    bool damaged = false;
    for (std::uint32_t c = first; c != 0 && clusters.size() < limit;) {
        clusters.push_back(c);
        if (clusters.size() > fat.clusterCount) return false;  // a loop
        c = NextCluster(fat, c, damaged);
        if (damaged) return false;
    }
    return !mustCover || clusters.size() == limit;
}

std::uint32_t ClusterBytes(const FatLayout& fat) {
    return fat.sectorsPerCluster * fat.bytesPerSector;
}

// The bytes of a chain's clusters, contiguous runs read at once.
bool ReadClusters(const ImageVolume& volume, const std::vector<std::uint32_t>& clusters,
                  std::vector<std::uint8_t>& bytes) {
    const std::uint32_t size = ClusterBytes(volume.fat);
    bytes.resize(clusters.size() * std::size_t{size});
    for (std::size_t i = 0; i < clusters.size();) {
        std::size_t run = 1;
        while (i + run < clusters.size() && clusters[i + run] == clusters[i] + run)
            ++run;
        const std::uint64_t offset = volume.fat.dataOffset + std::uint64_t{clusters[i] - 2} * size;
        if (!ReadImageBytes(volume, offset, bytes.data() + i * size, run * size)) return false;
        i += run;
    }
    return true;
}

// The name an 8.3 entry gives, as DOS shows it: blanks trimmed from both parts, upper case
// (a lower-case flag of later systems is not DOS's), 05h in the first byte standing for E5h.
std::string EntryName(const std::uint8_t* entry) {
    std::string base(reinterpret_cast<const char*>(entry), 8);
    std::string extension(reinterpret_cast<const char*>(entry + 8), 3);
    if (static_cast<std::uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!extension.empty() && extension.back() == ' ')
        extension.pop_back();
    return UpperDos(extension.empty() ? base : base + "." + extension);
}

// The entries of a directory's bytes into dir; subdirectories read in turn. False with a
// reason for a subdirectory whose chain is damaged, or that starts where another directory
// does: no two directories share a cluster, and a directory that leads back to one above it
// (or many entries naming one cluster) would otherwise make the tree endless.
bool ReadDirectory(const ImageVolume& volume, const std::vector<std::uint8_t>& bytes,
                   ImageEntry& dir, int depth, std::set<std::uint32_t>& seen, std::string& error) {
    for (std::size_t at = 0; at + EntrySize <= bytes.size(); at += EntrySize) {
        const std::uint8_t* entry = bytes.data() + at;
        if (entry[0] == 0x00) break;  // no entry follows a never-used one
        const std::uint8_t attributes = entry[11];
        if (entry[0] == 0xE5 || (attributes & AttrLongNameMask) == AttrLongName ||
            (attributes & AttrVolumeId) != 0 || entry[0] == '.') {
            continue;  // deleted, a piece of a long name, the volume label, "." and ".."
        }
        ImageEntry child;
        child.name = EntryName(entry);
        if (child.name.empty()) continue;
        child.directory = (attributes & AttrDirectory) != 0;
        child.dosStamp = static_cast<std::uint32_t>(Word(entry + 24)) << 16 | Word(entry + 22);
        child.firstCluster = Word(entry + 26);
        child.size = child.directory ? 0 : DoubleWord(entry + 28);
        const bool taken = std::any_of(dir.children.begin(), dir.children.end(),
                                       [&](const ImageEntry& e) { return e.name == child.name; });
        if (taken) continue;  // a name twice in one directory: DOS finds the first
        if (child.directory) {
            const std::string where = child.name;
            std::vector<std::uint32_t> clusters;
            if (depth >= MaxDirectoryDepth || !seen.insert(child.firstCluster).second ||
                !ChainOf(volume.fat, child.firstCluster, volume.fat.clusterCount, false,
                         clusters)) {
                error = "the directory " + where + " is damaged (its cluster chain)";
                return false;
            }
            std::vector<std::uint8_t> contents;
            if (!ReadClusters(volume, clusters, contents)) {
                error = "the directory " + where + " cannot be read";
                return false;
            }
            if (!ReadDirectory(volume, contents, child, depth + 1, seen, error)) return false;
        }
        dir.children.push_back(std::move(child));
    }
    return true;
}

}  // namespace

bool MountFat(ImageVolume& volume, std::string& error) {
    struct stat st {};
    if (::fstat(volume.fd, &st) != 0) {
        error = "cannot be read";
        return false;
    }
    const auto imageSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t sector[SectorZeroSize] = {};
    if (imageSize < SectorZeroSize || !ReadImageBytes(volume, 0, sector, sizeof sector)) {
        error = "too short for a disk image (" + std::to_string(imageSize) + " bytes)";
        return false;
    }
    // A floppy begins with its boot sector (a jump, then the parameter block); a hard disk
    // with its partition table, whose first FAT partition DOS makes C:. Either kind is read
    // as what its first sector is.
    std::uint32_t fatSectors = 0;
    std::uint32_t tables = 0;
    std::string why = "neither a boot sector nor a partition table";
    if (sector[0] == 0xEB || sector[0] == 0xE9) {
        why = ReadParameterBlock(sector, 0, imageSize, volume.fat, fatSectors, tables,
                                 volume.totalBytes);
    } else if (sector[510] == 0x55 && sector[511] == 0xAA) {
        why = "a partition table without a FAT12 or FAT16 partition";
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* slot = sector + 446 + 16 * i;
            if (slot[4] == 0x0B || slot[4] == 0x0C) {
                why = "a FAT32 partition (FAT12 and FAT16 are read)";
                break;
            }
            if (!IsFatPartition(slot[4])) continue;
            const std::uint64_t offset = std::uint64_t{DoubleWord(slot + 8)} * SectorZeroSize;
            std::uint8_t boot[SectorZeroSize] = {};
            if (offset + SectorZeroSize > imageSize ||
                !ReadImageBytes(volume, offset, boot, sizeof boot)) {
                why = "the image is cut short (its first FAT partition lies beyond its end)";
                break;
            }
            why = ReadParameterBlock(boot, offset, imageSize, volume.fat, fatSectors, tables,
                                     volume.totalBytes);
            if (!why.empty()) why = "its first FAT partition: " + why;
            break;
        }
    }
    if (!why.empty()) {
        error = why;
        return false;
    }
    const std::uint64_t tableOffset =
        volume.fat.rootOffset - std::uint64_t{tables} * fatSectors * volume.fat.bytesPerSector;
    std::vector<std::uint8_t> root(std::size_t{volume.fat.rootEntries} * EntrySize);
    if (!ReadImageBytes(volume, tableOffset, volume.fat.fat.data(), volume.fat.fat.size()) ||
        !ReadImageBytes(volume, volume.fat.rootOffset, root.data(), root.size())) {
        error = "its tables cannot be read";
        return false;
    }
    std::set<std::uint32_t> seen;
    return ReadDirectory(volume, root, volume.root, 0, seen, error);
}

std::uint16_t ReadFatFile(const ImageVolume& volume, const ImageEntry& entry,
                          std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (entry.size == 0) return Ok;
    const std::uint32_t clusterBytes = ClusterBytes(volume.fat);
    const auto needed =
        static_cast<std::uint32_t>((std::uint64_t{entry.size} + clusterBytes - 1) / clusterBytes);
    std::vector<std::uint32_t> clusters;
    if (!ChainOf(volume.fat, entry.firstCluster, needed, true, clusters)) return ReadFault;
    if (!ReadClusters(volume, clusters, bytes)) return ReadFault;
    bytes.resize(entry.size);
    return Ok;
}

}  // namespace dos::detail
