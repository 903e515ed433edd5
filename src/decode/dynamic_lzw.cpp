// Dynamic LZW (methods 8 and 9). See dynamic_lzw.h for the format notes.
//
// Speed without a change of behaviour: the code reader works on a local copy of its state for
// the whole entry and takes a group from InBuf in one copy when the group lies inside it; and a
// string of method 9 is written straight into OutBuf, back to front, when its length (kept per
// code) fits the room left there. The length is only a hint: the chain walk itself decides, and
// a chain that does not end where the length says (damaged data) takes the plain stack path.
#include "decode/dynamic_lzw.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "arc/arc_io.h"
#include "decode/rle.h"

std::uint16_t LzwPrefix[LzwTableSize];
std::uint8_t LzwSuffix[LzwTableSize];
std::uint16_t LzwLength[LzwTableSize];
std::uint32_t LzwPosition[LzwTableSize];
std::uint8_t LzwHistory[LzwHistorySize + LzwHistorySlack];
std::uint8_t LzwStack[LzwStackSize];
int LzwMaxBits = CrunchMaxBits;
int LzwTableLimit = 1 << CrunchMaxBits;
int LzwFreeCode = LzwFirstFree;
int LzwWidth = LzwMinBits;
int LzwMaxCode = (1 << LzwMinBits) - 1;
int LzwClearFlag = 0;
bool LzwNewEntry = true;
std::uint8_t LzwGroup[LzwGroupRoom];
int LzwBitOffset = 0;
int LzwBitSize = 0;

namespace {

// The reader's state in locals for the length of a loop; Load and Store move it to and from the
// program-wide variables.
struct VarCodeReader {
    int width, maxCode, freeCode, clearFlag, bitOffset, bitSize;

    static VarCodeReader Load() {
        return {LzwWidth, LzwMaxCode, LzwFreeCode, LzwClearFlag, LzwBitOffset, LzwBitSize};
    }
    void Store() const {
        LzwWidth = width;
        LzwMaxCode = maxCode;
        LzwFreeCode = freeCode;
        LzwClearFlag = clearFlag;
        LzwBitOffset = bitOffset;
        LzwBitSize = bitSize;
    }

    // width bytes into the group, fewer at the end of the entry; the count read.
    int FillGroup() {
        const int n = width;
        if (!InEof && BytesLeft >= static_cast<std::uint32_t>(n) && n <= InCount - InPos) {
            // The whole group lies in InBuf before its last byte, so no refill falls inside:
            // the same as n calls of GetCompressedByte.
            std::memcpy(LzwGroup, InBuf + InPos - 1, static_cast<std::size_t>(n));
            InPos = static_cast<std::uint16_t>(InPos + n);
            BytesLeft -= static_cast<std::uint32_t>(n);
            return n;
        }
        int k = 0;
        while (k < n) {
            const std::int16_t b = GetCompressedByte();
            if (b < 0) break;
            LzwGroup[k++] = static_cast<std::uint8_t>(b);
        }
        return k;
    }

    // A new group: the width grows when the free code has passed the largest code of the width,
    // goes back to 9 bits after a clear code; false when no byte of the entry is left.
    [[gnu::noinline]] bool StartGroup() {
        if (freeCode > maxCode) {
            ++width;
            maxCode = width == LzwMaxBits ? LzwTableLimit : (1 << width) - 1;
        }
        if (clearFlag > 0) {
            width = LzwMinBits;
            maxCode = (1 << LzwMinBits) - 1;
            clearFlag = 0;
        }
        const int k = FillGroup();
        if (k == 0) return false;
        bitOffset = 0;
        bitSize =
            8 * k - (width - 1);  // eight codes in a full group, those that fit in a short one
        return true;
    }

    // The next code, or -1. A code lies whole in the bytes read (offset + width <= 8k), and the
    // group has room for a 4-byte load at any code's first byte.
    [[gnu::always_inline]] int Next() {
        if (clearFlag > 0 || bitOffset >= bitSize || freeCode > maxCode) [[unlikely]] {
            if (!StartGroup()) return -1;
        }
        std::uint32_t window;
        std::memcpy(&window, LzwGroup + (bitOffset >> 3), sizeof window);
        const int code = static_cast<int>((window >> (bitOffset & 7)) & ((1u << width) - 1));
        bitOffset += width;
        return code;
    }
};
static_assert(LzwGroupRoom >= (8 * SquashMaxBits - 1) / 8 + 4, "a 4-byte load stays in the group");

inline void StartEntry() {
    if (LzwNewEntry) {
        LzwBitOffset = 0;
        LzwBitSize = 0;
        LzwNewEntry = false;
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

// The string of code on LzwStack, filled from the top down, so that it lies in file order at the
// returned index; -1 when the chain does not fit the stack. A kwk code (at or above the free
// code) is the old string and the final byte. Only damaged data (a prefix chain that comes back
// on itself) overflows the stack.
inline int StackString(int code, bool kwk, int oldCode, std::uint8_t finalByte) {
    int top = LzwStackSize;
    if (kwk) {
        LzwStack[--top] = finalByte;
        code = oldCode;
    }
    while (code >= 256) {
        if (top == 0) return -1;
        LzwStack[--top] = LzwSuffix[code];
        code = LzwPrefix[code];
    }
    if (top == 0) return -1;
    LzwStack[--top] = LzwSuffix[code];
    return top;
}

// Copies count bytes that lie wholly before dst, 16 at a time: a chunk may read past the source
// string and write past count, into the slack of LzwHistory. The string may end just before dst,
// so a chunk's source and destination can overlap: memmove reads it before it writes it, and
// every byte below count that a chunk reads is already final.
inline void CopyString(std::uint8_t* dst, const std::uint8_t* src, int count) {
    for (int i = 0; i < count; i += 16)
        std::memmove(dst + i, src + i, 16);
}

// The decoded strings of one entry collect in LzwHistory and leave it in blocks; a code whose
// string was written lately is copied from there rather than walked along its chain.
//
// A copy is only taken for a sound code: a byte, or a string defined on a sound code below its
// own number. Its chain then holds only codes defined before it since the last clear, which stay
// as they are until the next one, so the string it spells never changes. LzwPosition[c] is
// LzwNoPosition for a code that is not sound, and otherwise the offset (from 1) in the output
// where its string was last written (at its definition: right where the old string was written,
// which the first byte of the current one follows). Damaged data (codes above the free code, and
// strings defined on them) is walked along its chain every time, as the format reads it.
struct History {
    bool squashed;
    std::uint32_t base = 0;  // output offset of LzwHistory[0]
    int end = 0;             // bytes held in LzwHistory
    int passed = 0;          // of those, the bytes already passed on

    void PassOn() {
        const std::uint8_t* bytes = LzwHistory + passed;
        const int count = end - passed;
        if (squashed) {
            PutCrcBlock(bytes, static_cast<std::size_t>(count));
        } else {
            RleExpandBlock(bytes, static_cast<std::size_t>(count));
        }
        passed = end;
    }
    // Room for the longest string behind end: pass everything on, keep the last stretch.
    void MakeRoom() {
        if (end + LzwStackSize + 1 <= LzwHistorySize) return;
        PassOn();
        const int keep = std::min(end, LzwHistoryKeep);
        std::memmove(LzwHistory, LzwHistory + end - keep, static_cast<std::size_t>(keep));
        base += static_cast<std::uint32_t>(end - keep);
        end = passed = keep;
    }
    bool Holds(std::uint32_t position) const {
        return position >= base;  // base is at least 1, above LzwNoPosition
    }
    std::uint8_t* At(std::uint32_t position) { return LzwHistory + (position - base); }
    [[noreturn]] void StackOverflow() {
        PassOn();  // the bytes decoded before it are written, as they were
        ArcFatal(ShortStr("Stack overflow"));
    }
};

}  // namespace

std::int16_t ReadVarCode() {
    StartEntry();
    VarCodeReader reader = VarCodeReader::Load();
    const int code = reader.Next();
    reader.Store();
    return static_cast<std::int16_t>(code);
}

// Decodes one entry; the string of each code leaves in file order. The first code is a single
// byte and defines nothing; every later one defines the previous string followed by its own
// first byte, while codes remain.
void DecodeDynamicLzw(bool squashed) {
    LzwMaxBits = squashed ? SquashMaxBits : CrunchMaxBits;
    LzwTableLimit = 1 << LzwMaxBits;
    if (!squashed) CheckCrunchWidth();

    LzwClearFlag = 0;
    LzwWidth = LzwMinBits;
    LzwMaxCode = (1 << LzwMinBits) - 1;
    for (int c = 0; c < 256; ++c) {
        LzwSuffix[c] = static_cast<std::uint8_t>(c);
        LzwLength[c] = 1;
    }
    LzwFreeCode = LzwFirstFree;
    StartEntry();

    VarCodeReader reader = VarCodeReader::Load();
    int code = reader.Next();
    if (code < 0) {
        reader.Store();
        return;
    }
    // The first code is emitted as it stands: the run-length stage compares the whole value.
    if (squashed) {
        PutCrcByte(static_cast<std::uint16_t>(code));
    } else {
        RleExpandByte(static_cast<std::uint16_t>(code));
    }
    int oldCode = code;
    std::uint8_t finalByte = static_cast<std::uint8_t>(code);
    // Offsets count from 1, so that 0 can mean "not sound". The first byte went out on its own;
    // it is held, as passed on, so that the first string's copy can take it from there.
    History history{squashed};
    history.base = 1;
    LzwHistory[0] = finalByte;
    history.end = history.passed = 1;
    std::uint32_t oldAt = 1;     // where the old string was written
    int oldLength = 1;           // and its length
    bool oldSound = code < 256;  // the first code defines nothing: only a byte is sound

    const int limit = LzwTableLimit;
    for (code = reader.Next(); code >= 0; code = reader.Next()) {
        if (code == ClearCode) {
            reader.clearFlag = 1;
            reader.freeCode = ClearCode;
            code = reader.Next();
            if (code < 0) break;
        }
        history.MakeRoom();
        const int free = reader.freeCode;
        const bool kwk = code >= free;
        const std::uint32_t at = history.base + static_cast<std::uint32_t>(history.end);
        std::uint8_t* const dst = LzwHistory + history.end;
        int length;
        // A byte is copied from the suffix table, where byte c stands at c, so that bytes and
        // strings take the same path.
        const std::uint8_t* src = nullptr;
        if (!kwk) {
            const std::uint32_t p = LzwPosition[code];
            src = code < 256 ? LzwSuffix + code : history.Holds(p) ? history.At(p) : nullptr;
        }
        if (src != nullptr) {
            length = LzwLength[code];
            CopyString(dst, src, length);
        } else if (kwk && oldSound && history.Holds(oldAt)) {
            CopyString(dst, history.At(oldAt), oldLength);
            dst[oldLength] = finalByte;
            length = oldLength + 1;
        } else {
            const int top = StackString(code, kwk, oldCode, finalByte);
            if (top < 0) history.StackOverflow();
            length = LzwStackSize - top;
            std::memcpy(dst, LzwStack + top, static_cast<std::size_t>(length));
            if (!kwk && LzwPosition[code] != LzwNoPosition) LzwPosition[code] = at;
        }
        finalByte = dst[0];
        history.end += length;

        bool sound = code < 256 || (!kwk && LzwPosition[code] != LzwNoPosition);
        if (free < limit) {
            const bool newSound = oldSound && oldCode < free;
            LzwPrefix[free] = static_cast<std::uint16_t>(oldCode);
            LzwSuffix[free] = finalByte;
            LzwPosition[free] = newSound ? oldAt : LzwNoPosition;
            LzwLength[free] = static_cast<std::uint16_t>(std::min(oldLength + 1, LzwStackSize));
            ++reader.freeCode;
            if (code == free) sound = newSound;  // a kwk code is the string just defined
        }
        oldCode = code;  // the code as read, also for a kwk code
        oldAt = at;
        oldLength = length;
        oldSound = sound;
        if (history.end - history.passed >= LzwPassOnBlock) history.PassOn();
    }
    history.PassOn();
    reader.Store();
}
