// Dynamic LZW (methods 8 and 9), the plain decoder and the code reader both decoders share. See
// dynamic_lzw.h for the format notes; dynamic_lzw_fast.cpp holds the fast kernel.
#include "decode/dynamic_lzw.h"

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "decode/rle.h"

namespace {

void Emit(DecodeContext& c, std::uint16_t b) {
    if (c.lzw.LzwSquashed) {
        PutCrcByte(c, b);
    } else {
        RleExpandByte(c, b);
    }
}

// False when the stack is full: the string is longer than any the table can hold.
bool Push(LzwStateRecord& lzw, int& top, std::uint8_t b) {
    if (top == 0) return false;
    lzw.LzwStack[--top] = b;
    return true;
}

}  // namespace

// Method 8's first data byte must be the format's 12; anything else fails the entry, which a
// program may end its run on (the installer: exit code 0, without the fatal exit's "Returning to
// DOS" tail) or go on behind.
ArcStatus BeginDynamicLzwEntry(DecodeContext& c, int method) {
    LzwStateRecord& lzw = c.lzw;
    lzw.LzwSquashed = method == 9;
    lzw.LzwMaxBits = lzw.LzwSquashed ? SquashMaxBits : LzwMethod8Bits;
    lzw.LzwTableLimit = 1 << lzw.LzwMaxBits;
    if (!lzw.LzwSquashed) {
        const std::int16_t m = GetCompressedByte(c);
        if (m != LzwMethod8Bits) return ArcStatus::Failed(ArcFailureKind::CodeWidth, m);
    }
    lzw.LzwClearFlag = 0;
    lzw.LzwWidth = LzwMinBits;
    lzw.LzwMaxCode = (1 << LzwMinBits) - 1;
    lzw.LzwFreeCode = LzwFirstFree;
    for (int b = 0; b < 256; ++b)
        lzw.LzwSuffix[b] = static_cast<std::uint8_t>(b);
    lzw.LzwBitOffset = 0;  // the first code starts a group
    lzw.LzwBitSize = 0;
    return ArcStatus::Ok();
}

bool LzwNeedsGroup(DecodeContext& c) {
    const LzwStateRecord& lzw = c.lzw;
    return lzw.LzwClearFlag > 0 || lzw.LzwBitOffset >= lzw.LzwBitSize ||
           lzw.LzwFreeCode > lzw.LzwMaxCode;
}

int LzwStartGroup(DecodeContext& c) {
    LzwStateRecord& lzw = c.lzw;
    if (lzw.LzwFreeCode > lzw.LzwMaxCode) {
        ++lzw.LzwWidth;
        lzw.LzwMaxCode =
            lzw.LzwWidth == lzw.LzwMaxBits ? lzw.LzwTableLimit : (1 << lzw.LzwWidth) - 1;
    }
    if (lzw.LzwClearFlag > 0) {
        lzw.LzwWidth = LzwMinBits;
        lzw.LzwMaxCode = (1 << LzwMinBits) - 1;
        lzw.LzwClearFlag = 0;
    }
    int k = 0;
    while (k < lzw.LzwWidth) {
        const std::int16_t b = GetCompressedByte(c);
        if (b < 0) break;
        lzw.LzwGroup[k++] = static_cast<std::uint8_t>(b);
    }
    if (k == 0) return 0;
    lzw.LzwBitOffset = 0;
    // Eight codes in a full group, in a short one those that fit wholly in its bytes.
    lzw.LzwBitSize = 8 * k - (lzw.LzwWidth - 1);
    return k;
}

int LzwExtractCode(DecodeContext& c) {
    LzwStateRecord& lzw = c.lzw;
    int code = 0;
    for (int j = 0; j < lzw.LzwWidth; ++j) {
        const int bit = lzw.LzwBitOffset + j;
        code |= ((lzw.LzwGroup[bit / 8] >> (bit % 8)) & 1) << j;
    }
    lzw.LzwBitOffset += lzw.LzwWidth;
    return code;
}

int ReadLzwCode(DecodeContext& c) {
    if (LzwNeedsGroup(c) && LzwStartGroup(c) == 0) return -1;
    return LzwExtractCode(c);
}

// Every code is walked along its prefix chain onto LzwStack, from the top down, so that the
// string lies in file order at the top; then it goes out, and the previous string followed by
// the string's first byte becomes the next code. A code at or above the free code is the
// previous string followed by its own first byte: the final byte of the previous string.
ArcStatus DecodeDynamicLzwPlain(DecodeContext& c) {
    LzwStateRecord& lzw = c.lzw;
    const ArcStatus overflow = ArcStatus::Failed(ArcFailureKind::StackOverflow);
    int code = ReadLzwCode(c);
    if (code < 0) return ArcStatus::Ok();
    // The first code is a single byte and defines nothing. It goes out as it stands, even above
    // 255: the run-length stage compares the whole value (0x190 is no marker).
    Emit(c, static_cast<std::uint16_t>(code));
    int oldCode = code;
    auto finalByte = static_cast<std::uint8_t>(code);
    while ((code = ReadLzwCode(c)) >= 0) {
        if (code == ClearCode) {
            // The next code starts a new group at 9 bits, and the free code is 256 again.
            lzw.LzwClearFlag = 1;
            lzw.LzwFreeCode = ClearCode;
            code = ReadLzwCode(c);
            if (code < 0) return ArcStatus::Ok();
        }
        const int read = code;
        int top = LzwStackSize;
        if (code >= lzw.LzwFreeCode) {
            if (!Push(lzw, top, finalByte)) return overflow;
            code = oldCode;
        }
        while (code >= 256) {
            if (!Push(lzw, top, lzw.LzwSuffix[code])) return overflow;
            code = lzw.LzwPrefix[code];
        }
        finalByte = lzw.LzwSuffix[code];
        if (!Push(lzw, top, finalByte)) return overflow;
        for (int i = top; i < LzwStackSize; ++i)
            Emit(c, lzw.LzwStack[i]);
        if (lzw.LzwFreeCode < lzw.LzwTableLimit) {
            lzw.LzwPrefix[lzw.LzwFreeCode] = static_cast<std::uint16_t>(oldCode);
            lzw.LzwSuffix[lzw.LzwFreeCode] = finalByte;
            ++lzw.LzwFreeCode;
        }
        oldCode = read;
    }
    return ArcStatus::Ok();
}
