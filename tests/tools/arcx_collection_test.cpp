// arcx over collections of archives: which operands are archives, lists of archives, --jobs
// against one job, one verdict per entry whatever the command and the selection, the JSON
// documents, and identification.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"
#include "json_check.h"

namespace {

using namespace arcx_test;

std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A.ARC: two sound entries. ONE.TXT is also a file in the directory.
void WriteSoundArchive(TempDir& dir) {
    ArcBuilder()
        .entry("ONE.TXT", 2, Text("one"))
        .entry("TWO.TXT", 3, Text("twotwotwo"))
        .writeTo(dir / "A.ARC");
    WriteWholeFile(dir / "README", "not an archive");
}

TEST(ArcxOperands, EachOperandIsAnArchiveUpToTheFirstThatIsNot) {
    TempDir dir;
    WriteSoundArchive(dir);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;  // the whole of standard error
    };
    const std::vector<Case> cases = {
        // A missing operand that looks like an archive is one that cannot be read.
        {{"t", "A.ARC", "nosuch.arc"}, 2, "arcx: nosuch.arc: cannot open: no such file\n"},
        {{"t", "A.ARC", "NOSUCH.SDN"}, 2, "arcx: NOSUCH.SDN: cannot open: no such file\n"},
        {{"t", "A.ARC", "sub/x"}, 2, "arcx: sub/x: cannot open: no such file\n"},
        // One that does not is the first NAME.
        {{"t", "A.ARC", "ONE.TXT"}, 0, ""},
        {{"t", "A.ARC", "NOSUCH"}, 1, "arcx: A.ARC: NOSUCH: no entry matches\n"},
        // An existing file is an archive for l and t, whatever it holds.
        {{"t", "A.ARC", "README"},
         2,
         "arcx: README: not an ARC archive (no entry header at its start)\n"},
        // x and p take a file for an archive by its name or its first bytes, so that a NAME
        // that is also a file in the directory stays a NAME.
        {{"p", "A.ARC", "README"}, 1, "arcx: A.ARC: README: no entry matches\n"},
        {{"p", "A.ARC", "A.ARC", "ONE.TXT"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const ArcxResult r = RunArcx(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ArcxOperands, ArchivesFromAListAndTheTotalsLine) {
    TempDir dir;
    WriteSoundArchive(dir);
    ArcBuilder().entry("B.TXT", 2, Text("b")).writeTo(dir / "b c.arc");
    const std::string both =
        "A.ARC: 2 entries tested, all OK\n"
        "b c.arc: 1 entry tested, all OK\n"
        "Total: 2 archives, 3 entries, 0 damaged, 0 failed\n";
    WriteWholeFile(dir / "list", "A.ARC\n\nb c.arc\n");
    EXPECT_EQ(RunArcx(dir.path(), {"t", "-T", "list"}).out, both);
    WriteWholeFile(dir / "list0", std::string("A.ARC\0b c.arc\0", 14));
    EXPECT_EQ(RunArcx(dir.path(), {"t", "--null", "--files-from=list0"}).out, both);
    const ArcxResult piped = RunArcx(dir.path(), {"test", "-T", "-"}, "A.ARC\nb c.arc\n");
    EXPECT_EQ(piped.out, both);
    // With a list, the operands are NAMEs.
    const ArcxResult named = RunArcx(dir.path(), {"t", "-T", "list", "ONE.TXT"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, "arcx: b c.arc: ONE.TXT: no entry matches\n");
    // An empty list: nothing read, one valid (empty) document.
    WriteWholeFile(dir / "empty", "");
    const ArcxResult none = RunArcx(dir.path(), {"l", "-j", "-T", "empty"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "[]\n");
    const ArcxResult missing = RunArcx(dir.path(), {"l", "-T", "nolist"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err.rfind("arcx: cannot read the list 'nolist'", 0), 0u) << missing.err;
}

// Archives with damage and oddities, each behind a sound entry and before or after others.
struct Fixture {
    const char* file;
    Bytes bytes;
};

std::vector<Fixture> DamagedFixtures() {
    Bytes cut = ArcBuilder()
                    .entry("GOOD.TXT", 2, Text("good"))
                    .entry("CUT.TXT", 2, Bytes(300, 'c'))
                    .endMarker(false)
                    .bytes();
    cut.resize(cut.size() - 100);
    return {
        {"cut.arc", cut},
        // An unknown method whose stated size runs past the end, as in real archives.
        {"past.arc", ArcBuilder()
                         .entry("GOOD.TXT", 2, Text("good"))
                         .raw("NEW.XYZ", 12, Text("xyz"))
                         .compressedSize(5000)
                         .endMarker(false)
                         .bytes()},
        {"names.arc", ArcBuilder()
                          .entry("GOOD.TXT", 2, Text("good"))
                          .entry("..", 2, Text("dots"))
                          .entry("DIR\\", 2, Text("dir"))
                          .bytes()},
        {"crc.arc", ArcBuilder()
                        .entry("GOOD.TXT", 2, Text("good"))
                        .entry("BAD.TXT", 2, Text("x"))
                        .badCrc()
                        .bytes()},
    };
}

// Every command and selection: damage is said (status 2) also where it is not selected; an
// unknown method that runs past the end is damage in every command; names that are no file
// names are reported and skipped in every command (status 1); a CRC failure counts where
// selected.
TEST(ArcxVerdicts, OneVerdictPerEntryInEveryCommandAndSelection) {
    TempDir dir;
    for (const Fixture& f : DamagedFixtures())
        WriteWholeFile(dir / f.file, AsString(f.bytes));
    struct Case {
        const char* archive;
        const char* name;  // "" for every entry
        int status;        // l, t, x and p alike
        const char* said;  // in standard error
    };
    const std::vector<Case> cases = {
        {"cut.arc", "", 2, "CUT.TXT: the archive ends inside this entry"},
        {"cut.arc", "CUT.TXT", 2, "CUT.TXT: the archive ends inside this entry"},
        {"cut.arc", "GOOD.TXT", 2, "CUT.TXT: the archive ends inside this entry"},
        {"past.arc", "", 2, "NEW.XYZ: the archive ends inside this entry's data"},
        {"past.arc", "NEW.XYZ", 2, "NEW.XYZ: the archive ends inside this entry's data"},
        {"past.arc", "GOOD.TXT", 2, "NEW.XYZ: the archive ends inside this entry's data"},
        {"names.arc", "", 1, "..: not a usable file name"},
        {"names.arc", "..", 1, "..: not a usable file name"},
        {"names.arc", "GOOD.TXT", 0, ""},
        {"crc.arc", "GOOD.TXT", 0, ""},
    };
    for (const Case& c : cases) {
        for (const char* command : {"l", "t", "x", "p"}) {
            SCOPED_TRACE(std::string(command) + " " + c.archive + " " + c.name);
            TempDir out;
            std::vector<std::string> args = {command, "-o"};
            if (std::string(command) != "x") args.pop_back();
            args.push_back((dir / c.archive).string());
            if (*c.name != '\0') args.emplace_back(c.name);
            const ArcxResult r = RunArcx(out.path(), args);
            EXPECT_EQ(r.exitCode, c.status) << r.err;
            if (*c.said != '\0') {
                EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            }
            if (std::string(command) == "t" && c.status == 2) {
                EXPECT_NE(r.out.find(", archive damaged\n"), std::string::npos) << r.out;
            }
        }
    }
    // x writes neither ".." nor "DIR\"; p prints neither.
    TempDir out;
    EXPECT_EQ(RunArcx(out.path(), {"x", (dir / "names.arc").string()}).exitCode, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(RunArcx(out.path(), {"p", (dir / "names.arc").string()}).out, "good");
}

TEST(ArcxVerdicts, VerboseTestListsEveryEntryItCounts) {
    TempDir dir;
    for (const Fixture& f : DamagedFixtures())
        WriteWholeFile(dir / f.file, AsString(f.bytes));
    const ArcxResult names = RunArcx(dir.path(), {"t", "-v", "names.arc"});
    EXPECT_EQ(names.out,
              "GOOD.TXT: OK\n..: FAILED\nDIR\\\\: FAILED\n"
              "names.arc: 3 entries tested, 2 with problems\n");
    // Method 8 of another code width: the entry is skipped, listed and counted all the same.
    ArcBuilder()
        .raw("WIDE.DAT", 8, Bytes{11, 1, 2})
        .entry("TAIL.TXT", 2, Text("tail"))
        .writeTo(dir / "wide.arc");
    const ArcxResult wide = RunArcx(dir.path(), {"t", "-v", "wide.arc"});
    EXPECT_EQ(wide.out,
              "WIDE.DAT: FAILED\nTAIL.TXT: OK\nwide.arc: 2 entries tested, 1 with problems\n");
    const ArcxResult wideJson = RunArcx(dir.path(), {"t", "-j", "wide.arc"});
    EXPECT_EQ(JsonProblem(wideJson.out), "") << wideJson.out;
    EXPECT_EQ(Occurrences(wideJson.out, "\"verdict\": "), 2u) << wideJson.out;
    const ArcxResult past = RunArcx(dir.path(), {"t", "-v", "past.arc"});
    EXPECT_EQ(past.out,
              "GOOD.TXT: OK\nNEW.XYZ: FAILED\n"
              "past.arc: 2 entries tested, 1 with problems, archive damaged\n");
}

// Fill as XMODEM left it behind the last entry is padding in every command; other bytes
// there, or fill that does not end on a block, are damage.
TEST(ArcxVerdicts, FillToABlockIsPaddingNeverDamage) {
    const Bytes body = ArcBuilder().entry("A.TXT", 2, Text("abc")).endMarker(false).bytes();
    auto padded = [&](std::size_t block, std::uint8_t fill, std::size_t extra) {
        Bytes b = body;
        b.resize((b.size() / block + 1) * block + extra, fill);
        return b;
    };
    struct Case {
        const char* what;
        Bytes archive;
        int status;
    };
    const std::vector<Case> cases = {
        {"0x1A to 128", padded(128, 0x1A, 0), 0},   {"zeros to 128", padded(128, 0x00, 0), 0},
        {"0x1A to 1024", padded(1024, 0x1A, 0), 0}, {"zeros past a block", padded(128, 0x00, 5), 2},
        {"other bytes", padded(128, 'z', 0), 2},
    };
    for (const Case& c : cases) {
        for (const char* command : {"l", "t", "p"}) {
            SCOPED_TRACE(std::string(c.what) + " " + command);
            TempDir dir;
            WriteWholeFile(dir / "p.arc", AsString(c.archive));
            EXPECT_EQ(RunArcx(dir.path(), {command, "p.arc"}).exitCode, c.status);
        }
    }
}

// A DOS program whose image ends at 'imageEnd' bytes (MZ header only), then the archive.
Bytes SelfExtracting(const Bytes& archive, std::uint32_t imageEnd, std::size_t gap) {
    Bytes b(imageEnd, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[2] = static_cast<std::uint8_t>(imageEnd % 512);
    b[3] = static_cast<std::uint8_t>((imageEnd % 512) >> 8);
    const std::uint32_t pages = (imageEnd + 511) / 512;
    b[4] = static_cast<std::uint8_t>(pages);
    b[5] = static_cast<std::uint8_t>(pages >> 8);
    b.insert(b.end(), gap, 0x90);
    b.insert(b.end(), archive.begin(), archive.end());
    return b;
}

TEST(ArcxSelfExtracting, ReadAsTheArchiveBehindTheProgram) {
    TempDir dir;
    const Bytes arc = ArcBuilder().entry("IN.TXT", 3, Text("inside")).bytes();
    WriteWholeFile(dir / "AT.EXE", AsString(SelfExtracting(arc, 1300, 0)));
    WriteWholeFile(dir / "BEHIND.EXE", AsString(SelfExtracting(arc, 1300, 77)));
    for (const char* file : {"AT.EXE", "BEHIND.EXE"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(RunArcx(dir.path(), {"t", file}).out,
                  std::string(file) + ": 1 entry tested, all OK\n");
        EXPECT_EQ(RunArcx(dir.path(), {"p", file}).out, "inside");
        const ArcxResult l = RunArcx(dir.path(), {"l", "-j", file});
        EXPECT_EQ(JsonProblem(l.out), "") << l.out;
        EXPECT_NE(l.out.find("\"offset\": " + std::string(file[0] == 'A' ? "1300" : "1377")),
                  std::string::npos)
            << l.out;
    }
}

TEST(ArcxIdentify, NamesArcSelfExtractingPaddedAndOtherFormats) {
    TempDir dir;
    const Bytes arc =
        ArcBuilder().entry("A.TXT", 2, Text("abc")).entry("B.TXT", 2, Text("d")).bytes();
    WriteWholeFile(dir / "a.arc", AsString(arc));
    WriteWholeFile(dir / "sfx.exe", AsString(SelfExtracting(arc, 2000, 0)));
    Bytes padded = ArcBuilder().entry("A.TXT", 2, Text("abc")).endMarker(false).bytes();
    padded.resize(128, 0x1A);
    WriteWholeFile(dir / "padded.arc", AsString(padded));
    Bytes cut = arc;
    cut.resize(30);
    WriteWholeFile(dir / "cut.arc", AsString(cut));
    // Damage in the first entry's data; the second entry behind it is sound.
    Bytes broken = ArcBuilder().entry("A.TXT", 2, Text("abc")).compressedSize(2).bytes();
    const Bytes second = ArcBuilder().entry("B.TXT", 2, Text("behind")).bytes();
    broken.resize(broken.size() - 2);
    broken.insert(broken.end(), {'j', 'u', 'n', 'k'});
    broken.insert(broken.end(), second.begin(), second.end());
    WriteWholeFile(dir / "salvage.arc", AsString(broken));
    WriteWholeFile(dir / "z.zip", std::string("PK\x03\x04", 4) + std::string(40, '\0'));
    WriteWholeFile(dir / "l.lzh", std::string("\x20\x00-lh5-", 7) + std::string(40, '\0'));
    WriteWholeFile(dir / "w.arc", "WARC/1.0\r\nWARC-Type: warcinfo\r\n");
    WriteWholeFile(dir / "prog.exe", AsString(SelfExtracting({}, 600, 10)));
    WriteWholeFile(dir / "empty.arc", "");
    const ArcxResult r =
        RunArcx(dir.path(), {"i", "a.arc", "sfx.exe", "padded.arc", "cut.arc", "salvage.arc",
                             "z.zip", "l.lzh", "w.arc", "prog.exe", "empty.arc", "none"});
    EXPECT_EQ(r.exitCode, 2);  // "none" cannot be read
    EXPECT_EQ(r.out,
              "a.arc: ARC archive, sound\n"
              "sfx.exe: self-extracting ARC archive (a DOS program) at offset 2000, sound\n"
              "padded.arc: ARC archive, sound\n"
              "cut.arc: ARC archive, damaged\n"
              "salvage.arc: ARC archive, salvageable\n"
              "z.zip: not ARC: ZIP archive\n"
              "l.lzh: not ARC: LHA archive\n"
              "w.arc: not ARC: web archive (WARC)\n"
              "prog.exe: not ARC: a DOS program without an ARC archive\n"
              "empty.arc: ARC archive, empty (no entries)\n"
              "none: cannot open: no such file\n");
    const ArcxResult j = RunArcx(dir.path(), {"identify", "-j", "a.arc", "z.zip", "none"});
    EXPECT_EQ(JsonProblem(j.out), "") << j.out;
    EXPECT_NE(j.out.find("\"kind\": \"arc\", \"state\": \"sound\""), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"kind\": \"unreadable\""), std::string::npos) << j.out;
}

// Formats taken for ARC, by their first bytes: each named, none walked as an archive.
TEST(ArcxIdentify, NamesTheFormatsTakenForArc) {
    TempDir dir;
    struct Case {
        std::string bytes;
        const char* said;
    };
    const std::vector<Case> cases = {
        {std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24), "ZOO archive"},
        {std::string("\x60\xEA\x29\0", 4), "ARJ archive"},
        {std::string("Rar!\x1A\x07\0", 7), "RAR archive"},
        {std::string("\x1A\x88SPARK\0", 8), "Acorn Spark archive"},
        {std::string("Archive\0\0\0", 10), "Acorn ArcFS archive"},
        {std::string("\x1A\x0A"
                     "CRUSHED.TXT\0",
                     14),
         "ARC archive with the methods 10 and 11 of PAK"},
        {std::string("\x1A\x14"
                     "PLUS.TXT\0",
                     11),
         "ARC+ archive"},
        {"filedesc://IA-001.arc 0.0.0.0 20020101000000 text/plain 76\n",
         "web archive of the older ARC"},
        {std::string("\x1F\x9F\x4A", 3), "Freeze file"},
        {std::string("\x55\xAA\x38\x2D\0\0", 6), "U8 archive"},
        {std::string("\x76\xFF\0\0", 4), "squeezed file (SQ)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        WriteWholeFile(dir / "f.arc", c.bytes + std::string(64, '\0'));
        const ArcxResult r = RunArcx(dir.path(), {"i", "f.arc"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(std::string("f.arc: not ARC: ") + c.said, 0), 0u) << r.out;
    }
}

// The JSON documents: one valid document whatever happened, each archive given with its
// object, every damage in "errors".
TEST(ArcxJson, OneDocumentForMissingDamagedSalvagedAndSeveralArchives) {
    TempDir dir;
    WriteSoundArchive(dir);
    Bytes twice = ArcBuilder().entry("A.TXT", 2, Text("abc")).endMarker(false).bytes();
    const Bytes b = ArcBuilder().entry("B.TXT", 2, Text("bbb")).endMarker(false).bytes();
    twice.insert(twice.end(), {'j', 'u', 'n', 'k'});
    twice.insert(twice.end(), b.begin(), b.end());
    twice.insert(twice.end(), {'m', 'o', 'r', 'e', '!'});
    twice.insert(twice.end(), b.begin(), b.end());
    twice.insert(twice.end(), {0x1A, 0});
    WriteWholeFile(dir / "twice.arc", AsString(twice));
    struct Case {
        std::vector<std::string> args;
        std::size_t objects;
        std::size_t errors;  // damage records in all
    };
    const std::vector<Case> cases = {
        {{"l", "-j", "missing.arc"}, 1, 0},
        {{"t", "-j", "missing.arc"}, 1, 0},
        {{"t", "-j", "twice.arc"}, 1, 1},
        {{"l", "-j", "--salvage", "twice.arc"}, 1, 2},
        {{"t", "-j", "--salvage", "twice.arc"}, 1, 2},
        {{"t", "-j", "A.ARC", "missing.arc", "twice.arc", "README"}, 4, 2},
        {{"l", "-j", "-J", "3", "A.ARC", "missing.arc", "twice.arc", "README"}, 4, 2},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ArcxResult r = RunArcx(dir.path(), c.args);
        EXPECT_EQ(JsonProblem(r.out), "") << r.out;
        EXPECT_EQ(r.out.front(), '[');
        EXPECT_EQ(Occurrences(r.out, "{\"format\": \"arcx/2\", \"archive\": "), c.objects) << r.out;
        EXPECT_EQ(Occurrences(r.out, "{\"offset\": "), c.errors) << r.out;
    }
    // Salvaged: both spans of damage, in order, with their lengths.
    const ArcxResult s = RunArcx(dir.path(), {"t", "-j", "--salvage", "twice.arc"});
    const std::size_t first = s.out.find("\"length\": 4, \"text\": \"skipped 4 bytes");
    const std::size_t second = s.out.find("\"length\": 5, \"text\": \"skipped 5 bytes");
    EXPECT_NE(first, std::string::npos) << s.out;
    EXPECT_NE(second, std::string::npos) << s.out;
    EXPECT_LT(first, second);
    // Each entry: its name in UTF-8 and as stored, its stamp's words and the time they give.
    ArcBuilder()
        .entry("\x82T\xC9.TXT", 2, Text("e"))
        .date(0x1A21)
        .time(0x6000)
        .writeTo(dir / "e.arc");
    const ArcxResult e = RunArcx(dir.path(), {"t", "-j", "--tz", "UTC", "e.arc"});
    EXPECT_NE(
        e.out.find("\"name\": \"\xC3\xA9T\xE2\x95\x94.TXT\", \"name_bytes\": \"8254c92e545854\""),
        std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("\"dos_date\": 6689, \"dos_time\": 24576, \"timestamp\": "
                         "\"1993-01-01T12:00:00+00:00\""),
              std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("\"zone\": \"UTC\""), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("\"verdict\": \"sound\""), std::string::npos) << e.out;
    const ArcxResult unknown = RunArcx(dir.path(), {"l", "-j", "--tz", "Mars/Olympus", "e.arc"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err.rfind("arcx: unknown time zone 'Mars/Olympus'\n", 0), 0u) << unknown.err;
    const ArcxResult berlin = RunArcx(dir.path(), {"l", "-j", "--tz", "Europe/Berlin", "e.arc"});
    EXPECT_NE(berlin.out.find("\"timestamp\": \"1993-01-01T12:00:00+01:00\""), std::string::npos)
        << berlin.out;
    // --jsonl: one object a line, each a document of its own.
    const ArcxResult lines = RunArcx(dir.path(), {"t", "--jsonl", "A.ARC", "missing.arc"});
    const std::size_t split = lines.out.find('\n');
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(JsonProblem(lines.out.substr(0, split)), "") << lines.out;
    EXPECT_EQ(JsonProblem(lines.out.substr(split + 1)), "") << lines.out;
    EXPECT_EQ(Occurrences(lines.out, "\n"), 2u);
}

// --jobs 8 against --jobs 1 on a few hundred archives, sound and damaged: the same bytes on
// both streams and the same status.
TEST(ArcxJobs, EightJobsWriteWhatOneJobWrites) {
    TempDir dir;
    const std::vector<Fixture> damaged = DamagedFixtures();
    std::string list;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "a" + std::to_string(i) + ".arc";
        if (i % 7 == 3) {
            WriteWholeFile(dir / name,
                           AsString(damaged[static_cast<std::size_t>(i) % damaged.size()].bytes));
        } else if (i % 50 == 10) {
            list += "missing" + std::to_string(i) + ".arc\n";
            continue;
        } else {
            ArcBuilder builder;
            for (int e = 0; e <= i % 5; ++e)
                builder.entry("F" + std::to_string(e) + ".TXT", 2 + e % 3,
                              Text(std::string(static_cast<std::size_t>(50 + i),
                                               static_cast<char>('a' + e))));
            builder.writeTo(dir / name);
        }
        list += name + "\n";
    }
    WriteWholeFile(dir / "list", list);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"t", "-v"}, {"l"}, {"l", "-j"}, {"t", "--jsonl"}, {"t", "--salvage"}, {"i", "-j"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> one = args, eight = args;
        one.insert(one.end(), {"-T", "list", "-J", "1"});
        eight.insert(eight.end(), {"-T", "list", "--jobs", "8"});
        const ArcxResult a = RunArcx(dir.path(), one);
        const ArcxResult b = RunArcx(dir.path(), eight);
        EXPECT_EQ(a.exitCode, 2);
        EXPECT_EQ(b.exitCode, a.exitCode);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        EXPECT_GT(a.out.size(), 5000u);
    }
}

// Habits of archiver users: command words, -C, --exclude, -L, l -q, --codepage.
TEST(ArcxHabits, WordsAndOptionsOfOtherArchivers) {
    TempDir dir;
    ArcBuilder()
        .entry("READ.ME", 2, Text("r"))
        .entry("DATA.BIN", 2, Text("d"))
        .entry(
            "\x9A"
            "BER.TXT",
            2, Text("u"))
        .writeTo(dir / "h.arc");
    const ArcxResult x =
        RunArcx(dir.path(), {"extract", "-L", "-C", "out", "--exclude", "*.BIN", "h.arc"});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "read.me"));
    EXPECT_FALSE(fs::exists(dir / "out" / "data.bin"));
    EXPECT_TRUE(fs::exists(dir / "out" /
                           "\xC3\x9C"
                           "ber.txt"));  // 437: Ü, letters A-Z lowered
    const ArcxResult l = RunArcx(dir.path(), {"list", "-q", "--exclude", "READ.ME", "h.arc"});
    EXPECT_EQ(Occurrences(l.out, "\n"), 2u) << l.out;  // the entries' lines only
    EXPECT_EQ(RunArcx(dir.path(), {"l", "-v", "h.arc"}).exitCode, 0);
    // 0x9B is the cent sign in 437, o with a stroke in 850.
    ArcBuilder()
        .entry(
            "\x9B"
            ".TXT",
            2, Text("o"))
        .writeTo(dir / "c.arc");
    EXPECT_NE(RunArcx(dir.path(), {"l", "-j", "c.arc"}).out.find("\"name\": \"\xC2\xA2.TXT\""),
              std::string::npos);
    const ArcxResult p850 = RunArcx(dir.path(), {"l", "-j", "--codepage", "850", "c.arc"});
    EXPECT_NE(p850.out.find("\"name\": \"\xC3\xB8.TXT\""), std::string::npos) << p850.out;
    EXPECT_EQ(RunArcx(dir.path(), {"print", "--codepage", "850", "c.arc", "\xC3\xB8*"}).out, "o");
}

}  // namespace
