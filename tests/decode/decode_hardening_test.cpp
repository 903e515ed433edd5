// Inputs the fuzzers found, each named after the fault it showed, with the output the format
// gives for it. The fuzz replay runs the same inputs under the sanitizers.
#include <gtest/gtest.h>

#include "decode_harness.h"

namespace {

using decode_test::Decode;
using decode_test::Hex;

// A code defined with itself (ABA after AB) whose old string lies two bytes behind it in the
// decoder's recent output: the copy of the old string overlapped its own destination.
TEST(DecodeHardening, KwkStringCopiedFromRightBehindItself) {
    const auto result = Decode(9, Hex("41 84 04 1C 08"));
    EXPECT_EQ(result.fatal, "");
    EXPECT_EQ(std::string(result.out.begin(), result.out.end()), "ABABABA");
    EXPECT_EQ(result.next, -1);
}

}  // namespace
