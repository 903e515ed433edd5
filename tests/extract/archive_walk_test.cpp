// The archive walk driven by a program of the test's own, over archives in memory: which entries
// it meets, what each decodes to under every choice of the program, and where the walk says an
// entry's data ended.
#include "extract/archive_walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "extract/walk_context.h"
#include "test_hooks.h"

namespace {

struct Seen {
    std::string name;      // OutName when the entry began
    int storedMethod = 0;  // as stored
    bool headerCut = false;
    bool fileName = false;
    bool decoded = false;  // the program's EndEntry ran
    std::string bytes;     // what the decoder wrote for it (Decode only)
    EntryOutcome outcome{};
};

// The program: the action for the n-th entry (the last one given for all later entries). Its
// output is set once, before the walk: an entry the walk drops must leave it in place.
class TestProgram final : public WalkProgram {
  public:
    explicit TestProgram(std::vector<EntryData> actions) : actions_(std::move(actions)) {}
    std::vector<Seen> entries;
    std::vector<std::uint8_t> bytes;  // the output of the entry decoded last
    int endAfter = -1;                // EndEntry ends the walk after this many entries
    ArcStatus closed;                 // the last close's status

    EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) override {
        Seen s;
        s.name = walk.out.OutName.str();
        s.storedMethod = entry.storedMethod;
        s.headerCut = entry.headerCut;
        s.fileName = entry.fileName;
        entries.push_back(s);
        bytes.clear();
        StartOutBuf(walk);
        const std::size_t n = entries.size() - 1;
        return actions_.empty() ? EntryData::Decode : actions_[std::min(n, actions_.size() - 1)];
    }
    bool EndEntry(WalkContext& walk, const WalkEntry&, const EntryOutcome& outcome) override {
        closed = CloseOutFile(walk);
        entries.back().decoded = true;
        entries.back().bytes.assign(bytes.begin(), bytes.end());
        entries.back().outcome = outcome;
        return static_cast<int>(entries.size()) != endAfter;
    }

  private:
    std::vector<EntryData> actions_;
};

std::vector<Seen> Entries;

// One walk of the source on a fresh context, into sink (the program's bytes when null); what
// ended it early, if anything (the entries it met are in Entries).
ArcStatus WalkWith(ArcSource& source, TestProgram& program, ArcSink* sink = nullptr) {
    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    EXPECT_NE(walk, nullptr);
    if (walk == nullptr) return ArcStatus::Failed(ArcFailureKind::NoMemory);
    MemorySink memory(&program.bytes);
    walk->in.source = &source;
    walk->out.sink = sink != nullptr ? sink : &memory;
    ArcStatus status = OpenArchive(*walk);
    if (status.ok()) status = WalkEntries(*walk, program);
    CloseArchive(*walk);
    Entries = program.entries;
    return status;
}

ArcFailureKind Walk(const Bytes& archive, std::vector<EntryData> actions = {}) {
    MemorySource source(archive);
    TestProgram program(std::move(actions));
    return WalkWith(source, program).failure;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Seen& s : Entries)
        names.push_back(s.name);
    return names;
}

// A run-length repeat at the start of B copies A's last byte: B decodes to "QQQ" only after A.
Bytes CarriedRepeat() {
    const Bytes qqq = Text("QQQ");
    return ArcBuilder()
        .raw("A.TXT", 3, Text("Q"))
        .raw("B.TXT", 3, {0x90, 0x04})
        .originalSize(3)
        .crc(ArcCrc(qqq))
        .bytes();
}

// A squeezed entry whose header states two bytes more data than the coded data holds: the
// decoder stops at its end code, and the walk reads the next header two bytes early, where a
// stored entry hides inside the stated data.
Bytes ShortSqueezed() {
    Bytes arc = ArcBuilder().entry("SQ.TXT", 4, Text("squeezed squeezed squeezed")).bytes();
    arc.resize(arc.size() - 2);  // without its end marker
    const Bytes hidden = ArcBuilder().raw("HIDDEN", 2, Text("h")).bytes();
    // Stated size: the coded data and the two bytes of the hidden header's start.
    const std::size_t sizeAt = 2 + 13;
    std::uint32_t size = static_cast<std::uint32_t>(arc[sizeAt] | (arc[sizeAt + 1] << 8));
    size += 2;
    arc[sizeAt] = static_cast<std::uint8_t>(size);
    arc[sizeAt + 1] = static_cast<std::uint8_t>(size >> 8);
    arc.insert(arc.end(), hidden.begin(), hidden.end());
    return arc;
}

TEST(ArchiveWalk, EveryChoiceOfTheProgramDecodesTheSameBytes) {
    // Whatever the program does with A, B decodes alike, because a dropped A is decoded too.
    for (const EntryData a : {EntryData::Decode, EntryData::Discard}) {
        SCOPED_TRACE(a == EntryData::Decode ? "A decoded" : "A dropped");
        EXPECT_EQ(Walk(CarriedRepeat(), {a, EntryData::Decode}), ArcFailureKind::None);
        ASSERT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
        EXPECT_EQ(Entries[0].decoded, a == EntryData::Decode);
        EXPECT_EQ(Entries[1].bytes, "QQQ");
        EXPECT_TRUE(Entries[1].outcome.crcMatches);
    }
    // Skipping A by its stated size leaves the run-length stage without its byte.
    EXPECT_EQ(Walk(CarriedRepeat(), {EntryData::Skip, EntryData::Decode}), ArcFailureKind::None);
    EXPECT_EQ(Entries[1].bytes, std::string(3, '\0'));
    EXPECT_FALSE(Entries[1].outcome.crcMatches);
}

TEST(ArchiveWalk, TheNextHeaderIsWhereTheDecoderStopped) {
    // Decoded (or dropped), the squeezed entry ends two bytes early and the hidden entry follows;
    // skipped by its stated size, the walk lands inside the hidden header.
    EXPECT_EQ(Walk(ShortSqueezed()), ArcFailureKind::None);
    EXPECT_EQ(Names(), (std::vector<std::string>{"SQ.TXT", "HIDDEN"}));
    EXPECT_EQ(Entries[0].bytes, "squeezed squeezed squeezed");
    EXPECT_EQ(Entries[0].outcome.dataEndShift, -2);
    EXPECT_FALSE(Entries[0].outcome.cutShort);
    EXPECT_EQ(Entries[1].outcome.dataEndShift, 0);
    EXPECT_EQ(Walk(ShortSqueezed(), {EntryData::Discard, EntryData::Decode}), ArcFailureKind::None);
    EXPECT_EQ(Names(), (std::vector<std::string>{"SQ.TXT", "HIDDEN"}));
    // No marker where it lands.
    EXPECT_EQ(Walk(ShortSqueezed(), {EntryData::Skip}), ArcFailureKind::InvalidHeader);
    EXPECT_EQ(Names(), (std::vector<std::string>{"SQ.TXT"}));
}

TEST(ArchiveWalk, WhereTheDataEnds) {
    struct Case {
        const char* name;
        Bytes archive;
        std::int64_t shift;
        bool cutShort;
        std::uint64_t dataRead;
        std::uint64_t bytesOut;
    };
    const Bytes squeezedLast =
        ArcBuilder().entry("SQ.TXT", 4, Text("the last entry, squeezed")).endMarker(false).bytes();
    const Case cases[] = {
        {"a squeezed last entry without end marker", squeezedLast, 0, false,
         squeezedLast.size() - 29, 24},
        {"stored data cut by the archive's end",
         ArcBuilder().raw("A.TXT", 2, Text("abcdef")).endMarker(false).compressedSize(10).bytes(),
         -4, true, 6, 6},
        {"a stored entry of no bytes at the very end",
         ArcBuilder().raw("E.TXT", 2, {}).endMarker(false).bytes(), 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(c.archive), ArcFailureKind::None);
        ASSERT_EQ(Entries.size(), 1u);
        EXPECT_EQ(Entries[0].outcome.dataEndShift, c.shift);
        EXPECT_EQ(Entries[0].outcome.cutShort, c.cutShort);
        EXPECT_EQ(Entries[0].outcome.dataRead, c.dataRead);
        EXPECT_EQ(Entries[0].outcome.bytesOut, c.bytesOut);
    }
}

TEST(ArchiveWalk, AHeaderCutShortIsNamedAsSuch) {
    const Bytes whole = ArcBuilder().raw("A.TXT", 2, Text("aaa")).endMarker(false).bytes();
    const Bytes old = ArcBuilder().raw("OLD.TXT", 1, Text("ooo")).endMarker(false).bytes();
    // Cut after 24, 25 and 26 bytes, a method-2 header reads alike: 25 is the length of a whole
    // method-1 header, which must not make it look complete.
    for (const std::size_t cut : {3u, 24u, 25u, 26u, 28u}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(
            Walk(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), {EntryData::Skip}),
            ArcFailureKind::None);
        ASSERT_EQ(Entries.size(), 1u);
        EXPECT_TRUE(Entries[0].headerCut);
    }
    EXPECT_EQ(Walk(Bytes(old.begin(), old.begin() + 25), {EntryData::Skip}), ArcFailureKind::None);
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_FALSE(Entries[0].headerCut);  // a whole method-1 header and no data
    EXPECT_EQ(Entries[0].storedMethod, 1);
    EXPECT_EQ(Walk(Bytes(whole.begin(), whole.begin() + 29), {EntryData::Skip}),
              ArcFailureKind::None);
    EXPECT_FALSE(Entries[0].headerCut);
}

TEST(ArchiveWalk, UnknownMethodsAreSkippedAndEndWalkReadsNoMore) {
    const Bytes arc = ArcBuilder()
                          .raw("A.TXT", 2, Text("aaa"))
                          .raw("NEW.DAT", 12, Text("future data"))
                          .raw("C.TXT", 2, Text("ccc"))
                          .bytes();
    EXPECT_EQ(
        Walk(arc),
        ArcFailureKind::None);  // Decode asked for all: the method-12 entry is skipped all the same
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "NEW.DAT", "C.TXT"}));
    EXPECT_FALSE(Entries[1].decoded);
    EXPECT_EQ(Entries[2].bytes, "ccc");
    EXPECT_EQ(Walk(arc, {EntryData::Decode, EntryData::EndWalk}), ArcFailureKind::None);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "NEW.DAT"}));
}

TEST(ArchiveWalk, DamagedDataEndsTheWalkBeforeItsEndEntry) {
    Bytes squeezed = ArcBuilder()
                         .entry("SQ.TXT", 4, Text("squeezed squeezed"))
                         .raw("B.TXT", 2, Text("bbb"))
                         .bytes();
    squeezed[29] = 0xFF;  // a node count no tree has
    squeezed[30] = 0x7F;
    Bytes wide = ArcBuilder()
                     .entry("W.TXT", 8, Text("crunched crunched"))
                     .raw("B.TXT", 2, Text("bbb"))
                     .bytes();
    wide[29] = 13;  // method 8's code width byte
    struct Case {
        const char* name;
        const Bytes& archive;
        ArcFailureKind failure;
    };
    const Case cases[] = {
        {"an invalid decode tree", squeezed, ArcFailureKind::InvalidDecodeTree},
        {"another code width", wide, ArcFailureKind::CodeWidth},
    };
    for (const Case& c : cases) {
        for (const EntryData what : {EntryData::Decode, EntryData::Discard}) {
            SCOPED_TRACE(std::string(c.name) + (what == EntryData::Decode ? "" : ", dropped"));
            EXPECT_EQ(Walk(c.archive, {what}), c.failure);
            ASSERT_EQ(Entries.size(), 1u);
            EXPECT_FALSE(Entries[0].decoded);
        }
    }

    // CodeWidth ends only the entry: behind the rest of its data the walk goes on.
    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    ASSERT_NE(walk, nullptr);
    MemorySource source(wide);
    TestProgram program({});
    MemorySink sink(&program.bytes);
    walk->in.source = &source;
    walk->out.sink = &sink;
    ASSERT_TRUE(OpenArchive(*walk).ok());
    const ArcStatus status = WalkEntries(*walk, program);
    EXPECT_EQ(status.failure, ArcFailureKind::CodeWidth);
    EXPECT_EQ(status.codeWidth, 13);
    SkipArcBytes(*walk, walk->in.BytesLeft);
    EXPECT_TRUE(WalkEntries(*walk, program).ok());
    ASSERT_EQ(program.entries.size(), 2u);
    EXPECT_EQ(program.entries[1].bytes, "bbb");
}

TEST(ArchiveWalk, AFailingHookEndsTheWalkWithItsFailure) {
    const Bytes arc = ArcBuilder()
                          .entry("A.TXT", 9, Bytes(20000, 'a'))
                          .raw("B.TXT", 2, Bytes(9000, 'b'))
                          .raw("C.TXT", 2, Text("ccc"))
                          .bytes();
    for (const bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "the close fails" : "a write fails");
        MemorySource source(arc);
        TestProgram program({});
        FailingSink sink(atClose ? FailingSink::At::Close : FailingSink::At::Write);
        EXPECT_EQ(WalkWith(source, program, &sink).failure, ArcFailureKind::OutputFailed);
        EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT"}));  // nothing more is read
        // A write fails while the entry decodes, which ends before its EndEntry; a close
        // fails in it.
        EXPECT_EQ(Entries[0].decoded, atClose);
        EXPECT_EQ(program.closed.failure,
                  atClose ? ArcFailureKind::OutputFailed : ArcFailureKind::None);
    }
    // The source fails inside B's data (its second Read): B gets no EndEntry, and C is never
    // read.
    ReadingSource source(arc);
    source.failingRead = 2;
    TestProgram program({EntryData::Skip, EntryData::Decode});
    EXPECT_EQ(WalkWith(source, program).failure, ArcFailureKind::InputFailed);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_FALSE(Entries[1].decoded);
}

TEST(ArchiveWalk, AFalseEndEntryEndsTheWalk) {
    const Bytes arc =
        ArcBuilder().raw("A.TXT", 2, Text("aaa")).raw("B.TXT", 2, Text("bbb")).bytes();
    MemorySource source(arc);
    TestProgram program({});
    program.endAfter = 1;
    EXPECT_TRUE(WalkWith(source, program).ok());
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(Entries[0].bytes, "aaa");
}

TEST(ArchiveWalk, OnlyTheLastComponentOfAStoredNameIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"A.TXT", "A.TXT"}, {"DIR\\A.TXT", "A.TXT"}, {"C:A.TXT", "A.TXT"},
        {"a/b\\c:d", "d"},  {"..\\..", ".."},        {"DIR/", ""},
    };
    for (const auto& [stored, last] : cases)
        EXPECT_EQ(LastNameComponent(stored), last) << stored;
    // The walk names the entry so, and tells a name that is no file's.
    const Bytes arc = ArcBuilder().raw("X:..", 2, Text("x")).raw("D\\E.TXT", 2, Text("e")).bytes();
    EXPECT_EQ(Walk(arc, {EntryData::Skip}), ArcFailureKind::None);
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "E.TXT"}));
    EXPECT_FALSE(Entries[0].fileName);
    EXPECT_TRUE(Entries[1].fileName);
}

}  // namespace
