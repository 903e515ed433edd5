// File search and DOS services: whether a file exists, the search along the PATH, the DOS
// version, drives and free space, and the byte search used on the environment block.
#include "dosutil/dos_services.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dosutil/path_strings.h"

namespace {

inline constexpr std::uint16_t ProgramPathScan = 100;        // bytes searched for its NUL
inline constexpr std::uint16_t ProgramPathVersion = 0x0300;  // DOS 3.0 put the path there
inline constexpr std::uint8_t EndMarker[2] = {0, 0};         // two NULs end the variables
inline constexpr std::uint8_t Nul[1] = {0};
inline constexpr std::uint8_t PathVariable[5] = {'P', 'A', 'T', 'H', '='};  // exact, upper case

// The candidate "directory + name", cut to 255 characters; true when it exists.
bool TryCandidate(const ShortStr& directory, const ShortStr& name, ShortStr& found) {
    found = AddBackslash(directory) + name;
    return FileExists(found);
}

}  // namespace

std::int16_t FindBytes(const std::uint8_t* block, std::uint16_t blockLength,
                       const std::uint8_t* pattern, std::uint16_t patternLength) {
    if (patternLength == 0) return -1;
    if (blockLength <= patternLength - 1) return -1;  // the pattern cannot fit
    // Only offsets a signed 16-bit result can say are searched; every block the program
    // searches is shorter than that.
    const std::size_t last = std::min<std::size_t>(blockLength - patternLength, INT16_MAX);
    const std::uint8_t first = pattern[0];
    for (std::size_t p = 0; p <= last; ++p) {
        const void* hit = std::memchr(block + p, first, last - p + 1);
        if (hit == nullptr) return -1;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - block);
        if (std::memcmp(block + p + 1, pattern + 1, patternLength - 1u) == 0)
            return static_cast<std::int16_t>(p);
    }
    return -1;
}

bool FileExists(const ShortStr& name) {
    if (name.empty()) return false;
    // Opened for reading only, so a read-only file (an archive on write-protected media)
    // counts as present. The code is consumed here and never reaches the pending I/O result.
    dos::File file;
    if (dos::Open(file, name.view(), dos::OpenMode::ReadOnly) != dos::Ok) return false;
    dos::Close(file);
    return true;
}

int EnvironmentEnd() {
    return FindBytes(dos::EnvBlock, EnvironmentSearchLength, EndMarker, sizeof EndMarker);
}

int PathValueStart(int end) {
    const std::uint8_t* env = dos::EnvBlock;
    int pos = 0;
    while (pos < end) {
        const std::int16_t k = FindBytes(env + pos, static_cast<std::uint16_t>(end - pos),
                                         PathVariable, sizeof PathVariable);
        if (k == -1) return -1;
        pos += k;
        if (pos == 0 || env[pos - 1] == 0) return pos + static_cast<int>(sizeof PathVariable);
        pos += 1;
    }
    return -1;
}

bool FindOnPath(const ShortStr& name, ShortStr& found) {
    found = name;
    if (FileExists(name)) return true;  // relative to the current drive and directory

    const std::uint8_t* env = dos::EnvBlock;
    const int end = EnvironmentEnd();
    if (end == -1) {
        found = name;
        return false;
    }

    if (DosVersion() >= ProgramPathVersion) {
        // Two NULs, then the word 1: the program's own path starts four bytes after end.
        const int p = end + 4;
        const auto scan = static_cast<std::uint16_t>(std::min<int>(
            ProgramPathScan, dos::EnvironmentSize - std::min(p, dos::EnvironmentSize)));
        const std::int16_t k = FindBytes(env + p, scan, Nul, 1);
        if (k != -1) {
            const ShortStr program(std::string_view(reinterpret_cast<const char*>(env + p),
                                                    static_cast<std::size_t>(k)));
            if (TryCandidate(DirectoryPart(program), name, found)) return true;
        }
    }

    const int start = PathValueStart(end);
    if (start >= 0 && ForEachPathEntry(start, [&](std::string_view entry) {
            return TryCandidate(ShortStr(entry), name, found);
        })) {
        return true;
    }
    found = name;
    return false;
}

std::uint16_t DosVersion() {
    // DOS returns the major version in the low byte; swapped, 3.30 reads 0x031E and compares.
    const std::uint16_t ax = dos::VersionRegister();
    return static_cast<std::uint16_t>((ax << 8) | (ax >> 8));
}

std::uint8_t DriveCount() {
    // Selecting the current drive again changes nothing and reports the count of letters.
    return dos::SelectDisk(dos::GetDrive());
}

char CurrentDrive() {
    return static_cast<char>('A' + dos::GetDrive());
}

void SelectDrive(char letter) {
    const auto code = static_cast<unsigned char>(letter);
    if (code > 'z') return;
    const unsigned char upper = code >= 'a' ? static_cast<unsigned char>(code - 'a' + 'A') : code;
    // Taken as a byte: a character below 'A' wraps to a large number, an invalid drive that
    // DOS ignores like any other.
    dos::SelectDisk(static_cast<std::uint8_t>(upper - 'A'));
}

bool DiskFree(std::uint8_t drive, std::uint16_t& freeClusters, std::uint16_t& totalClusters,
              std::uint16_t& bytesPerSector, std::uint16_t& sectorsPerCluster) {
    dos::DiskFreeInfo info;
    if (!dos::DiskFree(drive, info)) return false;  // DOS's 0xFFFF: the outputs stay as they are
    freeClusters = info.freeClusters;
    totalClusters = info.totalClusters;
    bytesPerSector = info.bytesPerSector;
    sectorsPerCluster = info.sectorsPerCluster;
    return true;
}
