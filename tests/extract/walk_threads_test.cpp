// Many walks at once: archives of every method, intact and damaged, walked one after another on
// one context and then all at the same time on threads of their own, each thread with its own
// context, source and sink. The engine keeps its state only in the context, so every walk must
// give exactly what it gives alone: the same bytes, verdicts and outcomes, entry for entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "extract/archive_walk.h"
#include "extract/salvage.h"
#include "extract/walk_context.h"

namespace {

struct EntryRecord {
    std::string name;
    std::string bytes;
    bool crcMatches = false;
    std::uint64_t bytesOut = 0;
    bool cutShort = false;
    std::uint64_t dataRead = 0;
    std::int64_t dataEndShift = 0;
    bool operator==(const EntryRecord&) const = default;
};

// Everything a walk told its program, in order.
struct WalkRecordOf {
    std::vector<EntryRecord> entries;
    std::vector<std::string> begun;  // every entry handed to BeginEntry
    std::vector<ArcFailureKind> damage;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;
    ArcFailureKind end = ArcFailureKind::None;
    bool operator==(const WalkRecordOf&) const = default;
};

// Decodes every entry into memory and notes what it is told; the salvaging walk's hooks too.
class Recorder final : public SalvageProgram {
  public:
    WalkRecordOf record;
    std::vector<std::uint8_t> bytes;
    MemorySink sink{&bytes};

    EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) override {
        record.begun.push_back(walk.out.OutName.str());
        if (entry.headerCut) return EntryData::EndWalk;
        bytes.clear();
        walk.out.sink = &sink;
        StartOutBuf(walk);
        return EntryData::Decode;
    }
    bool EndEntry(WalkContext& walk, const WalkEntry&, const EntryOutcome& outcome) override {
        const ArcStatus closed = CloseOutFile(walk);
        record.entries.push_back({walk.out.OutName.str(), std::string(bytes.begin(), bytes.end()),
                                  outcome.crcMatches, outcome.bytesOut, outcome.cutShort,
                                  outcome.dataRead, outcome.dataEndShift});
        return closed.ok();
    }
    void Damage(WalkContext& walk, const ArcStatus& failure) override {
        DiscardOutFile(walk);
        record.damage.push_back(failure.failure);
    }
    void Skipped(WalkContext&, std::uint64_t at, std::uint64_t length) override {
        record.skipped.emplace_back(at, length);
    }
};

struct Job {
    Bytes archive;
    bool salvage;  // the salvaging walk, else the plain one
};

// One walk of the job's archive on walk. Each starts without a run-length byte carried in, as
// on a fresh context, so that a walk gives the same whichever walks the context made before.
WalkRecordOf WalkOne(WalkContext& walk, const Job& job) {
    Recorder program;
    MemorySource source(job.archive);
    walk.in.source = &source;
    walk.out.sink = &program.sink;
    walk.rle = RleStateRecord{};
    ArcStatus status = OpenArchive(walk);
    if (status.ok()) {
        status = job.salvage ? SalvageEntries(walk, program, job.archive.size())
                             : WalkEntries(walk, program);
    }
    CloseArchive(walk);
    walk.in.source = nullptr;
    walk.out.sink = nullptr;
    program.record.end = status.failure;
    return program.record;
}

std::string Contents(std::mt19937& rng, std::size_t n) {
    static const char* const words[] = {"walk ",    "thread ", "\x90",        "zzzzzzzzzzzzzzzz",
                                        "context ", "\n",      "0123456789 ", "aaaa"};
    std::string s;
    while (s.size() < n)
        s += words[rng() % std::size(words)];
    s.resize(n);
    return s;
}

// An archive of one entry of every method (1 to 9), in an order and with contents and sizes of
// its own; some entries reach past the input and output buffers.
Bytes MixedArchive(std::mt19937& rng) {
    std::vector<int> methods{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::shuffle(methods.begin(), methods.end(), rng);
    ArcBuilder builder;
    for (const int method : methods) {
        const std::size_t size = rng() % 4 == 0 ? 9000 + rng() % 30000 : 1 + rng() % 3000;
        const std::string name = "M" + std::to_string(method) + ".TXT";
        if (method == 1) {
            builder.raw(name, 1, Text(Contents(rng, size)));
        } else {
            builder.entry(name, method, Text(Contents(rng, size)));
        }
    }
    return builder.bytes();
}

std::vector<Job> Jobs() {
    std::mt19937 rng(2024);
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back({MixedArchive(rng), false});
    // Damage the salvaging walk reads on behind: flipped bytes inside the data, junk between
    // entries. The plain walk of the same archive ends at the damage.
    Bytes damaged = MixedArchive(rng);
    for (std::size_t at = 100; at < damaged.size(); at += damaged.size() / 3)
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ 0x5A);
    const Bytes junk = Text("\x17junk \x1a\x08 not a header");
    const Bytes more = ArcBuilder().entry("LAST.TXT", 8, Text(Contents(rng, 5000))).bytes();
    damaged.resize(damaged.size() - 2);  // the end marker goes behind the junk
    damaged.insert(damaged.end(), junk.begin(), junk.end());
    damaged.insert(damaged.end(), more.begin(), more.end());
    jobs.push_back({damaged, true});
    jobs.push_back({damaged, false});
    return jobs;
}

TEST(WalkThreads, WalksOnThreadsOfTheirOwnGiveWhatEachGivesAlone) {
    const std::vector<Job> jobs = Jobs();
    std::vector<WalkRecordOf> alone;
    {
        const std::unique_ptr<WalkContext> walk = NewWalkContext();
        ASSERT_NE(walk, nullptr);
        for (const Job& job : jobs)
            alone.push_back(WalkOne(*walk, job));
    }
    // The reference is worth comparing against: every intact archive decodes cleanly, and the
    // damaged one keeps the salvaging walk busy.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(alone[i].end, ArcFailureKind::None);
        ASSERT_EQ(alone[i].entries.size(), 9u);
        for (const EntryRecord& e : alone[i].entries)
            EXPECT_TRUE(e.crcMatches) << e.name;
    }
    const WalkRecordOf& salvaged = alone[8];
    EXPECT_FALSE(salvaged.damage.empty() && salvaged.skipped.empty());
    EXPECT_EQ(salvaged.entries.back().name, "LAST.TXT");
    EXPECT_TRUE(salvaged.entries.back().crcMatches);
    EXPECT_NE(alone[9].end, ArcFailureKind::None);
    EXPECT_LT(alone[9].entries.size(), salvaged.entries.size());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<WalkRecordOf> together(jobs.size());
        std::vector<int> made(jobs.size(), 0);  // no vector<bool>: its bits share bytes
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            threads.emplace_back([&, i] {
                const std::unique_ptr<WalkContext> walk = NewWalkContext();
                if (walk == nullptr) return;
                made[i] = 1;
                together[i] = WalkOne(*walk, jobs[i]);
                // The context walks again as it did the first time.
                if (round == 2) together[i] = WalkOne(*walk, jobs[i]);
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE("archive " + std::to_string(i));
            ASSERT_TRUE(made[i]) << "no context";
            EXPECT_TRUE(together[i] == alone[i]);
        }
    }
}

}  // namespace
