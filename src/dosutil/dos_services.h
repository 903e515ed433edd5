// File search and DOS services: existence of a file, the search along the PATH, the DOS
// version, drives and free space, and the byte search used on the environment block.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/short_str.h"

// 0-based offset of the first occurrence of pattern in block, or -1.
std::int16_t FindBytes(const std::uint8_t* block, std::uint16_t blockLength,
                       const std::uint8_t* pattern, std::uint16_t patternLength);
bool FileExists(const ShortStr& name);

// ---- The environment block's PATH ----------------------------------------------------------
// The environment block is searched within its first 32,767 bytes, the largest length a signed
// 16-bit offset reaches; the block itself is 32,768 bytes, so the search never leaves it.
inline constexpr std::uint16_t EnvironmentSearchLength = 32767;
// Offset of the two NULs that end the variables; -1 when the search finds none.
int EnvironmentEnd();
// Offset of the value of the "PATH=" that begins a variable (at the block's start or after a
// NUL) before end; -1 when there is none. XPATH= or a value holding PATH= is passed over.
int PathValueStart(int end);
// The PATH value's entries from start, in order, each handed to visit until it returns true;
// empty entries (";;" or a ';' at either end) are skipped. True when visit returned true.
template <typename Visit>
bool ForEachPathEntry(int start, Visit visit) {
    const std::uint8_t* env = dos::EnvBlock;
    int pos = start;
    while (true) {
        int j = pos;
        while (j < dos::EnvironmentSize - 1 && env[j] != ';' && env[j] != 0)
            ++j;
        if (j > pos && visit(std::string_view(reinterpret_cast<const char*>(env + pos),
                                              static_cast<std::size_t>(j - pos)))) {
            return true;
        }
        if (env[j] == 0) return false;
        pos = j + 1;
    }
}
// found is at most 255 characters; equal to name whenever the result is false.
bool FindOnPath(const ShortStr& name, ShortStr& found);
std::uint16_t DosVersion();
std::uint8_t DriveCount();
char CurrentDrive();
void SelectDrive(char letter);
bool DiskFree(std::uint8_t drive, std::uint16_t& freeClusters, std::uint16_t& totalClusters,
              std::uint16_t& bytesPerSector, std::uint16_t& sectorsPerCluster);
