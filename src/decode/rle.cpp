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
    // count copies of the last data byte; count is at most 254 (a count byte less one).
    auto run = [&](std::size_t n) {
        if (static_cast<std::size_t>(outEnd - o) >= n + StoreSlack) {
            std::uint8_t chunk[16];
            std::memset(chunk, static_cast<std::uint8_t>(last), sizeof chunk);
            for (std::size_t i = 0; i < n; i += 16)
                std::memcpy(o + i, chunk, 16);
            o += n;
            return;
        }
        storeBack();
        PutCrcRun(c, static_cast<std::uint8_t>(last), n);
        reload();
    };
    while (p < end) {
        if (inRepeat != 0) {
            const std::uint8_t n = *p++;
            inRepeat = 0;
            if (n == 0) {
                // A data byte equal to the marker; last unchanged.
                if (o < outEnd - 1) {
                    *o++ = RepeatMarker;
                } else {
                    storeBack();
                    PutOutByte(c, RepeatMarker);
                    reload();
                }
            } else if (n > 1) {
                run(n - 1u);
            }
            continue;
        }
        // Whole steps that fit both the input and the room (one byte of room always left).
        std::size_t steps =
            std::min(static_cast<std::size_t>(end - p), static_cast<std::size_t>(outEnd - o) - 1) /
            16;
        if (steps > 0) {
            const std::uint8_t* const from = p;
            unsigned mask = 0;
            do {
                std::memcpy(o, p, 16);
                mask = MarkerMask16(p);
                if (mask != 0) break;
                p += 16;
                o += 16;
            } while (--steps > 0);
            if (mask == 0) {
                last = p[-1];
                continue;
            }
            const auto k = static_cast<unsigned>(std::countr_zero(mask));
            p += k;
            o += k;
            if (p != from) last = p[-1];  // the marker's own step may hold no data byte
            ++p;                          // the marker
            inRepeat = 1;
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
