// Dynamic LZW (methods 8 and 9). See dynamic_lzw.h for the format notes.
//
// Speed without a change of behaviour: the whole-entry decoder takes a full group from InBuf in
// one copy and unpacks its eight codes at once; it copies the string of every sound code (see
// DecodeCodes) from where it was last written, and walks the chain only for the codes that
// damaged data produces, exactly as the format reads them.
#include "decode/dynamic_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "arc/arc_io.h"
#include "decode/rle.h"

std::uint16_t LzwPrefix[LzwTableSize];
std::uint8_t LzwSuffix[LzwTableSize];
LzwString LzwStrings[LzwTableSize];
std::uint8_t LzwHistory[LzwHistoryStart + LzwHistorySize + LzwHistorySlack];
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

// Whole words are taken from the group as they lie in memory, least significant byte first,
// which is the order the format packs the codes in.
static_assert(std::endian::native == std::endian::little, "codes are read as little-endian words");

// The reader's state in locals for the length of a loop; Load and Store move it to and from the
// program-wide variables. Next is the format's reader, code by code.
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
            // the same as n calls of GetCompressedByte. The copy may take bytes behind the
            // group into the slack of LzwGroup; no code is read from there.
            if (InPos - 1 + LzwGroupRoom <= InBufSize) {
                std::memcpy(LzwGroup, InBuf + InPos - 1, LzwGroupRoom);
            } else {
                std::memcpy(LzwGroup, InBuf + InPos - 1, static_cast<std::size_t>(n));
            }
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
    // goes back to 9 bits after a clear code; the bytes read, 0 when none of the entry is left.
    [[gnu::always_inline]] int StartGroup() {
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
        if (k == 0) return 0;
        bitOffset = 0;
        bitSize =
            8 * k - (width - 1);  // eight codes in a full group, those that fit in a short one
        return k;
    }

    bool NeedsGroup() const { return clearFlag > 0 || bitOffset >= bitSize || freeCode > maxCode; }

    // The code at the bit offset. A code lies whole in the bytes read (offset + width <= 8k),
    // except the one code of a group of a single byte, whose high bits come from the byte the
    // group before left there, as the format reads it; the group has room for a 4-byte load at
    // any code's first byte.
    int Extract() {
        std::uint32_t window;
        std::memcpy(&window, LzwGroup + (bitOffset >> 3), sizeof window);
        const int code = static_cast<int>((window >> (bitOffset & 7)) & ((1u << width) - 1));
        bitOffset += width;
        return code;
    }

    // The next code, or -1.
    int Next() {
        if (NeedsGroup()) {
            if (StartGroup() == 0) return -1;
        }
        return Extract();
    }
};
static_assert(LzwGroupRoom >= (8 * SquashMaxBits - 1) / 8 + 4, "a 4-byte load stays in the group");
static_assert(LzwGroupRoom >= 16, "a group is unpacked from two 8-byte words");

// The eight codes of a full group of Width bytes: code i is bits i*Width .. i*Width+Width-1 of
// the group, which two 64-bit words hold (8 * 13 bits fit in 16 bytes).
template <int Width, std::size_t... I>
inline void UnpackCodes(const std::uint8_t* group, std::uint16_t* codes,
                        std::index_sequence<I...>) {
    std::uint64_t low, high;
    std::memcpy(&low, group, sizeof low);
    std::memcpy(&high, group + 8, sizeof high);
    constexpr std::uint64_t mask = (std::uint64_t{1} << Width) - 1;
    auto one = [&](int bit) -> std::uint16_t {
        std::uint64_t v;
        if (bit + Width <= 64) {
            v = low >> bit;
        } else if (bit >= 64) {
            v = high >> (bit - 64);
        } else {
            v = (low >> bit) | (high << (64 - bit));
        }
        return static_cast<std::uint16_t>(v & mask);
    };
    ((codes[I] = one(static_cast<int>(I) * Width)), ...);
}

template <int Width>
void UnpackGroup(std::uint16_t* codes) {
    UnpackCodes<Width>(LzwGroup, codes, std::make_index_sequence<8>{});
}

// The whole-entry reader: the format's reader (exact), plus the codes of a full group unpacked
// at once, which the decoding loop hands out itself while no check of VarCodeReader::Next could
// start a new group. That holds for the codes codes[index .. bound):
// - the clear flag is only set by the loop, which then ends the bound;
// - the eight codes of a full group all start below its bit size (7 * width + 1);
// - the free code grows by at most one per code, so a free code f at or below the max code m,
//   checked before the code at index i, stays at or below m up to the code at index i + m - f;
//   at the maximum width m is the table limit, which the free code never passes.
// Every other code (the end of the bound, a short last group) goes through the exact checks.
struct GroupReader {
    VarCodeReader exact = VarCodeReader::Load();
    std::uint16_t codes[8] = {};
    int index = 0;          // next code in codes
    int bound = 0;          // codes[index .. bound) need no check
    bool unpacked = false;  // the group is in codes; exact.bitOffset lags behind index

    void Store() {
        SyncOffset();
        exact.Store();
    }

    // The next code through the exact checks, or -1; sets the bound for the codes behind it.
    [[gnu::noinline]] int NextChecked() {
        // The common case, a full group used up and nothing else due, takes the next full group
        // as the exact path below would: no clear code read and no width to grow, so the group
        // starts at the same width; the whole group in InBuf before its last byte, so no refill.
        const int width = exact.width;
        if (unpacked && index == 8 && exact.clearFlag == 0 && exact.freeCode <= exact.maxCode &&
            !InEof && BytesLeft >= static_cast<std::uint32_t>(width) && width <= InCount - InPos &&
            InPos - 1 + LzwGroupRoom <= InBufSize) [[likely]] {
            std::memcpy(LzwGroup, InBuf + InPos - 1, LzwGroupRoom);
            InPos = static_cast<std::uint16_t>(InPos + width);
            BytesLeft -= static_cast<std::uint32_t>(width);
            exact.bitSize = 7 * width + 1;
            Unpack();
            index = 1;
            SetBound();
            return codes[0];
        }
        return NextExact();
    }

  private:
    [[gnu::noinline]] int NextExact() {
        SyncOffset();
        if (exact.NeedsGroup()) {
            const int k = exact.StartGroup();
            unpacked = k == exact.width;
            index = bound = 0;
            if (k == 0) return -1;
            if (unpacked) Unpack();
        }
        if (!unpacked) return exact.Extract();
        const int code = codes[index++];
        SetBound();
        return code;
    }

    void SetBound() {
        bound = exact.maxCode == LzwTableLimit
                    ? 8
                    : std::min(8, index + exact.maxCode - exact.freeCode);
    }

    void SyncOffset() {
        if (unpacked) exact.bitOffset = index * exact.width;
    }

    [[gnu::always_inline]] void Unpack() {
        switch (exact.width) {
            case 9:
                UnpackGroup<9>(codes);
                break;
            case 10:
                UnpackGroup<10>(codes);
                break;
            case 11:
                UnpackGroup<11>(codes);
                break;
            case 12:
                UnpackGroup<12>(codes);
                break;
            default:
                UnpackGroup<13>(codes);
                break;
        }
    }
};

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

// Copies count (at least 1) bytes that lie wholly before dst, 16 at a time: a chunk may read
// past the source string and write past count, into the room behind the output (the slack of
// LzwHistory at its end). The string may end just before dst, so a chunk's source and
// destination can overlap: memmove reads it before it writes it, and every byte below count
// that a chunk reads is already final.
[[gnu::always_inline]] inline void CopyString(std::uint8_t* dst, const std::uint8_t* src,
                                              int count) {
    int i = 0;
    do {
        std::memmove(dst + i, src + i, 16);
        i += 16;
    } while (i < count);
}

// The decoded strings of one entry collect in LzwHistory from LzwHistoryStart on and leave it
// in blocks; end and passed are indices in LzwHistory. The decoding loop calls Maintain once end
// reaches checkAt, the nearer of the two points where something is to be done.
struct History {
    bool squashed;
    int end = LzwHistoryStart;     // first free index
    int passed = LzwHistoryStart;  // bytes below it have been passed on
    int checkAt = LzwHistoryStart + LzwPassOnBlock;

    // The highest end at which the longest string (LzwStackSize bytes) still fits behind it.
    static constexpr int RoomLimit = LzwHistoryStart + LzwHistorySize - LzwStackSize - 1;
    static_assert(LzwPassOnBlock + LzwStackSize <= LzwHistoryKeep,
                  "a move keeps the bytes not yet passed on and the old string");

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
    // After a code: a full block is passed on, and room is made for the longest string behind
    // end; the place of the old string moves along (see MakeRoom) and is returned.
    [[gnu::noinline]] std::uint32_t Maintain(int freeCode, std::uint32_t oldDefinition) {
        if (end - passed >= LzwPassOnBlock) PassOn();
        if (end > RoomLimit) MakeRoom(freeCode, oldDefinition);
        checkAt = std::min(passed + LzwPassOnBlock, RoomLimit + 1);
        return oldDefinition;
    }
    // Moves the last stretch down to LzwHistoryStart, and every record of a code below freeCode
    // along with it; a string that no longer lies in LzwHistory is marked LzwNotHeld (it is
    // still sound). The stretch holds the bytes not yet passed on (less than a block, as
    // Maintain passes a full one on first) and the old string (never longer than the stack), so
    // its place moves too.
    void MakeRoom(int freeCode, std::uint32_t& oldDefinition) {
        const int keep = std::min(end - LzwHistoryStart, LzwHistoryKeep);
        const auto from = static_cast<std::uint32_t>(end - keep);
        const std::uint32_t shift = from - LzwHistoryStart;
        std::memmove(LzwHistory + LzwHistoryStart, LzwHistory + from,
                     static_cast<std::size_t>(keep));
        auto move = [from, shift](std::uint32_t& at) {
            if (at >= LzwHistoryStart && at < LzwNotHeld) at = at >= from ? at - shift : LzwNotHeld;
        };
        for (int c = 256; c < freeCode; ++c)
            move(LzwStrings[c].at);
        move(oldDefinition);
        end -= static_cast<int>(shift);
        passed -= static_cast<int>(shift);
    }
    [[noreturn]] void StackOverflow() {
        PassOn();  // the bytes decoded before it are written, as they were
        ArcFatal(ShortStr("Stack overflow"));
    }
};

// The codes of one entry after its first: each string leaves in file order, and every code
// defines the previous string followed by its own first byte, while codes remain.
//
// A string is copied from LzwHistory when its code is sound: a byte, or a string defined on a
// sound code below its own number. Its chain then holds only codes defined before it since the
// last clear, which stay as they are until the next one, so the string it spells never changes.
// LzwStrings[c].at is LzwUnsound for a code that is not sound, LzwNotHeld for a sound code whose
// string has left LzwHistory (walked once, then recorded where it was written), and otherwise the
// index of its string in LzwHistory; a byte b stands at b for good. A new string is recorded at
// the place of the old one, which the first byte of the current one follows. A kwk code (at or
// above the free code) is the old string and its first byte, copied when the old string is
// known. Everything else (damaged data: codes above the free code, strings defined on them) is
// walked along its chain every time, as the format reads it, "Stack overflow" included.
//
// The loop keeps the reader's position, its bound and the free code in locals (see
// GroupReader) and gives them back to the reader around each exact step.
template <bool Squashed>
void DecodeCodes(GroupReader& reader, History& history, int oldCode, std::uint32_t oldDefinition) {
    constexpr int limit = 1 << (Squashed ? SquashMaxBits : CrunchMaxBits);
    int index = reader.index;
    int bound = reader.bound;
    int free = reader.exact.freeCode;
    auto next = [&]() -> int {
        if (index < bound) [[likely]]
            return reader.codes[index++];
        reader.index = index;
        reader.exact.freeCode = free;
        const int code = reader.NextChecked();
        index = reader.index;
        bound = reader.bound;
        return code;
    };
    int end = history.end;
    int checkAt = history.checkAt;
    int oldLength = 1;  // the old string's length
    std::uint8_t finalByte = LzwHistory[end - 1];

    // One code; false when the entry ends right behind a clear code.
    auto step = [&](int code) __attribute__((always_inline))->bool {
        if (code == ClearCode) [[unlikely]] {
            // The next code starts a new group at 9 bits, and the free code is 256 again.
            reader.exact.clearFlag = 1;
            free = ClearCode;
            bound = index;
            if (oldCode >= ClearCode) oldDefinition = LzwUnsound;
            code = next();
            if (code < 0) return false;
        }
        const LzwString known = LzwStrings[code];
        const auto at = static_cast<std::uint32_t>(end);
        std::uint8_t* const dst = LzwHistory + at;
        int length;
        std::uint32_t definition = at;  // the record of the string defined on this one
        if (code < free && known.at < LzwNotHeld) [[likely]] {
            length = known.length;
            CopyString(dst, LzwHistory + known.at, length);
        } else {
            const bool kwk = code >= free;
            if (kwk && oldDefinition != LzwUnsound) {
                CopyString(dst, LzwHistory + oldDefinition, oldLength);
                dst[oldLength] = finalByte;
                length = oldLength + 1;
            } else {
                const int top = StackString(code, kwk, oldCode, finalByte);
                if (top < 0) {
                    history.end = end;
                    history.StackOverflow();
                }
                length = LzwStackSize - top;
                std::memcpy(dst, LzwStack + top, static_cast<std::size_t>(length));
                if (!kwk && known.at == LzwNotHeld) LzwStrings[code].at = at;
            }
            // A kwk code is the string defined just below, when it is the free code itself.
            const bool sound =
                kwk ? code == free && oldDefinition != LzwUnsound : known.at != LzwUnsound;
            if (!sound) definition = LzwUnsound;
        }
        finalByte = dst[0];
        end += length;

        if (free < limit) {
            LzwPrefix[free] = static_cast<std::uint16_t>(oldCode);
            LzwSuffix[free] = finalByte;
            LzwStrings[free] = {oldDefinition, static_cast<std::uint16_t>(oldLength + 1)};
            ++free;
        }
        oldCode = code;  // the code as read, also for a kwk code
        oldLength = length;
        oldDefinition = definition;
        if (end >= checkAt) [[unlikely]] {
            history.end = end;
            oldDefinition = history.Maintain(free, oldDefinition);
            end = history.end;
            checkAt = history.checkAt;
        }
        return true;
    };

    // The codes of a group that need no check go in an inner loop without a call, so that the
    // state of the loop can stay in registers there.
    for (int code = next(); code >= 0 && step(code); code = next()) {
        while (index < bound) {
            if (!step(reader.codes[index++])) goto done;
        }
    }
done:
    history.end = end;
    history.PassOn();
    reader.index = index;
    reader.exact.freeCode = free;
}

}  // namespace

std::int16_t ReadVarCode() {
    StartEntry();
    VarCodeReader reader = VarCodeReader::Load();
    const int code = reader.Next();
    reader.Store();
    return static_cast<std::int16_t>(code);
}

// Decodes one entry. The first code is a single byte and defines nothing; it is emitted as it
// stands, since the run-length stage compares the whole value. It is also held in LzwHistory,
// as passed on, so that the first string's copy can take it from there.
void DecodeDynamicLzw(bool squashed) {
    LzwMaxBits = squashed ? SquashMaxBits : CrunchMaxBits;
    LzwTableLimit = 1 << LzwMaxBits;
    if (!squashed) CheckCrunchWidth();

    LzwClearFlag = 0;
    LzwWidth = LzwMinBits;
    LzwMaxCode = (1 << LzwMinBits) - 1;
    for (int c = 0; c < 256; ++c) {
        LzwSuffix[c] = static_cast<std::uint8_t>(c);
        LzwHistory[c] = static_cast<std::uint8_t>(c);
        LzwStrings[c] = {static_cast<std::uint32_t>(c), 1};
    }
    LzwFreeCode = LzwFirstFree;
    StartEntry();

    GroupReader reader;
    const int code = reader.NextChecked();
    if (code < 0) {
        reader.Store();
        return;
    }
    if (squashed) {
        PutCrcByte(static_cast<std::uint16_t>(code));
    } else {
        RleExpandByte(static_cast<std::uint16_t>(code));
    }
    History history{squashed};
    const auto firstAt = static_cast<std::uint32_t>(history.end);
    LzwHistory[firstAt] = static_cast<std::uint8_t>(code);
    history.passed = ++history.end;
    history.checkAt = history.passed + LzwPassOnBlock;
    // Only a byte is sound as the first code.
    const std::uint32_t oldDefinition = code < 256 ? firstAt : LzwUnsound;
    if (squashed) {
        DecodeCodes<true>(reader, history, code, oldDefinition);
    } else {
        DecodeCodes<false>(reader, history, code, oldDefinition);
    }
    reader.Store();
}
