// One decoder family on arbitrary entry data, built once per family (FUZZ_METHODS names the
// methods: 3 run-length, 4 squeeze, 5-7 fixed 12-bit LZW, 8-9 dynamic LZW).
//
// Input: a control byte, the run-length stage's last byte left by an earlier entry, then the
// rest. Control bits 0-1 pick the method of the family; bits 2-7 equal to 000001 take the rest
// as a file's contents to be encoded by the ARC writer and decoded back (one control byte in 64:
// the writer costs fifty decodings, and arbitrary data finds more); otherwise bit 3 makes the
// entry's counted size claim more bytes than the archive holds.
//
// Arbitrary data: the walk's decoding (the fast kernels) and the plain decoder of the method
// must agree on every byte written, the CRC, the failure that ended the entry (if any) and where
// the reader stopped. Encoded contents: the decoder must give them back exactly, with their CRC,
// and stop exactly at the end of the entry's data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "encode/arc_writer.h"
#include "encode/encoders.h"
#include "fuzz_support.h"

namespace {

constexpr std::array<int, FUZZ_METHOD_COUNT> Methods = {FUZZ_METHODS};

std::string Describe(const fuzz::Decoded& d) {
    return "length " + std::to_string(d.out.length) + " crc " + std::to_string(d.crc) +
           " consumed " + std::to_string(d.consumed) + " left " + std::to_string(d.bytesLeft) +
           " fatal '" + d.fatal + "' stop '" + d.stop + "'";
}

// Where an output reached the limit, only the bytes up to it are compared: the decoders stop
// at different points past it (the program's at its next buffer flush).
void ExpectSame(const fuzz::Decoded& a, const fuzz::Decoded& b, const char* what) {
    bool same = a.out == b.out && a.cut == b.cut;
    if (same && !a.cut) {
        same = a.crc == b.crc && a.fatal == b.fatal && a.stop == b.stop &&
               a.consumed == b.consumed && a.bytesLeft == b.bytesLeft;
    }
    if (same) return;
    std::size_t at = 0;
    while (at < a.out.bytes.size() && at < b.out.bytes.size() && a.out.bytes[at] == b.out.bytes[at])
        ++at;
    FUZZ_CHECK(same, std::string(what) + ": " + Describe(a) + " / " + Describe(b) +
                         ", first difference at byte " + std::to_string(at));
}

void DecodeArbitrary(int method, std::uint8_t rleLast, bool sizePastEnd,
                     std::span<const std::uint8_t> data) {
    // What follows the entry in the archive: an end marker, as a next header would stand there.
    std::vector<std::uint8_t> archive(data.begin(), data.end());
    archive.push_back(0x1A);
    archive.push_back(0x00);
    const auto counted = static_cast<std::uint32_t>(data.size() + (sizePastEnd ? 1000 : 0));

    const fuzz::Decoded walk = fuzz::DecodeInMemory(method, archive.data(), archive.size(), counted,
                                                    fuzz::DecodePath::Walk, rleLast);
    const fuzz::Decoded plain = fuzz::DecodeInMemory(method, archive.data(), archive.size(),
                                                     counted, fuzz::DecodePath::Plain, rleLast);
    ExpectSame(walk, plain, "walk / plain");
    // Counted bytes are never taken beyond the count; only the squeeze tree is read uncounted.
    // (Where the output was cut, the input was cut with it and the reader's place is gone.)
    if (method != 4 && !walk.cut) FUZZ_CHECK(walk.consumed <= counted, "read past the entry");
}

void RoundTrip(int method, std::span<const std::uint8_t> contents) {
    if (contents.size() >= fuzz::OutputLimit) return;
    Bytes data;
    FUZZ_CHECK(EncodeMethod(method, contents, data), "no encoder for the method");
    std::vector<std::uint8_t> archive = data;
    archive.push_back(0x1A);
    archive.push_back(0x00);
    const fuzz::Decoded walk =
        fuzz::DecodeInMemory(method, archive.data(), archive.size(),
                             static_cast<std::uint32_t>(data.size()), fuzz::DecodePath::Walk);
    fuzz::OutputBytes expected;
    expected.add(contents.data(), contents.size());
    FUZZ_CHECK(walk.fatal.empty() && walk.stop.empty(), "encoded data refused: " + walk.fatal);
    FUZZ_CHECK(walk.out == expected, "round trip differs: " + Describe(walk));
    FUZZ_CHECK(walk.crc == ArcCrc(contents), "round trip CRC differs");
    FUZZ_CHECK(walk.consumed == data.size(), "decoder did not stop at the entry's end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t control = input[0];
    const int method = Methods[(control & 3) % Methods.size()];
    const std::span<const std::uint8_t> rest(input + 2, size - 2);
    if ((control & 0xFC) == 0x04) {
        RoundTrip(method, rest);
    } else {
        DecodeArbitrary(method, input[1], (control & 8) != 0, rest);
    }
    return 0;
}
