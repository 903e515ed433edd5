// Huffman unsqueeze (method 4), the plain decoder: one tree step per bit. See squeeze.h for the
// format notes; squeeze_fast.cpp holds the fast kernel.
#include "decode/squeeze.h"

#include "arc/arc_io.h"
#include "decode/rle.h"

std::int16_t SqueezeNodeCount = 0;
SqueezeNode SqueezeTree[SqueezeTableNodes];
std::uint32_t SqueezeBits = 0;
int SqueezeBitCount = 0;

namespace {

inline constexpr int EndSymbol = 256;  // -(SqueezeEndCode + 1)

[[noreturn]] void InvalidTree() {
    ArcFatal(ArcFailureKind::InvalidDecodeTree);
}

std::int16_t ReadTreeValue() {
    std::uint8_t v[2];
    ReadArcBlock(v, 2);
    return static_cast<std::int16_t>(v[0] | (v[1] << 8));
}

}  // namespace

void BeginSqueezeEntry() {
    SqueezeBits = 0;
    SqueezeBitCount = 0;  // no bit pending
    SqueezeNodeCount = ReadTreeValue();
    if (SqueezeNodeCount > SqueezeMaxNodes || SqueezeNodeCount < 0) InvalidTree();
    // An empty tree still has a root: both of its children are the end code.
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
}

// From the root, one step per bit; a new byte is fetched only when its first bit is needed, so
// the reader never takes a byte past the one that ends the end code.
std::int16_t DecodeSqueezedByte() {
    int node = 0;
    while (node >= 0) {
        if (SqueezeBitCount == 0) {
            const std::int16_t b = GetCompressedByte();
            if (b < 0) return -1;
            SqueezeBits = static_cast<std::uint32_t>(b);
            SqueezeBitCount = 8;
        }
        node = SqueezeTree[node].child[SqueezeBits & 1];
        SqueezeBits >>= 1;
        --SqueezeBitCount;
    }
    const int symbol = -(node + 1);
    return symbol == EndSymbol ? std::int16_t{-1} : static_cast<std::int16_t>(symbol);
}

void DecodeSqueezedPlain() {
    for (std::int16_t symbol; (symbol = DecodeSqueezedByte()) != -1;)
        RleExpandByte(static_cast<std::uint16_t>(symbol));
}
