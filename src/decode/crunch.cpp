// Fixed 12-bit LZW (methods 5, 6, 7), the plain decoder and the table both decoders share. See
// crunch.h for the format notes; crunch_fast.cpp holds the fast kernel.
#include "decode/crunch.h"

#include <cstring>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "decode/rle.h"

namespace {

// The predecessor -1 counts as 0xFFFF, so a single byte c has the key c - 1.
inline std::uint16_t HashKey(std::uint16_t predecessor, std::uint8_t suffix) {
    return static_cast<std::uint16_t>(predecessor + suffix);
}

inline std::uint16_t Hash(bool newHash, std::int16_t predecessor, std::uint8_t suffix) {
    const auto p = static_cast<std::uint16_t>(predecessor);
    return newHash ? CrunchHashNew(p, suffix) : CrunchHashOld(p, suffix);
}

// After a string: the previous string followed by the first byte of this one joins the table
// while additions remain; then the code as read becomes the old code.
inline void AddAfterString(DecodeContext& c, int code) {
    CrunchStateRecord& cr = c.crunch;
    if (cr.CrunchFreeCount != 0) {
        CrunchAddEntry(c, cr.CrunchOldCode, static_cast<std::uint8_t>(cr.CrunchFinalByte));
        --cr.CrunchFreeCount;
    }
    cr.CrunchOldCode = static_cast<std::int16_t>(code);
}

}  // namespace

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
std::uint16_t CrunchFindSlot(DecodeContext& c, std::int16_t predecessor, std::uint8_t suffix) {
    CrunchEntry* const table = c.crunch.CrunchTable;
    const std::uint16_t h = Hash(c.crunch.CrunchNewHash, predecessor, suffix);
    if (table[h].used == 0) return h;
    std::uint16_t e = h;
    while (table[e].next != 0)
        e = table[e].next;
    std::uint16_t s = (e + CrunchProbeStep) & (CrunchTableSize - 1);
    while (table[s].used != 0)
        s = (s + 1) & (CrunchTableSize - 1);
    table[e].next = s;
    return s;
}

void CrunchAddEntry(DecodeContext& c, std::int16_t predecessor, std::uint8_t suffix) {
    const std::uint16_t s = CrunchFindSlot(c, predecessor, suffix);
    c.crunch.CrunchTable[s] = CrunchEntry{1, 0, predecessor, suffix};
}

void BeginCrunchEntry(DecodeContext& c, int method) {
    CrunchStateRecord& cr = c.crunch;
    cr.CrunchNewHash = method == 7;
    cr.CrunchRle = method != 5;
    cr.CrunchStackPtr = 0;
    std::memset(cr.CrunchTable, 0, sizeof cr.CrunchTable);
    for (int b = 0; b < 256; ++b)
        CrunchAddEntry(c, -1, static_cast<std::uint8_t>(b));
    cr.CrunchNibble = -1;
    cr.CrunchFreeCount = CrunchMaxAdditions;
    cr.CrunchFirst = true;
}

// Pairs of codes in three bytes, high bits first. The end of the counted bytes in the middle of
// a pair ends the data; the nibble buffer keeps its value then, as the format's reader did.
std::int16_t ReadCode12(DecodeContext& c) {
    std::int16_t& nibble = c.crunch.CrunchNibble;
    if (nibble == -1) {
        const std::int16_t a = GetCompressedByte(c);
        if (a == -1) return -1;
        const std::int16_t b = GetCompressedByte(c);
        if (b == -1) return -1;
        nibble = static_cast<std::int16_t>(b & 0x0F);
        return static_cast<std::int16_t>(a * 16 + (b >> 4));
    }
    const std::int16_t low = GetCompressedByte(c);
    if (low == -1) return -1;
    const auto code = static_cast<std::int16_t>(nibble * 256 + low);
    nibble = -1;
    return code;
}

// The strings of one entry; the chain walk on the stack. A code naming a free slot is the
// previous string followed by the final byte.
int CrunchPushString(DecodeContext& c, int code) {
    CrunchStateRecord& cr = c.crunch;
    int sp = cr.CrunchStackPtr;
    bool overflow = false;
    auto push = [&cr, &sp, &overflow](std::uint8_t b) {
        cr.CrunchStack[sp++] = b;
        if (sp >= CrunchStackSize) overflow = true;
        return !overflow;
    };
    int cur = code;
    if (cr.CrunchTable[cur].used == 0) {
        cur = cr.CrunchOldCode;
        push(static_cast<std::uint8_t>(cr.CrunchFinalByte));
    }
    while (cr.CrunchTable[cur].predecessor != -1) {
        if (!push(cr.CrunchTable[cur].suffix)) return -1;
        cur = static_cast<std::uint16_t>(cr.CrunchTable[cur].predecessor) & (CrunchTableSize - 1);
    }
    cr.CrunchFinalByte = cr.CrunchTable[cur].suffix;
    if (!push(static_cast<std::uint8_t>(cr.CrunchFinalByte))) return -1;
    return sp;
}

// One byte per call: a new code is read only when the stack is empty, so the stack holds one
// string at a time. The first code of the entry is a single byte and adds nothing.
std::int16_t CrunchNextByte(DecodeContext& c) {
    CrunchStateRecord& cr = c.crunch;
    if (cr.CrunchFirst) {
        cr.CrunchFirst = false;
        cr.CrunchOldCode = ReadCode12(c);
        if (cr.CrunchOldCode == -1) return -1;
        cr.CrunchFinalByte = cr.CrunchTable[cr.CrunchOldCode].suffix;
        return static_cast<std::int16_t>(cr.CrunchFinalByte);
    }
    if (cr.CrunchStackPtr > 0) return cr.CrunchStack[--cr.CrunchStackPtr];
    const std::int16_t code = ReadCode12(c);
    if (code == -1) return -1;
    const int sp = CrunchPushString(c, code);
    if (sp < 0) return CrunchOverflowed;
    cr.CrunchStackPtr = static_cast<std::int16_t>(sp);
    AddAfterString(c, code);
    return cr.CrunchStack[--cr.CrunchStackPtr];
}

ArcStatus DecodeCrunchedPlain(DecodeContext& c) {
    std::int16_t b;
    while ((b = CrunchNextByte(c)) >= 0) {
        if (c.crunch.CrunchRle) {
            RleExpandByte(c, static_cast<std::uint16_t>(b));
        } else {
            PutCrcByte(c, static_cast<std::uint16_t>(b));
        }
    }
    if (b == CrunchOverflowed) return ArcStatus::Failed(ArcFailureKind::StackOverflow);
    return ArcStatus::Ok();
}
