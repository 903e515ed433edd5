// Huffman unsqueeze: the format's vectors, refused trees, where the decoder stops, the table
// steps checked against a plain one-bit-per-step walk, and round trips through the encoder.
#include <gtest/gtest.h>

#include <random>

#include "decode_harness.h"
#include "encode/encoders.h"

using namespace decode_test;

class Squeeze : public DecoderTest {};

namespace {

// One word of the tree (the node count, a child), little-endian.
void PutWord(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// The tree bytes: node count, then child 0 and child 1 of every node.
Bytes Tree(std::initializer_list<std::pair<int, int>> nodes, int count = -1) {
    Bytes out;
    PutWord(out, count >= 0 ? count : static_cast<int>(nodes.size()));
    for (const auto& [c0, c1] : nodes) {
        PutWord(out, c0);
        PutWord(out, c1);
    }
    return out;
}

// Random bits behind the tree in data: size bytes of them in the entry, and as many again as
// the tree has bytes behind the entry, which are returned. The tree is read uncounted, so the
// counted bytes reach that far past the entry's own.
Bytes AppendRandomBits(Bytes& data, std::size_t size, std::mt19937& rng) {
    const auto treeBytes = static_cast<std::ptrdiff_t>(data.size());
    Bytes stream(size + data.size());
    for (auto& b : stream)
        b = static_cast<std::uint8_t>(rng());
    data.insert(data.end(), stream.begin(), stream.end() - treeBytes);
    return Bytes(stream.end() - treeBytes, stream.end());
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(Squeeze, FormatVectors) {
    struct Case {
        const char* name;
        Bytes data;
        Bytes expect;
        int next;  // the byte after the decoder's stop (0xA5 stands for the next header)
    };
    const Case cases[] = {
        // One node, child 0 = symbol 0x41, child 1 = end: bits 0,0,0,1 of 0x08 from the low end.
        {"one-node tree", Cat(Tree({{-66, SqueezeEndCode}}), Hex("08")), Hex("414141"), 0xA5},
        // n = 0: the first call consumes one byte and ends; nothing is written.
        {"empty tree", Cat(Tree({}), Hex("00")), {}, 0xA5},
        // The bits left of the end code's byte are never used: the next byte is the header.
        {"end code mid-byte", Cat(Tree({{-66, SqueezeEndCode}}), Hex("F8")), Hex("414141"), 0xA5},
        // 0x41 is 0, 0x42 is 10, the end 11: the end code runs from bit 7 of the first byte
        // into bit 0 of the second. Tree: node 0 -> (0x41, node 1), node 1 -> (0x42, end).
        {"code across bytes", Cat(Tree({{-66, 1}, {-67, SqueezeEndCode}}), Hex("AA 01")),
         Hex("41 42 42 42"), 0xA5},
        // Run-length coded symbols: 41 90 05 expands to five bytes 41.
        {"run-length stage", Cat(Tree({{1, 2}, {-66, -145}, {-6, SqueezeEndCode}}), Hex("D8")),
         Hex("41 41 41 41 41"), 0xA5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Path path : {Path::Block, Path::Plain}) {
            const Decoded d = Decode(4, c.data, Hex("A5"), path);
            EXPECT_EQ(d.fatal, "");
            EXPECT_EQ(d.out, c.expect);
            EXPECT_EQ(d.next, c.next);
        }
    }
}

TEST_F(Squeeze, CountedBytesRunOutBeforeTheEndCode) {
    // No end code in the data: the reader goes on past the entry by the uncounted tree size
    // (2 + 4n bytes) and ends there with what it decoded. Tree: 0x41 on 0, end on 1.
    const Bytes data = Cat(Tree({{-66, SqueezeEndCode}}), Hex("00"));
    const Decoded d = Decode(4, data, Hex("00 00 00 00 00 00 A5"));
    EXPECT_EQ(d.out, Bytes(7 * 8, 0x41));  // the one byte and the six after it
    EXPECT_EQ(d.bytesLeft, 0u);
    EXPECT_EQ(d.next, 0xA5);
}

TEST_F(Squeeze, RefusedTrees) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"257 nodes", Tree({}, 257)},
        {"count -1", Tree({}, 0xFFFF)},
        {"child names a node not loaded", Cat(Tree({{1, SqueezeEndCode}}), Hex("00"))},
        {"child far outside the table", Cat(Tree({{300, -1}, {-2, -3}}), Hex("00"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(4, c.data, {}, Path::Block, "PIC.PCX");
        EXPECT_EQ(d.fatal, "PIC.PCX has an invalid decode tree");
        EXPECT_TRUE(d.out.empty());
    }
    // 256 nodes is the largest tree: a chain of 255 nodes to the right, then 0x41 and the end.
    Bytes big = Tree({}, 256);
    for (int k = 0; k < 255; ++k) {
        const int child0 = -1 - k;  // symbols 0..254 on the 0 side
        const int child1 = k + 1;
        big.push_back(static_cast<std::uint8_t>(child0 & 0xFF));
        big.push_back(static_cast<std::uint8_t>((child0 >> 8) & 0xFF));
        big.push_back(static_cast<std::uint8_t>(child1));
        big.push_back(0);
    }
    for (const int v : {-66, static_cast<int>(SqueezeEndCode)}) {
        big.push_back(static_cast<std::uint8_t>(v & 0xFF));
        big.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    // Symbol 3 (1110), then 255 ones, then 0 (0x41), then 255 ones and 1 (end).
    Bytes bits;
    std::vector<int> stream = {1, 1, 1, 0};
    for (int i = 0; i < 255; ++i)
        stream.push_back(1);
    stream.push_back(0);
    for (int i = 0; i < 256; ++i)
        stream.push_back(1);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (i % 8 == 0) bits.push_back(0);
        bits.back() = static_cast<std::uint8_t>(bits.back() | (stream[i] << (i % 8)));
    }
    const Decoded d = Decode(4, Cat(big, bits));
    EXPECT_EQ(d.fatal, "");
    EXPECT_EQ(d.out, Hex("03 41"));
}

TEST_F(Squeeze, TableStepsReadWhatThePlainDecoderReads) {
    // Random trees of every shape (small ones get small tables, deep chains give codes far longer
    // than one table step, back edges give cycles) over random bits: the same symbols and the
    // same bytes consumed as the plain decoder's one step per bit. The
    // symbol 0x90 is left out so that the run-length stage passes the symbols unchanged.
    std::mt19937 rng(1234);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<std::pair<int, int>> tree(static_cast<std::size_t>(n));
        auto pick = [&] {
            const auto r = static_cast<unsigned>(rng() % 10);
            if (r < 4) return static_cast<int>(rng() % static_cast<unsigned>(n));
            if (r == 4) return static_cast<int>(SqueezeEndCode);
            int symbol = static_cast<int>(rng() % 256);
            if (symbol == 0x90) symbol = 0x91;
            return -1 - symbol;
        };
        for (auto& [c0, c1] : tree) {
            c0 = pick();
            c1 = pick();
        }
        Bytes data = Tree({}, n);
        for (const auto& [c0, c1] : tree) {
            PutWord(data, c0);
            PutWord(data, c1);
        }
        const Bytes after = AppendRandomBits(data, rng() % 64, rng);

        const Decoded plain = Decode(4, data, after, Path::Plain);
        const Decoded fast = Decode(4, data, after);
        EXPECT_EQ(fast.out, plain.out);
        EXPECT_EQ(fast.bytesLeft, plain.bytesLeft);
        EXPECT_EQ(fast.next, plain.next);
    }
}

TEST_F(Squeeze, TablesOfEverySizeReadWhatThePlainDecoderReads) {
    // The tables take as many index bits as the entry has bytes of codes allow, so the entry's
    // size picks the path: tiny entries go mostly bit by bit, large ones in steps of up to 14
    // bits. Random complete trees of 2 to 256 leaves (the end code the rarest, so that most of
    // the stream is read) over random bits of each size, against the plain decoder; and trees
    // the end of the input cuts short, which both read as zeros.
    std::mt19937 rng(4321);
    const std::size_t sizes[] = {17, 40, 130, 700, 3000, 9000, 40000, 70000};
    for (const std::size_t size : sizes) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::to_string(size) + " bytes, round " + std::to_string(round));
            // Random merges of the byte leaves into one tree, the end code deep in a chain of
            // up to 18 merges first, so that random bits rarely reach it.
            const int leaves = 2 + static_cast<int>(rng() % 255);
            std::vector<int> roots;
            for (int symbol = 0; static_cast<int>(roots.size()) < leaves - 1; ++symbol)
                if (symbol != 0x90) roots.push_back(-1 - symbol);
            std::vector<std::pair<int, int>> nodes;
            auto merge = [&nodes, &rng](int a, int b) {
                nodes.push_back(rng() % 2 ? std::pair{a, b} : std::pair{b, a});
                return static_cast<int>(nodes.size()) - 1;
            };
            int chain = SqueezeEndCode;
            for (int d = 0; d < 18 && !roots.empty(); ++d) {
                const std::size_t at = rng() % roots.size();
                chain = merge(chain, roots[at]);
                roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(at));
            }
            roots.push_back(chain);
            while (roots.size() > 1) {
                const std::size_t a = rng() % roots.size();
                std::size_t b = rng() % (roots.size() - 1);
                if (b >= a) ++b;
                const int merged = merge(roots[a], roots[b]);
                roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
                roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)));
                roots.push_back(merged);
            }
            // Node 0 is the root: number the nodes from the last merged down.
            const int n = static_cast<int>(nodes.size());
            auto renumber = [n](int v) { return v >= 0 ? n - 1 - v : v; };
            Bytes data = Tree({}, n);
            for (int k = n - 1; k >= 0; --k) {
                const auto& [c0, c1] = nodes[static_cast<std::size_t>(k)];
                PutWord(data, renumber(c0));
                PutWord(data, renumber(c1));
            }
            const std::size_t treeBytes = data.size();
            const Bytes after = AppendRandomBits(data, size, rng);

            const Decoded plain = Decode(4, data, after, Path::Plain);
            const Decoded fast = Decode(4, data, after);
            EXPECT_EQ(fast.out, plain.out);
            EXPECT_EQ(fast.fatal, plain.fatal);
            EXPECT_EQ(fast.bytesLeft, plain.bytesLeft);
            EXPECT_EQ(fast.next, plain.next);

            // The same tree cut inside its nodes by the end of the input.
            const Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(
                                                             2 + rng() % (treeBytes - 2)));
            const Decoded plainCut = Decode(4, cut, {}, Path::Plain);
            const Decoded fastCut = Decode(4, cut, {});
            EXPECT_EQ(fastCut.out, plainCut.out);
            EXPECT_EQ(fastCut.fatal, plainCut.fatal);
            EXPECT_EQ(fastCut.next, plainCut.next);
        }
    }
}

TEST_F(Squeeze, ChainsThatFallInStepOrNeverDo) {
    // Every code 3, 6, ... 18 bits long: blocks of complete depth-3 trees, the last slot of
    // each leading to the next, the end code in the last. The second chain of a stretch begins
    // at a byte boundary, so it falls in step with the first only where 8 x its byte offset is
    // a multiple of 3: over these sizes the chains meet in some stretches and never in others,
    // and the bytes must be the plain decoder's in both.
    constexpr int blocks = 6;
    Bytes data = Tree({}, 7 * blocks);
    auto put = [&data](int v) { PutWord(data, v); };
    for (int b = 0; b < blocks; ++b) {
        const int base = 7 * b;
        auto slot = [&](int s) {
            if (s < 7) return -1 - (7 * b + s);
            return b + 1 < blocks ? base + 7 : static_cast<int>(SqueezeEndCode);
        };
        // A block's nodes: its root, the root's two children, their four, which hold the slots.
        for (const int k : {1, 3, 5}) {
            put(base + k);
            put(base + k + 1);
        }
        for (int k = 0; k < 8; ++k)
            put(slot(k));
    }
    std::mt19937 rng(99);
    for (std::size_t size = 500; size < 560; size += 7) {
        SCOPED_TRACE(size);
        Bytes entry = data;
        for (std::size_t i = 0; i < size; ++i)
            entry.push_back(static_cast<std::uint8_t>(rng()));
        const Decoded plain = Decode(4, entry, {}, Path::Plain);
        const Decoded fast = Decode(4, entry, {});
        EXPECT_GT(plain.out.size(), size);
        EXPECT_EQ(fast.out, plain.out);
        EXPECT_EQ(fast.bytesLeft, plain.bytesLeft);
        EXPECT_EQ(fast.next, plain.next);
    }
}

TEST_F(Squeeze, RoundTripsThroughTheEncoder) {
    std::mt19937 rng(99);
    Bytes text;
    for (int i = 0; i < 200000; ++i)
        text.push_back(static_cast<std::uint8_t>("etaoin shrdlu\r\n"[rng() % 15]));
    Bytes skewed(70000);
    for (auto& b : skewed)
        b = static_cast<std::uint8_t>(rng() % 1000 == 0 ? rng() : 7);
    Bytes all(256 * 3);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i * 7);
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}},  {"one byte", {0x41}}, {"markers", Bytes(500, 0x90)},
                 {"text", text}, {"skewed", skewed},   {"every byte value", all}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = SqueezeEncode(RleEncode(c.data));
        const Decoded d = Decode(4, packed, Hex("1A"));
        EXPECT_EQ(d.fatal, "");
        EXPECT_EQ(d.out, c.data);
        EXPECT_EQ(d.next, 0x1A);  // stopped exactly at the end code: the next header follows
    }
}
