// The ARC archive format as the extractor reads it: the entry header, the storage methods, the
// CRC-16/ARC table and the DOS date and time fields.
//
// Format notes:
// - An archive is a plain sequence of entries, each a header followed by exactly "compressed
//   size" data bytes; the two bytes 0x1A 0x00 end it. An archive may also simply end after the
//   last entry's data.
// - Header: 0x1A, method, then 27 bytes (ArcHeader) - or 23 for method 1, whose older header
//   lacks the original size. All numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t ArcMarker = 0x1A;  // first byte of every header, fixed by the format
inline constexpr int ArcNameFieldSize = 13;      // 12 characters and a zero byte
inline constexpr int ArcHeaderSize = 27;         // the bytes after the method byte
inline constexpr int ArcOldHeaderSize = 23;      // method 1: no original size
inline constexpr int ArcHighestMethod = 9;       // methods above are skipped with a message

// The 27 header bytes that follow the method byte, in file order. Kept as bytes, so that the
// record is exactly the file's layout on any host; the accessors read the little-endian fields.
struct ArcHeader {
    std::uint8_t bytes[ArcHeaderSize];

    const std::uint8_t* nameField() const { return bytes; }
    std::uint32_t compressedSize() const { return Le32(13); }
    std::uint16_t date() const { return Le16(17); }
    std::uint16_t time() const { return Le16(19); }
    std::uint16_t crc() const { return Le16(21); }
    std::uint32_t originalSize() const { return Le32(23); }
    void setOriginalSize(std::uint32_t size) {
        for (int i = 0; i < 4; ++i)
            bytes[23 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }

  private:
    std::uint16_t Le16(int at) const {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    std::uint32_t Le32(int at) const {
        return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
               (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
    }
};
static_assert(sizeof(ArcHeader) == ArcHeaderSize, "the header record is the file's 27 bytes");

// ---- CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial 0, no final xor ---------------
inline constexpr std::uint16_t CrcPolynomial = 0xA001;  // fixed by the format

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int step = 0; step < 8; ++step)
            c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}
inline constexpr std::array<std::uint16_t, 256> CrcTable = MakeCrcTable();
static_assert(CrcTable[1] == 0xC0C1 && CrcTable[2] == 0xC181 && CrcTable[3] == 0x0140);

constexpr std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc >> 8) ^ CrcTable[(crc ^ byte) & 0xFF]);
}
// The CRC of a block continued from crc; several bytes per step where the host allows.
std::uint16_t CrcBlock(std::uint16_t crc, const std::uint8_t* data, std::size_t count);
