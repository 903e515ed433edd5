// Huffman unsqueeze (method 4). See squeeze.h for the format notes.
//
// The codes are resolved SqueezeLookupBits at a time through SqueezeRootTable, yet the bytes are
// fetched exactly when the one-bit-per-step tree walk would fetch them: a lookup is trusted only
// when the code it finds fits in the bits already pending. When it does not, the code is longer
// than those bits whatever the next byte holds, so the walk would need that byte too.
#include "decode/squeeze.h"

#include "arc/arc_io.h"
#include "decode/rle.h"

std::int16_t SqueezeNodeCount = 0;
SqueezeNode SqueezeTree[SqueezeTableNodes];
std::uint32_t SqueezeBits = 0;
int SqueezeBitCount = 0;
SqueezeLookup SqueezeRootTable[1 << SqueezeLookupBits];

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
// finite.
void FillLookup(int node, int depth, int bits) {
    for (int bit = 0; bit < 2; ++bit) {
        const std::int16_t child = SqueezeTree[node].child[bit];
        const int path = bits | (bit << depth);
        const int length = depth + 1;
        if (child < 0) {
            for (int i = path; i < LookupSize; i += 1 << length) {
                SqueezeRootTable[i] = {child, static_cast<std::uint8_t>(length)};
            }
        } else if (length == SqueezeLookupBits) {
            SqueezeRootTable[path] = {child, static_cast<std::uint8_t>(length)};
        } else {
            FillLookup(child, length, path);
        }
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
            int node = step.target;
            while (node >= 0) {  // a code longer than the table: one step per bit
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
        const std::int16_t b = GetCompressedByte();
        if (b < 0) return 0;
        bits |= static_cast<std::uint32_t>(b) << count;
        count += 8;
    }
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
}

std::int16_t DecodeSqueezedByte() {
    const int leaf = NextLeaf(SqueezeBits, SqueezeBitCount);
    if (leaf == 0) return -1;
    const int symbol = -(leaf + 1);
    return symbol == EndSymbol ? std::int16_t{-1} : static_cast<std::int16_t>(symbol);
}

// The symbols collect in a small block that goes to the run-length stage at once; a symbol above
// 255 (a leaf below -257) goes on its own, after the block, as its whole value.
void DecodeSqueezedData() {
    constexpr int BlockSize = 4096;
    std::uint8_t block[BlockSize];
    int held = 0;
    auto passOn = [&] {
        RleExpandBlock(block, static_cast<std::size_t>(held));
        held = 0;
    };
    std::uint32_t bits = SqueezeBits;
    int count = SqueezeBitCount;
    for (;;) {
        const int leaf = NextLeaf(bits, count);
        if (leaf == 0) break;
        const int symbol = -(leaf + 1);
        if (symbol == EndSymbol) break;
        if (symbol > 255) {
            passOn();
            RleExpandByte(static_cast<std::uint16_t>(symbol));
            continue;
        }
        block[held++] = static_cast<std::uint8_t>(symbol);
        if (held == BlockSize) passOn();
    }
    passOn();
    SqueezeBits = bits;
    SqueezeBitCount = count;
}
