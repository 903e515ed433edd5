// Huffman unsqueeze (method 4): a decode tree at the start of the entry's data, then a stream of
// Huffman codes whose symbols are run-length coded data for RleExpandByte.
//
// Format notes:
// - Tree: a signed little-endian node count n (0..256), then n nodes of two signed 16-bit
//   children each. A child c >= 0 names node c; c < 0 is the leaf of symbol -(c + 1); the leaf
//   -257 (symbol 256) is the end of the data.
// - The tree is read with ReadArcBlock, so its 2 + 4n bytes are not counted in BytesLeft: the
//   decoder must stop at the end symbol to leave the reader at the next header.
// - Bits are taken from each byte starting with its least significant bit, and a byte is fetched
//   only when a bit of it is needed, so nothing is read past the byte holding the end code.
#pragma once

#include <cstdint>

inline constexpr int SqueezeMaxNodes = 256;                    // nodes a tree may load; format
inline constexpr int SqueezeTableNodes = SqueezeMaxNodes + 1;  // node 0 always exists
inline constexpr std::int16_t SqueezeEndCode = -257;           // leaf of symbol 256, end of data

struct SqueezeNode {
    std::int16_t child[2];  // child 0 for bit value 0, child 1 for bit value 1
};

// Table steps: the first SqueezeLookupBits bits of a code are resolved by one lookup in a table
// built from the tree, the rest (rare long codes) one tree step per bit.
inline constexpr int SqueezeLookupBits = 12;
struct SqueezeLookup {
    std::int16_t target;  // leaf (< 0) reached, or the node reached after all lookup bits
    std::uint8_t length;  // bits the step consumes: the code's length, or SqueezeLookupBits
    // When target is a byte's leaf: the bytes one step yields (1, or 2 when the next code, a
    // byte's too, also ends within the lookup bits), the second of them, and the bits they take.
    std::uint8_t symbols;
    std::uint8_t second;
    std::uint8_t stepLength;
};

// ---- Decoder state, program-wide --------------------------------------------------------------
extern std::int16_t SqueezeNodeCount;               // nodes loaded for the current entry, 0..256
extern SqueezeNode SqueezeTree[SqueezeTableNodes];  // the decode tree; node 0 is the root
// The bits of the current byte not yet used, next bit lowest; SqueezeBitCount of them (0..7).
// 0 pending bits is the "no bit pending" state in which the next bit needs a new byte.
extern std::uint32_t SqueezeBits;
extern int SqueezeBitCount;
extern SqueezeLookup SqueezeRootTable[1 << SqueezeLookupBits];  // built by ReadSqueezeTree
// The same steps where target is a byte's leaf, in one word for the loop of whole-entry decoding:
// stepLength | first byte << 8 | second << 16 | symbols << 24. 0 for every other step.
extern std::uint32_t SqueezeByteSteps[1 << SqueezeLookupBits];

// Reads the tree (uncounted, through ReadArcBlock) and prepares the bit reader. Ends the run with
// "<OutName> has an invalid decode tree" for a node count outside 0..256 or a child that names a
// node the entry did not load.
void ReadSqueezeTree();
// The next symbol 0..255, or -1 at the end code or when the entry's counted bytes run out.
// (A leaf below -257 gives its symbol as it stands, above 255.)
std::int16_t DecodeSqueezedByte();
// The whole entry after ReadSqueezeTree: every symbol of DecodeSqueezedByte up to its -1 goes to
// RleExpandByte; the same bytes read, the same output, without a call per symbol.
void DecodeSqueezedData();
