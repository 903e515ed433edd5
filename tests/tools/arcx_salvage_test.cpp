// arcx --salvage as a user runs it: what each command makes of an archive with damage in it,
// the spans it reports, and the damaged archives of the corpus, whose intact entries behind the
// damage come out byte-exact beside everything the plain walk extracts.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "arc_builder.h"
#include "arcx_run.h"
#include "requirements.h"

namespace {

using namespace arcx_test;

// Runs arcx on archives built in memory or taken from the corpus and compares its status, output,
// messages and extracted files with and without --salvage. Built archives pass through AsString
// into a file in a temporary directory, which the command then reads. The plain run is the
// reference: on a sound archive both runs must agree, on a damaged one salvage may only add to it.
// Files and Failing turn a destination and the messages into maps and sets that can be compared.
// The corpus test keeps one temporary directory throughout, because its last part reads a
// destination filled earlier.
std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A, then junk holding a false header (sound to look at, its data no entry), then B and C.
struct Damaged {
    Bytes archive;
    std::size_t junkAt = 0;
    std::size_t junkSize = 0;
    // Joins three builds. The first two leave out the end marker, since a marker ahead of B would
    // end the archive there; the last one supplies it.
    Damaged() {
        archive = ArcBuilder()
                      .entry("A.TXT", 9, Text("first entry, first entry"))
                      .endMarker(false)
                      .bytes();
        // Method 2 stores bytes unpacked, so no decoder can reject them; it takes a check of the
        // result, such as the CRC set by hand here, to tell this header from a real one.
        const Bytes falseEntry =
            ArcBuilder().raw("FALSE.TXT", 2, Text("xyz")).crc(0x1234).endMarker(false).bytes();
        Bytes junk = Text("\x05garbage where a header was due ");
        junk.insert(junk.end(), falseEntry.begin(), falseEntry.end());
        // Taken before the insert, while the archive's size is still the offset of the first junk
        // byte. The junk is 32 bytes of text and a false entry of 29 + 3 bytes, so junkSize is 64.
        junkAt = archive.size();
        junkSize = junk.size();
        archive.insert(archive.end(), junk.begin(), junk.end());
        const Bytes rest = ArcBuilder()
                               .entry("B.TXT", 4, Text("second entry second entry"))
                               .entry("C.TXT", 3, Text("third  ccccccccc"))
                               .bytes();
        archive.insert(archive.end(), rest.begin(), rest.end());
    }
    // The tests compare this text whole, so the garbage and the false entry behind it must be
    // reported as one span, not two.
    std::string Span() const {
        return "arcx: d.arc: skipped " + std::to_string(junkSize) + " bytes of damage at offset " +
               std::to_string(junkAt) + "\n";
    }
};

TEST(ArcxSalvage, EveryCommandReadsOnBehindTheDamageAndSaysWhatItSkipped) {
    TempDir dir;
    const Damaged d;
    WriteWholeFile(dir / "d.arc", AsString(d.archive));

    const ArcxResult plain = RunArcx(dir.path(), {"t", "d.arc"});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_NE(plain.err.find("missing or invalid header at offset"), std::string::npos);

    const ArcxResult t = RunArcx(dir.path(), {"t", "--salvage", "d.arc"});
    // Reading on does not make the run a success: three sound entries still end in status 2,
    // because bytes were skipped.
    EXPECT_EQ(t.exitCode, 2);
    EXPECT_EQ(t.err, d.Span());  // the false entry is no entry: not even a failing one
    EXPECT_EQ(t.out, "d.arc: 3 entries tested, 0 with problems, archive damaged\n");

    const ArcxResult l = RunArcx(dir.path(), {"l", "--salvage", "d.arc"});
    EXPECT_EQ(l.exitCode, 2);
    EXPECT_EQ(l.err, d.Span());
    for (const char* name : {" A.TXT\n", " B.TXT\n", " C.TXT\n"})
        EXPECT_NE(l.out.find(name), std::string::npos) << l.out;
    EXPECT_EQ(l.out.find("FALSE"), std::string::npos) << l.out;

    const ArcxResult p = RunArcx(dir.path(), {"p", "--salvage", "d.arc"});
    EXPECT_EQ(p.exitCode, 2);
    // The three texts follow each other without a separator, so any junk byte sent to standard
    // output would break the comparison.
    EXPECT_EQ(p.out, "first entry, first entrysecond entry second entrythird  ccccccccc");

    const ArcxResult x = RunArcx(dir.path(), {"x", "--salvage", "-d", "out", "d.arc"});
    EXPECT_EQ(x.exitCode, 2);
    EXPECT_EQ(x.err, d.Span());
    std::set<std::string> files;
    for (const auto& item : fs::directory_iterator(dir / "out"))
        files.insert(item.path().filename().string());
    // Comparing the whole set also catches a FALSE.TXT or a leftover temporary file.
    EXPECT_EQ(files, (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_EQ(ReadWholeFile(dir / "out" / "B.TXT"), "second entry second entry");
}

TEST(ArcxSalvage, DamagedDataIsReportedAndTheRestRead) {
    // B's squeeze tree claims an impossible node count; its stated size still leads to C. A
    // header of fill bytes (an unknown method, a name of controls) at the end is a span.
    TempDir dir;
    Bytes arc = ArcBuilder()
                    .entry("A.TXT", 2, Text("aaa"))
                    .entry("B.TXT", 4, Text("squeezed squeezed squeezed"))
                    .entry("C.TXT", 2, Text("ccc"))
                    .endMarker(false)
                    .trailing(Bytes(40, 0x1A))
                    .bytes();
    // A's header takes 29 bytes and its stored data 3, so B's header begins at offset 32 and its
    // data at 61. The node count is the first two data bytes, low byte first: FF 7F reads as
    // 0x7FFF, or 32767. A must stay stored, or these offsets move.
    const std::size_t b = 29 + 3;
    arc[b + 29] = 0xFF;
    arc[b + 30] = 0x7F;
    WriteWholeFile(dir / "d.arc", AsString(arc));
    const ArcxResult t = RunArcx(dir.path(), {"t", "--salvage", "d.arc"});
    EXPECT_EQ(t.exitCode, 2);
    EXPECT_EQ(t.err,
              "arcx: d.arc: B.TXT: has an invalid decode tree\n"
              "arcx: d.arc: skipped 40 bytes of damage at offset " +
                  std::to_string(arc.size() - 40) + "\n");
    // B still counts among the three entries and is the one with a problem; the skipped span adds
    // to neither number.
    EXPECT_EQ(t.out, "d.arc: 3 entries tested, 1 with problems, archive damaged\n");
}

TEST(ArcxSalvage, AnIntactArchiveIsUnchanged) {
    TempDir dir;
    const Bytes arc = ArcBuilder()
                          .entry("A.TXT", 8, Text("aaaa aaaa aaaa"))
                          .raw("B.NEW", 12, Text("a method of the future"))
                          .raw("W.DAT", 8, {13, 1, 2, 3})  // made for 13-bit codes: skipped
                          .entry("C.TXT", 4, Text("cccc cccc"))
                          .bytes();
    WriteWholeFile(dir / "i.arc", AsString(arc));
    for (const char* command : {"t", "l", "p"}) {
        SCOPED_TRACE(command);
        const ArcxResult plain = RunArcx(dir.path(), {command, "i.arc"});
        const ArcxResult salvaged = RunArcx(dir.path(), {command, "--salvage", "i.arc"});
        // Compared with the plain run and not with 0, because B.NEW and W.DAT may affect the
        // status; salvage must treat them as the plain walk does, not as damage.
        EXPECT_EQ(salvaged.exitCode, plain.exitCode);
        EXPECT_EQ(salvaged.out, plain.out);
        EXPECT_EQ(salvaged.err, plain.err);
    }
}

// ---- The corpus ------------------------------------------------------------------------------
fs::path CorpusDir() {
    return fs::path(KAV_CORPUS_DIR);
}

// A destination that was never created gives an empty map, where directory_iterator would throw.
// Subdirectories are not entered.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& item : fs::directory_iterator(dir))
        files[item.path().filename().string()] = ReadWholeFile(item.path());
    return files;
}

TEST(ArcxSalvage, NamesOfCodePageLettersBlanksOrAll13BytesAreNoDamage) {
    // ABCDEFGHI.TXT is 9 + 4 = 13 bytes and fills the name field. The last name is split after
    // \x81 because B and E are hex digits and would be read as part of the escape.
    const Bytes arc = ArcBuilder()
                          .entry("\x8E\x99RGER.TXT", 4, Text("squeezed under a code page name"))
                          .entry("MY FILE.TXT", 9, Text("a blank in the name"))
                          .entry("ABCDEFGHI.TXT", 2, Text("thirteen bytes, no zero"))
                          .entry(
                              "\x81"
                              "BER.\x84",
                              8, Text("the last one"))
                          .bytes();
    for (const char* command : {"t", "l", "p", "x"}) {
        SCOPED_TRACE(command);
        // Separate directories, new for each command, keep one run's extracted files out of the
        // other's way.
        TempDir plainDir, salvageDir;
        WriteWholeFile(plainDir / "n.arc", AsString(arc));
        WriteWholeFile(salvageDir / "n.arc", AsString(arc));
        const ArcxResult plain = RunArcx(plainDir.path(), {command, "n.arc"});
        const ArcxResult salvaged = RunArcx(salvageDir.path(), {command, "--salvage", "n.arc"});
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(salvaged.exitCode, plain.exitCode);
        EXPECT_EQ(salvaged.out, plain.out);
        EXPECT_EQ(salvaged.err, plain.err);
        EXPECT_EQ(Files(salvageDir.path()), Files(plainDir.path()));
    }
}

// The entries a run named as failing.
std::set<std::string> Failing(const std::string& err, const std::string& archive) {
    std::set<std::string> names;
    const std::string prefix = "arcx: " + archive + ": ";
    std::size_t at = 0;
    while ((at = err.find(prefix, at)) != std::string::npos) {
        at += prefix.size();
        // "B.TXT: has an invalid decode tree" has a colon and space before its line end, so B.TXT
        // is taken. "skipped 40 bytes of damage at offset 9" has none, so the next colon lies past
        // the line end, or is npos, and nothing is added.
        const std::size_t colon = err.find(": ", at), end = err.find('\n', at);
        if (colon < end) names.insert(err.substr(at, colon - at));
    }
    return names;
}

TEST(ArcxSalvage, TheDamagedCorpusGivesEveryPlainEntryAndTheIntactOnesBehindTheDamage) {
    if (!kav_test::RequireCorpus(CorpusDir() / "MANIFEST.md"))
        GTEST_SKIP() << kav_test::MissingCorpus(CorpusDir());
    struct Case {
        const char* archive;
        std::set<std::string> behind;    // intact entries only salvage reaches
        std::vector<std::string> spans;  // the spans reported, as "N at O"
    };
    // In FATCAT24 the first span ends at 76032 + 30464 = 106496 and the second begins at 107289,
    // so the 793 bytes between them were read and not skipped.
    const Case cases[] = {
        {"cpm-BEEHIVE-CP411SRC.ARK", {}, {}},
        {"cpm-CHALK21.ARC", {}, {"92 at 60964"}},
        {"cpm-FATCAT24.ARC", {"OUTCAT.000"}, {"30464 at 76032", "34151 at 107289"}},
        {"cpm-LADDER.ARK", {}, {}},
        {"cpm-TPTUTOR2.ARC", {"TL16.TXT", "TL17.TXT"}, {"7350 at 21226"}},
        {"cpm-VDCPCX2.ARC", {}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string path = (CorpusDir() / "damaged" / c.archive).string();
        const std::string plainDir = std::string("plain-") + c.archive;
        const std::string salvageDir = std::string("salvage-") + c.archive;
        const ArcxResult plain = RunArcx(dir.path(), {"x", "-d", plainDir, path});
        const ArcxResult salvaged = RunArcx(dir.path(), {"x", "--salvage", "-d", salvageDir, path});
        // Status 0 is refused even where no span is listed: an entry with bad data is damage too,
        // though no bytes are skipped for it.
        EXPECT_TRUE(salvaged.exitCode == 1 || salvaged.exitCode == 2) << salvaged.exitCode;
        // Every entry the plain walk extracts whole comes out alike, and the ones behind the
        // damage besides; each of those passed its size and CRC check (nothing is said of it).
        const std::set<std::string> failing = Failing(plain.err, path);
        const auto plainFiles = Files(dir / plainDir);
        // Not const, because operator[] below adds an empty string for a missing name. That cannot
        // disturb the search for extra files, which passes over names the plain run has.
        auto salvagedFiles = Files(dir / salvageDir);
        for (const auto& [name, bytes] : plainFiles) {
            if (failing.count(name) != 0) continue;
            EXPECT_EQ(salvagedFiles[name], bytes) << name;
        }
        // An exact match is asked for, so a file made up from junk fails as surely as a missing
        // one.
        std::set<std::string> extra;
        for (const auto& [name, bytes] : salvagedFiles)
            if (plainFiles.count(name) == 0) extra.insert(name);
        EXPECT_EQ(extra, c.behind);
        for (const std::string& name : c.behind)
            EXPECT_EQ(Failing(salvaged.err, path).count(name), 0u) << salvaged.err;
        std::vector<std::string> spans;
        const std::string words = ": skipped ";
        for (std::size_t at = salvaged.err.find(words); at != std::string::npos;
             at = salvaged.err.find(words, at + 1)) {
            const std::size_t end = salvaged.err.find('\n', at);
            std::string span = salvaged.err.substr(at + words.size(), end - at - words.size());
            // 27 is the length of the replaced phrase and must change with it: "92 bytes of damage
            // at offset 60964" becomes "92 at 60964". If the message is reworded, find gives npos
            // and replace throws.
            span.replace(span.find(" bytes of damage at offset "), 27, " at ");
            spans.push_back(span);
        }
        EXPECT_EQ(spans, c.spans) << salvaged.err;
    }
    // The two damaged entries of the Kermit sources aside, every entry is the intact copy's.
    const ArcxResult intact =
        RunArcx(dir.path(), {"x", "-d", "intact", (CorpusDir() / "cpm-CP411SRC.ARK").string()});
    EXPECT_EQ(intact.exitCode, 0);
    const auto whole = Files(dir / "intact");
    // Filled by the first case of the loop, so this name must keep matching salvageDir there.
    auto salvaged = Files(dir / "salvage-cpm-BEEHIVE-CP411SRC.ARK");
    // Without a fixed count, an empty destination would let the loop below pass with nothing
    // compared.
    EXPECT_EQ(whole.size(), 43u);
    for (const auto& [name, bytes] : whole) {
        if (name == "cp411bld.doc" || name == "cpxhea.asm") continue;
        EXPECT_EQ(salvaged[name], bytes) << name;
    }
}

}  // namespace
