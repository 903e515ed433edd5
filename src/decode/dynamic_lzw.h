// Dynamic LZW (methods 8 and 9): codes of 9 bits growing to 12 (method 8, run-length coded,
// behind a first byte 12) or 13 (method 9), assigned in order from 257, with the clear code 256.
//
// Format notes:
// - Codes are packed least significant bit first into groups of exactly width bytes (eight codes
//   each). When the width grows, or after a clear code, the rest of the group is skipped and the
//   next code starts a new group at the new width. The last group may be short.
// - A code at or above the next free code is the string the encoder defined with that very code:
//   the previous string followed by its own first byte.
// - After a clear the first new string goes to code 256 itself, which is never looked up.
//
// Two decoders share the code reader and the prefix/suffix tables: the plain one
// (dynamic_lzw.cpp), every string walked along its chain, which is the behaviour; and the fast
// kernel (dynamic_lzw_fast.cpp), which copies strings from where it wrote them before and gives
// the same bytes.
#pragma once

#include <cstdint>

#include "arc/arc_io.h"

struct DecodeContext;

inline constexpr std::int16_t ClearCode = 256;  // fixed by the format
inline constexpr int LzwFirstFree = 257;        // first string code
inline constexpr int LzwMinBits = 9;
inline constexpr int LzwMethod8Bits = 12;  // method 8; also its required first data byte
inline constexpr int SquashMaxBits = 13;   // method 9
inline constexpr int LzwTableSize = 1 << SquashMaxBits;
inline constexpr int LzwStackSize = LzwTableSize;  // one string; a longer chain is damaged data
inline constexpr int LzwGroupRoom =
    16;  // a group of up to 13 bytes, and slack for whole-word loads

// A fresh code reader and table for an entry of method 8 or 9. Method 8's first data byte must
// be 12: anything else fails with CodeWidth (and m), which the installer shows as
// "<OutName> packed with <m> bits, I can only handle 12" and ends with exit code 0.
ArcStatus BeginDynamicLzwEntry(DecodeContext& c, int method);

// ---- The plain decoder (dynamic_lzw.cpp) ------------------------------------------------------
// Whether the next code starts a new group, and the start of one: the width grows when the free
// code has passed the largest code of the width, goes back to 9 bits after a clear code; width
// bytes are read into LzwGroup, fewer at the end of the entry. The count read, 0 when none of
// the entry is left.
bool LzwNeedsGroup(DecodeContext& c);
int LzwStartGroup(DecodeContext& c);
// The code at the bit offset, which moves on. After LzwStartGroup a code is taken whatever the
// group holds: a code lies whole in the bytes read, except the one code of a group of a single
// byte, whose high bits come from the byte the group before left in LzwGroup[1], as the format
// reads it.
int LzwExtractCode(DecodeContext& c);
// The next code, or -1 when no byte of the entry is left.
int ReadLzwCode(DecodeContext& c);
// The whole entry, to PutCrcByte (method 9) or RleExpandByte (method 8). "Stack overflow" for a
// string longer than LzwStackSize, which only a prefix chain that loops gives.
ArcStatus DecodeDynamicLzwPlain(DecodeContext& c);

// ---- The fast kernel (dynamic_lzw_fast.cpp) ---------------------------------------------------
// The whole-entry decoder's copies (see DecodeDynamicLzwFast): the entry's latest output collects
// in LzwHistory, behind a fixed first stretch that holds every byte value at its own index, and
// each code records where its string stands there, so that it can be copied rather than walked
// along its chain.
inline constexpr int LzwHistoryStart = 256;     // LzwHistory[b] == b for b < 256, fixed
inline constexpr int LzwHistorySize = 1 << 21;  // room for the output behind the fixed bytes
inline constexpr int LzwHistoryKeep = 1 << 15;  // kept when the output moves down to make room
inline constexpr int LzwHistorySlack = 16;      // for copies 16 bytes at a time
inline constexpr int LzwPassOnBlock = 1 << 14;  // output passed on in blocks of this size
inline constexpr std::uint32_t LzwNotHeld = 0xFFFFFFFE;  // sound, but moved out of LzwHistory
inline constexpr std::uint32_t LzwUnsound = 0xFFFFFFFF;  // walked along its chain every time
// A string's record: where it was last written, and its length. The length is exact where at
// is an index or LzwNotHeld (a sound string, never longer than the table, so it fits); for an
// unsound one it is never read.
struct LzwString {
    std::uint32_t at;      // index in LzwHistory, LzwNotHeld or LzwUnsound
    std::uint16_t length;  // bytes in the string
};
static_assert(sizeof(LzwString) == 8, "one record, one load");

// The whole entry after BeginDynamicLzwEntry: the bytes of DecodeDynamicLzwPlain, the same input
// read and the same end.
ArcStatus DecodeDynamicLzwFast(DecodeContext& c);

// ---- State ----------------------------------------------------------------------------------
struct LzwStateRecord {
    std::uint16_t LzwPrefix[LzwTableSize];  // code c >= 256: its string without the last byte
    std::uint8_t LzwSuffix[LzwTableSize];   // c < 256: c; c >= 256: the string's last byte
    std::uint8_t LzwStack[LzwStackSize];    // one decoded string, filled from the top down
    bool LzwSquashed = true;  // method 9: the bytes go out as they are; method 8: run-length coded
    int LzwMaxBits = LzwMethod8Bits;          // 12 (method 8) or 13 (method 9)
    int LzwTableLimit = 1 << LzwMethod8Bits;  // 2^LzwMaxBits; no string code reaches it
    int LzwFreeCode = LzwFirstFree;           // the code the next new string receives
    int LzwWidth = LzwMinBits;                // current code width, 9..LzwMaxBits
    int LzwMaxCode = (1 << LzwMinBits) - 1;   // LzwFreeCode must exceed it for the width to grow
    int LzwClearFlag = 0;  // above 0 after a clear code until the reader is back at 9 bits
    std::uint8_t LzwGroup[LzwGroupRoom];  // the group of width bytes being read
    int LzwBitOffset = 0;                 // position of the next code in the group, in bits
    int LzwBitSize = 0;                   // codes start at offsets below it
    // The fast kernel's copies: per code where its string can be copied from; the history.
    LzwString LzwStrings[LzwTableSize];
    std::uint8_t LzwHistory[LzwHistoryStart + LzwHistorySize + LzwHistorySlack];
};
