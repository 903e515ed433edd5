// Dynamic LZW (methods 8 and 9), the fast kernel: the bytes of the plain decoder
// (dynamic_lzw.cpp), whole strings at a time. See dynamic_lzw.h for the format notes.
//
// Speed without a change of behaviour: a full group is taken from InBuf in one copy and its
// eight codes unpacked at once; the string of every sound code (see DecodeCodes) is copied from
// where it was last written, and only the codes that damaged data produces are walked along
// their chains, exactly as the plain decoder walks them.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"

namespace {

// Whole words are taken from the group as they lie in memory, least significant byte first,
// which is the order the format packs the codes in.
static_assert(std::endian::native == std::endian::little, "codes are read as little-endian words");
static_assert(LzwGroupRoom >= 16, "a group is unpacked from two 8-byte words");

// ---- Step 1: the codes, a group at a time --------------------------------------------------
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
void UnpackGroup(const std::uint8_t* group, std::uint16_t (&codes)[8]) {
    UnpackCodes<Width>(group, codes, std::make_index_sequence<8>{});
    // The codes are stored here, each as it is taken from the words: the unpacking of every
    // width ends in the same eight stores, which the compiler would otherwise merge behind the
    // widths' branches, holding all eight codes in registers up to there.
    asm volatile("" : : "m"(codes));
}

// The whole-entry reader: the plain reader's group checks (LzwNeedsGroup, LzwStartGroup), plus
// the codes of a full group unpacked at once, which the decoding loop hands out itself while no
// check could start a new group. That holds for the codes codes[index .. bound):
// - the clear flag is only set by the loop, which then ends the bound;
// - the eight codes of a full group all start below its bit size (7 * width + 1);
// - the free code grows by at most one per code, so a free code f at or below the max code m,
//   checked before the code at index i, stays at or below m up to the code at index i + m - f;
//   at the maximum width m is the table limit, which the free code never passes.
// Every other code (the end of the bound, a short last group) goes through the plain reader.
// The free code is the loop's own between calls: it is handed in, as LzwFreeCode.
struct GroupReader {
    DecodeContext& c;
    std::uint16_t codes[8] = {};
    int index = 0;          // next code in codes
    int bound = 0;          // codes[index .. bound) need no check
    bool unpacked = false;  // the group is in codes; LzwBitOffset lags behind index

    // The reader's position back in LzwBitOffset, as the plain reader keeps it.
    void Store() {
        if (unpacked) c.lzw.LzwBitOffset = index * c.lzw.LzwWidth;
    }

    // The next full group, unpacked at index 0, when the common case holds: the group before
    // a full one and used up, nothing else due. It is then taken as LzwStartGroup would take
    // it: no clear code read and no width to grow, so the group starts at the same width; the
    // whole group in InBuf before its last byte, so no refill. False (nothing changed) for
    // every other case, which NextChecked takes. Width is the reader's current width, a
    // constant where the caller knows it (a full table: the maximum width). Inlined into the
    // decoding loop's runs, so that a group costs no call.
    template <int Width = 0>
    [[gnu::always_inline]] bool NextFullGroup(int freeCode) {
        LzwStateRecord& lzw = c.lzw;
        ArcInputRecord& in = c.in;
        const int width = Width != 0 ? Width : lzw.LzwWidth;
        if (!(unpacked && index == 8 && lzw.LzwClearFlag == 0 && freeCode <= lzw.LzwMaxCode &&
              !in.InEof && in.BytesLeft >= static_cast<std::uint32_t>(width) &&
              width <= in.InCount - in.InPos && in.InPos - 1 + LzwGroupRoom <= InBufSize))
            [[unlikely]] {
            return false;
        }
        // The group is unpacked from a copy of its own: the stores into the records between
        // could alias LzwGroup, this one cannot. The codes are written last, with nothing read
        // behind them: a store into the records could be a store into codes for all the
        // compiler knows, and would hold every code in a register of its own until then.
        std::uint8_t group[LzwGroupRoom];
        std::memcpy(group, in.InBuf + in.InPos - 1, LzwGroupRoom);
        index = 0;
        // The code at index 0 is checked here (freeCode <= LzwMaxCode), so the bound reaches
        // one code further than the free code's distance to the max code.
        bound =
            lzw.LzwMaxCode == lzw.LzwTableLimit ? 8 : std::min(8, 1 + lzw.LzwMaxCode - freeCode);
        std::memcpy(lzw.LzwGroup, group, LzwGroupRoom);
        in.InPos = static_cast<std::uint16_t>(in.InPos + width);
        in.BytesLeft -= static_cast<std::uint32_t>(width);
        lzw.LzwBitSize = 7 * width + 1;
        if constexpr (Width != 0) {
            UnpackGroup<Width>(group, codes);
        } else {
            Unpack(group, width);
        }
        return true;
    }

    // The next code through the group checks, or -1; sets the bound for the codes behind it.
    [[gnu::noinline, gnu::aligned(64)]] int NextChecked(int freeCode) {
        c.lzw.LzwFreeCode = freeCode;
        if (NextFullGroup(freeCode)) [[likely]] {
            ++index;
            return codes[0];
        }
        return NextExact(freeCode);
    }

  private:
    [[gnu::noinline]] int NextExact(int freeCode) {
        Store();
        if (LzwNeedsGroup(c)) {
            const int k = LzwStartGroup(c);
            unpacked = k == c.lzw.LzwWidth;
            index = bound = 0;
            if (k == 0) return -1;
            if (unpacked) Unpack(c.lzw.LzwGroup, c.lzw.LzwWidth);
        }
        if (!unpacked) return LzwExtractCode(c);  // a short last group
        const int code = codes[index++];
        SetBound(freeCode);
        return code;
    }

    void SetBound(int freeCode) {
        const LzwStateRecord& lzw = c.lzw;
        bound = lzw.LzwMaxCode == lzw.LzwTableLimit
                    ? 8
                    : std::min(8, index + lzw.LzwMaxCode - freeCode);
    }

    [[gnu::always_inline]] void Unpack(const std::uint8_t* group, int width) {
        switch (width) {
            case 9:
                UnpackGroup<9>(group, codes);
                break;
            case 10:
                UnpackGroup<10>(group, codes);
                break;
            case 11:
                UnpackGroup<11>(group, codes);
                break;
            case 12:
                UnpackGroup<12>(group, codes);
                break;
            default:
                UnpackGroup<13>(group, codes);
                break;
        }
    }
};

// ---- Step 2: strings, copied or walked ------------------------------------------------------

// The string of code on LzwStack, filled from the top down, so that it lies in file order at the
// returned index; -1 when the chain does not fit the stack. A kwk code (at or above the free
// code) is the old string and the final byte. Only damaged data (a prefix chain that comes back
// on itself) overflows the stack.
inline int StackString(LzwStateRecord& lzw, int code, bool kwk, int oldCode,
                       std::uint8_t finalByte) {
    int top = LzwStackSize;
    if (kwk) {
        lzw.LzwStack[--top] = finalByte;
        code = oldCode;
    }
    while (code >= 256) {
        if (top == 0) return -1;
        lzw.LzwStack[--top] = lzw.LzwSuffix[code];
        code = lzw.LzwPrefix[code];
    }
    if (top == 0) return -1;
    lzw.LzwStack[--top] = lzw.LzwSuffix[code];
    return top;
}

// Copies count (at least 1) bytes that lie wholly before dst, 16 at a time: a chunk may read
// past the source string and write past count, into the room behind the output (the slack of
// LzwHistory at its end). The string may end just before dst, so a chunk's source and
// destination can overlap: memmove reads it before it writes it, and every byte below count
// that a chunk reads is already final.
[[gnu::always_inline]] inline void CopyString(std::uint8_t* dst, const std::uint8_t* src,
                                              int count) {
    // The first chunk outside the loop: most strings fit in it, and it needs no count.
    std::memmove(dst, src, 16);
    if (count > 16) [[unlikely]] {
        int i = 16;
        do {
            std::memmove(dst + i, src + i, 16);
            i += 16;
        } while (i < count);
    }
}

// ---- Step 3: the history and its blocks ----------------------------------------------------

// The decoded strings of one entry collect in LzwHistory from LzwHistoryStart on and leave it
// in blocks; end and passed are indices in LzwHistory. The decoding loop calls Maintain once end
// reaches checkAt, the nearer of the two points where something is to be done.
struct History {
    DecodeContext& c;
    bool squashed;
    int end = LzwHistoryStart;     // first free index
    int passed = LzwHistoryStart;  // bytes below it have been passed on
    int checkAt = LzwHistoryStart + LzwPassOnBlock;

    // The highest end at which the longest string (LzwStackSize bytes) still fits behind it.
    static constexpr int RoomLimit = LzwHistoryStart + LzwHistorySize - LzwStackSize - 1;
    static_assert(LzwPassOnBlock + LzwStackSize <= LzwHistoryKeep,
                  "a move keeps the bytes not yet passed on and the old string");

    void PassOn() {
        const std::uint8_t* bytes = c.lzw.LzwHistory + passed;
        const int count = end - passed;
        if (squashed) {
            PutCrcBlock(c, bytes, static_cast<std::size_t>(count));
        } else {
            RleExpandBlock(c, bytes, static_cast<std::size_t>(count));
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
        std::uint8_t* const history = c.lzw.LzwHistory;
        std::memmove(history + LzwHistoryStart, history + from, static_cast<std::size_t>(keep));
        auto move = [from, shift](std::uint32_t& at) {
            if (at >= LzwHistoryStart && at < LzwNotHeld) at = at >= from ? at - shift : LzwNotHeld;
        };
        LzwString* const strings = c.lzw.LzwStrings;
        for (int code = 256; code < freeCode; ++code)
            move(strings[code].at);
        move(oldDefinition);
        end -= static_cast<int>(shift);
        passed -= static_cast<int>(shift);
    }
};

// ---- Step 4: the codes of an entry ----------------------------------------------------------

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
// Every string is written at end, so the old string always stands right before it, at
// end - oldLength (a move of the history takes both along): its first byte, which a kwk code
// and a new definition take, is read from there rather than carried along.
//
// The loop keeps the reader's place in its group as pointers to the codes, and the free code,
// in locals (see GroupReader), and gives them back to the reader around each exact step. The
// history is reached as a field of the context, its offset folded into each access. A chain
// too long for the stack ends the entry with the bytes before it passed on: false.
template <bool Squashed>
bool DecodeCodes(DecodeContext& c, GroupReader& reader, History& history, int oldCode,
                 std::uint32_t oldDefinition) {
    constexpr int MaxBits = Squashed ? SquashMaxBits : LzwMethod8Bits;
    constexpr int limit = 1 << MaxBits;
    LzwStateRecord& lzw = c.lzw;
    std::uint8_t* const historyBytes = lzw.LzwHistory;
    bool overflowed = false;
    const std::uint16_t* p = reader.codes + reader.index;     // the next code of the group
    const std::uint16_t* stop = reader.codes + reader.bound;  // [p, stop) need no check
    int free = lzw.LzwFreeCode;
    // The next code through the reader's checks, once [p, stop) is used up.
    auto nextChecked = [&]() -> int {
        reader.index = static_cast<int>(p - reader.codes);
        const int code = reader.NextChecked(free);
        p = reader.codes + reader.index;
        stop = reader.codes + reader.bound;
        return code;
    };
    int end = history.end;
    int checkAt = history.checkAt;
    int oldLength = 1;  // the old string's length

    // One code; false when the entry ends right behind a clear code.
    auto step = [&](int code) __attribute__((always_inline))->bool {
        if (code == ClearCode) [[unlikely]] {
            // The next code starts a new group at 9 bits, and the free code is 256 again.
            lzw.LzwClearFlag = 1;
            free = ClearCode;
            stop = p;
            if (oldCode >= ClearCode) oldDefinition = LzwUnsound;
            code = nextChecked();
            if (code < 0) return false;
        }
        const LzwString known = lzw.LzwStrings[code];
        const auto at = static_cast<std::uint32_t>(end);
        std::uint8_t* const dst = historyBytes + at;
        int length;
        std::uint32_t definition = at;  // the record of the string defined on this one
        if (code < free && known.at < LzwNotHeld) [[likely]] {
            length = known.length;
            CopyString(dst, historyBytes + known.at, length);
        } else {
            const bool kwk = code >= free;
            const std::uint8_t oldFirst = historyBytes[at - static_cast<std::uint32_t>(oldLength)];
            if (kwk && oldDefinition != LzwUnsound) {
                CopyString(dst, historyBytes + oldDefinition, oldLength);
                dst[oldLength] = oldFirst;
                length = oldLength + 1;
            } else {
                const int top = StackString(lzw, code, kwk, oldCode, oldFirst);
                if (top < 0) [[unlikely]] {
                    overflowed = true;  // the bytes decoded before it are passed on, as they were
                    return false;
                }
                length = LzwStackSize - top;
                std::memcpy(dst, lzw.LzwStack + top, static_cast<std::size_t>(length));
                if (!kwk && known.at == LzwNotHeld) lzw.LzwStrings[code].at = at;
            }
            // A kwk code is the string defined just below, when it is the free code itself.
            const bool sound =
                kwk ? code == free && oldDefinition != LzwUnsound : known.at != LzwUnsound;
            if (!sound) definition = LzwUnsound;
        }
        end += length;

        if (free < limit) {
            lzw.LzwPrefix[free] = static_cast<std::uint16_t>(oldCode);
            lzw.LzwSuffix[free] = dst[0];
            lzw.LzwStrings[free] = {oldDefinition, static_cast<std::uint16_t>(oldLength + 1)};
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

    // Once the table is full (the free code at the limit, until a clear code) no code defines
    // anything, and every code is below the free code: the reader's width never passes
    // LzwMaxBits, so no code reaches the limit. The common code there, a sound string held in
    // LzwHistory, needs its copy and nothing else, which this loop does with the least state:
    // the output as a pointer, and no old string carried along. The old code is the last one
    // taken, its string the last one written (sound, so that is its record), and both are
    // taken from there once the run ends. Any other code (a clear code, a string walked or no
    // longer held) ends the run and goes through step.
    auto fullRun = [&]() __attribute__((always_inline)) {
        // The record of code 256 is never read as a string's: code 256 is the clear code, and
        // right behind a clear it is the free code, a kwk code. Marked as not sound, it ends
        // the run as a walked string would, and step takes it for the clear code it is.
        lzw.LzwStrings[ClearCode].at = LzwUnsound;
        const std::uint16_t* first = p;
        int carried = -1;  // the last code of a group used up in this run, once another began
        std::uint8_t* out = historyBytes + end;
        const std::uint8_t* check = historyBytes + checkAt;
        for (;;) {
            while (p < stop) {
                const unsigned code = *p;
                const LzwString known = lzw.LzwStrings[code];
                if (known.at >= LzwNotHeld) [[unlikely]]
                    break;
                ++p;
                CopyString(out, historyBytes + known.at, known.length);
                out += known.length;
                if (out >= check) [[unlikely]] {
                    history.end = static_cast<int>(out - historyBytes);
                    (void)history.Maintain(free,
                                           static_cast<std::uint32_t>(history.end - known.length));
                    out = historyBytes + history.end;
                    check = historyBytes + history.checkAt;
                    checkAt = history.checkAt;
                }
            }
            // A group used up goes on into the next without leaving the run (the width is the
            // maximum while the table is full); the run has taken at least one code here.
            if (p < stop) break;
            const int last = p[-1];
            reader.index = static_cast<int>(p - reader.codes);
            if (!reader.NextFullGroup<MaxBits>(free)) break;
            carried = last;
            first = p = reader.codes;
            stop = reader.codes + reader.bound;
        }
        if (p != first) {
            oldCode = p[-1];
        } else if (carried >= 0) {
            oldCode = carried;
        } else {
            return;
        }
        end = static_cast<int>(out - historyBytes);
        oldLength = lzw.LzwStrings[oldCode].length;
        oldDefinition = static_cast<std::uint32_t>(end - oldLength);
    };

    // While the table grows, the common code (a sound string held in LzwHistory, below the free
    // code) is copied and defines the next string, which this loop does without the rest of
    // step around it; it ends with the group's codes or at the code that fills the table, as
    // each one defines a string.
    auto growCodes = [&](const std::uint16_t* const runStop) __attribute__((always_inline)) {
        while (p < runStop) {
            const int code = *p;
            const LzwString known = lzw.LzwStrings[code];
            if (code == ClearCode || code >= free || known.at >= LzwNotHeld) [[unlikely]]
                break;
            ++p;
            const auto at = static_cast<std::uint32_t>(end);
            std::uint8_t* const dst = historyBytes + at;
            CopyString(dst, historyBytes + known.at, known.length);
            lzw.LzwPrefix[free] = static_cast<std::uint16_t>(oldCode);
            lzw.LzwSuffix[free] = dst[0];
            lzw.LzwStrings[free] = {oldDefinition, static_cast<std::uint16_t>(oldLength + 1)};
            ++free;
            end += known.length;
            oldCode = code;
            oldLength = known.length;
            oldDefinition = at;
            if (end >= checkAt) [[unlikely]] {
                history.end = end;
                oldDefinition = history.Maintain(free, oldDefinition);
                end = history.end;
                checkAt = history.checkAt;
            }
        }
    };

    auto growRun = [&]() __attribute__((always_inline)) {
        for (;;) {
            const std::ptrdiff_t room = limit - free;  // codes the table has left
            const std::uint16_t* const runStop = stop - p > room ? p + room : stop;
            growCodes(runStop);
            // A group used up goes on into the next at the reader's width, unless the table
            // filled (the full table's run takes over) or a check is due.
            if (p < stop || free >= limit) break;
            reader.index = static_cast<int>(p - reader.codes);
            if (!reader.NextFullGroup(free)) break;
            p = reader.codes;
            stop = reader.codes + reader.bound;
        }
    };

    // The codes of a group that need no check go in runs without a call, so that the state of
    // the loop can stay in registers there; a code that ends a run goes through step.
    for (;;) {
        int code;
        if (p < stop) [[likely]] {
            const std::uint16_t* const from = p;
            if (free < limit) {
                growRun();
            } else {
                fullRun();
            }
            if (p != from) continue;
            code = *p++;
        } else {
            code = nextChecked();
            if (code < 0) break;
        }
        if (!step(code)) break;
    }
    history.end = end;
    history.PassOn();
    reader.index = static_cast<int>(p - reader.codes);
    lzw.LzwFreeCode = free;
    return !overflowed;
}

}  // namespace

// The first code is a single byte and defines nothing; it is emitted as it stands, since the
// run-length stage compares the whole value. It is also held in LzwHistory, as passed on, so
// that the first string's copy can take it from there.
[[gnu::aligned(64)]] ArcStatus DecodeDynamicLzwFast(DecodeContext& c) {
    LzwStateRecord& lzw = c.lzw;
    const bool squashed = lzw.LzwSquashed;
    for (int b = 0; b < 256; ++b) {
        lzw.LzwHistory[b] = static_cast<std::uint8_t>(b);
        lzw.LzwStrings[b] = {static_cast<std::uint32_t>(b), 1};
    }
    GroupReader reader{c};
    const int code = reader.NextChecked(lzw.LzwFreeCode);
    if (code < 0) {
        reader.Store();
        return ArcStatus::Ok();
    }
    if (squashed) {
        PutCrcByte(c, static_cast<std::uint16_t>(code));
    } else {
        RleExpandByte(c, static_cast<std::uint16_t>(code));
    }
    History history{c, squashed};
    const auto firstAt = static_cast<std::uint32_t>(history.end);
    lzw.LzwHistory[firstAt] = static_cast<std::uint8_t>(code);
    history.passed = ++history.end;
    history.checkAt = history.passed + LzwPassOnBlock;
    // Only a byte is sound as the first code.
    const std::uint32_t oldDefinition = code < 256 ? firstAt : LzwUnsound;
    const bool whole = squashed ? DecodeCodes<true>(c, reader, history, code, oldDefinition)
                                : DecodeCodes<false>(c, reader, history, code, oldDefinition);
    reader.Store();
    return whole ? ArcStatus::Ok() : ArcStatus::Failed(ArcFailureKind::StackOverflow);
}
