// Dynamic LZW (methods 8 and 9): codes of 9 bits growing to maxBits, assigned in order from 257,
// packed least significant bit first into groups of width bytes. The encoder follows the
// extractor's reader step by step: the reader widens its codes, and starts a new group, when its
// next free code has passed the largest code of the width; its free code runs one string behind
// the encoder's (it adds a string when it reads the code after it), and after a clear code the
// reader's first addition lands on 256 itself. Whenever a new group starts early (at a clear),
// the rest of the old group is written as zero padding, because the reader takes whole groups.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "decode/dynamic_lzw.h"
#include "encode/encoders.h"

namespace {

constexpr int NoCode = -1;

// Groups of width bytes, as the reader takes them.
struct GroupWriter {
    Bytes& out;
    std::vector<std::uint8_t> group;  // the group being filled, its width bytes
    int bitPos = 0;

    void Start(int width) {
        if (bitPos > 0) out.insert(out.end(), group.begin(), group.end());
        group.assign(static_cast<std::size_t>(width), 0);
        bitPos = 0;
    }
    void Put(int code, int width) {
        for (int j = 0; j < width; ++j, ++bitPos) {
            if ((code >> j) & 1)
                group[bitPos >> 3] |= static_cast<std::uint8_t>(1u << (bitPos & 7));
        }
        if (bitPos == 8 * width) {
            out.insert(out.end(), group.begin(), group.end());
            std::fill(group.begin(), group.end(), 0);
            bitPos = 0;
        }
    }
    // The last group may be short: only the bytes that hold bits.
    void Finish() { out.insert(out.end(), group.begin(), group.begin() + (bitPos + 7) / 8); }
};

// The reader's view: its width, largest code before widening, free code, and the clear flag.
struct ReaderModel {
    int maxBits;
    int limit;
    int width = LzwMinBits;
    int maxCode = (1 << LzwMinBits) - 1;
    int freeCode = LzwFirstFree;
    bool clearPending = false;
    bool firstCode = true;

    // Before the reader takes a code: does it start a new group, and at which width?
    bool StartsGroup() {
        bool start = false;
        if (freeCode > maxCode) {
            ++width;
            maxCode = width == maxBits ? limit : (1 << width) - 1;
            start = true;
        }
        if (clearPending) {
            width = LzwMinBits;
            maxCode = (1 << LzwMinBits) - 1;
            clearPending = false;
            start = true;
        }
        return start;
    }
    // After the reader has taken a code.
    void Took(int code) {
        if (code == ClearCode) {
            clearPending = true;
            freeCode = ClearCode;
            return;
        }
        if (!firstCode && freeCode < limit) ++freeCode;
        firstCode = false;
    }
};

// When to clear a full table. Neither rule wins on every input: a check of the recent windows
// suits long inputs whose content changes, a check against the best ratio so far at fixed
// distances (the classic rule of the Unix LZW compressor) suits inputs that fill the table
// late. The encoder tries each and keeps the shortest output.
struct ClearPolicy {
    std::size_t clearEvery;  // > 0: a clear after that many codes, nothing else
    std::size_t checkGap;    // > 0: the best-ratio rule, checked every checkGap input bytes
    // Otherwise: the window rule, a clear when the last window compressed 5 % worse than the one
    // before.
};

constexpr std::size_t WindowBytes = 4096;
constexpr double WindowWorsening = 1.05;
constexpr std::size_t ClassicGaps[] = {10000, 20000};

Bytes EncodeWithPolicy(std::span<const std::uint8_t> data, int maxBits, const ClearPolicy& policy) {
    Bytes out;
    if (data.empty()) return out;
    const int limit = 1 << maxBits;
    GroupWriter writer{out, std::vector<std::uint8_t>(LzwMinBits, 0)};
    ReaderModel reader{maxBits, limit};

    // A code is defined per input byte at most, so a short input needs only the first rows of
    // the table: a file of a few bytes would otherwise clear megabytes, once for each policy.
    const std::size_t rows =
        std::min<std::size_t>(static_cast<std::size_t>(limit), LzwFirstFree + data.size());
    std::vector<int> child(rows * 256, NoCode);
    std::vector<std::size_t> defined;  // the child slots set since the last clear
    int nextCode = LzwFirstFree;
    auto emit = [&](int code) {
        if (reader.StartsGroup()) writer.Start(reader.width);
        writer.Put(code, reader.width);
        reader.Took(code);
    };
    auto clearTable = [&] {
        emit(ClearCode);
        for (const std::size_t slot : defined)
            child[slot] = NoCode;
        defined.clear();
        nextCode = LzwFirstFree;
    };

    std::size_t codesSinceClear = 0;
    std::size_t checkpointIn = 0, checkpointOut = 0;
    double lastRatio = 0.0;  // window rule: the previous window's bytes out per byte in
    std::size_t nextCheck = policy.checkGap;  // best-ratio rule: input offset of the next check
    double bestRatio = 0.0;                   // best-ratio rule: best input per output so far

    int w = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const std::uint8_t c = data[i];
        const int longer = child[static_cast<std::size_t>(w) * 256 + c];
        if (longer != NoCode) {
            w = longer;
            continue;
        }
        emit(w);
        ++codesSinceClear;
        const bool full = nextCode >= limit;
        if (!full) {
            defined.push_back(static_cast<std::size_t>(w) * 256 + c);
            child[defined.back()] = nextCode++;
        }
        w = c;

        bool clear = false;
        if (policy.clearEvery > 0) {
            clear = codesSinceClear >= policy.clearEvery;
        } else if (policy.checkGap > 0) {
            if (full && i >= nextCheck) {
                nextCheck = i + policy.checkGap;
                const double ratio = static_cast<double>(i) / static_cast<double>(out.size() + 1);
                clear = ratio <= bestRatio;
                bestRatio = clear ? 0.0 : ratio;
            }
        } else if (full && i - checkpointIn >= WindowBytes) {
            const double ratio = static_cast<double>(out.size() - checkpointOut) /
                                 static_cast<double>(i - checkpointIn);
            clear = lastRatio != 0.0 && ratio > lastRatio * WindowWorsening;
            lastRatio = clear ? 0.0 : ratio;
            checkpointIn = i;
            checkpointOut = out.size();
        }
        if (clear) {
            clearTable();
            codesSinceClear = 0;
        }
    }
    emit(w);
    writer.Finish();
    return out;
}

}  // namespace

Bytes DynamicLzwEncode(std::span<const std::uint8_t> data, int maxBits, int clearEvery) {
    if (clearEvery > 0)
        return EncodeWithPolicy(data, maxBits, {static_cast<std::size_t>(clearEvery), 0});
    Bytes best = EncodeWithPolicy(data, maxBits, {0, 0});
    for (const std::size_t gap : ClassicGaps) {
        Bytes other = EncodeWithPolicy(data, maxBits, {0, gap});
        if (other.size() < best.size()) best = std::move(other);
    }
    return best;
}
