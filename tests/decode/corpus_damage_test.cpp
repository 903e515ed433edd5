// The decoders on the real archives' entries, intact and damaged: every compressed entry of the
// corpus decodes to its listed CRC, and truncated and bit-flipped copies of it end cleanly (the
// entry's own messages, or bytes whose CRC the walk would report), never outside a table, and
// exactly as the plain decoder of the method ends them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "decode_harness.h"
#include "requirements.h"

using namespace decode_test;

class CorpusDamage : public DecoderTest {};
namespace fs = std::filesystem;

namespace {

const fs::path CorpusDir = KAV_CORPUS_DIR;

struct StoredEntry {
    std::string archive, name;
    int method;
    std::uint16_t crc;
    Bytes data;
};

// The entries of every archive in the folder itself, by their header chain.
std::vector<StoredEntry> CompressedEntries() {
    std::vector<StoredEntry> entries;
    std::vector<fs::path> archives;
    for (const auto& f : fs::directory_iterator(CorpusDir)) {
        const auto ext = f.path().extension().string();
        if (f.is_regular_file() && (ext == ".ARC" || ext == ".ARK")) archives.push_back(f.path());
    }
    std::sort(archives.begin(), archives.end());
    for (const auto& path : archives) {
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t at = 0;
        while (at + 29 <= bytes.size() && bytes[at] == 0x1A && bytes[at + 1] != 0) {
            const int method = bytes[at + 1];
            const auto le32 = [&](std::size_t p) {
                return std::uint32_t{bytes[p]} | std::uint32_t{bytes[p + 1]} << 8 |
                       std::uint32_t{bytes[p + 2]} << 16 | std::uint32_t{bytes[p + 3]} << 24;
            };
            const std::uint32_t size = le32(at + 15);
            const auto crc = static_cast<std::uint16_t>(bytes[at + 23] | bytes[at + 24] << 8);
            const std::size_t header = method == 1 ? 25 : 29;
            if (at + header + size > bytes.size()) break;
            if (method >= 4 && method <= 9) {
                const auto* name = reinterpret_cast<const char*>(&bytes[at + 2]);
                entries.push_back(
                    {path.filename().string(), std::string(name, strnlen(name, 13)), method, crc,
                     Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + header),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + header + size))});
            }
            at += header + size;
        }
    }
    return entries;
}

bool CorpusPresent() {
    return kav_test::RequireCorpus(CorpusDir / "manifest.tsv");
}

}  // namespace

TEST_F(CorpusDamage, EntriesDecodeAndDamagedCopiesEndCleanly) {
    if (!CorpusPresent()) GTEST_SKIP() << kav_test::MissingCorpus(CorpusDir);
    const auto entries = CompressedEntries();
    ASSERT_GT(entries.size(), 700u);
    std::mt19937 rng(2024);
    const Bytes nextHeader = Hex("1A 00");
    int damagedRuns = 0, messages = 0, crcFailures = 0;
    for (const StoredEntry& e : entries) {
        SCOPED_TRACE(e.archive + ": " + e.name);
        // The squeezed entries read their tree uncounted; the real next header follows them.
        const Decoded intact = Decode(e.method, e.data, nextHeader, Path::Block, e.name);
        ASSERT_EQ(intact.fatal, "");
        ASSERT_EQ(intact.crc, e.crc);
        EXPECT_EQ(intact.next, 0x1A);  // stopped exactly at the end of the entry's data
        if (e.data.size() < 4) continue;

        for (int variant = 0; variant < 4; ++variant) {
            Bytes damaged = e.data;
            if (variant == 0) {
                damaged.resize(rng() % damaged.size());  // cut short
            } else {
                for (int flips = variant; flips > 0; --flips) {
                    damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                }
            }
            const Decoded d = Decode(e.method, damaged, nextHeader, Path::Block, e.name);
            ++damagedRuns;
            // Real damage through the fast kernel ends exactly as through the plain decoder.
            const Decoded plain = Decode(e.method, damaged, nextHeader, Path::Plain, e.name);
            EXPECT_TRUE(d.out == plain.out) << "variant " << variant;
            EXPECT_EQ(d.fatal, plain.fatal);
            EXPECT_EQ(d.stop, plain.stop);
            EXPECT_EQ(d.next, plain.next);
            EXPECT_EQ(d.bytesLeft, plain.bytesLeft);
            if (!d.fatal.empty() || !d.stop.empty()) {
                ++messages;
                const std::string& m = d.fatal.empty() ? d.stop : d.fatal;
                EXPECT_TRUE(m == "Stack overflow" || m == e.name + " has an invalid decode tree" ||
                            m.rfind(e.name + " packed with ", 0) == 0)
                    << m;
                continue;
            }
            // Otherwise the bytes are either the file's own or the walk's CRC check reports them.
            if (d.out != intact.out) {
                EXPECT_NE(d.crc, e.crc);
                ++crcFailures;
            }
        }
    }
    EXPECT_GT(crcFailures, damagedRuns / 2);
    RecordProperty("damaged_runs", damagedRuns);
    RecordProperty("fatal_messages", messages);
}
