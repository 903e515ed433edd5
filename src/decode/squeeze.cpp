// Huffman unsqueeze (method 4). See squeeze.h for the format notes.
//
// The codes are resolved SqueezeLookupBits at a time through SqueezeRootTable, yet the bytes are
// fetched exactly when the one-bit-per-step tree walk would fetch them: a lookup is trusted only
// when the code it finds fits in the bits already pending. When it does not, the code is longer
// than those bits whatever the next byte holds, so the walk would need that byte too.
#include "decode/squeeze.h"

#include <algorithm>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/rle.h"

std::int16_t SqueezeNodeCount = 0;
SqueezeNode SqueezeTree[SqueezeTableNodes];
std::uint32_t SqueezeBits = 0;
int SqueezeBitCount = 0;
SqueezeLookup SqueezeRootTable[1 << SqueezeLookupBits];
std::uint32_t SqueezeByteSteps[1 << SqueezeLookupBits];

namespace {

inline constexpr int LookupSize = 1 << SqueezeLookupBits;
inline constexpr int EndSymbol = 256;  // -(SqueezeEndCode + 1)

[[noreturn]] void InvalidTree() {
    ArcFatal(ShortStr(OutName.str() + " has an invalid decode tree"));
}

std::int16_t ReadTreeValue() {
    std::uint8_t v[2];
    ReadArcBlock(v, 2);
    return static_cast<std::int16_t>(v[0] | (v[1] << 8));
}

// Every entry whose low depth bits are `bits` starts with the path that led to node. A leaf
// fills all of them; a node still open after SqueezeLookupBits steps is where the bit-by-bit
// walk resumes. Each index is written exactly once, and the depth bound keeps a cyclic tree
// finite. Out of line: inlined into itself at -O3, GCC loses the bound depth < SqueezeLookupBits
// and warns of writes past the table that cannot happen.
[[gnu::noinline]] void FillLookup(int node, int depth, int bits) {
    for (int bit = 0; bit < 2; ++bit) {
        const std::int16_t child = SqueezeTree[node].child[bit];
        const int path = bits | (bit << depth);
        const int length = depth + 1;
        if (child < 0) {
            for (int i = path; i < LookupSize; i += 1 << length) {
                SqueezeRootTable[i] = {child, static_cast<std::uint8_t>(length), 1, 0,
                                       static_cast<std::uint8_t>(length)};
            }
        } else if (length == SqueezeLookupBits) {
            SqueezeRootTable[path] = {child, static_cast<std::uint8_t>(length), 1, 0,
                                      static_cast<std::uint8_t>(length)};
        } else {
            FillLookup(child, length, path);
        }
    }
}

// One step per bit from node on, fetching a byte when a bit of it is needed: the rest of a
// code longer than the table. The leaf, or 0 when the counted bytes run out first.
inline int WalkFrom(int node, std::uint32_t& bits, int& count) {
    while (node >= 0) {
        if (count == 0) {
            const std::int16_t b = GetCompressedByte();
            if (b < 0) return 0;
            bits = static_cast<std::uint32_t>(b);
            count = 8;
        }
        node = SqueezeTree[node].child[bits & 1];
        bits >>= 1;
        --count;
    }
    return node;
}

inline bool IsByteLeaf(int target) {
    return target < 0 && target >= -256;
}

// Two codes in one step where both are bytes and fit the lookup bits together; and
// SqueezeByteSteps, the byte steps packed in one word each.
void PairLookups() {
    for (int i = 0; i < LookupSize; ++i) {
        SqueezeLookup& first = SqueezeRootTable[i];
        SqueezeByteSteps[i] = 0;
        if (!IsByteLeaf(first.target)) continue;
        const SqueezeLookup& next = SqueezeRootTable[i >> first.length];
        if (IsByteLeaf(next.target) && first.length + next.length <= SqueezeLookupBits) {
            first.symbols = 2;
            first.second = static_cast<std::uint8_t>(-(next.target + 1));
            first.stepLength = static_cast<std::uint8_t>(first.length + next.length);
        }
        SqueezeByteSteps[i] =
            first.stepLength | static_cast<std::uint32_t>(-(first.target + 1)) << 8 |
            std::uint32_t{first.second} << 16 | std::uint32_t{first.symbols} << 24;
    }
}

// The leaf (a child value below 0) of the next code, or 0 when the counted bytes run out
// first. bits/count are the pending bits of the current byte, next bit lowest.
inline int NextLeaf(std::uint32_t& bits, int& count) {
    for (;;) {
        const SqueezeLookup step = SqueezeRootTable[bits & (LookupSize - 1)];
        if (step.length <= count) {
            bits >>= step.length;
            count -= step.length;
            return WalkFrom(step.target, bits, count);
        }
        const std::int16_t b = GetCompressedByte();
        if (b < 0) return 0;
        bits |= static_cast<std::uint32_t>(b) << count;
        count += 8;
    }
}

// Symbols collect in a small block that goes to the run-length stage at once; a symbol above
// 255 (a leaf below -257) goes on its own, after the block, as its whole value.
struct SymbolBlock {
    static constexpr int Size = 4096;
    std::uint8_t bytes[Size];
    int held = 0;
    void PassOn() {
        RleExpandBlock(bytes, static_cast<std::size_t>(held));
        held = 0;
    }
    void Put(int symbol) {
        if (symbol > 255) {
            PassOn();
            RleExpandByte(static_cast<std::uint16_t>(symbol));
            return;
        }
        bytes[held++] = static_cast<std::uint8_t>(symbol);
        if (held >= Size - 1) PassOn();  // the fast stretch needs room for a pair
    }
};

// Where the bytes a stretch of codes may need all lie in InBuf before its last byte and within
// BytesLeft, the codes are read from a 64-bit window over them. The window looks ahead, but a
// byte counts as fetched only once a bit of it is used, so the reader ends exactly where the
// byte-by-byte fetch ends. Returns the leaf that ended the stretch (the end code), or 0 when it
// stopped for want of bytes; a code cut off there leaves its node in *open (else -1).
int FastStretch(std::uint32_t& bits, int& count, SymbolBlock& out, int* open) {
    *open = -1;
    const std::uint32_t room = InEof ? 0 : std::min<std::uint32_t>(BytesLeft, InCount - InPos);
    if (room < 16) return 0;
    const std::uint8_t* const p = InBuf + InPos - 1;
    const int pending = count;
    std::uint64_t window = bits;
    int windowBits = count;
    std::uint32_t peeked = 0;  // bytes of p moved into the window
    std::uint64_t used = 0;    // bits used: the pending ones first, then those of p
    int leaf = 0;
    std::uint8_t* block = out.bytes;
    int held = out.held;
    while (peeked + 8 <= room) {
        // Whole bytes up to 56..63 bits, in one load (the 8 bytes lie within room).
        std::uint64_t next;
        std::memcpy(&next, p + peeked, sizeof next);
        window |= next << windowBits;
        peeked += static_cast<std::uint32_t>(63 - windowBits) >> 3;
        windowBits |= 56;
        std::uint32_t fast = SqueezeByteSteps[window & (LookupSize - 1)];
        if (fast != 0) {
            // Up to four byte steps on one fill: 56 bits hold four lookups of 12. Each gives one
            // or two bytes; the second is stored either way and counted only in a pair. After
            // the eight bytes at most the block must still have room for a pair, as after every
            // symbol (held below Size - 1), since the next code may take the path one symbol at
            // a time.
            if (held > SymbolBlock::Size - 10) {
                out.held = held;
                out.PassOn();
                held = 0;
            }
            for (int n = 0;;) {
                const int length = static_cast<int>(fast & 0xFF);
                const auto bytes = static_cast<std::uint16_t>(fast >> 8);
                std::memcpy(block + held, &bytes, sizeof bytes);  // little-endian: first, second
                held += static_cast<int>(fast >> 24);
                window >>= length;
                windowBits -= length;
                used += static_cast<std::uint64_t>(length);
                if (++n == 4) break;
                fast = SqueezeByteSteps[window & (LookupSize - 1)];
                if (fast == 0) break;  // looked up again after the next fill
            }
            continue;
        }
        const SqueezeLookup step = SqueezeRootTable[window & (LookupSize - 1)];
        window >>= step.length;
        windowBits -= step.length;
        used += step.length;
        int node = step.target;
        while (node >= 0 && windowBits > 0) {
            node = SqueezeTree[node].child[window & 1];
            window >>= 1;
            --windowBits;
            ++used;
        }
        if (node >= 0) {
            *open = node;
            break;
        }
        const int symbol = -(node + 1);
        if (symbol > 255) {
            if (symbol == EndSymbol) {
                leaf = node;
                break;
            }
            out.held = held;
            out.Put(symbol);
            held = out.held;
            continue;
        }
        block[held++] = static_cast<std::uint8_t>(symbol);
        if (held >= SymbolBlock::Size - 1) {
            out.held = held;
            out.PassOn();
            held = 0;
        }
    }
    out.held = held;
    // Bytes fetched: those holding a used bit. What is left pending is the rest of the last one.
    std::uint32_t taken = 0;
    if (used > static_cast<std::uint64_t>(pending)) {
        taken = static_cast<std::uint32_t>((used - static_cast<std::uint64_t>(pending) + 7) / 8);
        count = static_cast<int>(static_cast<std::uint64_t>(pending) + 8u * taken - used);
        bits = count == 0 ? 0u : static_cast<std::uint32_t>(p[taken - 1] >> (8 - count));
    } else {
        count = static_cast<int>(static_cast<std::uint64_t>(pending) - used);
        bits >>= static_cast<int>(used);
    }
    InPos = static_cast<std::uint16_t>(InPos + taken);
    BytesLeft -= taken;
    return leaf;
}

}  // namespace

void ReadSqueezeTree() {
    SqueezeBits = 0;
    SqueezeBitCount = 0;  // no bit pending
    SqueezeNodeCount = ReadTreeValue();
    if (SqueezeNodeCount > SqueezeMaxNodes || SqueezeNodeCount < 0) InvalidTree();
    SqueezeTree[0].child[0] = SqueezeEndCode;
    SqueezeTree[0].child[1] = SqueezeEndCode;
    for (int k = 0; k < SqueezeNodeCount; ++k) {
        SqueezeTree[k].child[0] = ReadTreeValue();
        SqueezeTree[k].child[1] = ReadTreeValue();
    }
    // A child must name a node this entry loaded: nodes beyond hold an earlier entry's tree, and
    // values above 256 lie outside the table.
    for (int k = 0; k < SqueezeNodeCount; ++k) {
        for (const std::int16_t child : SqueezeTree[k].child) {
            if (child >= SqueezeNodeCount) InvalidTree();
        }
    }
    FillLookup(0, 0, 0);
    PairLookups();
}

std::int16_t DecodeSqueezedByte() {
    const int leaf = NextLeaf(SqueezeBits, SqueezeBitCount);
    if (leaf == 0) return -1;
    const int symbol = -(leaf + 1);
    return symbol == EndSymbol ? std::int16_t{-1} : static_cast<std::int16_t>(symbol);
}

void DecodeSqueezedData() {
    SymbolBlock out;
    std::uint32_t bits = SqueezeBits;
    int count = SqueezeBitCount;
    for (;;) {
        int open;
        int leaf = FastStretch(bits, count, out, &open);
        if (leaf == 0) {
            // Near the end of InBuf or of the entry: one code byte by byte, then try again.
            leaf = open >= 0 ? WalkFrom(open, bits, count) : NextLeaf(bits, count);
            if (leaf == 0) break;
        }
        const int symbol = -(leaf + 1);
        if (symbol == EndSymbol) break;
        out.Put(symbol);
    }
    out.PassOn();
    SqueezeBits = bits;
    SqueezeBitCount = count;
}
