// Dynamic LZW (methods 8 and 9), the plain decoder and the code reader both decoders share. See
// dynamic_lzw.h for the format notes; dynamic_lzw_fast.cpp holds the fast kernel.
#include "decode/dynamic_lzw.h"

#include <string>

#include "arc/arc_io.h"
#include "decode/rle.h"

std::uint16_t LzwPrefix[LzwTableSize];
std::uint8_t LzwSuffix[LzwTableSize];
std::uint8_t LzwStack[LzwStackSize];
bool LzwSquashed = true;
int LzwMaxBits = CrunchMaxBits;
int LzwTableLimit = 1 << CrunchMaxBits;
int LzwFreeCode = LzwFirstFree;
int LzwWidth = LzwMinBits;
int LzwMaxCode = (1 << LzwMinBits) - 1;
int LzwClearFlag = 0;
std::uint8_t LzwGroup[LzwGroupRoom];
int LzwBitOffset = 0;
int LzwBitSize = 0;

namespace {

// Method 8's first data byte must be the format's 12; anything else ends the run (exit code 0,
// without the fatal exit's "Returning to DOS" tail).
void CheckCrunchWidth() {
    const std::int16_t m = GetCompressedByte();
    if (m != CrunchMaxBits) ArcStop({ArcFailureKind::CodeWidth, m});
}

void Emit(std::uint16_t b) {
    if (LzwSquashed) {
        PutCrcByte(b);
    } else {
        RleExpandByte(b);
    }
}

void Push(int& top, std::uint8_t b) {
    if (top == 0) ArcFatal(ArcFailureKind::StackOverflow);
    LzwStack[--top] = b;
}

}  // namespace

void BeginDynamicLzwEntry(int method) {
    LzwSquashed = method == 9;
    LzwMaxBits = LzwSquashed ? SquashMaxBits : CrunchMaxBits;
    LzwTableLimit = 1 << LzwMaxBits;
    if (!LzwSquashed) CheckCrunchWidth();
    LzwClearFlag = 0;
    LzwWidth = LzwMinBits;
    LzwMaxCode = (1 << LzwMinBits) - 1;
    LzwFreeCode = LzwFirstFree;
    for (int c = 0; c < 256; ++c)
        LzwSuffix[c] = static_cast<std::uint8_t>(c);
    LzwBitOffset = 0;  // the first code starts a group
    LzwBitSize = 0;
}

bool LzwNeedsGroup() {
    return LzwClearFlag > 0 || LzwBitOffset >= LzwBitSize || LzwFreeCode > LzwMaxCode;
}

int LzwStartGroup() {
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
    if (k == 0) return 0;
    LzwBitOffset = 0;
    // Eight codes in a full group, in a short one those that fit wholly in its bytes.
    LzwBitSize = 8 * k - (LzwWidth - 1);
    return k;
}

int LzwExtractCode() {
    int code = 0;
    for (int j = 0; j < LzwWidth; ++j) {
        const int bit = LzwBitOffset + j;
        code |= ((LzwGroup[bit / 8] >> (bit % 8)) & 1) << j;
    }
    LzwBitOffset += LzwWidth;
    return code;
}

int ReadLzwCode() {
    if (LzwNeedsGroup() && LzwStartGroup() == 0) return -1;
    return LzwExtractCode();
}

// Every code is walked along its prefix chain onto LzwStack, from the top down, so that the
// string lies in file order at the top; then it goes out, and the previous string followed by
// the string's first byte becomes the next code. A code at or above the free code is the
// previous string followed by its own first byte: the final byte of the previous string.
void DecodeDynamicLzwPlain() {
    int code = ReadLzwCode();
    if (code < 0) return;
    // The first code is a single byte and defines nothing. It goes out as it stands, even above
    // 255: the run-length stage compares the whole value (0x190 is no marker).
    Emit(static_cast<std::uint16_t>(code));
    int oldCode = code;
    auto finalByte = static_cast<std::uint8_t>(code);
    while ((code = ReadLzwCode()) >= 0) {
        if (code == ClearCode) {
            // The next code starts a new group at 9 bits, and the free code is 256 again.
            LzwClearFlag = 1;
            LzwFreeCode = ClearCode;
            code = ReadLzwCode();
            if (code < 0) return;
        }
        const int read = code;
        int top = LzwStackSize;
        if (code >= LzwFreeCode) {
            Push(top, finalByte);
            code = oldCode;
        }
        while (code >= 256) {
            Push(top, LzwSuffix[code]);
            code = LzwPrefix[code];
        }
        finalByte = LzwSuffix[code];
        Push(top, finalByte);
        for (int i = top; i < LzwStackSize; ++i)
            Emit(LzwStack[i]);
        if (LzwFreeCode < LzwTableLimit) {
            LzwPrefix[LzwFreeCode] = static_cast<std::uint16_t>(oldCode);
            LzwSuffix[LzwFreeCode] = finalByte;
            ++LzwFreeCode;
        }
        oldCode = read;
    }
}
