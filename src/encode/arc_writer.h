// The archive writer of mkarc and of every test fixture: entries laid out exactly as the
// extractor reads them, with any method number, name, date, time and CRC, with or without the
// end marker, and with bytes after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encode/encoders.h"

struct ArcEntry {
    int method = 2;    // the header's method byte; 1 writes the older 25-byte header
    std::string name;  // the 13-byte name field: zero-padded; 13 bytes leave no zero
    Bytes data;        // the entry's data, as stored
    std::uint32_t originalSize = 0;
    std::uint16_t date = 0x0021;  // DOS date: 1 January 1980
    std::uint16_t time = 0;       // DOS time
    std::uint16_t crc = 0;        // CRC-16 of the original contents
    // The compressed size the header claims; by default the size of data.
    std::optional<std::uint32_t> compressedSize;
};

// CRC-16/ARC of a whole file's contents.
std::uint16_t ArcCrc(std::span<const std::uint8_t> contents);

// An entry of a method for a file's contents: encoded, with its CRC and sizes. false when the
// method cannot be written (no encoder for it).
bool MakeEntry(int method, const std::string& name, std::span<const std::uint8_t> contents,
               ArcEntry& entry, int clearEvery = 0);

// The header (and the data) of one entry at the end of out. A name longer than 13 bytes is cut.
void AppendEntry(Bytes& out, const ArcEntry& entry);
// A whole archive: the entries, then the end marker 0x1A 0x00 if asked, then trailing.
Bytes WriteArchive(const std::vector<ArcEntry>& entries, bool endMarker = true,
                   std::span<const std::uint8_t> trailing = {});

// DOS date and time words.
constexpr std::uint16_t DosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t DosTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
