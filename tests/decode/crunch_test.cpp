// Fixed 12-bit LZW: the hash examples, the table after BeginCrunchEntry, the format's code vectors,
// the ends of the data, a table filled to the last slot, damaged chains, and round trips.
#include <gtest/gtest.h>

#include <random>

#include "decode_harness.h"
#include "encode/encoders.h"

using namespace decode_test;

class Crunch : public DecoderTest {};

TEST_F(Crunch, HashExamples) {
    // The key is predecessor + suffix; the predecessor 0xFFFF stands for -1.
    struct Case {
        std::uint16_t predecessor;
        std::uint8_t suffix;
        std::uint16_t oldHash, newHash;
    };
    const Case cases[] = {
        {0xFFFF, 1, 0, 0},                                                         // key 0
        {0xFFFF, 0x41, 64, 2112},                                                  // key 0x40
        {0xFFFF, 0, 2048, 1311},                                                   // key 0xFFFF
        {0x0100, 0x00, CrunchHashOld(0x00F0, 0x10), CrunchHashNew(0x00F0, 0x10)},  // key only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.predecessor * 256 + c.suffix);
        EXPECT_EQ(CrunchHashOld(c.predecessor, c.suffix), c.oldHash);
        EXPECT_EQ(CrunchHashNew(c.predecessor, c.suffix), c.newHash);
    }
    EXPECT_EQ(CrunchHashNew(0xFFFF, 4), 163);  // key 3
}

TEST_F(Crunch, SlotsAfterInit) {
    DecodeContext& c = Context();
    struct Case {
        int variant;
        int byte;
        int slot;
    };
    const Case cases[] = {{0, 0, 2048}, {0, 1, 0}, {0, 0x41, 165},
                          {1, 0, 1311}, {1, 1, 0}, {1, 0x41, 2112}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.variant * 1000 + test.byte);
        BeginCrunchEntry(c, test.variant == 1 ? 7 : 5);
        const CrunchEntry& e = c.crunch.CrunchTable[test.slot];
        EXPECT_EQ(int{e.used}, 1);
        EXPECT_EQ(int{e.predecessor}, -1);  // by value: the record is packed
        EXPECT_EQ(int{e.suffix}, test.byte);
    }
    // The older hash sends 8 single bytes away from their hash slot, the newer none.
    for (const int variant : {0, 1}) {
        BeginCrunchEntry(c, variant == 1 ? 7 : 5);
        int moved = 0;
        for (int slot = 0; slot < CrunchTableSize; ++slot) {
            const CrunchEntry& e = c.crunch.CrunchTable[slot];
            if (e.used == 0) continue;
            const std::uint16_t home =
                variant == 1 ? CrunchHashNew(0xFFFF, e.suffix) : CrunchHashOld(0xFFFF, e.suffix);
            if (home != slot) ++moved;
        }
        EXPECT_EQ(moved, variant == 1 ? 0 : 8);
    }
}

TEST_F(Crunch, FormatVectors) {
    struct Case {
        const char* name;
        int method;
        std::string_view data;
        std::string_view expect;
    };
    const Case cases[] = {
        {"older hash ABABABA", 5, "0A 50 82 D6 69 8B", "41 42 41 42 41 42 41"},
        {"codes naming free slots", 5, "0A 5D 1F B9 00 A5", "41 41 41 41 41 41 41"},
        {"newer hash ABABABA", 7, "84 03 21 E4 2F 23", "41 42 41 42 41 42 41"},
        {"run-length stage of method 6", 6, "0A 50 82 D6 69 8B", "41 42 41 42 41 42 41"},
        {"no data", 6, "", ""},
        // 165 and 130 in a pair, then 165 alone in two bytes (low nibble padding).
        {"odd final code", 5, "0A 50 82 0A 50", "41 42 41"},
        // A single byte after the last pair holds no code.
        {"one byte left", 5, "0A 50 82 0A", "41 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Path path : {Path::Block, Path::Plain}) {
            const Decoded d = Decode(c.method, Hex(c.data), Hex("1A"), path);
            EXPECT_EQ(d.fatal, "");
            EXPECT_EQ(d.out, Hex(c.expect));
            EXPECT_EQ(d.next, 0x1A);
        }
    }
}

namespace {

Bytes PackCodes12(const std::vector<int>& codes) {
    Bytes out;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(codes[i] >> 4));
        const int second = i + 1 < codes.size() ? codes[i + 1] : 0;
        out.push_back(static_cast<std::uint8_t>(((codes[i] & 15) << 4) | (second >> 8)));
        if (i + 1 < codes.size()) out.push_back(static_cast<std::uint8_t>(second & 0xFF));
    }
    return out;
}

}  // namespace

TEST_F(Crunch, PrefixChainThatComesBackOnItselfIsStackOverflow) {
    // Damaged data can make a string's predecessor its own slot: the code s names a free slot
    // (so it is read as "old string + its first byte", added elsewhere), then a byte b whose
    // string (s, b) hashes to s itself lands there. Reading s once more walks s -> s -> ...
    DecodeContext& c = Context();
    BeginCrunchEntry(c, 5);
    const CrunchEntry* const table = c.crunch.CrunchTable;
    const int a = 165;  // slot of byte 0x41
    for (int s = 0; s < CrunchTableSize; ++s) {
        if (table[s].used != 0) continue;
        for (int b = 0; b < 256; ++b) {
            if (CrunchHashOld(static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(b)) != s) {
                continue;
            }
            // The slot of byte b, and make sure (a, 0x41) does not take slot s.
            int single = -1;
            for (int k = 0; k < CrunchTableSize; ++k) {
                if (table[k].used && table[k].predecessor == -1 && table[k].suffix == b) {
                    single = k;
                }
            }
            if (CrunchHashOld(static_cast<std::uint16_t>(a), 0x41) == s) continue;
            const Decoded d = Decode(5, PackCodes12({a, s, single, s}));
            EXPECT_EQ(d.fatal, "Stack overflow");
            Bytes expect = Hex("41 41 41");
            expect.push_back(static_cast<std::uint8_t>(b));
            EXPECT_EQ(d.out, expect) << s;
            return;
        }
    }
    FAIL() << "no self-referencing slot found";
}

TEST_F(Crunch, FastAndPlainAgreeOnAnyCodes) {
    // The fast kernel copies strings it has written or kept before; the plain decoder walks
    // every chain. Random codes (many naming free slots, chains through them) and valid
    // long entries with bits flipped (output enough to move the copies' history along) must give
    // the same bytes and the same end both ways.
    std::mt19937 rng(7);
    Bytes text;
    while (text.size() < 400000) {
        const int len = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < len; ++i)
            text.push_back(static_cast<std::uint8_t>('a' + rng() % 5));
        text.push_back(' ');
    }
    const Bytes valid[] = {CrunchEncode(text, false), CrunchEncode(text, true)};
    std::size_t longest = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int method = 5 + static_cast<int>(rng() % 3);
        Bytes data;
        if (round % 4 == 0) {
            data = valid[method == 7 ? 1 : 0];
            for (int flips = static_cast<int>(rng() % 4); flips > 0; --flips) {
                data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
        } else {
            // Some long enough to fill the table, so that copies run on a full table too.
            data.resize(rng() % (round % 8 == 1 ? 20000 : 3000));
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
        }
        const Decoded block = Decode(method, data, {}, Path::Block);
        const Decoded bytes = Decode(method, data, {}, Path::Plain);
        EXPECT_TRUE(block.out == bytes.out);
        EXPECT_EQ(block.fatal, bytes.fatal);
        EXPECT_EQ(block.bytesLeft, bytes.bytesLeft);
        longest = std::max(longest, bytes.out.size());
    }
    EXPECT_GT(longest, std::size_t{CrunchHistorySize});
}

TEST_F(Crunch, RoundTripsThroughTheEncoder) {
    std::mt19937 rng(5);
    Bytes words;  // enough distinct strings to fill the table far beyond 3,840 additions
    while (words.size() < 300000) {
        const int len = 2 + static_cast<int>(rng() % 8);
        for (int i = 0; i < len; ++i)
            words.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
        words.push_back(' ');
    }
    Bytes noise(40000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    Bytes runs;
    for (int i = 0; i < 50; ++i)
        runs.insert(runs.end(), 1 + rng() % 2000, static_cast<std::uint8_t>(rng()));
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}},
                 {"one byte", {0x41}},
                 {"one long run", Bytes(100000, 0x41)},  // strings grow one byte per code
                 {"markers", Bytes(3000, 0x90)},
                 {"KwKwK", Hex("41 42 41 42 41 42 41")},
                 {"words", words},
                 {"noise", noise},
                 {"runs", runs}};
    for (const auto& c : cases) {
        for (const int method : {5, 6, 7}) {
            SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
            const Bytes input = method == 5 ? c.data : RleEncode(c.data);
            const Bytes packed = CrunchEncode(input, method == 7);
            const Decoded d = Decode(method, packed, Hex("1A"));
            EXPECT_EQ(d.fatal, "");
            EXPECT_EQ(d.out, c.data);
            EXPECT_EQ(d.next, 0x1A);
        }
    }
}
