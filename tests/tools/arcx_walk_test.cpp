// arcx on the engine's walk: small hand-made archives through every command and every
// selection of entries. An entry decodes to the same bytes whatever is selected, an entry the
// walk never reaches is never extracted, t names the entries whose data ends elsewhere than
// their headers say, and damage reads the same whatever the command.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"

namespace {

using namespace arcx_test;

std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The header of the archive's first entry claims size bytes of data.
void SetStatedSize(Bytes& arc, std::uint32_t size) {
    for (int i = 0; i < 4; ++i)
        arc[15 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
}

Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// B.TXT begins with a run-length repeat of A.TXT's last byte: "QQQ" only after A.TXT.
Bytes CarriedRepeat() {
    return ArcBuilder()
        .raw("A.TXT", 3, Text("Q"))
        .raw("B.TXT", 3, {0x90, 0x04})
        .originalSize(3)
        .crc(ArcCrc(Text("QQQ")))
        .entry("C.TXT", 2, Text("ccc"))
        .bytes();
}

// A.SQ's header claims two bytes more than its coded data, which are an end marker: the walk
// ends there, and only a reader by stated size finds B.TXT behind it.
Bytes UnreachedEntry() {
    Bytes a = ArcBuilder().entry("A.SQ", 4, Text("squeezed, squeezed, squeezed")).bytes();
    const std::uint32_t coded = static_cast<std::uint32_t>(a.size() - 29 - 2);
    SetStatedSize(a, coded + 2);
    return Append(a, ArcBuilder().entry("B.TXT", 2, Text("never reached")).bytes());
}

// A.SQ's codes have no end code, so its decoder reads on until its count of data bytes runs
// out: a count that leaves out the tree's six bytes, which the decoder reads uncounted. The data
// ends six bytes after the size its header gives, and so does the walk: B.TXT's header lies
// there, behind six bytes that a reader by stated size takes for a header.
Bytes SqueezedWithoutEndCode() {
    const Bytes tree = {0x01, 0x00, 0x9E, 0xFF, 0x9E, 0xFF};  // one node, 'a' on either side
    Bytes data = tree;
    data.push_back(0x00);  // eight codes; the six bytes after it give 48 more
    Bytes arc = ArcBuilder()
                    .raw("A.SQ", 4, data)
                    .originalSize(56)
                    .crc(ArcCrc(Text(std::string(56, 'a'))))
                    .endMarker(false)
                    .bytes();
    arc.insert(arc.end(), 6, 0x55);
    return Append(arc, ArcBuilder().entry("B.TXT", 2, Text("behind the six")).bytes());
}

TEST(ArcxWalk, EveryEntryDecodesAlikeWhateverIsSelected) {
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<std::string> entries;            // every stored name, reached or not
        std::map<std::string, std::string> reached;  // what the whole walk extracts
    };
    const Case cases[] = {
        {"a repeat carried from the entry before",
         CarriedRepeat(),
         {"A.TXT", "B.TXT", "C.TXT"},
         {{"A.TXT", "Q"}, {"B.TXT", "QQQ"}, {"C.TXT", "ccc"}}},
        {"an entry only the stated sizes lead to",
         UnreachedEntry(),
         {"A.SQ", "B.TXT"},
         {{"A.SQ", "squeezed, squeezed, squeezed"}}},
        {"data that ends after its stated size",
         SqueezedWithoutEndCode(),
         {"A.SQ", "B.TXT"},
         {{"A.SQ", std::string(56, 'a')}, {"B.TXT", "behind the six"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWholeFile(dir / "w.arc", AsString(c.archive));
        const ArcxResult whole = RunArcx(dir.path(), {"x", "-d", "all", "w.arc"});
        std::map<std::string, std::string> extracted;
        for (const std::string& f : Names(dir / "all"))
            extracted[f] = ReadWholeFile(dir / "all" / f);
        EXPECT_EQ(extracted, c.reached) << whole.err;
        std::string printed;
        for (const auto& [name, bytes] : c.reached)
            printed += bytes;
        EXPECT_EQ(RunArcx(dir.path(), {"p", "w.arc"}).out, printed);
        for (const std::string& entry : c.entries) {
            SCOPED_TRACE(entry);
            const bool reached = c.reached.count(entry) != 0;
            const std::string want = reached ? c.reached.at(entry) : "";
            const std::string out = "one-" + entry;
            const ArcxResult x = RunArcx(dir.path(), {"x", "-d", out, "w.arc", entry});
            EXPECT_EQ(Names(dir / out),
                      reached ? std::set<std::string>{entry} : std::set<std::string>{});
            if (reached) {
                EXPECT_EQ(ReadWholeFile(dir / out / entry), want);
            }
            const ArcxResult p = RunArcx(dir.path(), {"p", "w.arc", entry});
            EXPECT_EQ(p.out, want);
            if (!reached) {
                EXPECT_NE(x.err.find("arcx: w.arc: " + entry + ": no entry matches\n"),
                          std::string::npos)
                    << x.err;
            }
            // Tested alone, an entry has the outcome it has in the whole walk.
            const ArcxResult t = RunArcx(dir.path(), {"t", "w.arc", entry});
            EXPECT_EQ(t.out.find(reached ? "1 entry tested" : "0 entries tested"), 7u) << t.out;
        }
    }
}

TEST(ArcxWalk, TestNamesDataThatEndsElsewhereThanItsHeaderSays) {
    TempDir dir;
    WriteWholeFile(dir / "w.arc", AsString(UnreachedEntry()));
    const ArcxResult t = RunArcx(dir.path(), {"t", "w.arc"});
    EXPECT_EQ(t.exitCode, 1);
    EXPECT_EQ(t.out, "w.arc: 1 entry tested, 1 with problems\n");
    EXPECT_EQ(t.err, "arcx: w.arc: A.SQ: its data ends 2 bytes before the size its header gives\n");
    // The listing reads by stated size and sees the entry behind: the message is how a user
    // learns that the two see different archives.
    const ArcxResult l = RunArcx(dir.path(), {"l", "w.arc"});
    EXPECT_EQ(l.exitCode, 0) << l.err;
    EXPECT_NE(l.out.find(" B.TXT\n"), std::string::npos) << l.out;

    WriteWholeFile(dir / "after.arc", AsString(SqueezedWithoutEndCode()));
    const ArcxResult after = RunArcx(dir.path(), {"t", "after.arc"});
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_EQ(after.out, "after.arc: 2 entries tested, 1 with problems\n");
    EXPECT_EQ(after.err,
              "arcx: after.arc: A.SQ: its data ends 6 bytes after the size its header gives\n");

    Bytes late = ArcBuilder().raw("LATE.TXT", 2, Text("abc")).bytes();
    SetStatedSize(late, 1);  // the stored data is read by its count: the rest reads as a header
    WriteWholeFile(dir / "late.arc", AsString(late));
    EXPECT_EQ(RunArcx(dir.path(), {"t", "late.arc"}).exitCode, 2);
}

TEST(ArcxWalk, OutcomesOfOneArchive) {
    struct Case {
        const char* name;
        Bytes archive;
        int exitCode;
        std::string out;  // of t
        std::string err;  // of t
    };
    const Bytes good = ArcBuilder().entry("A.TXT", 2, Text("abc")).endMarker(false).bytes();
    const Bytes cutHeader =
        Append(good, ArcBuilder().entry("B.TXT", 2, Text("bbb")).endMarker(false).bytes());
    const std::string cutAt = std::to_string(good.size());
    std::vector<Case> cases = {
        {"a squeezed last entry without end marker",
         ArcBuilder().entry("SQ.TXT", 4, Text("squeezed to the very end")).endMarker(false).bytes(),
         0, "w.arc: 1 entry tested, all OK\n", ""},
        {"an only entry whose tree is damaged",
         ArcBuilder().raw("BAD.SQ", 4, {0x2C, 0x01, 0, 0}).bytes(), 2,
         "w.arc: 1 entry tested, 1 with problems, archive damaged\n",
         "arcx: w.arc: BAD.SQ: has an invalid decode tree\n"},
        {"an only entry that fails its CRC",
         ArcBuilder().entry("C.TXT", 2, Text("c")).badCrc().bytes(), 1,
         "w.arc: 1 entry tested, 1 with problems\n", "arcx: w.arc: C.TXT: fails CRC check\n"},
    };
    // A header cut after 24, 25 or 26 of its 29 bytes is damage alike (25 is the length of a
    // whole method-1 header).
    for (const std::size_t cut : {24u, 25u, 26u}) {
        cases.push_back(
            {"a header cut short",
             Bytes(cutHeader.begin(), cutHeader.begin() + static_cast<long>(good.size() + cut)), 2,
             "w.arc: 1 entry tested, all OK\n", ""});
        cases.back().out = "w.arc: 1 entry tested, 0 with problems, archive damaged\n";
        cases.back().err =
            "arcx: w.arc: the archive ends inside the entry header at offset " + cutAt + "\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWholeFile(dir / "w.arc", AsString(c.archive));
        const ArcxResult t = RunArcx(dir.path(), {"t", "w.arc"});
        EXPECT_EQ(t.exitCode, c.exitCode);
        EXPECT_EQ(t.out, c.out);
        EXPECT_EQ(t.err, c.err);
        // x and p end with the same code and the same messages.
        for (const char* command : {"x", "p"}) {
            const ArcxResult r = RunArcx(dir.path(), {command, "w.arc"});
            EXPECT_EQ(r.exitCode, c.exitCode) << command;
            EXPECT_EQ(r.err, c.err) << command;
        }
    }
}

TEST(ArcxWalk, AStatedSizeOfFourGigabytesKeepsTheColumns) {
    TempDir dir;
    Bytes arc = ArcBuilder().entry("BIG.TXT", 2, Text("small")).bytes();
    SetStatedSize(arc, 0xFFFFFFFFu);
    WriteWholeFile(dir / "w.arc", AsString(arc));
    const ArcxResult l = RunArcx(dir.path(), {"l", "w.arc"});
    EXPECT_EQ(l.exitCode, 2);
    std::istringstream lines(l.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 6u) << l.out;
    // Every column where the heading puts it: the space saved shown as worse than -999 %.
    EXPECT_EQ(all[3].substr(0, 41), "         5 4294967295 <-999% stored(2)   ");
    const std::size_t saved = all[1].find("Saved"), date = all[1].find("Date");
    EXPECT_EQ(all[3].substr(saved - 1, 6), "<-999%");
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(all[3][date]))) << all[3];
    EXPECT_EQ(all[3].substr(all[1].find("Name")), "BIG.TXT");
    EXPECT_EQ(all[5].substr(0, 28), "         5 4294967295 <-999%");
    const ArcxResult t = RunArcx(dir.path(), {"t", "w.arc"});
    EXPECT_EQ(t.exitCode, 2);
    EXPECT_EQ(t.out, "w.arc: 1 entry tested, 1 with problems, archive damaged\n");
    EXPECT_EQ(t.err,
              "arcx: w.arc: BIG.TXT: the archive ends inside this entry (7 of 4294967295 bytes "
              "of data)\n"
              "arcx: w.arc: BIG.TXT: fails CRC check\n");
}

}  // namespace
