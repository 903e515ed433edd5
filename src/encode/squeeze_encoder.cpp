// Huffman squeeze (method 4) of run-length coded data: the decode tree the extractor reads
// (signed little-endian node count, then two signed children per node, root first), then the
// codes of the symbols and of the end symbol 256, packed from each byte's least significant bit.
#include <cstdint>
#include <queue>
#include <vector>

#include "encode/encoders.h"
#include "encode/stream_encoders.h"

namespace {

constexpr int SymbolCount = 257;  // 256 byte values and the end symbol
constexpr int EndSymbol = 256;

struct HuffNode {
    std::uint64_t weight;
    int child[2];  // >= 0: node index; < 0: leaf -(symbol + 1)
};

// The Huffman tree built bottom-up; ties broken by creation order so that the output is
// reproducible. The root is the node returned.
int BuildTree(const std::vector<std::uint64_t>& freq, std::vector<HuffNode>& built) {
    struct Item {
        std::uint64_t weight;
        int order;
        int ref;  // leaf -(symbol + 1) or internal node index in `built`
        bool operator>(const Item& o) const {
            return weight != o.weight ? weight > o.weight : order > o.order;
        }
    };
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    int order = 0;
    for (int s = 0; s < SymbolCount; ++s) {
        if (freq[s] != 0) queue.push({freq[s], order++, -(s + 1)});
    }
    while (queue.size() > 1) {
        const Item a = queue.top();
        queue.pop();
        const Item b = queue.top();
        queue.pop();
        built.push_back({a.weight + b.weight, {a.ref, b.ref}});
        queue.push({a.weight + b.weight, order++, static_cast<int>(built.size()) - 1});
    }
    return queue.top().ref;
}

// The nodes numbered breadth first from the root, which the extractor expects as node 0: the
// nodes in that order, and number[] giving each node's number.
std::vector<int> NumberBreadthFirst(const std::vector<HuffNode>& built, int root,
                                    std::vector<int>& number) {
    number.assign(built.size(), -1);
    std::vector<int> byNumber;
    number[root] = 0;
    byNumber.push_back(root);
    for (std::size_t i = 0; i < byNumber.size(); ++i) {
        for (const int c : built[byNumber[i]].child) {
            if (c >= 0) {
                number[c] = static_cast<int>(byNumber.size());
                byNumber.push_back(c);
            }
        }
    }
    return byNumber;
}

// Each symbol's code: the path from the root, first step in bit 0.
template <class Code>
void SymbolCodes(const std::vector<HuffNode>& built, int root, Code* codes) {
    auto walk = [&](auto& self, int node, std::uint64_t path, int depth) -> void {
        for (int bit = 0; bit < 2; ++bit) {
            const std::uint64_t step = path | (std::uint64_t{static_cast<unsigned>(bit)} << depth);
            const int c = built[static_cast<std::size_t>(node)].child[bit];
            if (c < 0) {
                codes[-(c + 1)] = {step, depth + 1};
            } else {
                self(self, c, step, depth + 1);
            }
        }
    };
    walk(walk, root, 0, 0);
}

}  // namespace

void SqueezeEncoder::Plan() {
    weights_[EndSymbol] = 1;
    empty_ = true;
    for (int s = 0; s < EndSymbol; ++s)
        if (weights_[s] != 0) empty_ = false;
    tree_.clear();
    // Only the end symbol: the empty tree, whose root holds the end code on both sides; one bit.
    if (empty_) {
        tree_.push_back(0);
        codes_[EndSymbol] = {0, 1};
        encodedSize_ = 3;
        return;
    }
    std::vector<HuffNode> built;
    std::vector<std::uint64_t> freq(weights_, weights_ + SymbolCount);
    const int root = BuildTree(freq, built);
    std::vector<int> number;
    const std::vector<int> byNumber = NumberBreadthFirst(built, root, number);
    SymbolCodes(built, root, codes_);
    tree_.push_back(static_cast<std::int16_t>(byNumber.size()));
    for (const int n : byNumber) {
        for (const int c : built[static_cast<std::size_t>(n)].child)
            tree_.push_back(
                static_cast<std::int16_t>(c < 0 ? c : number[static_cast<std::size_t>(c)]));
    }
    std::uint64_t bits = static_cast<std::uint64_t>(codes_[EndSymbol].length);
    for (int s = 0; s < EndSymbol; ++s)
        bits += weights_[s] * static_cast<std::uint64_t>(codes_[s].length);
    encodedSize_ = 2 * tree_.size() + (bits + 7) / 8;
}

void SqueezeEncoder::Begin(OutputBuffer& out) {
    for (const std::int16_t v : tree_) {
        const auto u = static_cast<std::uint16_t>(v);
        out.Put(static_cast<std::uint8_t>(u & 0xFF));
        out.Put(static_cast<std::uint8_t>(u >> 8));
    }
    acc_ = 0;
    accBits_ = 0;
}

void SqueezeEncoder::PutCode(OutputBuffer& out, Code code) {
    if (code.length > 56) {  // beyond what the word takes at once: in two steps
        PutCode(out, {code.bits & 0xFFFFFFFFu, 32});
        code = {code.bits >> 32, code.length - 32};
    }
    acc_ |= code.bits << accBits_;
    accBits_ += code.length;
    while (accBits_ >= 8) {
        out.Put(static_cast<std::uint8_t>(acc_));
        acc_ >>= 8;
        accBits_ -= 8;
    }
}

void SqueezeEncoder::Finish(OutputBuffer& out) {
    if (empty_) {  // the one bit of the end code, 0
        out.Put(0);
        return;
    }
    PutCode(out, codes_[EndSymbol]);
    if (accBits_ > 0) out.Put(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    accBits_ = 0;
}

Bytes SqueezeEncode(std::span<const std::uint8_t> rleData) {
    SqueezeEncoder encoder;
    for (const std::uint8_t b : rleData)
        encoder.Count(b);
    encoder.Plan();
    Bytes out;
    BytesOutput output(out);
    OutputBuffer buffer(output);
    encoder.Begin(buffer);
    for (const std::uint8_t b : rleData)
        encoder.Put(buffer, b);
    encoder.Finish(buffer);
    buffer.Flush();
    return out;
}
