// Run-length expansion: coded bytes in, the bytes PutCrcByte receives out.
#include "decode/rle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arc/arc_io.h"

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

// Expands one entry's coded bytes (the in-repeat flag reset, the last byte kept) and returns
// what reached the output. The block form must give the same bytes and leave the same state as
// the byte form; both run from the same starting state.
Bytes Expand(const Bytes& coded) {
    const RleStateRecord start = RleState;
    Bytes sink;
    UseMemoryOutput(&sink);
    StartOutBuf();
    RleState.inRepeat = 0;
    for (const std::uint8_t b : coded)
        RleExpandByte(b);
    CloseOutFile();
    const RleStateRecord after = RleState;

    Bytes blockSink;
    UseMemoryOutput(&blockSink);
    StartOutBuf();
    RleState = start;
    RleState.inRepeat = 0;
    RleExpandBlock(coded.data(), coded.size());
    CloseOutFile();
    EXPECT_EQ(blockSink, sink) << "the block form differs";
    EXPECT_EQ(RleState.inRepeat, after.inRepeat);
    EXPECT_EQ(RleState.last, after.last);
    return sink;
}

class RunLength : public testing::Test {
  protected:
    void SetUp() override {
        ResetArcIo();
        RleState = {0, 0};
    }
    void TearDown() override { ResetArcIo(); }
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
             for (int c = 0x41; c <= 0x62; ++c)
                 b.insert(b.end(), 255, static_cast<std::uint8_t>(c));
             b.push_back(0x90);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RleState = {0, 0};  // the program's start
        if (!c.previous.empty()) (void)Expand(Hex(c.previous));
        EXPECT_EQ(Expand(Hex(c.coded)), c.expected);
    }
}

// The tests compare the whole 16-bit value: 0x190 is no marker, and a count is the whole value.
TEST_F(RunLength, WholeSixteenBitValues) {
    Bytes sink;
    UseMemoryOutput(&sink);
    StartOutBuf();
    ResetRunningCrc();
    RleExpandByte(0x190);  // data: written as 0x90, becomes the last byte
    RleExpandByte(RepeatMarker);
    RleExpandByte(0x102);  // count 258: 257 more copies
    CloseOutFile();
    EXPECT_EQ(sink, Bytes(258, 0x90));
}

TEST_F(RunLength, CrcCoversTheExpandedBytes) {
    Bytes sink;
    UseMemoryOutput(&sink);
    StartOutBuf();
    ResetRunningCrc();
    for (int i = 0; i < 100; ++i) {  // 100 runs of 200 bytes: several output buffers
        RleExpandByte(static_cast<std::uint16_t>(i));
        RleExpandByte(RepeatMarker);
        RleExpandByte(200);
    }
    SyncRunningCrc();
    const std::uint16_t crc = RunningCrc;
    CloseOutFile();
    ASSERT_EQ(sink.size(), 20000u);
    EXPECT_EQ(sink[19999], 99);
    EXPECT_EQ(crc, CrcBlock(0, sink.data(), sink.size()));
}

}  // namespace
