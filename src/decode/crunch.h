// Fixed 12-bit LZW (methods 5, 6, 7): codes are slots of a hashed 4,096-entry string table that
// the decoder rebuilds slot for slot with the encoder's hash and collision rule.
//
// Format notes:
// - Codes are 12 bits, packed in pairs into three bytes, most significant bits first; an odd last
//   code takes two bytes, the low nibble of the second being padding. No end code, no reset.
// - A code that names a free slot is the string the encoder defined with that very code: the
//   previous string followed by its own first byte.
// - Methods 5 and 6 use the older hash, method 7 the newer; 6 and 7 are run-length coded.
//
// Two decoders share the table: the plain one (crunch.cpp), a byte per call with every string
// walked along its chain, which is the behaviour; and the fast kernel (crunch_fast.cpp), which
// copies strings it has written before and gives the same bytes.
#pragma once

#include <cstdint>

#include "arc/arc_io.h"

struct DecodeContext;

inline constexpr int CrunchTableSize = 4096;     // slots, fixed by the 12-bit codes
inline constexpr int CrunchStackSize = 4096;     // a string of 4,096 bytes is "Stack overflow"
inline constexpr int CrunchMaxAdditions = 3840;  // 256 + 3,840 fill the table exactly
inline constexpr int CrunchProbeStep = 101;      // collision rule: first probe past a chain's end

#pragma pack(push, 1)
struct CrunchEntry {
    std::uint8_t used;         // 1 when the slot holds a string
    std::uint16_t next;        // next slot of the same collision chain; 0 ends the chain
    std::int16_t predecessor;  // slot of the string without its last byte; -1: single byte
    std::uint8_t suffix;       // last byte of the string
};
#pragma pack(pop)
static_assert(sizeof(CrunchEntry) * CrunchTableSize == 24576,
              "the string table is the format's 24,576-byte block");

// The hashes take no state; the routines below take the context, whose CrunchStateRecord (at
// the end of this header) holds the table, the stack and the reader.
std::uint16_t CrunchHashOld(std::uint16_t predecessor, std::uint8_t suffix);
std::uint16_t CrunchHashNew(std::uint16_t predecessor, std::uint8_t suffix);
// The slot a new string takes; links it into the collision chain of its hash.
std::uint16_t CrunchFindSlot(DecodeContext& c, std::int16_t predecessor, std::uint8_t suffix);
void CrunchAddEntry(DecodeContext& c, std::int16_t predecessor, std::uint8_t suffix);
// A fresh table for an entry of method 5, 6 or 7 (its hash and its run-length stage).
void BeginCrunchEntry(DecodeContext& c, int method);

// ---- The plain decoder (crunch.cpp) -----------------------------------------------------------
// The next code 0..4095, or -1 when the entry's counted bytes run out.
std::int16_t ReadCode12(DecodeContext& c);
// Pushes the string of code onto CrunchStack from CrunchStackPtr on, last byte first, and sets
// CrunchFinalByte to its first byte; the new stack pointer, or -1 when the string reaches the
// stack's 4,096 bytes (only a predecessor chain that comes back on itself gets there).
int CrunchPushString(DecodeContext& c, int code);
// The next decoded byte 0..255, -1 at the end of the data, or CrunchOverflowed for a string
// that reaches the stack's 4,096 bytes.
inline constexpr std::int16_t CrunchOverflowed = -2;
std::int16_t CrunchNextByte(DecodeContext& c);
// The whole entry: every byte of CrunchNextByte up to its end to RleExpandByte or PutCrcByte;
// StackOverflow for a string CrunchNextByte cannot give.
ArcStatus DecodeCrunchedPlain(DecodeContext& c);

// ---- The fast kernel (crunch_fast.cpp) --------------------------------------------------------
// The whole-entry decoder's copies (see DecodeCrunchedFast): where the string of a sound slot
// was last written, as an offset in the entry's output, and its length.
inline constexpr std::uint32_t CrunchNoPosition = 0xFFFFFFFF;  // the slot is not sound
inline constexpr int CrunchHistorySize = 1 << 18;  // the entry's latest output, as decoded
inline constexpr int CrunchHistoryKeep = 1 << 15;  // kept when it moves up to make room
inline constexpr int CrunchHistorySlack = 16;      // for copies 16 bytes at a time
inline constexpr int CrunchPassOnBlock = 1 << 14;  // output passed on in blocks of this size
// The string of every sound slot of up to CrunchShortMax bytes is copied from a table of its own
// in one 16-byte move: most strings are that short, and a single byte needs no branch of its own.
inline constexpr int CrunchShortMax = 16;

// The whole entry after BeginCrunchEntry: the bytes of DecodeCrunchedPlain, whole strings at a
// time, the same input read and the same end.
ArcStatus DecodeCrunchedFast(DecodeContext& c);

// ---- State ----------------------------------------------------------------------------------
struct CrunchStateRecord {
    CrunchEntry CrunchTable[CrunchTableSize];  // the string table, the format's 24,576 bytes
    bool CrunchNewHash = false;  // hash variant: true CrunchHashNew (method 7), false CrunchHashOld
    bool CrunchRle = false;      // the bytes go to the run-length stage (methods 6 and 7)
    std::uint8_t CrunchStack[CrunchStackSize];  // one decoded string, in reverse order
    std::int16_t CrunchStackPtr = 0;            // bytes on CrunchStack
    std::int16_t CrunchNibble = -1;             // -1, or the low nibble of a pair's middle byte
    bool CrunchFirst = true;            // the next CrunchNextByte reads the entry's first code
    std::int16_t CrunchOldCode = 0;     // the code read before the current one
    std::uint16_t CrunchFinalByte = 0;  // first byte of the string decoded last
    std::int16_t CrunchFreeCount = CrunchMaxAdditions;  // strings still to be added, from 3,840
    // The fast kernel's copies: where the string of a sound slot was last written, as an offset
    // in the entry's output, and its length; the entry's latest output; the short strings.
    std::uint32_t CrunchPosition[CrunchTableSize];
    std::uint16_t CrunchLength[CrunchTableSize];
    std::uint8_t CrunchHistory[CrunchHistorySize + CrunchHistorySlack];
    std::uint8_t CrunchShortLength[CrunchTableSize];  // 0: the slot's string is not held
    alignas(CrunchShortMax) std::uint8_t CrunchShortString[CrunchTableSize][CrunchShortMax];
};
