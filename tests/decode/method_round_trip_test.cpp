// Every storage method through mkarc's writer and the walk's entry decoding, on the inputs that
// matter, all in one archive: each entry must give back its file with its CRC, and each decoder
// must stop exactly where the next header begins.
#include <gtest/gtest.h>

#include <random>

#include "decode_harness.h"
#include "encode/arc_writer.h"
#include "extract/archive_walk.h"
#include "extract/walk_context.h"

using namespace decode_test;

TEST(MethodRoundTrip, EveryMethodOnTheInputsThatMatter) {
    std::mt19937 rng(42);
    Bytes words;  // > 3,840 fixed-LZW additions, a full 13-bit table, codes at every width
    while (words.size() < 250000) {
        const int len = 2 + static_cast<int>(rng() % 9);
        for (int i = 0; i < len; ++i)
            words.push_back(static_cast<std::uint8_t>('a' + rng() % 20));
        words.push_back(' ');
    }
    Bytes runs;
    for (int i = 0; i < 40; ++i) {
        runs.insert(runs.end(), 1 + rng() % 700,
                    static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x90 : rng()));
    }
    Bytes markers(2000, 0x90);
    for (std::size_t i = 0; i < markers.size(); i += 3)
        markers[i] = 0x41;
    const struct {
        const char* name;
        Bytes data;
        int clearEvery;
    } inputs[] = {
        {"EMPTY", {}, 0},
        {"ONE", {0x7A}, 0},
        {"RUN", Bytes(100000, 0x41), 0},
        {"MARKERS", markers, 0},
        {"KWKWK", Hex("41 42 41 42 41 42 41 42 41"), 0},
        {"RUNS", runs, 0},
        {"WORDS", words, 0},
        {"CLEARS", words, 300},  // clear codes mid-group, at every width the table reaches
    };
    std::vector<ArcEntry> entries;
    std::vector<const Bytes*> expected;
    for (int method = 1; method <= 9; ++method) {
        for (const auto& in : inputs) {
            ArcEntry entry;
            ASSERT_TRUE(
                MakeEntry(method, std::string(in.name).substr(0, 8), in.data, entry, in.clearEvery))
                << method;
            entries.push_back(entry);
            expected.push_back(&in.data);
        }
    }
    const Bytes archive = WriteArchive(entries);

    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    ASSERT_NE(walk, nullptr);
    std::vector<std::uint8_t> out;
    MemorySource source(archive);
    MemorySink sink(&out);
    walk->in.source = &source;
    walk->out.sink = &sink;
    ASSERT_TRUE(OpenArchive(*walk).ok());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + " method " + std::to_string(entries[i].method));
        ArcHeader header;
        ArcStatus status;
        // A decoder that stopped early or late fails here.
        ASSERT_TRUE(ReadHeader(*walk, header, status));
        ASSERT_TRUE(status.ok());
        ASSERT_TRUE(CheckMethod(*walk, header));
        out.clear();
        StartOutBuf(*walk);
        EXPECT_TRUE(DecodeEntryData(*walk, walk->walk.ArcMethod, header).ok());
        EXPECT_EQ(walk->out.RunningCrc, header.crc());
        FlushOutBuf(*walk);
        EXPECT_TRUE(out == *expected[i]) << out.size() << " bytes for " << expected[i]->size();
    }
    ArcHeader end;
    ArcStatus status;
    EXPECT_FALSE(ReadHeader(*walk, end, status));  // the end marker, right after the last entry
    EXPECT_TRUE(status.ok());
    CloseArchive(*walk);
}
