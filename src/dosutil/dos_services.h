// File search and DOS services: existence of a file, the search along the PATH, the DOS
// version, drives and free space, and the byte search used on the environment block.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/short_str.h"

// 0-based offset of the first occurrence of pattern in block, or -1.
std::int16_t FindBytes(const std::uint8_t* block, std::uint16_t blockLength,
                       const std::uint8_t* pattern, std::uint16_t patternLength);
bool FileExists(const ShortStr& name);
// found is at most 255 characters; equal to name whenever the result is false.
bool FindOnPath(const ShortStr& name, ShortStr& found);
std::uint16_t DosVersion();
std::uint8_t DriveCount();
char CurrentDrive();
void SelectDrive(char letter);
bool DiskFree(std::uint8_t drive, std::uint16_t& freeClusters, std::uint16_t& totalClusters,
              std::uint16_t& bytesPerSector, std::uint16_t& sectorsPerCluster);
