// Fixed 12-bit LZW (methods 5, 6, 7), the plain decoder and the table both decoders share. See
// crunch.h for the format notes; crunch_fast.cpp holds the fast kernel.
#include "decode/crunch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "arc/arc_io.h"
#include "decode/rle.h"
#include "platform/lifetime.h"

CrunchEntry* CrunchTable = nullptr;
bool CrunchNewHash = false;
bool CrunchRle = false;
std::uint8_t CrunchStack[CrunchStackSize];
std::int16_t CrunchStackPtr = 0;
std::int16_t CrunchNibble = -1;
bool CrunchFirst = true;
std::int16_t CrunchOldCode = 0;
std::uint16_t CrunchFinalByte = 0;
std::int16_t CrunchFreeCount = CrunchMaxAdditions;

namespace {

inline constexpr int HeapOverflow = 203;  // the run-time error of a failed allocation

// The predecessor -1 counts as 0xFFFF, so a single byte c has the key c - 1.
inline std::uint16_t HashKey(std::uint16_t predecessor, std::uint8_t suffix) {
    return static_cast<std::uint16_t>(predecessor + suffix);
}

inline std::uint16_t Hash(std::int16_t predecessor, std::uint8_t suffix) {
    const auto p = static_cast<std::uint16_t>(predecessor);
    return CrunchNewHash ? CrunchHashNew(p, suffix) : CrunchHashOld(p, suffix);
}

[[noreturn]] void StackOverflow() {
    ArcFatal(ArcFailureKind::StackOverflow);
}

// After a string: the previous string followed by the first byte of this one joins the table
// while additions remain; then the code as read becomes the old code.
inline void AddAfterString(int code) {
    if (CrunchFreeCount != 0) {
        CrunchAddEntry(CrunchOldCode, static_cast<std::uint8_t>(CrunchFinalByte));
        --CrunchFreeCount;
    }
    CrunchOldCode = static_cast<std::int16_t>(code);
}

}  // namespace

void AllocateCrunchTable() {
    if (CrunchTable != nullptr) return;
    CrunchTable = new (std::nothrow) CrunchEntry[CrunchTableSize];
    if (CrunchTable == nullptr) RunError(HeapOverflow);
}

// Bits 6 to 17 of the exact square of (key OR 0x0800).
std::uint16_t CrunchHashOld(std::uint16_t predecessor, std::uint8_t suffix) {
    const std::uint32_t t = HashKey(predecessor, suffix) | 0x0800u;
    return static_cast<std::uint16_t>(((t * t) >> 6) & 0x0FFF);
}

// The low 12 bits of key * 15073, unsigned.
std::uint16_t CrunchHashNew(std::uint16_t predecessor, std::uint8_t suffix) {
    const std::uint32_t key = HashKey(predecessor, suffix);
    return static_cast<std::uint16_t>((key * 15073u) & 0x0FFF);
}

// A used hash slot sends the string past the end of its collision chain: 101 slots on from the
// chain's last slot, then the first free slot upwards (wrapping at 4096). Only called while a
// free slot remains, so the probe ends.
std::uint16_t CrunchFindSlot(std::int16_t predecessor, std::uint8_t suffix) {
    const std::uint16_t h = Hash(predecessor, suffix);
    if (CrunchTable[h].used == 0) return h;
    std::uint16_t e = h;
    while (CrunchTable[e].next != 0)
        e = CrunchTable[e].next;
    std::uint16_t s = (e + CrunchProbeStep) & (CrunchTableSize - 1);
    while (CrunchTable[s].used != 0)
        s = (s + 1) & (CrunchTableSize - 1);
    CrunchTable[e].next = s;
    return s;
}

void CrunchAddEntry(std::int16_t predecessor, std::uint8_t suffix) {
    const std::uint16_t s = CrunchFindSlot(predecessor, suffix);
    CrunchTable[s] = CrunchEntry{1, 0, predecessor, suffix};
}

void BeginCrunchEntry(int method) {
    CrunchNewHash = method == 7;
    CrunchRle = method != 5;
    CrunchStackPtr = 0;
    std::memset(CrunchTable, 0, sizeof(CrunchEntry) * CrunchTableSize);
    for (int c = 0; c < 256; ++c)
        CrunchAddEntry(-1, static_cast<std::uint8_t>(c));
    CrunchNibble = -1;
    CrunchFreeCount = CrunchMaxAdditions;
    CrunchFirst = true;
}

// Pairs of codes in three bytes, high bits first. The end of the counted bytes in the middle of
// a pair ends the data; the nibble buffer keeps its value then, as the format's reader did.
std::int16_t ReadCode12() {
    if (CrunchNibble == -1) {
        const std::int16_t a = GetCompressedByte();
        if (a == -1) return -1;
        const std::int16_t b = GetCompressedByte();
        if (b == -1) return -1;
        CrunchNibble = static_cast<std::int16_t>(b & 0x0F);
        return static_cast<std::int16_t>(a * 16 + (b >> 4));
    }
    const std::int16_t c = GetCompressedByte();
    if (c == -1) return -1;
    const auto code = static_cast<std::int16_t>(CrunchNibble * 256 + c);
    CrunchNibble = -1;
    return code;
}

// The strings of one entry; the chain walk on the stack. A code naming a free slot is the
// previous string followed by the final byte.
int CrunchPushString(int code) {
    int sp = CrunchStackPtr;
    bool overflow = false;
    auto push = [&sp, &overflow](std::uint8_t b) {
        CrunchStack[sp++] = b;
        if (sp >= CrunchStackSize) overflow = true;
        return !overflow;
    };
    int cur = code;
    if (CrunchTable[cur].used == 0) {
        cur = CrunchOldCode;
        push(static_cast<std::uint8_t>(CrunchFinalByte));
    }
    while (CrunchTable[cur].predecessor != -1) {
        if (!push(CrunchTable[cur].suffix)) return -1;
        cur = static_cast<std::uint16_t>(CrunchTable[cur].predecessor) & (CrunchTableSize - 1);
    }
    CrunchFinalByte = CrunchTable[cur].suffix;
    if (!push(static_cast<std::uint8_t>(CrunchFinalByte))) return -1;
    return sp;
}

// One byte per call: a new code is read only when the stack is empty, so the stack holds one
// string at a time. The first code of the entry is a single byte and adds nothing.
std::int16_t CrunchNextByte() {
    if (CrunchFirst) {
        CrunchFirst = false;
        CrunchOldCode = ReadCode12();
        if (CrunchOldCode == -1) return -1;
        CrunchFinalByte = CrunchTable[CrunchOldCode].suffix;
        return static_cast<std::int16_t>(CrunchFinalByte);
    }
    if (CrunchStackPtr > 0) return CrunchStack[--CrunchStackPtr];
    const std::int16_t code = ReadCode12();
    if (code == -1) return -1;
    const int sp = CrunchPushString(code);
    if (sp < 0) StackOverflow();
    CrunchStackPtr = static_cast<std::int16_t>(sp);
    AddAfterString(code);
    return CrunchStack[--CrunchStackPtr];
}

void DecodeCrunchedPlain() {
    for (std::int16_t b; (b = CrunchNextByte()) != -1;) {
        if (CrunchRle) {
            RleExpandByte(static_cast<std::uint16_t>(b));
        } else {
            PutCrcByte(static_cast<std::uint16_t>(b));
        }
    }
}
