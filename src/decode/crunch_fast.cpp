// Fixed 12-bit LZW (methods 5, 6, 7), the fast kernel: the bytes of the plain decoder
// (crunch.cpp), whole strings at a time. See crunch.h for the format notes.
#include <algorithm>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/rle.h"

std::uint32_t CrunchPosition[CrunchTableSize];
std::uint16_t CrunchLength[CrunchTableSize];
std::uint8_t CrunchHistory[CrunchHistorySize + CrunchHistorySlack];
std::uint8_t CrunchShortLength[CrunchTableSize];
alignas(CrunchShortMax) std::uint8_t CrunchShortString[CrunchTableSize][CrunchShortMax];

namespace {

[[noreturn]] void StackOverflow() {
    ArcFatal(ArcFailureKind::StackOverflow);
}

// Copies count bytes of a string that lies wholly before dst, 16 at a time: a chunk may read past
// the string and write past count, into the slack of CrunchHistory. The string may end just
// before dst, so a chunk's source and destination can overlap: memmove reads it before it writes
// it, and every byte below count that a chunk reads is already final.
inline void CopyString(std::uint8_t* dst, const std::uint8_t* src, int count) {
    for (int i = 0; i < count; i += 16)
        std::memmove(dst + i, src + i, 16);
}

// ReadCode12 with its bytes taken straight from InBuf while they lie there before its last byte
// (so that no refill falls among them) and the entry still counts them: the same bytes read,
// the same codes and nibble buffer, without a call per byte.
inline std::int16_t ReadCode12Inline() {
    const int held = InCount - InPos;  // bytes in InBuf behind the next one
    if (!InEof) {
        if (CrunchNibble == -1) {
            if (BytesLeft >= 2 && held >= 2) {
                const std::uint8_t a = InBuf[InPos - 1];
                const std::uint8_t b = InBuf[InPos];
                InPos = static_cast<std::uint16_t>(InPos + 2);
                BytesLeft -= 2;
                CrunchNibble = static_cast<std::int16_t>(b & 0x0F);
                return static_cast<std::int16_t>(a * 16 + (b >> 4));
            }
        } else if (BytesLeft >= 1 && held >= 1) {
            const std::uint8_t c = InBuf[InPos - 1];
            ++InPos;
            --BytesLeft;
            const auto code = static_cast<std::int16_t>(CrunchNibble * 256 + c);
            CrunchNibble = -1;
            return code;
        }
    }
    return ReadCode12();
}

// The string decoded last: where it starts in the entry's output, its length, and whether its
// code is sound.
struct OldString {
    std::uint32_t at;
    int length;
    bool sound;
};

// Once the table is full no string is added and no slot is free, so a code whose string
// CrunchShortString holds is nothing but a copy. While both codes of a pair are such and their
// three bytes lie in InBuf before its last byte (no refill among them) and the entry still counts
// them, the pair is copied without the general checks, the input position and count kept in
// locals (a store into the history may alias any global) and written back after. Stops before
// the history needs to move or a block is due to be passed on; returns the new end, with old the
// last string copied.
int CopyFullTablePairs(int end, int passed, std::uint32_t base, OldString& old) {
    const std::uint32_t held = static_cast<std::uint32_t>(InCount - InPos);
    std::uint32_t avail = std::min(BytesLeft, held);
    const std::uint8_t* in = InBuf + InPos - 1;
    const std::uint8_t* const start = in;
    const int stopAt = std::min(CrunchHistorySize - CrunchStackSize - 1 - 2 * CrunchShortMax,
                                passed + CrunchPassOnBlock);
    int lastCode = -1, lastLength = 0;
    while (avail >= 3 && end <= stopAt) {
        const int first = in[0] * 16 + (in[1] >> 4);
        const int second = (in[1] & 0x0F) * 256 + in[2];
        const int firstLength = CrunchShortLength[first];
        const int secondLength = CrunchShortLength[second];
        if (firstLength == 0 || secondLength == 0) break;
        std::memcpy(CrunchHistory + end, CrunchShortString[first], CrunchShortMax);
        end += firstLength;
        std::memcpy(CrunchHistory + end, CrunchShortString[second], CrunchShortMax);
        end += secondLength;
        in += 3;
        avail -= 3;
        lastCode = second;
        lastLength = secondLength;
    }
    if (lastCode >= 0) {
        const auto consumed = static_cast<std::uint32_t>(in - start);
        InPos = static_cast<std::uint16_t>(InPos + consumed);
        BytesLeft -= consumed;
        CrunchOldCode = static_cast<std::int16_t>(lastCode);
        CrunchFinalByte = CrunchShortString[lastCode][0];
        old = {base + static_cast<std::uint32_t>(end - lastLength), lastLength, true};
    }
    return end;
}

}  // namespace

// The plain decoder's output, a string per step, collected in CrunchHistory and passed on from
// there in blocks. A string is copied when its code is sound: a single byte, or a string added on a
// sound code. Slots never change once used, so the chain of a sound code, which holds only slots
// used before it, spells the same string for the rest of the entry. Sound strings of up to 16
// bytes are copied from CrunchShortString, longer ones from where they were last written
// (CrunchPosition[s] is CrunchNoPosition for every slot that is not sound). A code naming a free
// slot is copied as the old string and the final byte when the old code is sound. All else
// (damaged data: chains through free slots) is walked on the stack exactly as there.
void DecodeCrunchedFast() {
    const bool rle = CrunchRle;
    std::uint32_t base = 0;   // output offset of CrunchHistory[0]
    int end = 0, passed = 0;  // bytes held, and of those the bytes passed on
    auto passOn = [&] {
        const std::size_t count = static_cast<std::size_t>(end - passed);
        if (rle) {
            RleExpandBlock(CrunchHistory + passed, count);
        } else {
            PutCrcBlock(CrunchHistory + passed, count);
        }
        passed = end;
    };
    auto holds = [&](std::uint32_t at) { return at != CrunchNoPosition && at >= base; };
    for (int slot = 0; slot < CrunchTableSize; ++slot) {
        CrunchPosition[slot] = CrunchNoPosition;
        const CrunchEntry& e = CrunchTable[slot];
        const bool single = e.used != 0 && e.predecessor == -1;
        CrunchShortLength[slot] = single ? 1 : 0;
        if (single) CrunchShortString[slot][0] = e.suffix;
    }

    OldString old{0, 1, false};
    if (CrunchFirst) {
        const std::int16_t first = CrunchNextByte();
        if (first == -1) return;
        CrunchHistory[end++] = static_cast<std::uint8_t>(first);
        old.sound = CrunchTable[CrunchOldCode].used != 0;  // a single byte; a free slot gave 0
    }
    while (CrunchStackPtr > 0)
        CrunchHistory[end++] = CrunchStack[--CrunchStackPtr];
    old.at = base + static_cast<std::uint32_t>(end - 1);

    for (;;) {
        if (CrunchFreeCount == 0 && CrunchNibble == -1 && !InEof) {
            end = CopyFullTablePairs(end, passed, base, old);
        }
        const std::int16_t code = ReadCode12Inline();
        if (code == -1) break;
        if (end + CrunchStackSize + 1 > CrunchHistorySize) {  // room for the longest string
            passOn();
            const int keep = std::min(end, CrunchHistoryKeep);
            std::memmove(CrunchHistory, CrunchHistory + end - keep, static_cast<std::size_t>(keep));
            base += static_cast<std::uint32_t>(end - keep);
            end = passed = keep;
        }
        const std::uint32_t at = base + static_cast<std::uint32_t>(end);
        std::uint8_t* const dst = CrunchHistory + end;
        const int shortLength = CrunchShortLength[code];
        const bool used = shortLength != 0 || CrunchTable[code].used != 0;
        bool sound;
        int length;
        if (shortLength != 0) {
            std::memcpy(dst, CrunchShortString[code], CrunchShortMax);
            length = shortLength;
            sound = true;
        } else if (used && holds(CrunchPosition[code])) {
            length = CrunchLength[code];
            const std::uint8_t* src = CrunchHistory + (CrunchPosition[code] - base);
            CopyString(dst, src, length);
            sound = true;
        } else if (!used && old.sound && holds(old.at)) {
            const std::uint8_t* src = CrunchHistory + (old.at - base);
            CopyString(dst, src, old.length);
            dst[old.length] = static_cast<std::uint8_t>(CrunchFinalByte);
            length = old.length + 1;
            sound = false;  // unless the string added below takes this very slot
        } else {
            const int sp = CrunchPushString(code);
            if (sp < 0) {
                passOn();  // the bytes decoded before it are written, as they were
                StackOverflow();
            }
            for (int i = 0; i < sp; ++i)
                dst[i] = CrunchStack[sp - 1 - i];
            length = sp;
            sound = used && CrunchPosition[code] != CrunchNoPosition;
            if (sound) CrunchPosition[code] = at;
        }
        CrunchFinalByte = dst[0];
        end += length;

        if (CrunchFreeCount != 0) {
            const std::uint16_t slot =
                CrunchFindSlot(CrunchOldCode, static_cast<std::uint8_t>(CrunchFinalByte));
            CrunchTable[slot] =
                CrunchEntry{1, 0, CrunchOldCode, static_cast<std::uint8_t>(CrunchFinalByte)};
            --CrunchFreeCount;
            CrunchPosition[slot] = old.sound ? old.at : CrunchNoPosition;
            CrunchLength[slot] = static_cast<std::uint16_t>(old.length + 1);
            // The new string is the old one and the first byte of this one, which follows it.
            if (old.sound && old.length < CrunchShortMax) {
                std::memcpy(CrunchShortString[slot], CrunchHistory + (old.at - base),
                            CrunchShortMax);
                CrunchShortLength[slot] = static_cast<std::uint8_t>(old.length + 1);
            }
            if (!used && slot == code) sound = old.sound;  // the string just added is this one
        }
        CrunchOldCode = code;
        old = {at, length, sound};
        if (end - passed >= CrunchPassOnBlock) passOn();
    }
    passOn();
}
