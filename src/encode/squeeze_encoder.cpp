// Huffman squeeze (method 4) of run-length coded data: the decode tree the extractor reads
// (signed little-endian node count, then two signed children per node, root first), then the
// codes of the symbols and of the end symbol 256, packed from each byte's least significant bit.
#include <cstdint>
#include <queue>
#include <vector>

#include "encode/encoders.h"

namespace {

constexpr int SymbolCount = 257;  // 256 byte values and the end symbol
constexpr int EndSymbol = 256;

struct HuffNode {
    std::uint64_t weight;
    int child[2];  // >= 0: node index; < 0: leaf -(symbol + 1)
};

void PutLe16(Bytes& out, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct BitWriter {
    Bytes& out;
    int used = 8;  // bits used of out.back(); 8: the next bit starts a new byte
    void Put(int bit) {
        if (used == 8) {
            out.push_back(0);
            used = 0;
        }
        if (bit != 0) out.back() = static_cast<std::uint8_t>(out.back() | (1u << used));
        ++used;
    }
};

// The symbols' weights: each byte's count, and the end symbol once.
std::vector<std::uint64_t> SymbolWeights(std::span<const std::uint8_t> rleData) {
    std::vector<std::uint64_t> freq(SymbolCount, 0);
    for (const std::uint8_t b : rleData)
        ++freq[b];
    freq[EndSymbol] = 1;
    return freq;
}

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

// Each symbol's code: the path from the root, first step first.
std::vector<std::vector<std::uint8_t>> SymbolCodes(const std::vector<HuffNode>& built, int root) {
    std::vector<std::vector<std::uint8_t>> code(SymbolCount);
    std::vector<std::uint8_t> path;
    auto walk = [&](auto& self, int node) -> void {
        for (int bit = 0; bit < 2; ++bit) {
            path.push_back(static_cast<std::uint8_t>(bit));
            const int c = built[node].child[bit];
            if (c < 0) {
                code[-(c + 1)] = path;
            } else {
                self(self, c);
            }
            path.pop_back();
        }
    };
    walk(walk, root);
    return code;
}

}  // namespace

Bytes SqueezeEncode(std::span<const std::uint8_t> rleData) {
    Bytes out;
    // Only the end symbol: the empty tree, whose root holds the end code on both sides; one bit.
    if (rleData.empty()) {
        PutLe16(out, 0);
        out.push_back(0);
        return out;
    }
    std::vector<HuffNode> built;
    const int root = BuildTree(SymbolWeights(rleData), built);
    std::vector<int> number;
    const std::vector<int> byNumber = NumberBreadthFirst(built, root, number);
    const std::vector<std::vector<std::uint8_t>> code = SymbolCodes(built, root);

    PutLe16(out, static_cast<int>(byNumber.size()));
    for (const int n : byNumber) {
        for (const int c : built[n].child)
            PutLe16(out, c < 0 ? c : number[c]);
    }
    BitWriter bits{out};
    for (const std::uint8_t b : rleData) {
        for (const std::uint8_t bit : code[b])
            bits.Put(bit);
    }
    for (const std::uint8_t bit : code[EndSymbol])
        bits.Put(bit);
    return out;
}
