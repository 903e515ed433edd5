// Dynamic LZW (methods 8 and 9): codes of 9 bits growing to maxBits, assigned in order from 257,
// packed least significant bit first into groups of width bytes. The encoder follows the
// extractor's reader step by step: the reader widens its codes, and starts a new group, when its
// next free code has passed the largest code of the width; its free code runs one string behind
// the encoder's (it adds a string when it reads the code after it), and after a clear code the
// reader's first addition lands on 256 itself. Whenever a new group starts early (at a clear),
// the rest of the old group is written as zero padding, because the reader takes whole groups.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "decode/dynamic_lzw.h"
#include "encode/encoders.h"
#include "encode/stream_encoders.h"

namespace {

constexpr std::size_t WindowBytes = 4096;
constexpr double WindowWorsening = 1.05;
constexpr int CodesPerGroup = 8;  // a group of width bytes holds 8 codes of width bits

std::uint64_t GapOf(ClearRule rule) {
    return rule == ClearRule::Ratio20000                                       ? 20000
           : rule == ClearRule::Ratio10000 || rule == ClearRule::WindowOrRatio ? 10000
                                                                               : 0;
}

}  // namespace

DynamicLzwEncoder::DynamicLzwEncoder(int maxBits, ClearRule rule, EncodedOutput& out,
                                     std::uint64_t sizeHint, std::size_t clearEvery)
    : maxBits_(maxBits),
      limit_(1 << maxBits),
      rule_(rule),
      clearEvery_(clearEvery),
      out_(out),
      nextCode_(LzwFirstFree),
      width_(LzwMinBits),
      maxCode_((1 << LzwMinBits) - 1),
      readerFree_(LzwFirstFree),
      nextCheck_(GapOf(rule)) {
    // A code is defined per input byte at most, so a short input needs only a small table: a
    // file of a few bytes would otherwise clear a table of thousands.
    const std::uint64_t codes =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(limit_), LzwFirstFree + sizeHint);
    const std::size_t slots = std::bit_ceil(static_cast<std::size_t>(codes) * 4);
    slots_.assign(slots, Slot{0, 0});
    mask_ = static_cast<std::uint32_t>(slots - 1);
    shift_ = 32 - std::countr_zero(slots);  // the product's top bits, the best mixed
    used_.reserve(static_cast<std::size_t>(codes));
}

// A code as the reader takes it: the reader widens its codes, and starts a new group, when its
// next free code has passed the largest code of the width; its free code runs one string behind
// the encoder's (it adds a string when it reads the code after it), and after a clear code its
// first addition lands on 256 itself. A group that starts early (at a clear) leaves the rest of
// the old one as zero padding, because the reader takes whole groups.
void DynamicLzwEncoder::Emit(int code) {
    bool start = false;
    if (readerFree_ > maxCode_) {
        ++width_;
        maxCode_ = width_ == maxBits_ ? limit_ : (1 << width_) - 1;
        start = true;
    }
    if (clearPending_) {
        width_ = LzwMinBits;
        maxCode_ = (1 << LzwMinBits) - 1;
        clearPending_ = false;
        start = true;
    }
    if (start && codesInGroup_ > 0) {
        const int written = codesInGroup_ * groupWidth_ / 8;
        if (accBits_ > 0) out_.Put(static_cast<std::uint8_t>(acc_));
        for (int k = written + (accBits_ > 0 ? 1 : 0); k < groupWidth_; ++k)
            out_.Put(0);
        committed_ += static_cast<std::uint64_t>(groupWidth_);
        acc_ = 0;
        accBits_ = 0;
        codesInGroup_ = 0;
    }
    if (codesInGroup_ == 0) groupWidth_ = width_;
    acc_ |= static_cast<std::uint64_t>(code) << accBits_;
    accBits_ += width_;
    while (accBits_ >= 8) {
        out_.Put(static_cast<std::uint8_t>(acc_));
        acc_ >>= 8;
        accBits_ -= 8;
    }
    if (++codesInGroup_ == CodesPerGroup) {
        committed_ += static_cast<std::uint64_t>(groupWidth_);
        codesInGroup_ = 0;
    }
    if (code == ClearCode) {
        clearPending_ = true;
        readerFree_ = ClearCode;
        return;
    }
    if (!firstCode_ && readerFree_ < limit_) ++readerFree_;
    firstCode_ = false;
}

void DynamicLzwEncoder::Clear() {
    Emit(ClearCode);
    for (const std::uint32_t slot : used_)
        slots_[slot].key = 0;
    used_.clear();
    nextCode_ = LzwFirstFree;
}

// The best-ratio rule: every gap input bytes, a clear when the input per output byte so far is
// no better than at the last check.
bool DynamicLzwEncoder::RatioSaysClear(bool full, std::uint64_t i, std::uint64_t gap) {
    if (!full || i < nextCheck_) return false;
    nextCheck_ = i + gap;
    const double ratio = static_cast<double>(i) / static_cast<double>(committed_ + 1);
    const bool clear = ratio <= bestRatio_;
    bestRatio_ = clear ? 0.0 : ratio;
    return clear;
}

// The window rule: every WindowBytes input bytes, a clear when the last window's output per
// input byte is 5 % worse than the window's before.
bool DynamicLzwEncoder::WindowSaysClear(bool full, std::uint64_t i) {
    if (!full || i - checkpointIn_ < WindowBytes) return false;
    const double ratio =
        static_cast<double>(committed_ - checkpointOut_) / static_cast<double>(i - checkpointIn_);
    const bool clear = lastRatio_ != 0.0 && ratio > lastRatio_ * WindowWorsening;
    lastRatio_ = clear ? 0.0 : ratio;
    checkpointIn_ = i;
    checkpointOut_ = committed_;
    return clear;
}

// Whether the rule clears the table now, after the code for the bytes before input byte in_;
// full: the table was full before that code's string would have been added. The rules measure
// the output by the whole groups written (committed_), as the reader will take them.
bool DynamicLzwEncoder::ClearNow(bool full) {
    switch (rule_) {
        case ClearRule::Every:
            return codesSinceClear_ >= clearEvery_;
        case ClearRule::Ratio10000:
        case ClearRule::Ratio20000:
            return RatioSaysClear(full, in_, GapOf(rule_));
        case ClearRule::Window:
            return WindowSaysClear(full, in_);
        case ClearRule::WindowOrRatio: {
            const bool window = WindowSaysClear(full, in_);
            const bool ratio = RatioSaysClear(full, in_, 10000);
            if (window || ratio) {
                lastRatio_ = 0.0;
                bestRatio_ = 0.0;
            }
            return window || ratio;
        }
    }
    return false;
}

// The longest match grows byte by byte through the table (multiplicative hashing, its top bits,
// then linear probing, which a table at most a quarter full keeps short); where the match ends,
// NewString.
void DynamicLzwEncoder::Feed(std::span<const std::uint8_t> data) {
    std::size_t i = 0;
    if (w_ < 0) {
        if (data.empty()) return;
        w_ = data[0];
        in_ = 1;
        i = 1;
    }
    const Slot* const table = slots_.data();
    int w = w_;
    std::uint64_t at = in_ - i;  // input offset of data[0]
    for (; i < data.size(); ++i) {
        const std::uint8_t c = data[i];
        const std::uint32_t key = (static_cast<std::uint32_t>(w) << 8 | c) + 1;
        std::uint32_t s = (key * 2654435761u) >> shift_ & mask_;
        for (;;) {
            const std::uint32_t found = table[s].key;
            if (found == key) break;
            if (found == 0) {
                w_ = w;
                in_ = at + i;
                NewString(c, s, key);
                w = w_;
                goto next;
            }
            s = (s + 1) & mask_;
        }
        w = static_cast<int>(table[s].code);
    next:;
    }
    w_ = w;
    in_ = at + data.size();
}

// The string w_ + c is not in the table: w_'s code goes out, the new string takes the free slot
// while there is room, the match starts again at c, and the clear rule is asked.
void DynamicLzwEncoder::NewString(std::uint8_t c, std::uint32_t slot, std::uint32_t key) {
    Emit(w_);
    ++codesSinceClear_;
    const bool full = nextCode_ >= limit_;
    if (!full) {
        slots_[slot] = {key, static_cast<std::uint32_t>(nextCode_++)};
        used_.push_back(slot);
    }
    filled_ = filled_ || full;
    w_ = c;
    if (ClearNow(full)) {
        Clear();
        codesSinceClear_ = 0;
    }
}

void DynamicLzwEncoder::Finish() {
    if (w_ < 0) return;  // no input, no data
    Emit(w_);
    if (accBits_ > 0) out_.Put(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    accBits_ = 0;
    w_ = -1;
    out_.Flush();
}

Bytes DynamicLzwEncode(std::span<const std::uint8_t> data, int maxBits, int clearEvery) {
    bool filled = false;
    auto encode = [&](ClearRule rule) {
        Bytes out;
        BytesOutput output(out);
        DynamicLzwEncoder encoder(maxBits, rule, output, data.size(),
                                  static_cast<std::size_t>(clearEvery));
        encoder.Feed(data);
        encoder.Finish();
        filled = encoder.TableFilled();
        return out;
    };
    if (clearEvery > 0) return encode(ClearRule::Every);
    // Each rule over the whole input; the first of the shortest is kept. The rules differ only
    // once the table is full: where it never filled, the others would give the same bytes.
    Bytes best;
    bool first = true;
    for (const ClearRule rule : ClearRulesTried) {
        Bytes other = encode(rule);
        if (first || other.size() < best.size()) best = std::move(other);
        if (first && !filled) break;
        first = false;
    }
    return best;
}
