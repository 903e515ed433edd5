// Reading on behind damage: which byte patterns count as a sound header, where the search finds
// one, and the salvaging walk over archives damaged at random places, whose recovered entries
// must be exactly the intact ones.
#include "extract/salvage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "extract/walk_context.h"
#include "test_hooks.h"

namespace {

// An archive of one entry and no end marker.
Bytes Header(ArcBuilder builder) {
    return builder.endMarker(false).bytes();
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(SoundHeader, WhatCounts) {
    const Bytes squashed = Header(ArcBuilder().entry("A.TXT", 9, Text("squashed squashed")));
    const Bytes crunched = Header(ArcBuilder().entry("B.TXT", 8, Text("crunched crunched")));
    const Bytes stored = Header(ArcBuilder().raw("C.TXT", 2, Text("stored")));
    const Bytes old = Header(ArcBuilder().raw("OLD", 1, Text("old")));
    struct Case {
        const char* name;
        Bytes bytes;
        bool sound;
    };
    auto changed = [](Bytes b, std::size_t at, std::uint8_t v) {
        b[at] = v;
        return b;
    };
    auto size = [](Bytes b, std::uint32_t n) {
        PutLe32(b, 15, n);
        return b;
    };
    Bytes noZero = squashed;
    std::fill(noZero.begin() + 2, noZero.begin() + 15, 'N');
    const Case cases[] = {
        {"a squashed entry", squashed, true},
        {"a crunched entry with its width byte", crunched, true},
        {"a stored entry", stored, true},
        {"an older stored header", old, true},
        {"another marker", changed(squashed, 0, 0x1B), false},
        {"the end marker", changed(squashed, 1, 0), false},
        {"an unknown method", changed(squashed, 1, 10), false},
        {"an empty name", changed(squashed, 2, 0), false},
        {"a blank in the name", changed(squashed, 3, ' '), true},
        {"a control character in the name", changed(squashed, 3, 0x07), false},
        {"a delete in the name", changed(squashed, 3, 0x7F), false},
        {"a CP437 letter in the name", changed(squashed, 3, 0x8E), true},
        {"13 name bytes and no zero", noZero, true},
        {"data beyond the file", size(squashed, static_cast<std::uint32_t>(squashed.size() - 28)),
         false},
        {"data up to the file's end",
         size(squashed, static_cast<std::uint32_t>(squashed.size() - 29)), true},
        {"stored sizes that differ", changed(stored, 25, 99), false},
        {"method 8 of another width", changed(crunched, 29, 13), false},
        {"a header the file's end cuts", Bytes(squashed.begin(), squashed.begin() + 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t room = std::min(c.bytes.size(), SoundHeaderLookahead);
        EXPECT_EQ(IsSoundHeader(std::span(c.bytes.data(), room), c.bytes.size()), c.sound);
    }
}

TEST(SoundHeader, TheSearchSkipsFalseMarkersAndLeavesTheWindowsTailToTheNext) {
    const Bytes entry = Header(ArcBuilder().raw("REAL.TXT", 2, Text("real data")));
    // Markers that begin no sound header: a name of control bytes, an unknown method, a lone
    // marker.
    Bytes bytes(40, 'x');
    const Bytes falseMarkers = Text("\x1a\x02 BAD\x1a\x0b\x1a");
    bytes.insert(bytes.end(), falseMarkers.begin(), falseMarkers.end());
    const std::size_t at = bytes.size();
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    HeaderSearch s = FindSoundHeader(bytes, 0, bytes.size());
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.at, at);
    s = FindSoundHeader(bytes, at + 1, bytes.size());
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.at, bytes.size());  // the window reaches the file's end: all examined
    // With more of the file behind the window, a start too near its end is left for the next.
    const std::span<const std::uint8_t> front(bytes.data(), at + 10);
    s = FindSoundHeader(front, 0, bytes.size());
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.at, at + 10 - SoundHeaderLookahead + 1);
    EXPECT_LE(s.at, at);
}

// ---- The salvaging walk over archives in memory ---------------------------------------------
struct Got {
    std::string name;
    std::string bytes;
    bool good;  // size, CRC and the data's end all as the header says
};
std::vector<Got> Entries;
std::vector<std::pair<std::uint64_t, std::uint64_t>> Spans;
int Damaged = 0;
int CutHeaders = 0;  // headers the archive's end cut short, which end the walk as damage

class TestProgram final : public SalvageProgram {
  public:
    std::vector<std::uint8_t> bytes;

    EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) override {
        if (entry.headerCut) {
            ++CutHeaders;
            return EntryData::EndWalk;
        }
        bytes.clear();
        StartOutBuf(walk);
        return EntryData::Decode;
    }
    bool EndEntry(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) override {
        EXPECT_TRUE(CloseOutFile(walk).ok());
        const bool good = outcome.crcMatches && !outcome.cutShort && outcome.dataEndShift == 0 &&
                          outcome.bytesOut == entry.header.originalSize();
        Entries.push_back({walk.out.OutName.str(), std::string(bytes.begin(), bytes.end()), good});
        return true;
    }
    void Damage(WalkContext&, const ArcStatus&) override { ++Damaged; }
    void Skipped(WalkContext&, std::uint64_t at, std::uint64_t length) override {
        Spans.emplace_back(at, length);
    }
};

// The salvaging walk of source (archive's bytes) on a fresh context, as a program drives it;
// its status.
ArcStatus SalvageFrom(ArcSource& source, const Bytes& archive) {
    Entries.clear();
    Spans.clear();
    Damaged = 0;
    CutHeaders = 0;
    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    EXPECT_NE(walk, nullptr);
    if (walk == nullptr) return ArcStatus::Failed(ArcFailureKind::NoMemory);
    TestProgram program;
    MemorySink sink(&program.bytes);
    walk->in.source = &source;
    walk->out.sink = &sink;
    ArcStatus status = OpenArchive(*walk);
    if (status.ok()) status = SalvageEntries(*walk, program, archive.size());
    CloseArchive(*walk);
    return status;
}

void Salvage(const Bytes& archive) {
    MemorySource source(archive);
    EXPECT_TRUE(SalvageFrom(source, archive).ok());  // damage is no failure
}

std::vector<std::string> GoodNames() {
    std::vector<std::string> names;
    for (const Got& g : Entries)
        if (g.good) names.push_back(g.name);
    return names;
}

// The plain walk of archive through the same program: what salvage must give on a sound one.
std::vector<Got> PlainWalk(const Bytes& archive) {
    Entries.clear();
    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    EXPECT_NE(walk, nullptr);
    if (walk == nullptr) return {};
    TestProgram program;
    MemorySink sink(&program.bytes);
    MemorySource source(archive);
    walk->in.source = &source;
    walk->out.sink = &sink;
    EXPECT_TRUE(OpenArchive(*walk).ok());
    EXPECT_TRUE(WalkEntries(*walk, program).ok());
    CloseArchive(*walk);
    return Entries;
}

bool operator==(const Got& a, const Got& b) {
    return a.name == b.name && a.bytes == b.bytes && a.good == b.good;
}

// Names as DOS machines stored them: code page letters (0x80 and up), blanks, all 13 bytes of
// the field with no zero behind them.
const char* const UnusualNames[] = {"\x8E\x99RGER.TXT", "\x90T\x82.DOC",
                                    "\201BER.\204",  // octal: a hex escape would take the B, E
                                    "MY FILE.TXT",      " LEAD.TXT",
                                    "ABCDEFGHI.TXT",    "\xE1\xE0\xE2\xFF.\xA4"};

TEST(SalvageWalk, ASoundArchiveIsThePlainWalkWhateverItsNamesHold) {
    struct Case {
        const char* what;
        Bytes archive;
    };
    ArcBuilder all;
    int method = 2;
    for (const char* name : UnusualNames) {
        all.entry(name, method, Text(std::string("contents of ") + name + " " + name));
        method = method == 9 ? 2 : method + 1;
    }
    const Case cases[] = {
        {"every kind of name, every method", all.bytes()},
        {"13-byte names back to back, no end marker",
         ArcBuilder()
             .entry("ABCDEFGHI.TXT", 4, Text("thirteen bytes thirteen bytes"))
             .entry("JKLMNOPQR.\x8E\x99\x9A", 8, Text("and thirteen more"))
             .endMarker(false)
             .bytes()},
        {"a spaced name of an unknown method, leading on",
         ArcBuilder()
             .raw("NEW FILE.\x84", 12, Text("method of the future"))
             .entry("\x8E.TXT", 3, Text("after it"))
             .bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Got> plain = PlainWalk(c.archive);
        EXPECT_FALSE(plain.empty());
        Salvage(c.archive);
        EXPECT_EQ(Entries, plain);
        EXPECT_TRUE(Spans.empty());
        EXPECT_EQ(Damaged, 0);
    }
}

TEST(SalvageWalk, AnInnerArchivesEndMarkerDoesNotEndTheOuterWalk) {
    // E stores an archive of its own. Sound, it is one entry and its inner end marker is data;
    // with E's header damaged the search finds the inner entries, and behind the inner end
    // marker the walk finds the outer entries again.
    const Bytes inner = ArcBuilder()
                            .entry("X.TXT", 4, Text("inner x inner x inner x"))
                            .entry("Y.TXT", 9, Text("inner y inner y"))
                            .bytes();
    const Bytes outer = ArcBuilder()
                            .entry("A.TXT", 3, Text("outer a outer a"))
                            .raw("E.ARC", 2, inner)
                            .entry("B.TXT", 4, Text("outer b outer b outer b"))
                            .entry("C.TXT", 8, Text("outer c"))
                            .bytes();
    const std::size_t eAt = 29 + (outer[15] | outer[16] << 8);
    const std::size_t innerAt = eAt + 29;
    const std::size_t bAt = innerAt + inner.size();
    const std::size_t cAt = bAt + 29 + (outer[bAt + 15] | outer[bAt + 16] << 8);
    struct Case {
        const char* what;
        std::size_t at;  // the byte damaged (flipped)
        std::vector<std::string> good;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    };
    const Case cases[] = {
        {"sound", SIZE_MAX, {"A.TXT", "E.ARC", "B.TXT", "C.TXT"}, {}},
        {"E's marker", eAt, {"A.TXT", "X.TXT", "Y.TXT", "B.TXT", "C.TXT"}, {{eAt, innerAt - eAt}}},
        // An unknown method whose size leads on is passed over, as the plain walk does.
        {"E's method (to an unknown one)", eAt + 1, {"A.TXT", "B.TXT", "C.TXT"}, {}},
        // A size past the file's end: the search begins at E's data, where X stands.
        {"E's size", eAt + 18, {"A.TXT", "X.TXT", "Y.TXT", "B.TXT", "C.TXT"}, {}},
        {"B's marker", bAt, {"A.TXT", "E.ARC", "C.TXT"}, {{bAt, cAt - bAt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes arc = outer;
        if (c.at != SIZE_MAX) arc[c.at] = static_cast<std::uint8_t>(arc[c.at] ^ 0x40);
        Salvage(arc);
        EXPECT_EQ(GoodNames(), c.good);
        EXPECT_EQ(Spans, c.spans);
    }
}

// Garbage between two sound entries: A.TXT without an end marker, the junk, then B.TXT.
Bytes EntryA() {
    return Header(ArcBuilder().entry("A.TXT", 9, Text("first first first")));
}

Bytes JunkBetweenAAndB(const Bytes& junk) {
    const Bytes b = ArcBuilder().entry("B.TXT", 4, Text("second second")).bytes();
    Bytes arc = EntryA();
    arc.insert(arc.end(), junk.begin(), junk.end());
    arc.insert(arc.end(), b.begin(), b.end());
    return arc;
}

TEST(SalvageWalk, GarbageBetweenEntriesIsOneSpanAndTheEntriesBehindAreRead) {
    const Bytes junk = Text("\x17junk \x1a\x08NOT A HEADER");
    Salvage(JunkBetweenAAndB(junk));
    EXPECT_EQ(GoodNames(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(Entries[1].bytes, "second second");
    ASSERT_EQ(Spans.size(), 1u);
    EXPECT_EQ(Spans[0], std::make_pair(std::uint64_t{EntryA().size()}, std::uint64_t{junk.size()}));
}

TEST(SalvageWalk, AFailingSourceEndsItWithTheFailure) {
    const Bytes arc = JunkBetweenAAndB(Text("\x17junk junk junk"));
    // The program's own Open of the source is the first; the walk's moves back and the proofs
    // open it again. The second Open is B's proof, the third the walk's move to B after it: the
    // walk never goes on as if the failure had not been, and no span is told for a search it
    // ended.
    for (const int failingOpen : {2, 3}) {
        SCOPED_TRACE(failingOpen);
        ReadingSource source(arc);
        source.failingOpen = failingOpen;
        EXPECT_EQ(SalvageFrom(source, arc).failure, ArcFailureKind::InputFailed);
        EXPECT_EQ(GoodNames(), (std::vector<std::string>{"A.TXT"}));
        EXPECT_EQ(Spans.size(), failingOpen == 2 ? 0u : 1u);
    }
}

TEST(SalvageWalk, AnIntactArchiveIsThePlainWalk) {
    const Bytes arc = ArcBuilder()
                          .entry("A.TXT", 3, Text("aaaaaaaaaaaa"))
                          .raw("B.NEW", 12, Text("unknown method"))  // leads to C: no damage
                          .entry("C.TXT", 8, Text("ccc ccc ccc"))
                          .trailing(Text("\x1a\x09GARBAGE AFTER THE END"))
                          .bytes();
    Salvage(arc);
    EXPECT_EQ(GoodNames(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    EXPECT_TRUE(Spans.empty());
    EXPECT_EQ(Damaged, 0);
}

TEST(SalvageWalk, DamagedDataOfAnEntryIsToldAndTheStatedSizeLeadsOn) {
    // A squeezed entry whose tree has an impossible node count: the decoder gives up at once,
    // and its stated size still leads to B, so nothing is skipped beyond the entry itself.
    Bytes arc = ArcBuilder()
                    .entry("A.TXT", 4, Text("squeezed squeezed"))
                    .entry("B.TXT", 2, Text("stored"))
                    .bytes();
    arc[29] = 0xFF;
    arc[30] = 0x7F;
    Salvage(arc);
    EXPECT_EQ(Damaged, 1);
    EXPECT_EQ(GoodNames(), (std::vector<std::string>{"B.TXT"}));
    EXPECT_TRUE(Spans.empty());
}

TEST(SalvageWalk, AStatedSizeTooLargeDoesNotSwallowTheNextEntry) {
    // A's size says five bytes more than its data: decoded by its size, it ends inside B's
    // header, where no header stands. The search begins at A's data, since A does not prove
    // sound, and finds B.
    for (const int method : {2, 4, 9}) {
        SCOPED_TRACE(method);
        Bytes arc = ArcBuilder()
                        .entry("A.TXT", method, Text("first entry first entry"))
                        .entry("B.TXT", 3, Text("second entry"))
                        .entry("C.TXT", 8, Text("third entry"))
                        .bytes();
        arc[15] = static_cast<std::uint8_t>(arc[15] + 5);
        const std::uint64_t b = 29 + (arc[15] - 5);
        Salvage(arc);
        EXPECT_EQ(GoodNames(), (std::vector<std::string>{"B.TXT", "C.TXT"}));
        // A's data, as far as its damaged size is told, is the span; a squeezed A ends at its
        // end code, and the walk finds B where A's data really ends, as without salvage.
        using Span = std::pair<std::uint64_t, std::uint64_t>;
        const std::vector<Span> told =
            method == 4 ? std::vector<Span>{} : std::vector<Span>{{29, b - 29}};
        EXPECT_EQ(Spans, told);
    }
}

// ---- Damage at random places ----------------------------------------------------------------
struct Original {
    std::string name;
    std::string contents;
    std::size_t headerAt;
    std::size_t end;  // one past the entry's last data byte
};

std::string Words(std::mt19937& rng, std::size_t n) {
    static const char* const words[] = {"the ",     "archive ", "entry ", "damage ",
                                        "salvage ", "header ",  "\x90",   "zzzzzzzzzzzz",
                                        "\n",       "0123 "};
    std::string s;
    while (s.size() < n)
        s += words[rng() % std::size(words)];
    s.resize(n);
    return s;
}

// The random damages below, once with plain names and once with names as DOS machines stored
// them (code page letters, blanks, all 13 bytes), which the search must find as well.
const char* const UnusualEntryNames[] = {"\x8E\x99RGER.TXT",
                                         "\x90T\x82.DOC",
                                         "\x81"
                                         "BER.\x84",
                                         "MY FILE.TXT",
                                         "ABCDEFGHI.TXT",
                                         "\xE1\xE0\xE2\xFF.\xA4",
                                         " LEAD.TXT",
                                         "\x9A"
                                         "BUNG 8.DAT"};

TEST(SalvageWalk, DamageCutFlippedAndInsertedAtRandomRecoversExactlyTheIntactEntries) {
    for (const bool unusualNames : {false, true}) {
        SCOPED_TRACE(unusualNames ? "unusual names" : "plain names");
        std::mt19937 rng(unusualNames ? 29 : 17);
        const int methods[] = {2, 3, 4, 5, 6, 7, 8, 9};
        for (int trial = 0; trial < 1000; ++trial) {
            // A fresh archive of eight entries, one of each method, in random order and sizes.
            std::vector<Original> originals;
            ArcBuilder builder;
            std::vector<int> order(std::begin(methods), std::end(methods));
            std::shuffle(order.begin(), order.end(), rng);
            for (std::size_t i = 0; i < order.size(); ++i) {
                const std::string contents = Words(rng, 20 + rng() % 3000);
                const std::string name =
                    unusualNames ? UnusualEntryNames[i] : "E" + std::to_string(i) + ".TXT";
                builder.entry(name, order[i], Text(contents));
                originals.push_back({name, contents, 0, 0});
            }
            Bytes arc = builder.bytes();
            for (std::size_t i = 0, at = 0; i < originals.size(); ++i) {
                originals[i].headerAt = at;
                const std::uint32_t size =
                    static_cast<std::uint32_t>(arc[at + 15] | (arc[at + 16] << 8) |
                                               (arc[at + 17] << 16) | (arc[at + 18] << 24));
                at += 29 + size;
                originals[i].end = at;
            }
            // The damage: the bytes from damageAt to damageEnd changed or gone, or bytes inserted
            // at damageAt (an entry strictly around that point is damaged).
            const int kind = trial % 3;
            const std::size_t damageAt = rng() % arc.size();
            std::size_t damageEnd = damageAt + 1;
            std::string what;
            if (kind == 0) {
                arc.resize(damageAt);
                damageEnd = SIZE_MAX;
                what = "cut at ";
            } else if (kind == 1) {
                const std::size_t n = 1 + rng() % 4;
                damageEnd = std::min(arc.size(), damageAt + n);
                for (std::size_t i = damageAt; i < damageEnd; ++i)
                    arc[i] = static_cast<std::uint8_t>(arc[i] ^ (1 + rng() % 255));
                what = "flipped at ";
            } else {
                Bytes inserted(1 + rng() % 40);
                for (std::uint8_t& b : inserted)
                    b = static_cast<std::uint8_t>(rng());
                inserted[0] = 0x17;  // never an end marker where a header was due
                arc.insert(arc.begin() + static_cast<long>(damageAt), inserted.begin(),
                           inserted.end());
                damageEnd = damageAt;
                what = "inserted at ";
            }
            SCOPED_TRACE(what + std::to_string(damageAt) + ", trial " + std::to_string(trial));
            // A method byte damaged to 0 is an end marker: nothing behind it is read.
            std::size_t endsAt = SIZE_MAX;
            if (kind == 1) {
                for (const Original& o : originals)
                    if (o.headerAt + 1 >= damageAt && o.headerAt + 1 < damageEnd &&
                        arc[o.headerAt] == ArcMarker && arc[o.headerAt + 1] == 0)
                        endsAt = std::min(endsAt, o.headerAt);
            }

            Salvage(arc);

            std::vector<std::string> intact;
            for (const Original& o : originals) {
                const bool touched = kind == 2 ? o.headerAt < damageAt && damageAt < o.end
                                               : o.headerAt < damageEnd && damageAt < o.end;
                if (!touched && o.headerAt < endsAt) intact.push_back(o.name);
            }
            // Every entry reported good is byte-exact one of the originals (a damaged date or a
            // byte after the name's end leaves an entry whole), and every intact one is there.
            std::vector<std::string> good;
            for (const Got& g : Entries) {
                if (!g.good) continue;
                const auto same =
                    std::find_if(originals.begin(), originals.end(),
                                 [&](const Original& o) { return o.contents == g.bytes; });
                EXPECT_NE(same, originals.end()) << g.name << " reported good with false contents";
                if (same != originals.end()) good.push_back(same->name);
            }
            for (const std::string& name : intact)
                EXPECT_NE(std::find(good.begin(), good.end(), name), good.end()) << name << " lost";
            // Bytes inserted between entries are passed over, and told (as a header cut short
            // where they split the end marker).
            if (kind == 2 && intact.size() == originals.size()) {
                EXPECT_TRUE(!Spans.empty() || CutHeaders > 0)
                    << "inserted bytes between entries were not told";
            }
            for (const auto& span : Spans)
                EXPECT_GT(span.second, 0u) << "a span of no bytes at " << span.first;
        }
    }
}

}  // namespace
