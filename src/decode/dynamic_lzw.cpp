// Dynamic LZW (methods 8 and 9). See dynamic_lzw.h for the format notes.
#include "decode/dynamic_lzw.h"

#include <string>

#include "arc/arc_io.h"
#include "decode/rle.h"

std::uint16_t LzwPrefix[LzwTableSize];
std::uint8_t LzwSuffix[LzwTableSize];
std::uint8_t LzwStack[LzwStackSize];
int LzwMaxBits = CrunchMaxBits;
int LzwTableLimit = 1 << CrunchMaxBits;
int LzwFreeCode = LzwFirstFree;
int LzwWidth = LzwMinBits;
int LzwMaxCode = (1 << LzwMinBits) - 1;
int LzwClearFlag = 0;
bool LzwNewEntry = true;
std::uint8_t LzwGroup[SquashMaxBits];
int LzwBitOffset = 0;
int LzwBitSize = 0;

namespace {

// Starts the next group: grows the width when the free code has passed the largest code of the
// current width, goes back to 9 bits after a clear code, and reads up to width bytes. Returns
// false when the entry has no byte left (k = 0).
inline bool StartGroup() {
    if (LzwFreeCode > LzwMaxCode) {
        ++LzwWidth;
        LzwMaxCode = LzwWidth == LzwMaxBits ? LzwTableLimit : (1 << LzwWidth) - 1;
    }
    if (LzwClearFlag > 0) {
        LzwWidth = LzwMinBits;
        LzwMaxCode = (1 << LzwMinBits) - 1;
        LzwClearFlag = 0;
    }
    int k = 0;
    while (k < LzwWidth) {
        const std::int16_t b = GetCompressedByte();
        if (b < 0) break;
        LzwGroup[k++] = static_cast<std::uint8_t>(b);
    }
    if (k == 0) return false;
    LzwBitOffset = 0;
    // A full group yields exactly eight codes, a short one as many as fit whole.
    LzwBitSize = 8 * k - (LzwWidth - 1);
    return true;
}

// width bits of the group at LzwBitOffset, least significant first. A code spans at most three
// group bytes, all of them among the bytes read (offset + width <= 8k by LzwBitSize).
inline int CodeAt(int offset, int width) {
    const int byte = offset >> 3;
    std::uint32_t window = LzwGroup[byte];
    if (byte + 1 < SquashMaxBits) window |= std::uint32_t{LzwGroup[byte + 1]} << 8;
    if (byte + 2 < SquashMaxBits) window |= std::uint32_t{LzwGroup[byte + 2]} << 16;
    return static_cast<int>((window >> (offset & 7)) & ((1u << width) - 1));
}

inline std::int16_t NextCode() {
    if (LzwNewEntry) {
        LzwBitOffset = 0;
        LzwBitSize = 0;
        LzwNewEntry = false;
    }
    if (LzwClearFlag > 0 || LzwBitOffset >= LzwBitSize || LzwFreeCode > LzwMaxCode) {
        if (!StartGroup()) return -1;
    }
    const int code = CodeAt(LzwBitOffset, LzwWidth);
    LzwBitOffset += LzwWidth;
    return static_cast<std::int16_t>(code);
}

// The bytes of a decoded string leave the stack first pushed last, which is file order.
inline void EmitString(const std::uint8_t* bytes, int count, bool squashed) {
    if (squashed) {
        PutCrcBlock(bytes, static_cast<std::size_t>(count));
    } else {
        for (int i = 0; i < count; ++i)
            RleExpandByte(bytes[i]);
    }
}

// Method 8's first data byte must be the format's 12; anything else ends the run (exit code 0,
// without the fatal exit's "Returning to DOS" tail).
void CheckCrunchWidth() {
    const std::int16_t m = GetCompressedByte();
    if (m != CrunchMaxBits) {
        ArcStop(ShortStr(OutName.str() + " packed with " + std::to_string(m) +
                         " bits, I can only handle " + std::to_string(CrunchMaxBits)));
    }
}

}  // namespace

std::int16_t ReadVarCode() {
    return NextCode();
}

// Decodes one entry. The stack is filled from its top down, so a finished string lies in file
// order at LzwStack + top and leaves in one block. A string longer than the stack can only come
// from damaged data (a prefix chain that comes back on itself): "Stack overflow".
void DecodeDynamicLzw(bool squashed) {
    LzwMaxBits = squashed ? SquashMaxBits : CrunchMaxBits;
    LzwTableLimit = 1 << LzwMaxBits;
    if (!squashed) CheckCrunchWidth();

    LzwClearFlag = 0;
    LzwWidth = LzwMinBits;
    LzwMaxCode = (1 << LzwMinBits) - 1;
    for (int c = 0; c < 256; ++c)
        LzwSuffix[c] = static_cast<std::uint8_t>(c);
    LzwFreeCode = LzwFirstFree;

    int code = NextCode();
    if (code < 0) return;
    int oldCode = code;
    std::uint8_t finalByte = static_cast<std::uint8_t>(code);
    EmitString(&finalByte, 1, squashed);

    code = NextCode();
    while (code >= 0) {
        if (code == ClearCode) {
            LzwClearFlag = 1;
            LzwFreeCode = ClearCode;
            code = NextCode();
            if (code < 0) return;
        }
        const int in = code;
        int top = LzwStackSize;
        if (code >= LzwFreeCode) {
            LzwStack[--top] = finalByte;
            code = oldCode;
        }
        while (code >= 256) {
            if (top == 0) ArcFatal(ShortStr("Stack overflow"));
            LzwStack[--top] = LzwSuffix[code];
            code = LzwPrefix[code];
        }
        if (top == 0) ArcFatal(ShortStr("Stack overflow"));
        finalByte = LzwSuffix[code];
        LzwStack[--top] = finalByte;
        EmitString(LzwStack + top, LzwStackSize - top, squashed);

        if (LzwFreeCode < LzwTableLimit) {
            LzwPrefix[LzwFreeCode] = static_cast<std::uint16_t>(oldCode);
            LzwSuffix[LzwFreeCode] = finalByte;
            ++LzwFreeCode;
        }
        oldCode = in;
        code = NextCode();
    }
}
