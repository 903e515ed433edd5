#include "arc/arc_format.h"

#include <array>

std::uint8_t ArcMethod = 0;

namespace {

// Slicing by 16: SliceTable[k][b] is the register change of byte b followed by k zero bytes, so
// sixteen table look-ups, independent of each other, fold sixteen bytes at once. The CRC is
// reflected, so the register's two bytes combine with the block's first two bytes.
constexpr int SliceCount = 16;
using SliceTables = std::array<std::array<std::uint16_t, 256>, SliceCount>;

constexpr SliceTables MakeSliceTables() {
    SliceTables tables{};
    tables[0] = CrcTable;
    for (int k = 1; k < SliceCount; ++k) {
        for (int b = 0; b < 256; ++b) {
            const std::uint16_t prev = tables[k - 1][b];
            tables[k][b] = static_cast<std::uint16_t>((prev >> 8) ^ CrcTable[prev & 0xFF]);
        }
    }
    return tables;
}
constexpr SliceTables SliceTable = MakeSliceTables();

}  // namespace

std::uint16_t CrcBlock(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
    unsigned c = crc;
    while (count >= SliceCount) {
        const unsigned lo = (c ^ data[0]) & 0xFF;
        const unsigned hi = ((c >> 8) ^ data[1]) & 0xFF;
        c = SliceTable[15][lo] ^ SliceTable[14][hi] ^ SliceTable[13][data[2]] ^
            SliceTable[12][data[3]] ^ SliceTable[11][data[4]] ^ SliceTable[10][data[5]] ^
            SliceTable[9][data[6]] ^ SliceTable[8][data[7]] ^ SliceTable[7][data[8]] ^
            SliceTable[6][data[9]] ^ SliceTable[5][data[10]] ^ SliceTable[4][data[11]] ^
            SliceTable[3][data[12]] ^ SliceTable[2][data[13]] ^ SliceTable[1][data[14]] ^
            SliceTable[0][data[15]];
        data += SliceCount;
        count -= SliceCount;
    }
    while (count-- > 0)
        c = CrcUpdate(static_cast<std::uint16_t>(c), *data++);
    return static_cast<std::uint16_t>(c);
}
