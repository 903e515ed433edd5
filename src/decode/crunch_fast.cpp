// Fixed 12-bit LZW (methods 5, 6, 7), the fast kernel: the bytes of the plain decoder
// (crunch.cpp), whole strings at a time. See crunch.h for the format notes.
#include <algorithm>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/decode_context.h"
#include "decode/rle.h"

namespace {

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
inline std::int16_t ReadCode12Inline(DecodeContext& c) {
    ArcInputRecord& in = c.in;
    std::int16_t& nibble = c.crunch.CrunchNibble;
    const int held = in.InCount - in.InPos;  // bytes in InBuf behind the next one
    if (!in.InEof) {
        if (nibble == -1) {
            if (in.BytesLeft >= 2 && held >= 2) {
                const std::uint8_t a = in.InBuf[in.InPos - 1];
                const std::uint8_t b = in.InBuf[in.InPos];
                in.InPos = static_cast<std::uint16_t>(in.InPos + 2);
                in.BytesLeft -= 2;
                nibble = static_cast<std::int16_t>(b & 0x0F);
                return static_cast<std::int16_t>(a * 16 + (b >> 4));
            }
        } else if (in.BytesLeft >= 1 && held >= 1) {
            const std::uint8_t low = in.InBuf[in.InPos - 1];
            ++in.InPos;
            --in.BytesLeft;
            const auto code = static_cast<std::int16_t>(nibble * 256 + low);
            nibble = -1;
            return code;
        }
    }
    return ReadCode12(c);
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
// locals (a store into the history may alias any field of the context) and written back after.
// Stops before the history needs to move or a block is due to be passed on; returns the new
// end, with old the last string copied.
int CopyFullTablePairs(DecodeContext& c, int end, int passed, std::uint32_t base, OldString& old) {
    ArcInputRecord& input = c.in;
    CrunchStateRecord& cr = c.crunch;
    std::uint8_t* const history = cr.CrunchHistory;
    const std::uint8_t* const shortLength = cr.CrunchShortLength;
    const std::uint8_t(*const shortString)[CrunchShortMax] = cr.CrunchShortString;
    const std::uint32_t held = static_cast<std::uint32_t>(input.InCount - input.InPos);
    std::uint32_t avail = std::min(input.BytesLeft, held);
    const std::uint8_t* in = input.InBuf + input.InPos - 1;
    const std::uint8_t* const start = in;
    const int stopAt = std::min(CrunchHistorySize - CrunchStackSize - 1 - 2 * CrunchShortMax,
                                passed + CrunchPassOnBlock);
    int lastCode = -1, lastLength = 0;
    while (avail >= 3 && end <= stopAt) {
        const int first = in[0] * 16 + (in[1] >> 4);
        const int second = (in[1] & 0x0F) * 256 + in[2];
        const int firstLength = shortLength[first];
        const int secondLength = shortLength[second];
        if (firstLength == 0 || secondLength == 0) break;
        std::memcpy(history + end, shortString[first], CrunchShortMax);
        end += firstLength;
        std::memcpy(history + end, shortString[second], CrunchShortMax);
        end += secondLength;
        in += 3;
        avail -= 3;
        lastCode = second;
        lastLength = secondLength;
    }
    if (lastCode >= 0) {
        const auto consumed = static_cast<std::uint32_t>(in - start);
        input.InPos = static_cast<std::uint16_t>(input.InPos + consumed);
        input.BytesLeft -= consumed;
        cr.CrunchOldCode = static_cast<std::int16_t>(lastCode);
        cr.CrunchFinalByte = shortString[lastCode][0];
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
[[gnu::aligned(64)]] ArcStatus DecodeCrunchedFast(DecodeContext& c) {
    CrunchStateRecord& cr = c.crunch;
    CrunchEntry* const table = cr.CrunchTable;
    std::uint8_t* const history = cr.CrunchHistory;
    std::uint32_t* const position = cr.CrunchPosition;
    std::uint16_t* const lengthOf = cr.CrunchLength;
    std::uint8_t* const shortLengthOf = cr.CrunchShortLength;
    std::uint8_t(*const shortString)[CrunchShortMax] = cr.CrunchShortString;
    const bool rle = cr.CrunchRle;
    std::uint32_t base = 0;   // output offset of CrunchHistory[0]
    int end = 0, passed = 0;  // bytes held, and of those the bytes passed on
    auto passOn = [&] {
        const std::size_t count = static_cast<std::size_t>(end - passed);
        if (rle) {
            RleExpandBlock(c, history + passed, count);
        } else {
            PutCrcBlock(c, history + passed, count);
        }
        passed = end;
    };
    auto holds = [&](std::uint32_t at) { return at != CrunchNoPosition && at >= base; };
    for (int slot = 0; slot < CrunchTableSize; ++slot) {
        position[slot] = CrunchNoPosition;
        const CrunchEntry& e = table[slot];
        const bool single = e.used != 0 && e.predecessor == -1;
        shortLengthOf[slot] = single ? 1 : 0;
        if (single) shortString[slot][0] = e.suffix;
    }

    OldString old{0, 1, false};
    if (cr.CrunchFirst) {
        const std::int16_t first = CrunchNextByte(c);
        if (first == -1) return ArcStatus::Ok();
        history[end++] = static_cast<std::uint8_t>(first);
        old.sound = table[cr.CrunchOldCode].used != 0;  // a single byte; a free slot gave 0
    }
    while (cr.CrunchStackPtr > 0)
        history[end++] = cr.CrunchStack[--cr.CrunchStackPtr];
    old.at = base + static_cast<std::uint32_t>(end - 1);

    for (;;) {
        if (cr.CrunchFreeCount == 0 && cr.CrunchNibble == -1 && !c.in.InEof) {
            end = CopyFullTablePairs(c, end, passed, base, old);
        }
        const std::int16_t code = ReadCode12Inline(c);
        if (code == -1) break;
        if (end + CrunchStackSize + 1 > CrunchHistorySize) {  // room for the longest string
            passOn();
            const int keep = std::min(end, CrunchHistoryKeep);
            std::memmove(history, history + end - keep, static_cast<std::size_t>(keep));
            base += static_cast<std::uint32_t>(end - keep);
            end = passed = keep;
        }
        const std::uint32_t at = base + static_cast<std::uint32_t>(end);
        std::uint8_t* const dst = history + end;
        const int shortLength = shortLengthOf[code];
        const bool used = shortLength != 0 || table[code].used != 0;
        bool sound;
        int length;
        if (shortLength != 0) {
            std::memcpy(dst, shortString[code], CrunchShortMax);
            length = shortLength;
            sound = true;
        } else if (used && holds(position[code])) {
            length = lengthOf[code];
            const std::uint8_t* src = history + (position[code] - base);
            CopyString(dst, src, length);
            sound = true;
        } else if (!used && old.sound && holds(old.at)) {
            const std::uint8_t* src = history + (old.at - base);
            CopyString(dst, src, old.length);
            dst[old.length] = static_cast<std::uint8_t>(cr.CrunchFinalByte);
            length = old.length + 1;
            sound = false;  // unless the string added below takes this very slot
        } else {
            const int sp = CrunchPushString(c, code);
            if (sp < 0) {
                passOn();  // the bytes decoded before it are written, as they were
                return ArcStatus::Failed(ArcFailureKind::StackOverflow);
            }
            for (int i = 0; i < sp; ++i)
                dst[i] = cr.CrunchStack[sp - 1 - i];
            length = sp;
            sound = used && position[code] != CrunchNoPosition;
            if (sound) position[code] = at;
        }
        cr.CrunchFinalByte = dst[0];
        end += length;

        if (cr.CrunchFreeCount != 0) {
            const std::uint16_t slot =
                CrunchFindSlot(c, cr.CrunchOldCode, static_cast<std::uint8_t>(cr.CrunchFinalByte));
            table[slot] =
                CrunchEntry{1, 0, cr.CrunchOldCode, static_cast<std::uint8_t>(cr.CrunchFinalByte)};
            --cr.CrunchFreeCount;
            position[slot] = old.sound ? old.at : CrunchNoPosition;
            lengthOf[slot] = static_cast<std::uint16_t>(old.length + 1);
            // The new string is the old one and the first byte of this one, which follows it.
            if (old.sound && old.length < CrunchShortMax) {
                std::memcpy(shortString[slot], history + (old.at - base), CrunchShortMax);
                shortLengthOf[slot] = static_cast<std::uint8_t>(old.length + 1);
            }
            if (!used && slot == code) sound = old.sound;  // the string just added is this one
        }
        cr.CrunchOldCode = code;
        old = {at, length, sound};
        if (end - passed >= CrunchPassOnBlock) passOn();
    }
    passOn();
    return ArcStatus::Ok();
}
