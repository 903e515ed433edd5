// Huffman unsqueeze (method 4), the plain decoder: one tree step per bit. See squeeze.h for the
// format notes; squeeze_fast.cpp holds the fast kernel.
#include "decode/squeeze.h"

#include <bit>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "decode/rle.h"

namespace {

inline constexpr int EndSymbol = 256;  // -(SqueezeEndCode + 1)
static_assert(sizeof(SqueezeNode) == 4, "a node is read as the stream holds it");

std::int16_t ReadTreeValue(DecodeContext& c) {
    std::uint8_t v[2];
    ReadArcBlock(c, v, 2);
    return static_cast<std::int16_t>(v[0] | (v[1] << 8));
}

}  // namespace

ArcStatus BeginSqueezeEntry(DecodeContext& c) {
    SqueezeStateRecord& sq = c.squeeze;
    sq.SqueezeBits = 0;
    sq.SqueezeBitCount = 0;  // no bit pending
    sq.SqueezeNodeCount = ReadTreeValue(c);
    if (sq.SqueezeNodeCount > SqueezeMaxNodes || sq.SqueezeNodeCount < 0) {
        return ArcStatus::Failed(ArcFailureKind::InvalidDecodeTree);
    }
    // An empty tree still has a root: both of its children are the end code.
    sq.SqueezeTree[0].child[0] = SqueezeEndCode;
    sq.SqueezeTree[0].child[1] = SqueezeEndCode;
    // The nodes in one read: a node is two little-endian 16-bit values in the stream, which is
    // SqueezeNode's own layout on a little-endian host. Read value by value, a tiny entry's tree
    // cost more than its codes. A tree cut short reads as zeros either way.
    if (sq.SqueezeNodeCount > 0) {
        ReadArcBlock(c, sq.SqueezeTree,
                     static_cast<std::uint16_t>(sq.SqueezeNodeCount * sizeof(SqueezeNode)));
        if constexpr (std::endian::native == std::endian::big) {
            for (int k = 0; k < sq.SqueezeNodeCount; ++k) {
                for (std::int16_t& child : sq.SqueezeTree[k].child) {
                    const auto v = static_cast<std::uint16_t>(child);
                    child = static_cast<std::int16_t>(v >> 8 | v << 8);
                }
            }
        }
    }
    // A child must name a node this entry loaded: nodes beyond hold an earlier entry's tree, and
    // values above 256 lie outside the table.
    for (int k = 0; k < sq.SqueezeNodeCount; ++k) {
        for (const std::int16_t child : sq.SqueezeTree[k].child) {
            if (child >= sq.SqueezeNodeCount) {
                return ArcStatus::Failed(ArcFailureKind::InvalidDecodeTree);
            }
        }
    }
    return ArcStatus::Ok();
}

// From the root, one step per bit; a new byte is fetched only when its first bit is needed, so
// the reader never takes a byte past the one that ends the end code.
std::int16_t DecodeSqueezedByte(DecodeContext& c) {
    SqueezeStateRecord& sq = c.squeeze;
    int node = 0;
    while (node >= 0) {
        if (sq.SqueezeBitCount == 0) {
            const std::int16_t b = GetCompressedByte(c);
            if (b < 0) return -1;
            sq.SqueezeBits = static_cast<std::uint32_t>(b);
            sq.SqueezeBitCount = 8;
        }
        node = sq.SqueezeTree[node].child[sq.SqueezeBits & 1];
        sq.SqueezeBits >>= 1;
        --sq.SqueezeBitCount;
    }
    const int symbol = -(node + 1);
    return symbol == EndSymbol ? std::int16_t{-1} : static_cast<std::int16_t>(symbol);
}

void DecodeSqueezedPlain(DecodeContext& c) {
    for (std::int16_t symbol; (symbol = DecodeSqueezedByte(c)) != -1;)
        RleExpandByte(c, static_cast<std::uint16_t>(symbol));
}
