// Inputs the fuzzers found, each named after the fault it showed, with the output the format
// gives for it. The fuzz replay runs the same inputs under the sanitizers.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "decode_harness.h"

namespace {

using decode_test::Hex;

class DecodeHardening : public decode_test::DecoderTest {};

// A code defined with itself (ABA after AB) whose old string lies two bytes behind it in the
// decoder's recent output: the copy of the old string overlapped its own destination.
TEST_F(DecodeHardening, KwkStringCopiedFromRightBehindItself) {
    const auto result = Decode(9, Hex("41 84 04 1C 08"));
    EXPECT_EQ(result.fatal, "");
    EXPECT_EQ(std::string(result.out.begin(), result.out.end()), "ABABABA");
    EXPECT_EQ(result.next, -1);
}

// One-bit codes decode eight symbols per fill of the squeeze decoder's bit window. When that fast
// stretch ran out of input with its 4,096-byte symbol block exactly full, the next symbol,
// decoded bit by bit, was stored past the block's end. Entries of n zero bytes (8n codes of 'A')
// and the end code put the stretch's end at every point of a block.
TEST_F(DecodeHardening, SqueezeBlockFullWhereTheFastStretchEnds) {
    // Node 0 = {'A', node 1}, node 1 = {'B', end}: 'A' is the bit 0, the end code the bits 1 1.
    const decode_test::Bytes tree = Hex("02 00  BE FF 01 00  BD FF FF FE");
    for (std::size_t n = 500; n <= 540; ++n) {
        SCOPED_TRACE(n);
        decode_test::Bytes data = tree;
        data.insert(data.end(), n, 0x00);
        data.push_back(0x03);
        const auto result = Decode(4, data);
        EXPECT_EQ(result.fatal, "");
        EXPECT_EQ(std::string(result.out.begin(), result.out.end()), std::string(8 * n, 'A'));
        EXPECT_EQ(result.next, -1);
    }
}

}  // namespace
