#include "decode/rle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The positions of the markers among the 16 bytes at p, one bit per byte (bit i: p[i]).
inline unsigned MarkerMask16(const std::uint8_t* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(RepeatMarker)))));
#else
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i)
        mask |= static_cast<unsigned>(p[i] == RepeatMarker) << i;
    return mask;
#endif
}

// Room a fast step may write into beyond the bytes it keeps: a literal step stores 16 bytes
// whatever its length, a run stores whole 16-byte chunks. Each step also leaves at least one
// byte of room, so that OutBuf never stands full without its flush, as in the byte form.
constexpr std::size_t StoreSlack = 16;
// Literal steps taken inline (256 bytes) before the rest of a stretch goes to memchr and one
// block copy: the usual stretches (a marker every 35 bytes of binary data, every 139 of C
// headers) pay no call, long ones (many KB of text without a run) go at the library's speed
// and may skip OutBuf altogether. 64 and 1,024 bytes measured slower on both.
constexpr std::size_t InlineSteps = 16;

}  // namespace

// The expansion writes straight into OutBuf through a local pointer, 16 bytes a step: a stretch
// of literals is stored 16 at a time and scanned for the marker in the same step, and a run of
// up to 254 copies is stored in 16-byte chunks of the repeated byte. Every step writes only
// where OutBuf has room for its whole store; the stores past the bytes it keeps are overwritten
// by the next step or lie beyond OutPos, outside what any flush sees. Where the room or the
// input is short of a step, a byte goes at a time (a run through PutCrcRun), so OutBuf fills to
// exactly OutBufSize before each flush, as the byte form fills it. The state lives in locals
// (a store into OutBuf may alias any field of the context) and is written back, with OutPos,
// before every call that may flush, which leaves the record exactly as the byte form would.
void RleExpandBlock(DecodeContext& c, const std::uint8_t* data, std::size_t count) {
    RleStateRecord& rle = c.rle;
    ArcOutputRecord& out = c.out;
    std::uint8_t inRepeat = rle.inRepeat;
    std::uint16_t last = rle.last;  // a run copies its low 8 bits, as PutCrcByte keeps them
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + count;
    std::uint8_t* const outStart = out.OutBuf;
    std::uint8_t* const outEnd = out.OutBuf + OutBufSize;
    std::uint8_t* o = outStart + out.OutPos - 1;
    auto storeBack = [&] {
        rle.inRepeat = inRepeat;
        rle.last = last;
        out.OutPos = static_cast<std::uint16_t>(o - outStart + 1);
    };
    auto reload = [&] { o = outStart + out.OutPos - 1; };
    // A count byte after a marker: a literal marker (0), nothing (1), or count - 1 copies of
    // the last data byte, stored 16 at a time (most runs fit in the first store).
    auto expandCount = [&](std::uint8_t n) __attribute__((always_inline)) {
        if (n == 0) {
            // A data byte equal to the marker; last unchanged.
            if (o < outEnd - 1) {
                *o++ = RepeatMarker;
            } else {
                storeBack();
                PutOutByte(c, RepeatMarker);
                reload();
            }
            return;
        }
        const std::size_t copies = n - 1u;
        if (static_cast<std::size_t>(outEnd - o) >= copies + StoreSlack) {
            std::uint8_t chunk[16];
            std::memset(chunk, static_cast<std::uint8_t>(last), sizeof chunk);
            std::memcpy(o, chunk, 16);
            if (copies > 16) [[unlikely]] {
                for (std::size_t i = 16; i < copies; i += 16)
                    std::memcpy(o + i, chunk, 16);
            }
            o += copies;
            return;
        }
        storeBack();
        PutCrcRun(c, static_cast<std::uint8_t>(last), copies);
        reload();
    };
    while (p < end) {
        if (inRepeat != 0) {
            inRepeat = 0;
            expandCount(*p++);
            continue;
        }
        // Whole steps that fit both the input and the room (one byte of room always left), at
        // most InlineSteps of them: a stretch with no marker in that many is a long one.
        std::size_t steps =
            std::min(static_cast<std::size_t>(end - p), static_cast<std::size_t>(outEnd - o) - 1) /
            16;
        if (steps > 0) {
            const std::uint8_t* const from = p;
            steps = std::min(steps, InlineSteps);
            unsigned mask = 0;
            do {
                std::memcpy(o, p, 16);
                mask = MarkerMask16(p);
                if (mask != 0) break;
                p += 16;
                o += 16;
            } while (--steps > 0);
            if (mask != 0) {
                p += std::countr_zero(mask);
                o += std::countr_zero(mask);
                if (p != from) last = p[-1];  // the marker's own step may hold no data byte
                if (++p == end) {             // the count comes with the next block
                    inRepeat = 1;
                    break;
                }
                expandCount(*p++);
                continue;
            }
            last = p[-1];
            if (p - from < static_cast<std::ptrdiff_t>(InlineSteps * 16)) continue;
            // A long stretch: the library's scan and copy, and a sink that takes any block gets
            // a buffer's worth or more where it lies (PutCrcBlock).
            const void* marker = std::memchr(p, RepeatMarker, static_cast<std::size_t>(end - p));
            const std::uint8_t* const stop =
                marker == nullptr ? end : static_cast<const std::uint8_t*>(marker);
            if (stop > p) {
                last = stop[-1];
                storeBack();
                PutCrcBlock(c, p, static_cast<std::size_t>(stop - p));
                reload();
                p = stop;
            }
            if (marker != nullptr) {
                ++p;
                inRepeat = 1;
            }
            continue;
        }
        // Short of a step: one byte, as the byte form takes it.
        const std::uint8_t b = *p++;
        if (b == RepeatMarker) {
            inRepeat = 1;
            continue;
        }
        last = b;
        if (o < outEnd - 1) {
            *o++ = b;
        } else {
            storeBack();
            PutOutByte(c, b);
            reload();
        }
    }
    storeBack();
}
