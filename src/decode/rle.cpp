#include "decode/rle.h"

#include <cstring>

#include "arc/arc_io.h"
#include "decode/decode_context.h"

void BeginRleEntry(DecodeContext& c) {
    c.rle.inRepeat = 0;
}

void RleExpandByte(DecodeContext& c, std::uint16_t b) {
    RleStateRecord& rle = c.rle;
    if (rle.inRepeat == 0) {
        if (b == RepeatMarker) {
            rle.inRepeat = 1;
            return;
        }
        rle.last = b;
        PutCrcByte(c, b);
        return;
    }
    rle.inRepeat = 0;
    if (b == 0) {
        PutCrcByte(c, RepeatMarker);
    } else if (b > 1) {
        PutCrcRun(c, static_cast<std::uint8_t>(rle.last), b - 1u);
    }
}

// Between two markers every byte passes as data, so each such span goes out as one block copy
// and only its last byte becomes the last data byte. The state lives in locals during the loop
// (a store into OutBuf may alias any field of the context) and is written back before every
// call that may flush, which leaves the record exactly as the byte form would.
void RleExpandBlock(DecodeContext& c, const std::uint8_t* data, std::size_t count) {
    RleStateRecord& rle = c.rle;
    std::uint8_t inRepeat = rle.inRepeat;
    std::uint16_t last = rle.last;
    auto storeBack = [&] {
        rle.inRepeat = inRepeat;
        rle.last = last;
    };
    std::size_t i = 0;
    while (i < count) {
        if (inRepeat != 0) {
            const std::uint8_t n = data[i++];
            inRepeat = 0;
            storeBack();
            if (n == 0) {
                PutCrcByte(c, RepeatMarker);  // a data byte equal to the marker; last unchanged
            } else if (n > 1) {
                PutCrcRun(c, static_cast<std::uint8_t>(last), n - 1u);
            }
            continue;
        }
        const void* marker = std::memchr(data + i, RepeatMarker, count - i);
        const std::size_t end =
            marker == nullptr ? count : static_cast<const std::uint8_t*>(marker) - data;
        if (end > i) {
            last = data[end - 1];
            storeBack();
            PutCrcBlock(c, data + i, end - i);
            i = end;
        }
        if (marker != nullptr) {
            inRepeat = 1;
            ++i;
        }
    }
    storeBack();
}
