#include "decode/rle.h"
#include "encode/encoders.h"

namespace {

constexpr std::size_t LongestRun = 255;      // a count byte, fixed by the format
constexpr std::size_t ShortestCodedRun = 4;  // x 0x90 n is 3 bytes: shorter runs stay literal

}  // namespace

// A byte 0x90 is never the start of a coded run: a repeat copies the last byte that passed as
// data, and the literal marker 0x90 0x00 is not such a byte. So each 0x90 is written as 0x90
// 0x00, and runs of other bytes as x 0x90 n in pieces of at most 255.
Bytes RleEncode(std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(data.size() + data.size() / 8 + 16);
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t x = data[i];
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == x && run < LongestRun)
            ++run;
        if (x == RepeatMarker) {
            for (std::size_t k = 0; k < run; ++k) {
                out.push_back(RepeatMarker);
                out.push_back(0);
            }
        } else if (run >= ShortestCodedRun) {
            out.push_back(x);
            out.push_back(RepeatMarker);
            out.push_back(static_cast<std::uint8_t>(run));
        } else {
            out.insert(out.end(), run, x);
        }
        i += run;
    }
    return out;
}
