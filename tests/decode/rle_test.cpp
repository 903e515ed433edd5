// Run-length expansion: coded bytes in, the bytes PutCrcByte receives out.
#include "decode/rle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arc/arc_io.h"
#include "decode/decode_context.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

class RunLength : public testing::Test {
  protected:
    static void SetUpTestSuite() { context_ = NewDecodeContext(); }
    static void TearDownTestSuite() { context_.reset(); }
    void SetUp() override {
        c.rle = RleStateRecord{};  // the program's start
        Output(&out);
    }
    // The output goes to bytes from here on, in a buffer started afresh.
    void Output(Bytes* bytes) {
        sink = MemorySink(bytes);
        c.out.sink = &sink;
        StartOutBuf(c);
    }

    // Expands one entry's coded bytes (the in-repeat flag reset, the last byte kept) and returns
    // what reached the output. The block form, handed the bytes block at a time, must give the
    // same bytes and leave the same state as the byte form; both run from the same starting state.
    Bytes Expand(const Bytes& coded, std::size_t block = SIZE_MAX) {
        const RleStateRecord start = c.rle;
        Bytes bytes;
        Output(&bytes);
        BeginRleEntry(c);
        for (const std::uint8_t b : coded)
            RleExpandByte(c, b);
        (void)CloseOutFile(c);
        const RleStateRecord after = c.rle;

        Bytes blockBytes;
        Output(&blockBytes);
        c.rle = start;
        BeginRleEntry(c);
        for (std::size_t at = 0; at < coded.size(); at += std::min(block, coded.size() - at))
            RleExpandBlock(c, coded.data() + at, std::min(block, coded.size() - at));
        (void)CloseOutFile(c);
        EXPECT_EQ(blockBytes.size(), bytes.size());
        EXPECT_TRUE(blockBytes == bytes) << "the block form differs";
        EXPECT_EQ(c.rle.inRepeat, after.inRepeat);
        EXPECT_EQ(c.rle.last, after.last);
        return bytes;
    }

    DecodeContext& c = *context_;
    Bytes out;
    MemorySink sink;

  private:
    static inline std::unique_ptr<DecodeContext> context_;
};

TEST_F(RunLength, ByteCases) {
    struct Case {
        const char* name;
        std::string_view previous;  // coded bytes of an earlier entry, expanded first
        std::string_view coded;
        Bytes expected;
    };
    const Case cases[] = {
        {"a run of five", "", "41 90 05", Bytes(5, 0x41)},
        {"a literal marker", "", "90 00", {0x90}},
        {"count 1 adds nothing", "", "41 90 01", {0x41}},
        {"count 2 adds one", "", "41 90 02", {0x41, 0x41}},
        {"count 255", "", "41 90 FF", Bytes(255, 0x41)},
        {"a repeat after a literal marker copies the data byte",
         "",
         "41 90 00 90 03",
         {0x41, 0x90, 0x41, 0x41}},
        {"a marker at the end emits nothing", "", "41 42 90", {0x41, 0x42}},
        {"no marker passes through", "", "00 01 7F 80 8F 91 FF", Hex("00 01 7F 80 8F 91 FF")},
        {"a repeat at the start copies the last entry's byte", "33 7A 90", "90 03", {0x7A, 0x7A}},
        {"a repeat at the very start copies 0", "", "90 03", {0x00, 0x00}},
        {"runs across output buffers", "",
         "41 90 FF 42 90 FF 43 90 FF 44 90 FF 45 90 FF 46 90 FF 47 90 FF 48 90 FF 49 90 FF 4A 90 "
         "FF 4B 90 FF 4C 90 FF 4D 90 FF 4E 90 FF 4F 90 FF 50 90 FF 51 90 FF 52 90 FF 53 90 FF 54 "
         "90 FF 55 90 FF 56 90 FF 57 90 FF 58 90 FF 59 90 FF 5A 90 FF 5B 90 FF 5C 90 FF 5D 90 FF "
         "5E 90 FF 5F 90 FF 60 90 FF 61 90 FF 62 90 FF 90 00 90",
         [] {
             Bytes b;
             for (int ch = 0x41; ch <= 0x62; ++ch)
                 b.insert(b.end(), 255, static_cast<std::uint8_t>(ch));
             b.push_back(0x90);
             return b;
         }()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        c.rle = RleStateRecord{};  // the program's start
        if (!test.previous.empty()) (void)Expand(Hex(test.previous));
        EXPECT_EQ(Expand(Hex(test.coded)), test.expected);
    }
}

// The tests compare the whole 16-bit value: 0x190 is no marker, and a count is the whole value.
TEST_F(RunLength, WholeSixteenBitValues) {
    ResetRunningCrc(c);
    RleExpandByte(c, 0x190);  // data: written as 0x90, becomes the last byte
    RleExpandByte(c, RepeatMarker);
    RleExpandByte(c, 0x102);  // count 258: 257 more copies
    (void)CloseOutFile(c);
    EXPECT_EQ(out, Bytes(258, 0x90));
}

TEST_F(RunLength, CrcCoversTheExpandedBytes) {
    ResetRunningCrc(c);
    for (int i = 0; i < 100; ++i) {  // 100 runs of 200 bytes: several output buffers
        RleExpandByte(c, static_cast<std::uint16_t>(i));
        RleExpandByte(c, RepeatMarker);
        RleExpandByte(c, 200);
    }
    SyncRunningCrc(c);
    const std::uint16_t crc = c.out.RunningCrc;
    (void)CloseOutFile(c);
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(out[19999], 99);
    EXPECT_EQ(crc, CrcBlock(0, out.data(), out.size()));
}

// The block form against the byte form on coded streams long enough for its 16-byte steps:
// literals of every length around a step, runs that meet OutBuf's end at every offset, literal
// markers, counts 0 to 2, a stream cut inside a repeat, and the same stream handed over in
// blocks of several sizes (a repeat's count in the next block). A second entry follows each,
// opening with a repeat of the last byte the first one left, whichever path set it.
TEST_F(RunLength, BlockFormMatchesTheByteForm) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    struct Case {
        const char* name;
        int markerOneIn;  // a marker about once in this many bytes
        std::size_t size;
    };
    const Case cases[] = {{"sparse markers", 200, 60000},
                          {"a marker every few bytes", 5, 60000},
                          {"markers only", 1, 20000},
                          {"stretches longer than OutBuf", 20000, 60000},
                          {"short", 7, 40}};
    for (const Case& test : cases) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{15}, std::size_t{16},
                                        std::size_t{17}, std::size_t{4096}, test.size}) {
            SCOPED_TRACE(std::string(test.name) + ", blocks of " + std::to_string(block));
            Bytes coded;
            while (coded.size() < test.size) {
                if (static_cast<int>(next() % static_cast<unsigned>(test.markerOneIn)) != 0) {
                    const auto b = static_cast<std::uint8_t>(next());
                    coded.push_back(b == RepeatMarker ? 0x41 : b);
                    continue;
                }
                coded.push_back(RepeatMarker);
                const unsigned kind = next() % 4;  // 0..2 the small counts, else any
                coded.push_back(static_cast<std::uint8_t>(kind < 3 ? kind : next()));
            }
            coded.push_back(RepeatMarker);  // the stream ends inside a repeat

            c.rle = RleStateRecord{};
            (void)Expand(coded, block);
            const RleStateRecord after = c.rle;
            Bytes second = Hex("90 05");
            second.insert(second.end(), coded.begin(), coded.begin() + 40);
            const Bytes opened = Expand(second);  // both forms, from the state the first left
            ASSERT_GE(opened.size(), 4u);
            EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 4),
                      Bytes(4, static_cast<std::uint8_t>(after.last)));
        }
    }
}

}  // namespace
