// The engine on the real archives of the corpus, each read whole into memory: every header as
// the independent listing gives it, every entry of the intact archives decoded to its original
// size with a matching CRC, and the damaged archives ending as the corpus notes say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "extract/archive_walk.h"
#include "extract/walk_context.h"
#include "requirements.h"

namespace {

namespace fs = std::filesystem;

const fs::path CorpusDir = KAV_CORPUS_DIR;

// Skips without the corpus, except under CI, where its absence is a failure.
bool CorpusPresent() {
    return kav_test::RequireCorpus(CorpusDir / "manifest.tsv");
}

struct Entry {
    std::string name;
    int method = 0;
    std::uint32_t compressedSize = 0, originalSize = 0;
    std::uint16_t date = 0, time = 0, crc = 0;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.name << " m" << e.method << " " << e.compressedSize << "/" << e.originalSize
              << std::hex << " " << e.date << " " << e.time << " " << e.crc << std::dec;
}

// manifest.tsv: archive, index, name, method, compressed, original, date, time, CRC.
std::map<std::string, std::vector<Entry>> ReadManifest() {
    std::map<std::string, std::vector<Entry>> listing;
    std::ifstream in(CorpusDir / "manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');)
            f.push_back(field);
        if (f.size() != 9) continue;
        Entry e;
        e.name = f[2];
        e.method = std::stoi(f[3]);
        e.compressedSize = static_cast<std::uint32_t>(std::stoul(f[4]));
        e.originalSize = static_cast<std::uint32_t>(std::stoul(f[5]));
        e.date = static_cast<std::uint16_t>(std::stoul(f[6], nullptr, 16));
        e.time = static_cast<std::uint16_t>(std::stoul(f[7], nullptr, 16));
        e.crc = static_cast<std::uint16_t>(std::stoul(f[8], nullptr, 16));
        listing[f[0]].push_back(e);
    }
    return listing;
}

enum class End { Marker, EndOfFile, Fatal };

struct WalkResult {
    std::vector<Entry> entries;  // methods 1 to 9, as the listing has them
    std::vector<std::string> crcFailures;
    std::map<std::string, std::size_t> decodedSize;
    End end = End::Marker;
    std::string fatal;
};

// The walk of the installer without its screen and files: every entry decoded into memory.
WalkResult Walk(const fs::path& archive) {
    WalkResult result;
    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    EXPECT_NE(walk, nullptr);
    if (walk == nullptr) return result;
    std::vector<std::uint8_t> sink;
    std::ifstream in(archive, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    MemorySource source(bytes);
    MemorySink output(&sink);
    walk->in.source = &source;
    walk->out.sink = &output;
    ArcStatus status = OpenArchive(*walk);
    ArcHeader h{};
    while (status.ok()) {
        const bool atEnd = walk->in.InEof;
        if (!ReadHeader(*walk, h, status)) {
            result.end = atEnd ? End::EndOfFile : End::Marker;
            break;
        }
        const int method = walk->walk.ArcMethod;
        walk->out.OutName = NameFromField(h.nameField());
        const std::string name = walk->out.OutName.str();
        if (method > ArcHighestMethod) {
            SkipArcBytes(*walk, h.compressedSize());
            continue;
        }
        result.entries.push_back(
            {name, method, h.compressedSize(), h.originalSize(), h.date(), h.time(), h.crc()});
        sink.clear();
        StartOutBuf(*walk);
        status = DecodeEntryData(*walk, method, h);
        if (!status.ok()) break;
        if (walk->out.RunningCrc != h.crc()) result.crcFailures.push_back(name);
        status = CloseOutFile(*walk);
        result.decodedSize[name] = sink.size();
    }
    if (!status.ok()) {
        result.end = End::Fatal;
        result.fatal = ArcFailureText(status, ShortStr(""), walk->out.OutName).str();
    }
    CloseArchive(*walk);
    return result;
}

TEST(Corpus, IntactArchivesDecodeCleanly) {
    if (!CorpusPresent()) GTEST_SKIP() << kav_test::MissingCorpus(CorpusDir);
    const auto listing = ReadManifest();
    int archives = 0;
    for (const auto& file : fs::directory_iterator(CorpusDir)) {
        const std::string name = file.path().filename().string();
        if (!file.is_regular_file() || name.find(".AR") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ++archives;
        const WalkResult r = Walk(file.path());
        EXPECT_EQ(r.end, End::Marker) << r.fatal;
        ASSERT_TRUE(listing.count(name)) << "not in the listing";
        EXPECT_EQ(r.entries, listing.at(name));
        EXPECT_EQ(r.crcFailures, std::vector<std::string>{});
        for (const Entry& e : r.entries) {
            EXPECT_EQ(r.decodedSize.at(e.name), e.originalSize) << e.name;
        }
    }
    EXPECT_EQ(archives, 63);
}

TEST(Corpus, DamagedArchivesEndAsNoted) {
    if (!CorpusPresent()) GTEST_SKIP() << kav_test::MissingCorpus(CorpusDir);
    struct Case {
        const char* file;
        std::vector<std::string> crcFailures;
        End end;
    };
    const Case cases[] = {
        {"cpm-BEEHIVE-CP411SRC.ARK", {"cp411bld.doc", "cpxhea.asm"}, End::Marker},
        {"cpm-CHALK21.ARC", {}, End::EndOfFile},
        {"cpm-FATCAT24.ARC", {"FATCAT3.004"}, End::Fatal},
        {"cpm-LADDER.ARK", {"LADDER.CZM"}, End::EndOfFile},
        {"cpm-TPTUTOR2.ARC", {"TL13.TXT"}, End::Fatal},
        {"cpm-VDCPCX2.ARC", {"BASHIR.PCX", "DAX.PCX"}, End::EndOfFile},
    };
    const auto listing = ReadManifest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = CorpusDir / "damaged" / c.file;
        const WalkResult r = Walk(path);
        EXPECT_EQ(r.crcFailures, c.crcFailures);
        EXPECT_EQ(r.end, c.end);
        if (c.end == End::Fatal) {
            EXPECT_EQ(r.fatal, "Missing or invalid header in ");  // no archive name given here
        }
        EXPECT_EQ(r.entries, listing.at(std::string("damaged/") + c.file));
    }
    // The entry that the end of the file cuts short ends there.
    EXPECT_EQ(Walk(CorpusDir / "damaged" / "cpm-LADDER.ARK").decodedSize.at("LADDER.CZM"), 10211u);
}

}  // namespace
