// Huffman unsqueeze (method 4), the fast kernel: the codes resolved up to SqueezeLookupBits at a
// time through tables built from the tree, up to four byte codes per step, read from a 64-bit
// window over InBuf. It reads exactly the bytes the plain decoder (squeeze.cpp) reads: a byte
// counts as fetched only once one of its bits is used, and near the end of InBuf or of the
// entry the codes go one tree step per bit, as there.
#include <algorithm>
#include <bit>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "decode/rle.h"
#include "decode/squeeze.h"
#include "decode/table_base.h"

namespace {

inline constexpr int EndSymbol = 256;  // -(SqueezeEndCode + 1)

inline bool IsByteLeaf(int target) {
    return target < 0 && target >= -256;
}

// ---- Step 1: the tables, sized by the tree ---------------------------------------------------

// The length of the longest code, or SqueezeLookupMaxBits when some path is at least that long
// (a cyclic tree included: the bound keeps the walk finite).
int TreeDepth(const SqueezeStateRecord& sq, int node, int depth) {
    int deepest = depth + 1;
    for (const std::int16_t child : sq.SqueezeTree[node].child) {
        if (child < 0 || depth + 1 == SqueezeLookupMaxBits) continue;
        deepest = std::max(deepest, TreeDepth(sq, child, depth + 1));
        if (deepest == SqueezeLookupMaxBits) break;
    }
    return deepest;
}

// Every index whose low depth bits are `bits` starts with the path that led to node. A leaf
// fills all of them; a node still open after SqueezeLookupBits steps is where the bit-by-bit
// walk resumes. Each index is written exactly once. Out of line: inlined into itself at -O3,
// GCC loses the bound depth < SqueezeLookupBits and warns of writes past the table that cannot
// happen.
[[gnu::noinline]] void FillLookup(SqueezeStateRecord& sq, int node, int depth, int bits) {
    const int size = 1 << sq.SqueezeLookupBits;
    for (int bit = 0; bit < 2; ++bit) {
        const std::int16_t child = sq.SqueezeTree[node].child[bit];
        const int path = bits | (bit << depth);
        const int length = depth + 1;
        if (child < 0) {
            for (int i = path; i < size; i += 1 << length)
                sq.SqueezeRootTable[i] = {child, static_cast<std::uint8_t>(length)};
        } else if (length == sq.SqueezeLookupBits) {
            sq.SqueezeRootTable[path] = {child, static_cast<std::uint8_t>(length)};
        } else {
            FillLookup(sq, child, length, path);
        }
    }
}

// The byte steps: from each index, the byte codes that follow one another within the index
// bits, up to four.
void FillByteSteps(SqueezeStateRecord& sq) {
    const int lookupBits = sq.SqueezeLookupBits;
    const int size = 1 << lookupBits;
    const SqueezeLookup* const rootTable = TableBase(sq.SqueezeRootTable);
    std::uint8_t* const stepBits = TableBase(sq.SqueezeStepBits);
    std::uint32_t* const stepBytes = TableBase(sq.SqueezeStepBytes);
    for (int i = 0; i < size; ++i) {
        std::uint32_t bytes = 0;
        int bits = 0, count = 0;
        while (count < SqueezeStepMaxBytes) {
            const SqueezeLookup next = rootTable[i >> bits];
            if (!IsByteLeaf(next.target) || bits + next.length > lookupBits) break;
            bytes |= static_cast<std::uint32_t>(-(next.target + 1)) << (8 * count);
            bits += next.length;
            ++count;
        }
        stepBits[i] = count == 0 ? 0 : static_cast<std::uint8_t>(bits | (count - 1) << 6);
        stepBytes[i] = bytes;
    }
}

// As many index bits as the tree is deep, and no more entries than the entry has bytes of codes:
// the tables are built for every entry (about 20 instructions an index), so a tiny one gets
// tables in proportion to its codes; the few codes longer than the index go bit by bit. Half
// as many index entries is slower again on tiny text entries, twice as many 15 % slower. The
// tree was read uncounted, so BytesLeft still holds its 2 + 4n bytes, which no code takes.
void BuildTables(DecodeContext& c) {
    SqueezeStateRecord& sq = c.squeeze;
    const std::uint32_t treeBytes = 2u + 4u * static_cast<std::uint32_t>(sq.SqueezeNodeCount);
    const std::uint32_t codeBytes = c.in.BytesLeft - std::min(c.in.BytesLeft, treeBytes);
    const int forSize = std::max(1, static_cast<int>(std::bit_width(codeBytes)) - 1);
    sq.SqueezeLookupBits = std::min(TreeDepth(sq, 0, 0), forSize);
    FillLookup(sq, 0, 0, 0);
    FillByteSteps(sq);
}

// ---- Step 2: where the symbols go -----------------------------------------------------------

// Symbols collect in a block that goes to the run-length stage at once; a symbol above 255 (a
// leaf below -257) goes on its own, after the block, as its whole value. The block has room for
// a whole fill of the window's steps behind Size.
struct SymbolBlock {
    static constexpr int Size = 4096;
    static constexpr int Room = 16;  // four steps of up to four bytes
    explicit SymbolBlock(DecodeContext& context) : c(context) {}
    DecodeContext& c;
    std::uint8_t bytes[Size + Room];  // only the bytes below held are ever read
    int held = 0;
    void PassOn() {
        RleExpandBlock(c, bytes, static_cast<std::size_t>(held));
        held = 0;
    }
    void MakeRoom() {
        if (held > Size - Room) PassOn();
    }
    void Put(int symbol) {
        if (symbol > 255) {
            PassOn();
            RleExpandByte(c, static_cast<std::uint16_t>(symbol));
            return;
        }
        MakeRoom();
        bytes[held++] = static_cast<std::uint8_t>(symbol);
    }
};

// ---- Step 3: codes one tree step per bit, as the plain decoder takes them ----------------------

// From node on, fetching a byte when a bit of it is needed. The leaf, or 0 when the counted
// bytes run out first.
int WalkFrom(DecodeContext& c, int node, std::uint32_t& bits, int& count) {
    const SqueezeNode* const tree = TableBase(c.squeeze.SqueezeTree);
    while (node >= 0) {
        if (count == 0) {
            const std::int16_t b = GetCompressedByte(c);
            if (b < 0) return 0;
            bits = static_cast<std::uint32_t>(b);
            count = 8;
        }
        node = tree[node].child[bits & 1];
        bits >>= 1;
        --count;
    }
    return node;
}

// ---- Step 4: the window over InBuf ------------------------------------------------------------

// The room a stretch needs for a second chain: below it the chains would barely meet.
inline constexpr std::uint32_t AheadMinRoom = 256;

// One code that is no byte step (a code longer than the index, or the leaf of no byte): its
// first bits through the root table, the rest one tree step per bit while the window holds
// bits. The leaf (< 0), or the node where the window ran out.
[[gnu::always_inline]] inline int CodeByTree(const SqueezeLookup* rootTable,
                                             const SqueezeNode* tree, std::uint64_t index,
                                             std::uint64_t& window, int& windowBits,
                                             std::uint64_t& used) {
    const SqueezeLookup lookup = rootTable[index];
    window >>= lookup.length;
    windowBits -= lookup.length;
    used += lookup.length;
    int node = lookup.target;
    while (node >= 0 && windowBits > 0) {
        node = tree[node].child[window & 1];
        window >>= 1;
        --windowBits;
        ++used;
    }
    return node;
}

// Where the bytes a stretch of codes may need all lie in InBuf before its last byte and within
// BytesLeft, the codes are read from a 64-bit window over them. Returns the leaf that ended the
// stretch (the end code), or 0 when it stopped for want of bytes; a code cut off there leaves
// its node in *open (else -1). A hook that fails on the way cuts the input: the stretch then
// ends on the bytes it already holds and takes none of them.
//
// One chain of lookups, each waiting for the one before, is the limit of a stretch: a step is a
// load, a shift and a mask. A second chain runs beside it from the middle of the stretch,
// begun at a byte boundary as if a code started there. Huffman codes fall back in step: soon
// after the first chain passes that point its steps begin where a step of the second began,
// and from there on the two are the same steps. Only then are the second chain's bytes taken,
// and the first jumps to where it stopped; if they never meet, its work is dropped and the
// first chain reads on alone. The bytes given and read are those of one chain either way.
int FastStretch(DecodeContext& c, std::uint32_t& bits, int& count, SymbolBlock& out, int* open) {
    ArcInputRecord& in = c.in;
    SqueezeStateRecord& sq = c.squeeze;
    *open = -1;
    const std::uint32_t room =
        in.InEof ? 0 : std::min<std::uint32_t>(in.BytesLeft, in.InCount - in.InPos);
    if (room < 16) return 0;
    const std::uint64_t mask = (std::uint64_t{1} << sq.SqueezeLookupBits) - 1;
    const std::uint8_t* const p = in.InBuf + in.InPos - 1;
    const std::uint8_t* const stepBits = TableBase(sq.SqueezeStepBits);
    const std::uint32_t* const stepBytes = TableBase(sq.SqueezeStepBytes);
    const SqueezeLookup* const rootTable = TableBase(sq.SqueezeRootTable);
    const SqueezeNode* const tree = TableBase(sq.SqueezeTree);
    const int pending = count;
    std::uint64_t window = bits;
    int windowBits = count;
    std::uint32_t peeked = 0;  // bytes of p moved into the window
    std::uint64_t used = 0;    // bits used: the pending ones first, then those of p
    int leaf = 0;
    std::uint8_t* const block = out.bytes;
    int held = out.held;

    // The chain ahead, from byte `half` of p; its steps recorded in the Ahead tables.
    std::uint8_t* const aheadBytes = TableBase(sq.SqueezeAheadBytes);
    std::uint32_t* const aheadAt = TableBase(sq.SqueezeAheadStepAt);
    std::uint16_t* const aheadOut = TableBase(sq.SqueezeAheadStepOut);
    int aheadSteps = 0;  // steps recorded; 0 also once the chains met or cannot meet
    int aheadSync = 0;   // the first recorded step not yet passed by the first chain
    std::uint64_t aheadFrom = UINT64_MAX;  // where the chain ahead began, in used bits
    std::uint64_t aWindow = 0;
    int aWindowBits = 0;
    std::uint32_t aPeeked = 0;
    std::uint64_t aUsed = 0;
    int aHeld = 0;
    bool stopped = false;  // the first chain met the end code or ran out of window on the way
    if (room >= AheadMinRoom) {
        const std::uint32_t half = room / 2;
        aPeeked = half;
        aUsed = static_cast<std::uint64_t>(pending) + 8u * half;
        aheadFrom = aUsed;
        constexpr int aheadHeldMax = SqueezeAheadMaxSteps * SqueezeStepMaxBytes - 16;
        // Both chains, a fill of up to four steps each at a time, while the first is behind the
        // point where the second began and both meet only byte steps.
        while (used < aheadFrom && aPeeked + 8 <= room && aheadSteps < SqueezeAheadMaxSteps - 4 &&
               aHeld < aheadHeldMax) {
            if (held > SymbolBlock::Size - SymbolBlock::Room) {
                out.held = held;
                out.PassOn();
                held = 0;
            }
            std::uint64_t next;
            std::memcpy(&next, p + peeked, sizeof next);
            window |= next << windowBits;
            peeked += static_cast<std::uint32_t>(63 - windowBits) >> 3;
            windowBits |= 56;
            std::memcpy(&next, p + aPeeked, sizeof next);
            aWindow |= next << aWindowBits;
            aPeeked += static_cast<std::uint32_t>(63 - aWindowBits) >> 3;
            aWindowBits |= 56;
            std::uint64_t index = window & mask;
            std::uint64_t aIndex = aWindow & mask;
            unsigned step = stepBits[index];
            unsigned aStep = stepBits[aIndex];
            if (step == 0) {
                // A long code or a leaf of no byte, as the loop below takes it.
                const int node = CodeByTree(rootTable, tree, index, window, windowBits, used);
                if (node >= 0) {
                    *open = node;
                    stopped = true;
                    break;
                }
                const int symbol = -(node + 1);
                if (symbol == EndSymbol) {
                    leaf = node;
                    stopped = true;
                    break;
                }
                out.held = held;
                out.Put(symbol);
                held = out.held;
                continue;
            }
            if (aStep == 0) {
                // The same for the chain ahead, on copies: a byte is a step of one, anything
                // else ends the chain before the code.
                std::uint64_t w = aWindow, u = aUsed;
                int wb = aWindowBits;
                const int node = CodeByTree(rootTable, tree, aIndex, w, wb, u);
                const int symbol = -(node + 1);
                if (node >= 0 || symbol > 255) break;
                aheadAt[aheadSteps] = static_cast<std::uint32_t>(aUsed);
                aheadOut[aheadSteps] = static_cast<std::uint16_t>(aHeld);
                ++aheadSteps;
                aheadBytes[aHeld++] = static_cast<std::uint8_t>(symbol);
                aWindow = w;
                aWindowBits = wb;
                aUsed = u;
                continue;
            }
            for (int n = 0;;) {
                const std::uint32_t bytes = stepBytes[index];
                std::memcpy(block + held, &bytes, sizeof bytes);
                held += static_cast<int>(step >> 6) + 1;
                const auto length = static_cast<int>(step & 0x3F);
                window >>= length;
                windowBits -= length;
                used += static_cast<std::uint64_t>(length);

                aheadAt[aheadSteps] = static_cast<std::uint32_t>(aUsed);
                aheadOut[aheadSteps] = static_cast<std::uint16_t>(aHeld);
                ++aheadSteps;
                const std::uint32_t aBytes = stepBytes[aIndex];
                std::memcpy(aheadBytes + aHeld, &aBytes, sizeof aBytes);
                aHeld += static_cast<int>(aStep >> 6) + 1;
                const auto aLength = static_cast<int>(aStep & 0x3F);
                aWindow >>= aLength;
                aWindowBits -= aLength;
                aUsed += static_cast<std::uint64_t>(aLength);

                if (++n == 4) break;
                index = window & mask;
                step = stepBits[index];
                aIndex = aWindow & mask;
                aStep = stepBits[aIndex];
                if (step == 0 || aStep == 0) break;  // looked up again after the next fill
            }
        }
        // Where the chain ahead stopped counts as a step's start too: meeting there takes none
        // of its bytes but all of its reading.
        aheadAt[aheadSteps] = static_cast<std::uint32_t>(aUsed);
        aheadOut[aheadSteps] = static_cast<std::uint16_t>(aHeld);
    }

    while (!stopped && peeked + 8 <= room) {
        if (held > SymbolBlock::Size - SymbolBlock::Room) {
            out.held = held;
            out.PassOn();
            held = 0;
        }
        if (used >= aheadFrom) {
            // Past where the chain ahead began: its recorded starts, in order, against this
            // chain's position at each fill.
            while (aheadSync <= aheadSteps && aheadAt[aheadSync] < used)
                ++aheadSync;
            if (aheadSync > aheadSteps) {
                aheadFrom = UINT64_MAX;  // passed where it stopped: the chains never met
            } else if (aheadAt[aheadSync] == used) {
                // In step: the bytes of the chain ahead from here, then on from where it stopped.
                const std::uint8_t* from = aheadBytes + aheadOut[aheadSync];
                int left = aHeld - aheadOut[aheadSync];
                while (left > 0) {
                    const int n = std::min(left, SymbolBlock::Size - held);
                    std::memcpy(block + held, from, static_cast<std::size_t>(n));
                    held += n;
                    from += n;
                    left -= n;
                    if (held > SymbolBlock::Size - SymbolBlock::Room) {
                        out.held = held;
                        out.PassOn();
                        held = 0;
                    }
                }
                window = aWindow;
                windowBits = aWindowBits;
                peeked = aPeeked;
                used = aUsed;
                aheadFrom = UINT64_MAX;
                if (peeked + 8 > room) break;
            }
        }
        // Whole bytes up to 56..63 bits, in one load (the 8 bytes lie within room).
        std::uint64_t next;
        std::memcpy(&next, p + peeked, sizeof next);
        window |= next << windowBits;
        peeked += static_cast<std::uint32_t>(63 - windowBits) >> 3;
        windowBits |= 56;
        std::uint64_t index = window & mask;
        unsigned step = stepBits[index];
        if (step != 0) {
            // Up to four byte steps on one fill: 56 bits hold four steps of up to 14. All four
            // bytes of a step are stored, and only its count of them kept. The shift of the
            // window, which the next lookup waits for, takes the step as it is loaded: its bits
            // are the low six.
            for (int n = 0;;) {
                const std::uint32_t bytes = stepBytes[index];
                std::memcpy(block + held, &bytes, sizeof bytes);  // little-endian: in order
                held += static_cast<int>(step >> 6) + 1;
                const auto length = static_cast<int>(step & 0x3F);
                window >>= length;
                windowBits -= length;
                used += static_cast<std::uint64_t>(length);
                if (++n == 4) break;
                index = window & mask;
                step = stepBits[index];
                if (step == 0) break;  // looked up again after the next fill
            }
            continue;
        }
        const int node = CodeByTree(rootTable, tree, index, window, windowBits, used);
        if (node >= 0) {
            *open = node;
            break;
        }
        const int symbol = -(node + 1);
        if (symbol == EndSymbol) {
            leaf = node;
            break;
        }
        out.held = held;
        out.Put(symbol);
        held = out.held;
    }
    out.held = held;
    if (in.InEof) {  // cut by a failed hook: no bit is left to take
        bits = 0;
        count = 0;
        return leaf;
    }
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
    in.InPos = static_cast<std::uint16_t>(in.InPos + taken);
    in.BytesLeft -= taken;
    return leaf;
}

}  // namespace

[[gnu::aligned(64)]] void DecodeSqueezedFast(DecodeContext& c) {
    BuildTables(c);
    SymbolBlock out{c};
    std::uint32_t bits = c.squeeze.SqueezeBits;
    int count = c.squeeze.SqueezeBitCount;
    for (;;) {
        int open;
        int leaf = FastStretch(c, bits, count, out, &open);
        if (leaf == 0) {
            // Near the end of InBuf or of the entry: one code bit by bit, then try again.
            leaf = WalkFrom(c, open >= 0 ? open : 0, bits, count);
            if (leaf == 0) break;
        }
        const int symbol = -(leaf + 1);
        if (symbol == EndSymbol) break;
        out.Put(symbol);
    }
    out.PassOn();
    c.squeeze.SqueezeBits = bits;
    c.squeeze.SqueezeBitCount = count;
}
