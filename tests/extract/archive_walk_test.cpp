// The archive walk driven by a program of the test's own, over archives in memory: which entries
// it meets, what each decodes to under every choice of the program, and where the walk says an
// entry's data ended.
#include "extract/archive_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "decode/crunch.h"
#include "decode/rle.h"

namespace {

struct Seen {
    std::string name;      // OutName when the entry began
    int storedMethod = 0;  // as stored
    bool headerCut = false;
    bool decoded = false;  // the program's endEntry ran
    std::string bytes;     // what the decoder wrote for it (Decode only)
    EntryOutcome outcome{};
};

// The program: the action for the n-th entry (the last one given for all later entries).
std::vector<EntryData> Actions;
std::vector<Seen> Entries;
std::vector<std::uint8_t> Sink;

EntryData Begin(const WalkEntry& entry) {
    Seen s;
    s.name = OutName.str();
    s.storedMethod = entry.storedMethod;
    s.headerCut = entry.headerCut;
    Entries.push_back(s);
    Sink.clear();
    StartOutBuf();
    const std::size_t n = Entries.size() - 1;
    return Actions.empty() ? EntryData::Decode : Actions[std::min(n, Actions.size() - 1)];
}

void End(const WalkEntry&, const EntryOutcome& outcome) {
    CloseOutFile();
    Entries.back().decoded = true;
    Entries.back().bytes.assign(Sink.begin(), Sink.end());
    Entries.back().outcome = outcome;
}

struct FatalSeen {
    std::string message;
};

// One walk of archive with the given actions; the fatal message, if the walk ended on one.
std::string Walk(const Bytes& archive, std::vector<EntryData> actions = {}) {
    ResetArcIo();
    RleState = {};  // as at program start: no byte carried in
    AllocateCrunchTable();
    ArcSeam.fatal = [](const ArcFailure& f) { throw FatalSeen{ArcFailureText(f).str()}; };
    ArcSeam.stop = [](const ArcFailure& f) { throw FatalSeen{ArcFailureText(f).str()}; };
    UseMemoryArchive(archive.data(), archive.size());
    UseMemoryOutput(&Sink);
    Actions = std::move(actions);
    Entries.clear();
    std::string fatal;
    try {
        OpenArchive();
        WalkEntries({Begin, End});
    } catch (const FatalSeen& f) {
        fatal = f.message;
    }
    CloseArchive();
    ResetArcIo();
    return fatal;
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
        EXPECT_EQ(Walk(CarriedRepeat(), {a, EntryData::Decode}), "");
        ASSERT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
        EXPECT_EQ(Entries[0].decoded, a == EntryData::Decode);
        EXPECT_EQ(Entries[1].bytes, "QQQ");
        EXPECT_TRUE(Entries[1].outcome.crcMatches);
    }
    // Skipping A by its stated size leaves the run-length stage without its byte.
    EXPECT_EQ(Walk(CarriedRepeat(), {EntryData::Skip, EntryData::Decode}), "");
    EXPECT_EQ(Entries[1].bytes, std::string(3, '\0'));
    EXPECT_FALSE(Entries[1].outcome.crcMatches);
}

TEST(ArchiveWalk, TheNextHeaderIsWhereTheDecoderStopped) {
    // Decoded (or dropped), the squeezed entry ends two bytes early and the hidden entry follows;
    // skipped by its stated size, the walk lands inside the hidden header.
    EXPECT_EQ(Walk(ShortSqueezed()), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"SQ.TXT", "HIDDEN"}));
    EXPECT_EQ(Entries[0].bytes, "squeezed squeezed squeezed");
    EXPECT_EQ(Entries[0].outcome.dataEndShift, -2);
    EXPECT_FALSE(Entries[0].outcome.cutShort);
    EXPECT_EQ(Entries[1].outcome.dataEndShift, 0);
    EXPECT_EQ(Walk(ShortSqueezed(), {EntryData::Discard, EntryData::Decode}), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"SQ.TXT", "HIDDEN"}));
    EXPECT_NE(Walk(ShortSqueezed(), {EntryData::Skip}), "");  // no marker where it lands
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
        EXPECT_EQ(Walk(c.archive), "");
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
            "");
        ASSERT_EQ(Entries.size(), 1u);
        EXPECT_TRUE(Entries[0].headerCut);
    }
    EXPECT_EQ(Walk(Bytes(old.begin(), old.begin() + 25), {EntryData::Skip}), "");
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_FALSE(Entries[0].headerCut);  // a whole method-1 header and no data
    EXPECT_EQ(Entries[0].storedMethod, 1);
    EXPECT_EQ(Walk(Bytes(whole.begin(), whole.begin() + 29), {EntryData::Skip}), "");
    EXPECT_FALSE(Entries[0].headerCut);
}

TEST(ArchiveWalk, UnknownMethodsAreSkippedAndEndWalkReadsNoMore) {
    const Bytes arc = ArcBuilder()
                          .raw("A.TXT", 2, Text("aaa"))
                          .raw("NEW.DAT", 12, Text("future data"))
                          .raw("C.TXT", 2, Text("ccc"))
                          .bytes();
    EXPECT_EQ(Walk(arc), "");  // Decode asked for all: the method-12 entry is skipped all the same
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "NEW.DAT", "C.TXT"}));
    EXPECT_FALSE(Entries[1].decoded);
    EXPECT_EQ(Entries[2].bytes, "ccc");
    EXPECT_EQ(Walk(arc, {EntryData::Decode, EntryData::EndWalk}), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "NEW.DAT"}));
}

}  // namespace
