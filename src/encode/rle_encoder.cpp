#include "decode/rle.h"
#include "encode/encoders.h"
#include "encode/stream_encoders.h"

Bytes RleEncode(std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(data.size() + data.size() / 8 + 16);
    RleEncoder encoder;
    auto put = [&](std::uint8_t b) { out.push_back(b); };
    encoder.Feed(data, put);
    encoder.Finish(put);
    return out;
}
