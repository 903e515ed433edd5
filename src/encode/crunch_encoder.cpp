// Fixed 12-bit LZW (methods 5 to 7): the code of a string is the slot the extractor's table
// gives it, so this encoder keeps the same 4,096-slot table, hashes with the same function,
// resolves collisions by the same rule and adds strings in the same order (the extractor adds
// each string one code later, when it reads the code that follows). Codes go out in pairs of
// three bytes, high bits first; an odd last code takes two bytes.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/crunch.h"
#include "encode/encoders.h"
#include "encode/stream_encoders.h"

namespace {

// The two hash functions of the format, written out here once more, so that a fault in the
// extractor's copy cannot hide behind the same fault in the encoder. The key is predecessor +
// suffix modulo 65,536, the predecessor -1 counting as 0xFFFF.
std::uint16_t HashOld(std::uint16_t key) {
    const std::uint32_t t = key | 0x0800u;  // bits 6..17 of the exact square
    return static_cast<std::uint16_t>(((t * t) >> 6) & 0x0FFF);
}
std::uint16_t HashNew(std::uint16_t key) {
    return static_cast<std::uint16_t>((std::uint32_t{key} * 15073u) & 0x0FFF);
}

constexpr int Slots = CrunchTableSize;
constexpr int NoCode = -1;

}  // namespace

struct CrunchEncoder::SlotTable {
    bool newHash;
    std::array<bool, Slots> used{};
    std::array<std::uint16_t, Slots> next{};
    // (string code, byte) -> code of the longer string; NoCode while absent.
    std::vector<std::int16_t> child = std::vector<std::int16_t>(Slots * 256, NoCode);
    std::array<std::int16_t, 256> single{};  // the slot of each one-byte string

    std::uint16_t HashOf(std::int16_t predecessor, std::uint8_t suffix) const {
        const auto key = static_cast<std::uint16_t>(predecessor + suffix);
        return newHash ? HashNew(key) : HashOld(key);
    }
    // The hash slot if free; else 101 past the end of its chain, then upwards to a free slot.
    std::uint16_t Add(std::int16_t predecessor, std::uint8_t suffix) {
        std::uint16_t s = HashOf(predecessor, suffix);
        if (used[s]) {
            std::uint16_t e = s;
            while (next[e] != 0)
                e = next[e];
            s = static_cast<std::uint16_t>((e + CrunchProbeStep) % Slots);
            while (used[s])
                s = static_cast<std::uint16_t>((s + 1) % Slots);
            next[e] = s;
        }
        used[s] = true;
        if (predecessor >= 0) child[predecessor * 256 + suffix] = static_cast<std::int16_t>(s);
        return s;
    }
};

CrunchEncoder::CrunchEncoder(bool newHash, EncodedOutput& out)
    : table_(std::make_unique<SlotTable>()), out_(out), additionsLeft_(CrunchMaxAdditions) {
    table_->newHash = newHash;
    for (int c = 0; c < 256; ++c)
        table_->single[c] =
            static_cast<std::int16_t>(table_->Add(-1, static_cast<std::uint8_t>(c)));
}

CrunchEncoder::~CrunchEncoder() = default;

// Codes go out in pairs of three bytes, high bits first.
void CrunchEncoder::PutCode(int code) {
    if (pending_ < 0) {
        pending_ = code;
        return;
    }
    out_.Put(static_cast<std::uint8_t>(pending_ >> 4));
    out_.Put(static_cast<std::uint8_t>(((pending_ & 0x0F) << 4) | (code >> 8)));
    out_.Put(static_cast<std::uint8_t>(code & 0xFF));
    pending_ = -1;
}

void CrunchEncoder::Put(std::uint8_t c) {
    if (w_ < 0) {
        w_ = table_->single[c];
        return;
    }
    const std::int16_t longer = table_->child[static_cast<std::size_t>(w_) * 256 + c];
    if (longer != NoCode) {
        w_ = longer;
        return;
    }
    PutCode(w_);
    if (additionsLeft_ > 0) {
        table_->Add(static_cast<std::int16_t>(w_), c);
        --additionsLeft_;
    }
    w_ = table_->single[c];
}

// An odd last code takes two bytes.
void CrunchEncoder::Finish() {
    if (w_ >= 0) PutCode(w_);
    w_ = -1;
    if (pending_ >= 0) {
        out_.Put(static_cast<std::uint8_t>(pending_ >> 4));
        out_.Put(static_cast<std::uint8_t>((pending_ & 0x0F) << 4));
        pending_ = -1;
    }
    out_.Flush();
}

Bytes CrunchEncode(std::span<const std::uint8_t> data, bool newHash) {
    Bytes out;
    BytesOutput output(out);
    CrunchEncoder encoder(newHash, output);
    for (const std::uint8_t c : data)
        encoder.Put(c);
    encoder.Finish();
    return out;
}
