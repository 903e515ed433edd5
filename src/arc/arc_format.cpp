#include "arc/arc_format.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAV_CRC_FOLDING 1  // carry-less multiplication may be there; checked at run time
#endif

namespace {

// Slicing by 16: SliceTable[k][b] is the register change of byte b followed by k zero bytes, so
// sixteen table look-ups, independent of each other, fold sixteen bytes at once. The CRC is
// reflected, so the register's two bytes combine with the block's first two bytes.
constexpr int SliceCount = 16;
using SliceTables = std::array<std::array<std::uint16_t, 256>, SliceCount>;

constexpr SliceTables MakeSliceTables() {
    SliceTables tables{};
    tables[0] = CrcTable;
    for (int k = 1; k < SliceCount; ++k) {
        for (int b = 0; b < 256; ++b) {
            const std::uint16_t prev = tables[k - 1][b];
            tables[k][b] = static_cast<std::uint16_t>((prev >> 8) ^ CrcTable[prev & 0xFF]);
        }
    }
    return tables;
}
constexpr SliceTables SliceTable = MakeSliceTables();

std::uint16_t CrcBlockSliced(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
    unsigned c = crc;
    while (count >= SliceCount) {
        const unsigned lo = (c ^ data[0]) & 0xFF;
        const unsigned hi = ((c >> 8) ^ data[1]) & 0xFF;
        c = SliceTable[15][lo] ^ SliceTable[14][hi] ^ SliceTable[13][data[2]] ^
            SliceTable[12][data[3]] ^ SliceTable[11][data[4]] ^ SliceTable[10][data[5]] ^
            SliceTable[9][data[6]] ^ SliceTable[8][data[7]] ^ SliceTable[7][data[8]] ^
            SliceTable[6][data[9]] ^ SliceTable[5][data[10]] ^ SliceTable[4][data[11]] ^
            SliceTable[3][data[12]] ^ SliceTable[2][data[13]] ^ SliceTable[1][data[14]] ^
            SliceTable[0][data[15]];
        data += SliceCount;
        count -= SliceCount;
    }
    while (count-- > 0)
        c = CrcUpdate(static_cast<std::uint16_t>(c), *data++);
    return static_cast<std::uint16_t>(c);
}

// ---- Folding with carry-less multiplication (x86 with PCLMULQDQ) ---------------------------
// The CRC has no initial value and no final exclusive-or, so it is linear: a message M and any T
// with M = T (mod P) have the same CRC. Eight 16-byte lanes are kept such that the message so
// far is congruent to their sum at their places; each step moves a lane 128 bytes on, that is,
// multiplies it by x^1024, as two carry-less products of its halves with x^k mod P. At the end
// the lanes are folded into one, and its 16 bytes, fed through the sliced CRC, give the CRC.
//
// Bit order: a lane loaded from memory holds the first message bit (the highest power) in bit 0,
// the reflected order of the CRC. A carry-less product of two reflected 64-bit values is the
// reflected product times x, so each constant is x^(k-1) mod P.
#ifdef KAV_CRC_FOLDING
constexpr int FoldLanes = 8;                     // 128 bytes in flight: enough to hide the latency
constexpr std::uint32_t CrcGenerator = 0x18005;  // x^16 + x^15 + x^2 + 1, fixed by the format

// x^k mod P, placed as a reflected 64-bit value: the coefficient of x^i at bit 63 - i.
constexpr std::uint64_t FoldConstant(int k) {
    std::uint32_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= CrcGenerator;
    }
    std::uint64_t c = 0;
    for (int i = 0; i < 16; ++i) {
        if (r & (1u << i)) c |= std::uint64_t{1} << (63 - i);
    }
    return c;
}

// Moving a lane on by k bits: its first 8 bytes (the higher powers) are multiplied by
// x^(k+64), its last 8 by x^k, each constant one power lower for the product's one-bit shift.
// The pairs are computed at compile time: a call folds 8 KB, so a constant worked out per call
// would cost as much as a good part of the block.
struct FoldPair {
    long long high;  // for the lane's last 8 bytes: x^(k-1)
    long long low;   // for its first 8 bytes: x^(k+63)
};
constexpr FoldPair FoldConstants(int bits) {
    return {static_cast<long long>(FoldConstant(bits - 1)),
            static_cast<long long>(FoldConstant(bits + 63))};
}
constexpr FoldPair AcrossLanes = FoldConstants(128 * FoldLanes);
constexpr FoldPair ToNextLane = FoldConstants(128);

__attribute__((target("pclmul,sse2"))) inline __m128i Load(FoldPair pair) {
    return _mm_set_epi64x(pair.high, pair.low);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                         _mm_clmulepi64_si128(lane, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i LoadLane(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// count >= 16 * FoldLanes.
__attribute__((target("pclmul,sse2"))) std::uint16_t CrcBlockFolded(std::uint16_t crc,
                                                                    const std::uint8_t* data,
                                                                    std::size_t count) {
    const __m128i acrossLanes = Load(AcrossLanes);
    const __m128i toNextLane = Load(ToNextLane);
    __m128i lane[FoldLanes];
    for (int i = 0; i < FoldLanes; ++i)
        lane[i] = LoadLane(data + 16 * i);
    // A starting register is the same as its two bytes added to the first two of the data.
    lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(crc));
    data += 16 * FoldLanes;
    count -= 16 * FoldLanes;
    while (count >= 16 * FoldLanes) {
        for (int i = 0; i < FoldLanes; ++i)
            lane[i] = _mm_xor_si128(Fold(lane[i], acrossLanes), LoadLane(data + 16 * i));
        data += 16 * FoldLanes;
        count -= 16 * FoldLanes;
    }
    __m128i folded = lane[0];
    for (int i = 1; i < FoldLanes; ++i)
        folded = _mm_xor_si128(Fold(folded, toNextLane), lane[i]);
    for (; count >= 16; data += 16, count -= 16)
        folded = _mm_xor_si128(Fold(folded, toNextLane), LoadLane(data));
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), folded);
    return CrcBlockSliced(CrcBlockSliced(0, bytes, 16), data, count);
}

// The same folding four lanes to an instruction (AVX-512 with VPCLMULQDQ): sixteen lanes, 256
// bytes in flight, folded down to one 16-byte lane and finished by CrcBlockFolded's tail.
constexpr int WideLanes = 16;

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i FoldWide(__m512i lanes,
                                                                      __m512i constants) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                            _mm512_clmulepi64_epi128(lanes, constants, 0x11));
}

constexpr FoldPair AcrossWideLanes = FoldConstants(128 * WideLanes);
constexpr FoldPair ToNextGroup = FoldConstants(128 * 4);

// A pair in each of the four lanes of a register.
__attribute__((target("avx512f"))) inline __m512i LoadWide(FoldPair pair) {
    return _mm512_set_epi64(pair.high, pair.low, pair.high, pair.low, pair.high, pair.low,
                            pair.high, pair.low);
}

// count >= 16 * WideLanes.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) std::uint16_t CrcBlockFoldedWide(
    std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
    const __m512i acrossLanes = LoadWide(AcrossWideLanes);
    const __m512i toNextGroup = LoadWide(ToNextGroup);
    constexpr int Groups = WideLanes / 4;  // four lanes in each 64-byte register
    __m512i group[Groups];
    for (int i = 0; i < Groups; ++i)
        group[i] = _mm512_loadu_si512(data + 64 * i);
    group[0] = _mm512_xor_si512(group[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
    data += 16 * WideLanes;
    count -= 16 * WideLanes;
    while (count >= 16 * WideLanes) {
        for (int i = 0; i < Groups; ++i) {
            group[i] = _mm512_xor_si512(FoldWide(group[i], acrossLanes),
                                        _mm512_loadu_si512(data + 64 * i));
        }
        data += 16 * WideLanes;
        count -= 16 * WideLanes;
    }
    __m512i folded = group[0];
    for (int i = 1; i < Groups; ++i)
        folded = _mm512_xor_si512(FoldWide(folded, toNextGroup), group[i]);
    // The four lanes of the last register, in message order, folded into one.
    alignas(64) std::uint8_t lanes[64];
    _mm512_store_si512(lanes, folded);
    const __m128i toNextLane = Load(ToNextLane);
    __m128i lane = LoadLane(lanes);
    for (int i = 1; i < 4; ++i)
        lane = _mm_xor_si128(Fold(lane, toNextLane), LoadLane(lanes + 16 * i));
    for (; count >= 16; data += 16, count -= 16)
        lane = _mm_xor_si128(Fold(lane, toNextLane), LoadLane(data));
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lane);
    return CrcBlockSliced(CrcBlockSliced(0, bytes, 16), data, count);
}
#endif

}  // namespace

std::uint16_t CrcBlock(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
#ifdef KAV_CRC_FOLDING
    // The processor's features are asked at each call: the run-time keeps them in its own table,
    // read in a few instructions, and the engine holds no state of its own (not even a cache).
    if (count >= 16 * WideLanes && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("vpclmulqdq")) {
        return CrcBlockFoldedWide(crc, data, count);
    }
    if (count >= 16 * FoldLanes && __builtin_cpu_supports("pclmul")) {
        return CrcBlockFolded(crc, data, count);
    }
#endif
    return CrcBlockSliced(crc, data, count);
}
