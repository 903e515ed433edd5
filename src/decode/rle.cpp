#include "decode/rle.h"

#include <cstring>

RleStateRecord RleState = {0, 0};

// Between two markers every byte passes as data, so each such span goes out as one block copy
// and only its last byte becomes the last data byte. The state lives in locals during the loop
// (a store into OutBuf may alias any global) and is written back before every call that may
// flush, and so end the run, which leaves the globals exactly as the byte form would.
void RleExpandBlock(const std::uint8_t* data, std::size_t count) {
    std::uint8_t inRepeat = RleState.inRepeat;
    std::uint16_t last = RleState.last;
    auto storeBack = [&] {
        RleState.inRepeat = inRepeat;
        RleState.last = last;
    };
    std::size_t i = 0;
    while (i < count) {
        if (inRepeat != 0) {
            const std::uint8_t n = data[i++];
            inRepeat = 0;
            storeBack();
            if (n == 0) {
                PutCrcByte(RepeatMarker);  // a data byte equal to the marker; last unchanged
            } else if (n > 1) {
                PutCrcRun(static_cast<std::uint8_t>(last), n - 1u);
            }
            continue;
        }
        const void* marker = std::memchr(data + i, RepeatMarker, count - i);
        const std::size_t end =
            marker == nullptr ? count : static_cast<const std::uint8_t*>(marker) - data;
        if (end > i) {
            last = data[end - 1];
            storeBack();
            PutCrcBlock(data + i, end - i);
            i = end;
        }
        if (marker != nullptr) {
            inRepeat = 1;
            ++i;
        }
    }
    storeBack();
}
