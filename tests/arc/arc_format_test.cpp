#include "arc/arc_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "arc/arc_io.h"

namespace {

std::uint16_t CrcBytewise(const std::uint8_t* data, std::size_t n, std::uint16_t crc = 0) {
    for (std::size_t i = 0; i < n; ++i)
        crc = CrcUpdate(crc, data[i]);
    return crc;
}

std::uint16_t CrcOf(std::string_view s) {
    return CrcBlock(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(CrcTable, FirstEntriesAndCheckValues) {
    EXPECT_EQ(CrcTable[0], 0x0000);
    EXPECT_EQ(CrcTable[1], 0xC0C1);
    EXPECT_EQ(CrcTable[2], 0xC181);
    EXPECT_EQ(CrcTable[3], 0x0140);
    EXPECT_EQ(CrcTable[255], 0x4040);
    EXPECT_EQ(CrcOf("123456789"), 0xBB3D);
    EXPECT_EQ(CrcOf("abc"), 0x9738);
    EXPECT_EQ(CrcOf(""), 0x0000);
}

// The sliced block CRC must be the byte-at-a-time register for every length, alignment and
// starting value, including the tails shorter than one slice.
TEST(CrcBlock, EqualsTheBytewiseRegister) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(5000);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    for (std::size_t offset : {0u, 1u, 3u, 15u}) {
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 127u, 128u, 129u, 144u, 255u,
                              256u, 4096u, 4983u}) {
            const std::uint16_t start = static_cast<std::uint16_t>(rng());
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << n);
            EXPECT_EQ(CrcBlock(start, data.data() + offset, n),
                      CrcBytewise(data.data() + offset, n, start));
        }
    }
}

TEST(ArcHeader, FieldsAreLittleEndianAtTheirOffsets) {
    ArcHeader h{};
    std::iota(std::begin(h.bytes), std::end(h.bytes), std::uint8_t{1});
    EXPECT_EQ(h.nameField(), h.bytes);
    EXPECT_EQ(h.compressedSize(), 0x11100F0Eu);
    EXPECT_EQ(h.date(), 0x1312);
    EXPECT_EQ(h.time(), 0x1514);
    EXPECT_EQ(h.crc(), 0x1716);
    EXPECT_EQ(h.originalSize(), 0x1B1A1918u);
    h.setOriginalSize(0xA1B2C3D4);
    EXPECT_EQ(h.originalSize(), 0xA1B2C3D4u);
    EXPECT_EQ(h.crc(), 0x1716);
}

// The stamp is the date word times 65,536 plus the time word, whatever bits they hold.
TEST(SetEntryStamp, GivesBackTheStoredWords) {
    struct Case {
        std::uint16_t date, time;
    };
    for (const Case c : {Case{0x0021, 0x0000}, Case{0x1A21, 0x6000}, Case{0x0000, 0x0000},
                         Case{0xFFFF, 0xFFFF}, Case{0x01A0, 0xBF7D}}) {
        ArcHeader h{};
        h.bytes[17] = static_cast<std::uint8_t>(c.date);
        h.bytes[18] = static_cast<std::uint8_t>(c.date >> 8);
        h.bytes[19] = static_cast<std::uint8_t>(c.time);
        h.bytes[20] = static_cast<std::uint8_t>(c.time >> 8);
        ArcIo io;
        SetEntryStamp(io, h);
        EXPECT_EQ(io.out.OutStamp, (std::uint32_t{c.date} << 16) | c.time);
    }
}

}  // namespace
