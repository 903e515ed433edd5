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
//
// Two decoders share the tree and the bit reader: the plain one (squeeze.cpp), one tree step
// per bit, which is the behaviour; and the fast kernel (squeeze_fast.cpp), which resolves
// several bits per step through tables built from the tree and reads exactly the same bytes.
#pragma once

#include <cstdint>

#include "arc/arc_io.h"

struct DecodeContext;

inline constexpr int SqueezeMaxNodes = 256;                    // nodes a tree may load; format
inline constexpr int SqueezeTableNodes = SqueezeMaxNodes + 1;  // node 0 always exists
inline constexpr std::int16_t SqueezeEndCode = -257;           // leaf of symbol 256, end of data

struct SqueezeNode {
    std::int16_t child[2];  // child 0 for bit value 0, child 1 for bit value 1
};

// Reads the tree (uncounted, through ReadArcBlock) and empties the bit reader. Fails with
// InvalidDecodeTree ("<OutName> has an invalid decode tree") for a node count outside 0..256 or
// a child that names a node the entry did not load.
ArcStatus BeginSqueezeEntry(DecodeContext& c);

// ---- The plain decoder (squeeze.cpp) ----------------------------------------------------------
// The next symbol 0..255, or -1 at the end code or when the entry's counted bytes run out.
// (A leaf below -257 gives its symbol as it stands, above 255.)
std::int16_t DecodeSqueezedByte(DecodeContext& c);
// The whole entry: every symbol up to the -1 of DecodeSqueezedByte to RleExpandByte.
void DecodeSqueezedPlain(DecodeContext& c);

// ---- The fast kernel (squeeze_fast.cpp) -------------------------------------------------------
// The first bits of a code are resolved by one lookup in a table built from the tree, the rest
// (rare long codes) one tree step per bit. The tables have one entry per value of their index
// bits: the tree's depth, at most SqueezeLookupMaxBits, so a small tree costs small tables.
inline constexpr int SqueezeLookupMaxBits = 14;
inline constexpr int SqueezeLookupMaxSize = 1 << SqueezeLookupMaxBits;
// The bytes one step yields at most: byte codes ending within the index bits, taken together.
inline constexpr int SqueezeStepMaxBytes = 4;
// The steps the second chain of a stretch takes at most (squeeze_fast.cpp): ahead from the
// middle of a full input buffer, about 4 KB of codes take fewer at 9 bits and more a step.
inline constexpr int SqueezeAheadMaxSteps = 4096;
struct SqueezeLookup {
    std::int16_t target;  // leaf (< 0) reached, or the node reached after all index bits
    std::uint8_t length;  // bits to the leaf, or the index bits when the code goes on
};

// The whole entry after BeginSqueezeEntry: the bytes of DecodeSqueezedPlain, the same input read.
void DecodeSqueezedFast(DecodeContext& c);

// ---- State ----------------------------------------------------------------------------------
struct SqueezeStateRecord {
    std::int16_t SqueezeNodeCount = 0;                // nodes loaded for the current entry, 0..256
    SqueezeNode SqueezeTree[SqueezeTableNodes] = {};  // the decode tree; node 0 is the root
    // The bits of the current byte not yet used, next bit lowest; SqueezeBitCount of them (0..7).
    // 0 pending bits is the "no bit pending" state in which the next bit needs a new byte.
    std::uint32_t SqueezeBits = 0;
    int SqueezeBitCount = 0;
    // The fast kernel's tables, filled per entry as far as its tree needs. Per index where the
    // first code is a byte's, the step of up to four byte codes that follow one another within
    // the index bits: in SqueezeStepBits the bits they take | (their count - 1) << 6, 0 where the
    // first code is not a byte's; in SqueezeStepBytes the bytes, first lowest. The step bits are
    // a table of their own, a quarter the size, since each lookup waits for the one before.
    int SqueezeLookupBits = SqueezeLookupMaxBits;  // index bits of the current tables, 1..14
    SqueezeLookup SqueezeRootTable[SqueezeLookupMaxSize];
    std::uint8_t SqueezeStepBits[SqueezeLookupMaxSize];
    std::uint32_t SqueezeStepBytes[SqueezeLookupMaxSize];
    // The chain ahead (squeeze_fast.cpp): the bytes its steps gave, and per step where it began
    // (in bits from the stretch's start) and how many bytes came before it, the last entry
    // where the chain stopped.
    std::uint8_t SqueezeAheadBytes[SqueezeAheadMaxSteps * SqueezeStepMaxBytes + 16];
    std::uint32_t SqueezeAheadStepAt[SqueezeAheadMaxSteps + 1];
    std::uint16_t SqueezeAheadStepOut[SqueezeAheadMaxSteps + 1];
};
