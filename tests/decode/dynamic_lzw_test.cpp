// Dynamic LZW: the format's vectors, method 8's width stop, width growth and clear codes, a
// prefix chain that loops, round trips through the encoder, and a real encoder's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "decode_harness.h"
#include "encode/encoders.h"
#include "requirements.h"

using namespace decode_test;

class DynamicLzw : public DecoderTest {};

namespace {

// Codes packed least significant bit first into groups of width bytes, each code at the width
// given with it; a new width, or the code after a clear, starts a new group (the old one padded).
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
    Bytes out;
    Bytes group;
    int width = 0, bit = 0;
    bool afterClear = false;
    auto flush = [&](bool whole) {
        const std::size_t n = whole ? group.size() : static_cast<std::size_t>((bit + 7) / 8);
        out.insert(out.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(n));
    };
    for (const auto& [code, w] : codes) {
        if (w != width || afterClear || bit == 8 * width) {
            if (bit > 0) flush(true);
            width = w;
            group.assign(static_cast<std::size_t>(w), 0);
            bit = 0;
        }
        for (int j = 0; j < w; ++j, ++bit) {
            if ((code >> j) & 1)
                group[bit / 8] = static_cast<std::uint8_t>(group[bit / 8] | (1 << (bit % 8)));
        }
        afterClear = code == ClearCode;
    }
    if (bit > 0) flush(bit == 8 * width);
    return out;
}

Bytes With12(Bytes data) {
    data.insert(data.begin(), 12);
    return data;
}

}  // namespace

TEST_F(DynamicLzw, FormatVectors) {
    struct Case {
        const char* name;
        int method;
        Bytes data;
        Bytes expect;
    };
    std::vector<std::pair<int, int>> literals;  // 256 literals at 9 bits, then one at 10
    Bytes expect257(256, 0x41);
    for (int i = 0; i < 256; ++i)
        literals.push_back({0x41, 9});
    literals.push_back({0x42, 10});
    expect257.push_back(0x42);
    const Case cases[] = {
        {"0x41, 0x42, 257 in a short group", 9, Hex("41 84 04 04"), Hex("41 42 41 42")},
        {"the same as method 8", 8, Hex("0C 41 84 04 04"), Hex("41 42 41 42")},
        {"empty method 9 entry", 9, {}, {}},
        {"method 8 entry of only the width byte", 8, Hex("0C"), {}},
        {"257th code at 10 bits", 9, PackCodes(literals), expect257},
        {"clear code as the last code", 9, PackCodes({{0x41, 9}, {0x42, 9}, {ClearCode, 9}}),
         Hex("41 42")},
        // After a clear the reader is back at 9 bits in a new group; the old string is still the
        // "previous" one, so 257 (defined after the clear) is 0x43 + 0x43.
        {"clear then on", 9,
         PackCodes({{0x41, 9}, {0x42, 9}, {257, 9}, {ClearCode, 9}, {0x43, 9}, {257, 9}}),
         Hex("41 42 41 42 43 43 43")},
        {"run-length stage of method 8", 8, With12(PackCodes({{0x41, 9}, {0x90, 9}, {0x05, 9}})),
         Hex("41 41 41 41 41")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Path path : {Path::Block, Path::Plain}) {
            const Decoded d = Decode(c.method, c.data, Hex("1A"), path);
            EXPECT_EQ(d.fatal, "");
            EXPECT_EQ(d.stop, "");
            EXPECT_EQ(d.out, c.expect);
            EXPECT_EQ(d.next, 0x1A);
        }
    }
}

TEST_F(DynamicLzw, Method8WidthStop) {
    const struct {
        Bytes data;
        const char* line;
    } cases[] = {
        {Hex("0D 41 84 04 04"), "BIG.TXT packed with 13 bits, I can only handle 12"},
        {{}, "BIG.TXT packed with -1 bits, I can only handle 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (const Path path : {Path::Block, Path::Plain}) {
            const Decoded d = Decode(8, c.data, {}, path, "BIG.TXT");
            EXPECT_EQ(d.stop, c.line);
            EXPECT_EQ(d.fatal, "");
            EXPECT_TRUE(d.out.empty());
        }
    }
}

TEST_F(DynamicLzw, PrefixChainThatLoopsIsStackOverflow) {
    // 300 is read while the free code is 257 (so it stands for "old + first byte" and becomes
    // the old code); 258 is then defined with the prefix 300; once the free code reaches 300,
    // 300 is defined with the prefix 258, and reading 300 walks 300 -> 258 -> 300 -> ...
    std::vector<std::pair<int, int>> codes = {{0x41, 9}, {300, 9}, {0x41, 9}};
    for (int free = 259; free < 299; ++free)
        codes.push_back({0x42, 9});  // free: 259 .. 299
    codes.push_back({258, 9});       // read at free 299: old := 258
    codes.push_back({0x42, 9});      // free 300 := (258, 0x42)
    codes.push_back({300, 9});
    for (const Path path : {Path::Block, Path::Plain}) {
        const Decoded d = Decode(9, PackCodes(codes), {}, path);
        EXPECT_EQ(d.fatal, "Stack overflow");
    }
}

TEST_F(DynamicLzw, RoundTripsThroughTheEncoder) {
    std::mt19937 rng(11);
    Bytes words;  // fills the 13-bit table several times over
    while (words.size() < 400000) {
        const int len = 2 + static_cast<int>(rng() % 8);
        for (int i = 0; i < len; ++i)
            words.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
        words.push_back(' ');
    }
    Bytes noise(60000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    Bytes mixed = words;  // text, then noise: an encoder's own clear when the ratio drops
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), words.begin(), words.begin() + 100000);
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}},
                 {"one byte", {0x41}},
                 {"long run", Bytes(200000, 0x41)},
                 {"markers", Bytes(5000, 0x90)},
                 {"KwKwK", Hex("41 42 41 42 41 42 41")},
                 {"words", words},
                 {"mixed", mixed}};
    for (const auto& c : cases) {
        for (const int method : {8, 9}) {
            for (const int clearEvery : {0, 1, 2, 255, 256, 5000}) {
                SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method) +
                             " clear every " + std::to_string(clearEvery));
                Bytes data;
                ASSERT_TRUE(EncodeMethod(method, c.data, data, clearEvery));
                const Decoded d = Decode(method, data, Hex("1A"));
                EXPECT_EQ(d.fatal, "");
                EXPECT_EQ(d.out, c.data);
                EXPECT_EQ(d.next, 0x1A);
            }
        }
    }
}

namespace {

// The output of the real encoder at maxBits, or nullopt when it fails.
std::optional<Bytes> Compress(const Bytes& input, int maxBits) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto in = dir / ("kav-lzw-" + std::to_string(::getpid()) + ".in");
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(input.data()),
                static_cast<std::streamsize>(input.size()));
    }
    const std::string command =
        "compress -c -b" + std::to_string(maxBits) + " < '" + in.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    Bytes out;
    if (pipe != nullptr) {
        std::uint8_t buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            out.insert(out.end(), buf, buf + n);
        const int status = ::pclose(pipe);
        // compress exits 2 when the output is larger than the input; the data is still written.
        if (status == -1 || !WIFEXITED(status) ||
            (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2))
            out.clear();
    }
    std::filesystem::remove(in);
    if (out.size() < 3) return std::nullopt;
    return Bytes(out.begin() + 3, out.end());  // after the magic number and the flags byte
}

}  // namespace

TEST_F(DynamicLzw, DecodesTheRealEncodersOutput) {
    KAV_REQUIRE_PROGRAM("compress", "ncompress");
    std::mt19937 rng(3);
    Bytes data;  // a megabyte of shifting statistics: its encoder clears the table on the way
    for (int part = 0; part < 6; ++part) {
        if (part % 2 == 0) {
            for (int i = 0; i < 150000; ++i)
                data.push_back(static_cast<std::uint8_t>("the quick brown fox\r\n"[rng() % 21]));
        } else {
            for (int i = 0; i < 30000; ++i)
                data.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    data.insert(data.end(), 3000, 0x90);
    const auto squashed = Compress(data, 13);
    ASSERT_TRUE(squashed) << "compress -b13 failed";
    const Decoded d9 = Decode(9, *squashed, Hex("1A"));
    EXPECT_EQ(d9.fatal, "");
    EXPECT_EQ(d9.out, data);
    EXPECT_EQ(d9.next, 0x1A);

    const auto crunched = Compress(RleEncode(data), 12);
    ASSERT_TRUE(crunched);
    const Decoded d8 = Decode(8, With12(*crunched), Hex("1A"));
    EXPECT_EQ(d8.fatal, "");
    EXPECT_EQ(d8.out, data);
    EXPECT_EQ(d8.next, 0x1A);
}

TEST_F(DynamicLzw, CopiedStringsMatchThePlainDecoderOnDamagedData) {
    // Valid streams with bits flipped, and streams of random codes: codes above the free code,
    // strings defined on them, loops, clears anywhere. The string copies must give exactly what
    // the plain chain walk gives, including where it overflows, also across a long entry that
    // moves the history along.
    std::mt19937 rng(17);
    Bytes text;
    while (text.size() < LzwHistorySize + 300000) {
        const int len = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < len; ++i)
            text.push_back(static_cast<std::uint8_t>('a' + rng() % 6));
        text.push_back(' ');
    }
    const Bytes valid = DynamicLzwEncode(text, 13, 0);
    int overflows = 0;
    std::size_t longest = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Bytes data;
        if (round % 3 == 2) {
            data.resize(2000 + rng() % 20000);
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
        } else {
            data.assign(valid.begin(),
                        valid.begin() + static_cast<std::ptrdiff_t>(rng() % valid.size()));
            for (int flips = 1 + static_cast<int>(rng() % 5); flips > 0 && !data.empty(); --flips) {
                data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
        }
        const int method = 8 + round % 2;
        if (method == 8) data.insert(data.begin(), 12);
        const Decoded plain = Decode(method, data, Hex("1A"), Path::Plain);
        const Decoded d = Decode(method, data, Hex("1A"));
        EXPECT_EQ(d.fatal, plain.fatal);
        EXPECT_EQ(d.out.size(), plain.out.size());
        EXPECT_TRUE(d.out == plain.out);
        EXPECT_EQ(d.bytesLeft, plain.bytesLeft);
        EXPECT_EQ(d.next, plain.next);
        overflows += plain.fatal == "Stack overflow" ? 1 : 0;
        longest = std::max(longest, plain.out.size());
    }
    EXPECT_GT(overflows, 0);                          // loops were among the cases
    EXPECT_GT(longest, std::size_t{LzwHistorySize});  // and an entry that moved the history
}

TEST_F(DynamicLzw, RunsAcrossGroupsStopWhereThePlainDecoderStops) {
    // The kernel goes from one full group into the next inside its runs, while the table grows
    // and once it is full; a width change, a group that straddles the input buffer's end, the
    // entry's count ending inside a group, and the short last group leave the runs. Cut a valid
    // stream whose table fills early at lengths around those places: both decoders give the
    // same bytes and stop at the same place.
    std::mt19937 rng(29);
    Bytes text;
    while (text.size() < 300000) {
        const int len = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < len; ++i)
            text.push_back(static_cast<std::uint8_t>('a' + rng() % 20));
        text.push_back(static_cast<std::uint8_t>(" \n"[rng() % 2]));
    }
    // Clears after a full table, at every place in a group (the codes before the first clear
    // of 13 bits: 7,935 to fill the table; of 12 bits: 3,839).
    for (const auto& [method, clearEvery] : std::vector<std::pair<int, int>>{
             {9, 0}, {9, 8000}, {9, 8003}, {9, 8006}, {8, 0}, {8, 4000}, {8, 4005}, {8, 4007}}) {
        const Bytes full =
            DynamicLzwEncode(method == 9 ? text : RleEncode(text),
                             method == 9 ? SquashMaxBits : LzwMethod8Bits, clearEvery);
        // The width changes (after 288, 928, 2,336 and 5,408 bytes of codes, where the runs
        // stop before the next group), input buffer ends, and the whole stream.
        for (const std::size_t base :
             {std::size_t{288}, std::size_t{928}, std::size_t{2336}, std::size_t{5408},
              std::size_t{3 * 8192}, std::size_t{6 * 8192}, full.size()}) {
            for (const int delta : {-14, -13, -7, -1, 0, 1, 5, 12, 13}) {
                const auto cut = static_cast<std::size_t>(
                    std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(base) + delta, 0,
                                               static_cast<std::ptrdiff_t>(full.size())));
                SCOPED_TRACE("method " + std::to_string(method) + " clear every " +
                             std::to_string(clearEvery) + " cut at " + std::to_string(cut));
                Bytes data(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
                if (method == 8) data.insert(data.begin(), 12);
                const Decoded plain = Decode(method, data, Hex("1A"), Path::Plain);
                const Decoded fast = Decode(method, data, Hex("1A"));
                EXPECT_EQ(fast.fatal, plain.fatal);
                EXPECT_TRUE(fast.out == plain.out);
                EXPECT_EQ(fast.bytesLeft, plain.bytesLeft);
                EXPECT_EQ(fast.next, plain.next);
                if (cut == full.size()) {
                    EXPECT_EQ(fast.out, text);
                }
            }
        }
    }
}
