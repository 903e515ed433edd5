// arcx as a user runs it: each command, option and exit code on archives made by the writer,
// and on the real archives of the corpus.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>

#include "arc_builder.h"
#include "arcx_run.h"
#include "json_check.h"
#include "requirements.h"

namespace {

using namespace arcx_test;

Bytes Mixed(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const auto kind = static_cast<unsigned>(rng() % 3);
        const std::size_t run = 1 + static_cast<std::size_t>(rng() % 40);
        for (std::size_t i = 0; i < run && b.size() < n; ++i) {
            b.push_back(kind == 0   ? static_cast<std::uint8_t>('a' + rng() % 26u)
                        : kind == 1 ? std::uint8_t{0x90}
                                    : static_cast<std::uint8_t>(rng()));
        }
    }
    return b;
}

std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// One entry of every method that has an encoder, each with its own contents.
struct AllMethods {
    ArcBuilder builder;
    std::vector<std::pair<std::string, Bytes>> files;
    AllMethods() {
        for (int method = 1; method <= 9; ++method) {
            const std::string name = "M" + std::to_string(method) + ".DAT";
            const Bytes contents =
                Mixed(3000 + 500 * static_cast<std::size_t>(method), static_cast<unsigned>(method));
            builder.entry(name, method, contents);
            files.emplace_back(name, contents);
        }
    }
};

TEST(ArcxCommandLine, HelpVersionAndUsageErrors) {
    TempDir dir;
    const ArcxResult help = RunArcx(dir.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: arcx l [OPTION]... ARCHIVE... [NAME]..."), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    const ArcxResult version = RunArcx(dir.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("arcx ", 0), 0u);

    const std::vector<std::vector<std::string>> bad = {
        {}, {"z", "a.arc"}, {"l"}, {"x", "-o", "-n", "a.arc"}, {"x", "-j", "a.arc"}, {"x", "-d"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const ArcxResult r = RunArcx(dir.path(), args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("arcx: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Try 'arcx --help'"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

// -v names each entry as it is tested or extracted; -q leaves only the errors; -od bundles.
TEST(ArcxCommandLine, VerboseQuietAndBundledOptions) {
    TempDir dir;
    ArcBuilder()
        .entry("GOOD.TXT", 3, Text("fine"))
        .entry("BAD.TXT", 2, Text("altered"))
        .badCrc()
        .writeTo(dir / "v.arc");
    const std::string crcLine = "arcx: v.arc: BAD.TXT: fails CRC check\n";
    struct Case {
        std::vector<std::string> args;
        const char* out;
    };
    const std::vector<Case> cases = {
        {{"t", "-v", "v.arc"},
         "GOOD.TXT: OK\nBAD.TXT: FAILED\nv.arc: 2 entries tested, 1 with "
         "problems\n"},
        {{"t", "v.arc", "--quiet"}, ""},
        {{"x", "--verbose", "-od", "out", "v.arc"}, "GOOD.TXT\nBAD.TXT\n"},
        {{"x", "-qod", "out", "v.arc"}, ""},
        {{"p", "-q", "v.arc", "good.*"}, "fine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ArcxResult r = RunArcx(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.args.back() == "good.*" ? "" : crcLine);
        EXPECT_EQ(r.exitCode, c.args.back() == "good.*" ? 0 : 1);
    }
    EXPECT_EQ(ReadWholeFile(dir / "out/GOOD.TXT"), "fine");
}

// The listing as users read it: sizes, the space saved under its own heading (negative for
// data that grew), and the name last, so that no name, however escaped, moves a column.
TEST(ArcxList, ShowsEveryFieldAndTotals) {
    TempDir dir;
    ArcBuilder()
        .entry("OLD.TXT", 1, Text("stored the old way"))
        .date(DosDate(1989, 7, 4))
        .time(DosTime(12, 30, 58))
        .crc(0x1A2B)
        .entry("SQ.TXT", 4, Text(std::string(400, 'q')))
        .crc(0xBEEF)
        .raw("NEW.XYZ", 12, Text("later method"))
        .crc(0x00C0)
        .originalSize(4)
        .raw("\x1B[2J\\LONG\x90.T", 2, Text(""))
        .crc(0)
        .writeTo(dir / "ONE.ARC");
    const ArcxResult r = RunArcx(dir.path(), {"l", "ONE.ARC"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Archive: ONE.ARC\n"
              "  Original     Packed  Saved Method       Date       Time     CRC  Name\n"
              "---------- ---------- ------ ------------ ---------- -------- ---- ------------\n"
              "        18         18     0% stored(1)    1989-07-04 12:30:58 1A2B OLD.TXT\n"
              "       400         20    95% squeezed(4)  1980-01-01 00:00:00 BEEF SQ.TXT\n"
              "         4         12  -200% unknown(12)  1980-01-01 00:00:00 00C0 NEW.XYZ\n"
              "         0          0      - stored(2)    1980-01-01 00:00:00 0000 "
              "\\033[2J\\\\LONG\xC3\x89.T\n"
              "---------- ---------- ------                                       ------------\n"
              "       422         50    88%                                       4 entries\n");
}

TEST(ArcxList, JsonForSeveralArchivesAndTheDamagedOne) {
    TempDir dir;
    ArcBuilder().entry("A.TXT", 2, Text("aaa")).crc(0xBEEF).writeTo(dir / "a.arc");
    ArcBuilder().endMarker(false).trailing(Text("\x1Ano archive")).writeTo(dir / "b.arc");
    const ArcxResult r = RunArcx(dir.path(), {"l", "-j", "a.arc", "b.arc"}, "", {"TZ=UTC"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "arcx: b.arc: the archive ends inside the entry header at offset 0\n");
    const std::string expected =
        "[\n"
        "  {\"format\": \"arcx/2\", \"archive\": \"a.arc\", \"command\": \"list\", \"offset\": 0, "
        "\"zone\": \"UTC\", \"entries\": [\n"
        "    {\"name\": \"A.TXT\", \"name_bytes\": \"412e545854\", \"offset\": 0, \"method\": 2, "
        "\"method_name\": \"stored\", \"original_size\": 3, \"compressed_size\": 3, "
        "\"saved_percent\": 0.00, \"date\": \"1980-01-01\", \"time\": \"00:00:00\", \"dos_date\": "
        "33, "
        "\"dos_time\": 0, \"timestamp\": \"1980-01-01T00:00:00+00:00\", \"crc\": \"BEEF\", "
        "\"verdict\": \"unchecked\"}\n"
        "  ], \"errors\": [], \"totals\": {\"entries\": 1, \"original_size\": 3, "
        "\"compressed_size\": "
        "3, \"saved_percent\": 0.00, \"failed\": 0}, \"status\": 0},\n"
        "  {\"format\": \"arcx/2\", \"archive\": \"b.arc\", \"command\": \"list\", \"offset\": 0, "
        "\"zone\": \"UTC\", \"entries\": [], \"errors\": [{\"offset\": 0, \"length\": 11, "
        "\"text\": "
        "\"the archive ends inside the entry header at offset 0\"}], \"error\": \"the archive ends "
        "inside the entry header at offset 0\", \"totals\": {\"entries\": 0, \"original_size\": 0, "
        "\"compressed_size\": 0, \"saved_percent\": null, \"failed\": 0}, \"status\": 2}\n"
        "]\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(JsonProblem(r.out), "");
}

// NAME operands select in l and t as in x and p; a NAME that matches nothing is reported.
TEST(ArcxList, NamesFilterListingAndTest) {
    TempDir dir;
    ArcBuilder()
        .entry("READ.ME", 2, Text("1"))
        .entry("NOTES.TXT", 4, Text("22"))
        .entry("DATA.TXT", 2, Text("333"))
        .badCrc()
        .writeTo(dir / "f.arc");
    ArcBuilder().entry("OTHER.TXT", 2, Text("4444")).writeTo(dir / "g.arc");
    const ArcxResult l = RunArcx(dir.path(), {"l", "f.arc", "g.arc", "*.txt", "none*"});
    EXPECT_EQ(l.exitCode, 1);
    EXPECT_EQ(l.err,
              "arcx: f.arc: none*: no entry matches\narcx: g.arc: none*: no entry matches\n");
    EXPECT_EQ(l.out.find("READ.ME"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("NOTES.TXT"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("OTHER.TXT"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(" 2 entries\n"), std::string::npos) << l.out;

    const ArcxResult t = RunArcx(dir.path(), {"t", "f.arc", "read.me", "notes.*"});
    EXPECT_EQ(t.exitCode, 0) << t.err;  // the damaged DATA.TXT is not among them
    EXPECT_EQ(t.out, "f.arc: 2 entries tested, all OK\n");
}

// Every damage that makes l exit with 2 is named in the archive's "error" member, and the
// document stays valid JSON around it.
TEST(ArcxList, JsonNamesEveryDamageInError) {
    const Bytes good = ArcBuilder().entry("A.TXT", 2, Text("abc")).endMarker(false).bytes();
    auto after = [&](const Bytes& tail) {
        Bytes arc = good;
        arc.insert(arc.end(), tail.begin(), tail.end());
        return arc;
    };
    Bytes cut = ArcBuilder()
                    .entry("A.TXT", 2, Text("abc"))
                    .entry("B.TXT", 2, Bytes(500, 'b'))
                    .endMarker(false)
                    .bytes();
    cut.resize(cut.size() - 100);
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<std::string> extra;  // options besides l -j
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no archive at all",
         Text("\x1A\x02 too short"),
         {},
         "the archive ends inside the entry "
         "header at offset 0"},
        {"no header at its start",
         Text("PK\x03\x04 zip"),
         {"--"},
         "not an ARC archive (no "
         "entry header at its start)"},
        {"no marker behind an entry",
         after(Text("\x17\x02")),
         {},
         "missing or invalid header at offset " + std::to_string(good.size())},
        {"a header cut short",
         after(Text("\x1A\x02B.T")),
         {},
         "the archive ends inside the entry header at offset " + std::to_string(good.size())},
        {"data cut short", cut, {}, "B.TXT: the archive ends inside this entry's data"},
        {"damage passed over",
         after(Text("junk junk junk")),
         {"--salvage"},
         "skipped 14 bytes of damage at offset " + std::to_string(good.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWholeFile(dir / "d.arc", AsString(c.archive));
        std::vector<std::string> args = {"l", "-j"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("d.arc");
        const ArcxResult r = RunArcx(dir.path(), args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(JsonProblem(r.out), "") << r.out;
        EXPECT_NE(r.out.find(", \"error\": \"" + c.error + "\", \"totals\""), std::string::npos)
            << r.out;
    }
}

// The checker the JSON tests rely on refuses what strict readers refuse.
TEST(ArcxList, JsonCheckerRefusesWhatStrictReadersRefuse) {
    EXPECT_EQ(JsonProblem("[{\"a\": -1.5e3, \"b\": [true, null, \"\\u00e9\\ud83d\\ude00\"]}]"), "");
    for (const char* bad :
         {"[1,]", "{\"a\" 1}", "\"\xE9\"", "\"\\udc80\"", "\"a\tb\"", "01", "[1] 2", "\"\\x41\""}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(JsonProblem(bad), "");
    }
}

// An archive's file name need not be UTF-8; the JSON must be anyway, and say which byte it was.
TEST(ArcxList, JsonStaysValidForAFileNameThatIsNotUtf8) {
    TempDir dir;
    const std::string name = "caf\xE9\x80.arc";  // Latin-1, then a stray continuation byte
    ArcBuilder().entry("\x82T\xE9.TXT", 2, Text("x")).writeTo(dir / name);
    const ArcxResult j = RunArcx(dir.path(), {"l", "-j", name});
    EXPECT_EQ(j.exitCode, 0) << j.err;
    EXPECT_EQ(JsonProblem(j.out), "") << j.out;
    EXPECT_NE(j.out.find("\"archive\": \"caf\\\\xe9\\\\x80.arc\""), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"name\": \"\xC3\xA9T\xCE\x98.TXT\""), std::string::npos) << j.out;
    const ArcxResult l = RunArcx(dir.path(), {"l", name});
    EXPECT_EQ(l.out.rfind("Archive: caf\\351\\200.arc\n", 0), 0u) << l.out;
}

TEST(ArcxList, NamesAreEscapedWhenShown) {
    TempDir dir;
    ArcBuilder().entry(std::string("A\nB\x01\\C\x90.T"), 2, Text("x")).writeTo(dir / "n.arc");
    const ArcxResult l = RunArcx(dir.path(), {"l", "n.arc"});
    EXPECT_NE(l.out.find("A\\nB\\001\\\\C\xC3\x89.T"), std::string::npos) << l.out;
    const ArcxResult j = RunArcx(dir.path(), {"l", "-j", "n.arc"});
    EXPECT_NE(j.out.find("\"name\": \"A\\u000aB\\u0001\\\\C\xC3\x89.T\""), std::string::npos)
        << j.out;
    // Extracted under the last component, in UTF-8, the control byte kept as it is.
    const ArcxResult x = RunArcx(dir.path(), {"x", "-d", "out", "n.arc"});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(ReadWholeFile(dir / "out" / "C\xC3\x89.T"), "x");
}

TEST(ArcxTest, CleanArchiveOfEveryMethod) {
    TempDir dir;
    AllMethods all;
    all.builder.writeTo(dir / "all.arc");
    const ArcxResult r = RunArcx(dir.path(), {"t", "all.arc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "all.arc: 9 entries tested, all OK\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ArcxTest, ExitCodesAndMessagesPerArchive) {
    TempDir dir;
    ArcBuilder()
        .entry("GOOD.TXT", 3, Text("fine"))
        .entry("BAD.TXT", 2, Text("altered"))
        .badCrc()
        .raw("LATER.BIN", 12, Text("??"))
        .entry("SIZE.TXT", 2, Text("four"))
        .originalSize(5)
        .raw("WIDE.DAT", 8, Bytes{11, 1, 2})  // method 8 of another code width
        .entry("TAIL.TXT", 4, Text("read behind the entry the decoder refused"))
        .writeTo(dir / "one.arc");
    ArcBuilder().entry("OK.TXT", 9, Text("good")).writeTo(dir / "two.arc");
    const ArcxResult r = RunArcx(dir.path(), {"t", "one.arc", "two.arc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "one.arc: 6 entries tested, 4 with problems\n"
              "two.arc: 1 entry tested, all OK\n"
              "Total: 2 archives, 7 entries, 0 damaged, 4 failed\n");
    EXPECT_EQ(r.err,
              "arcx: one.arc: BAD.TXT: fails CRC check\n"
              "arcx: one.arc: LATER.BIN: unknown method 12, skipped\n"
              "arcx: one.arc: SIZE.TXT: decodes to 4 bytes, the header says 5\n"
              "arcx: one.arc: WIDE.DAT: packed with 11 bits, I can only handle 12, skipped\n");
}

TEST(ArcxTest, DamageEndsTheArchiveAtItsOffset) {
    struct Case {
        const char* name;
        Bytes tail;  // what follows a good first entry
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no marker", {0x17, 0x02}, "missing or invalid header at offset "},
        {"header cut short",
         {0x1A, 0x02, 'B', '.', 'T'},
         "the archive ends inside the entry header at offset "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes arc = ArcBuilder().entry("A.TXT", 2, Text("abc")).endMarker(false).bytes();
        const std::size_t offset = arc.size();
        arc.insert(arc.end(), c.tail.begin(), c.tail.end());
        WriteWholeFile(dir / "d.arc", AsString(arc));
        for (const char* command : {"t", "l", "x"}) {
            const ArcxResult r = RunArcx(dir.path(), {command, "d.arc"});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err,
                      "arcx: d.arc: " + std::string(c.message) + std::to_string(offset) + "\n");
        }
        EXPECT_EQ(ReadWholeFile(dir / "A.TXT"), "abc");
        EXPECT_FALSE(fs::exists(dir / "B.T"));
    }
}

TEST(ArcxExtract, EveryMethodIntoDirectoryWithStamps) {
    TempDir dir;
    AllMethods all;
    // Summer and winter dates: the stamp follows the daylight-saving rule of its own date.
    all.builder.entry("SUMMER.TXT", 2, Text("s"))
        .date(DosDate(1991, 7, 1))
        .time(DosTime(12, 30, 0))
        .entry("WINTER.TXT", 2, Text("w"))
        .date(DosDate(1991, 1, 15))
        .time(DosTime(12, 30, 0))
        .entry("ODD.TXT", 2, Text("o"))
        .date(0x1BAF);  // month 13: no such date, so the file keeps its time of writing
    all.builder.writeTo(dir / "all.arc");
    const std::time_t before = std::time(nullptr);
    const ArcxResult r =
        RunArcx(dir.path(), {"x", "-d", "sub/dir", "all.arc"}, "", {"TZ=Europe/Berlin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    for (const auto& [name, contents] : all.files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadWholeFile(dir / "sub/dir" / name), AsString(contents));
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sub/dir/SUMMER.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 678364200);  // 1991-07-01 10:30:00 UTC, CEST
    ASSERT_EQ(::stat((dir / "sub/dir/WINTER.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 663939000);  // 1991-01-15 11:30:00 UTC, CET
    ASSERT_EQ(::stat((dir / "sub/dir/ODD.TXT").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub/dir"), fs::directory_iterator()),
              12);  // nothing else, no file left over
}

// arcx reads the archive and writes its files in blocks far larger than the engine's 8 KB:
// entries larger and smaller than a block, skipped (within the block read and past it) or
// extracted, all of them printed in a row, and listed, which skips every entry's data.
TEST(ArcxExtract, EntriesLargerAndSmallerThanTheHostBlocks) {
    TempDir dir;
    ArcBuilder builder;
    std::vector<std::pair<std::string, Bytes>> files;
    const std::pair<int, std::size_t> entries[] = {{2, 300000}, {9, 70000},  {2, 5},
                                                   {2, 600000}, {4, 90000},  {8, 262144},
                                                   {2, 1},      {3, 262145}, {2, 40000}};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const auto [method, size] = entries[i];
        const std::string name = (i % 2 == 0 ? "KEEP" : "SKIP") + std::to_string(i) + ".DAT";
        files.emplace_back(name, Mixed(size, static_cast<unsigned>(100 + i)));
        builder.entry(name, method, files.back().second);
    }
    builder.writeTo(dir / "big.arc");

    const ArcxResult x = RunArcx(dir.path(), {"x", "-d", "out", "big.arc", "KEEP*"});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    std::string all;
    for (const auto& [name, contents] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::exists(dir / "out" / name), name.starts_with("KEEP"));
        if (name.starts_with("KEEP")) {
            EXPECT_EQ(ReadWholeFile(dir / "out" / name), AsString(contents));
        }
        all += AsString(contents);
    }
    const ArcxResult p = RunArcx(dir.path(), {"p", "big.arc"});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_TRUE(p.out == all) << p.out.size() << " bytes printed of " << all.size();
    const ArcxResult t = RunArcx(dir.path(), {"t", "big.arc", "SKIP*"});
    EXPECT_EQ(t.exitCode, 0) << t.err;
    const ArcxResult l = RunArcx(dir.path(), {"l", "big.arc"});  // every entry's data skipped
    EXPECT_EQ(l.exitCode, 0) << l.err;
    for (const auto& [name, contents] : files)
        EXPECT_NE(l.out.find(name), std::string::npos) << name;
}

TEST(ArcxExtract, NamesStaySafe) {
    TempDir dir;
    fs::create_directory(dir / "out");
    ArcBuilder()
        .entry("..\\UP.TXT", 2, Text("up"))
        .entry("C:/ETC/X.CFG", 2, Text("x"))
        .entry("..", 2, Text("dots"))
        .entry("DIR\\", 2, Text("nothing"))
        .entry("", 2, Text("empty"))
        .entry("LAST.TXT", 2, Text("last"))
        .writeTo(dir / "n.arc");
    const ArcxResult r = RunArcx(dir.path(), {"x", "-d", "out", "n.arc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "arcx: n.arc: ..: not a usable file name, skipped\n"
              "arcx: n.arc: DIR\\\\: not a usable file name, skipped\n"
              "arcx: n.arc: not a usable file name, skipped\n");
    EXPECT_EQ(ReadWholeFile(dir / "out/UP.TXT"), "up");
    EXPECT_EQ(ReadWholeFile(dir / "out/X.CFG"), "x");
    EXPECT_EQ(ReadWholeFile(dir / "out/LAST.TXT"), "last");
    EXPECT_FALSE(fs::exists(dir / "UP.TXT"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
}

TEST(ArcxExtract, CrcFailureStaysAnUnfinishedEntryLeavesNothing) {
    TempDir dir;
    Bytes arc = ArcBuilder()
                    .entry("BADCRC.TXT", 2, Text("kept anyway"))
                    .badCrc()
                    .entry("KEEP.TXT", 2, Text("old contents"))
                    .raw("WIDE.DAT", 8, Bytes{11, 1, 2})
                    .endMarker(false)
                    .bytes();
    // A squeezed entry whose tree claims 257 nodes: the decoder refuses it.
    const Bytes broken = {0x1A, 4, 'T', 'R',  'E', 'E', '.', 'T', 'X', 'T', 0, 0, 0, 0,    0,   2,
                          0,    0, 0,   0x21, 0,   0,   0,   0,   0,   9,   0, 0, 0, 0x01, 0x01};
    arc.insert(arc.end(), broken.begin(), broken.end());
    WriteWholeFile(dir / "f.arc", AsString(arc));
    fs::create_directory(dir / "out");
    WriteWholeFile(dir / "out/TREE.TXT", "previous");
    const ArcxResult r = RunArcx(dir.path(), {"x", "-o", "-d", "out", "f.arc"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "arcx: f.arc: BADCRC.TXT: fails CRC check\n");
    EXPECT_NE(r.err.find("arcx: f.arc: WIDE.DAT: packed with 11 bits"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("arcx: f.arc: TREE.TXT: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out/WIDE.DAT"));
    EXPECT_EQ(ReadWholeFile(dir / "out/BADCRC.TXT"), "kept anyway");
    EXPECT_EQ(ReadWholeFile(dir / "out/KEEP.TXT"), "old contents");
    EXPECT_EQ(ReadWholeFile(dir / "out/TREE.TXT"), "previous");  // untouched by the failure
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
}

TEST(ArcxExtract, ExistingFilesAndOverwriteOptions) {
    TempDir dir;
    ArcBuilder()
        .entry("A.TXT", 2, Text("new a"))
        .entry("B.TXT", 2, Text("new b"))
        .writeTo(dir / "o.arc");
    fs::create_directory(dir / "out");
    WriteWholeFile(dir / "out/A.TXT", "old a");
    WriteWholeFile(dir / "target", "the link's target");
    fs::create_symlink(dir / "target", dir / "out/B.TXT");

    // Not on a terminal and no option: existing files are kept and reported.
    ArcxResult r = RunArcx(dir.path(), {"x", "-d", "out", "o.arc"}, "y\ny\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "arcx: o.arc: A.TXT: exists, kept (-o overwrites, -n keeps without a word)\n"
              "arcx: o.arc: B.TXT: exists, kept (-o overwrites, -n keeps without a word)\n");
    EXPECT_EQ(ReadWholeFile(dir / "out/A.TXT"), "old a");

    r = RunArcx(dir.path(), {"x", "-n", "-d", "out", "o.arc"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(ReadWholeFile(dir / "out/A.TXT"), "old a");

    r = RunArcx(dir.path(), {"x", "-d", "out", "-o", "o.arc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(dir / "out/A.TXT"), "new a");
    // The link itself is replaced; the file it pointed to is not touched.
    EXPECT_FALSE(fs::is_symlink(dir / "out/B.TXT"));
    EXPECT_EQ(ReadWholeFile(dir / "out/B.TXT"), "new b");
    EXPECT_EQ(ReadWholeFile(dir / "target"), "the link's target");

    fs::remove(dir / "out/A.TXT");
    fs::create_directory(dir / "out/A.TXT");
    r = RunArcx(dir.path(), {"x", "-o", "-d", "out", "o.arc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "arcx: o.arc: A.TXT: a directory of that name is in the way, skipped\n");
}

TEST(ArcxExtract, NamesSelectEntriesWithWildcardsInAnyCase) {
    TempDir dir;
    ArcBuilder()
        .entry("READ.ME", 2, Text("1"))
        .entry("PROG.EXE", 8, Text("2"))
        .entry("NOTES", 2, Text("3"))
        .entry("DATA.TXT", 4, Text("4"))
        .writeTo(dir / "s.arc");
    const ArcxResult r =
        RunArcx(dir.path(), {"x", "-d", "out", "s.arc", "*.txt", "prog.e?e", "*.", "nothing*"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "arcx: s.arc: nothing*: no entry matches\n");
    EXPECT_FALSE(fs::exists(dir / "out/READ.ME"));
    EXPECT_EQ(ReadWholeFile(dir / "out/PROG.EXE"), "2");
    EXPECT_EQ(ReadWholeFile(dir / "out/NOTES"), "3");
    EXPECT_EQ(ReadWholeFile(dir / "out/DATA.TXT"), "4");
}

TEST(ArcxExtract, IntoTheWorkingDirectoryByDefault) {
    TempDir dir;
    ArcBuilder().entry("HERE.TXT", 6, Text("here here here")).writeTo(dir / "w.arc");
    const ArcxResult r = RunArcx(dir.path(), {"x", "w.arc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(dir / "HERE.TXT"), "here here here");
    // A destination that cannot be a directory stops the run before anything is read.
    const ArcxResult file = RunArcx(dir.path(), {"x", "-d", "HERE.TXT", "w.arc"});
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_EQ(file.err, "arcx: HERE.TXT: cannot enter the directory: Not a directory\n");
}

// A destination that cannot be made says why, not that it is missing: a read-only mount, made in
// a mount namespace of the test's own (skipped where unshare cannot make one).
TEST(ArcxExtract, ADestinationThatCannotBeMadeSaysWhy) {
    TempDir dir;
    ArcBuilder().entry("A.TXT", 2, Text("text")).writeTo((dir / "A.ARC").string());
    if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
    const std::string ro = dir.path().string();
    const std::string run = "unshare -rm sh -c 'mount --bind -o ro " + ro + " " + ro + " && exec " +
                            ArcxBinary() + " x -d " + ro + "/new/out " + ro + "/A.ARC' 2>&1";
    FILE* pipe = ::popen(run.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, pipe);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(std::string(text, n),
              "arcx: " + ro + "/new/out: cannot make the directory: Read-only file system\n");
}

TEST(ArcxPrint, EntriesToStandardOutput) {
    TempDir dir;
    ArcBuilder()
        .entry("ONE.TXT", 9, Text("first\n"))
        .entry("TWO.TXT", 3, Text("second\n"))
        .entry("BAD.TXT", 2, Text("third\n"))
        .badCrc()
        .writeTo(dir / "p.arc");
    ArcxResult r = RunArcx(dir.path(), {"p", "p.arc", "one.*", "TWO.TXT"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "first\nsecond\n");
    r = RunArcx(dir.path(), {"p", "p.arc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "first\nsecond\nthird\n");
    EXPECT_EQ(r.err, "arcx: p.arc: BAD.TXT: fails CRC check\n");
}

TEST(ArcxPrint, AFailedWriteEndsTheArchiveWithTwo) {
    TempDir dir;
    ArcBuilder()
        .entry("BIG.TXT", 2, Bytes(100000, 'b'))
        .entry("NEXT.TXT", 2, Text("next"))
        .writeTo(dir / "w.arc");
    const std::string command =
        "cd '" + dir.path().string() + "' && '" + ArcxBinary() + "' p w.arc > /dev/full 2> err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadWholeFile(dir / "err"),
              "arcx: w.arc: BIG.TXT: write error: No space left on device\n");
}

// Into a character device stored data is written as the read-ahead block lends it, the CRC
// folded over whole blocks rather than the engine's 8 KB: entries larger than the block, good and
// bad, must get the verdicts they get into a file.
TEST(ArcxPrint, IntoACharacterDeviceEveryCrcIsCheckedAsIntoAFile) {
    TempDir dir;
    Bytes big(600000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 % 251);
    ArcBuilder()
        .entry("PACKED.TXT", 3, Text("aaaaaaaaaaaab"))
        .entry("GOOD.BIN", 2, big)
        .entry("BAD.BIN", 2, big)
        .badCrc()
        .entry("AFTER.TXT", 2, Text("after"))
        .writeTo(dir / "d.arc");
    const ArcxResult file = RunArcx(dir.path(), {"p", "d.arc"});
    EXPECT_EQ(file.err, "arcx: d.arc: BAD.BIN: fails CRC check\n");
    const std::string command =
        "cd '" + dir.path().string() + "' && '" + ArcxBinary() + "' p d.arc > /dev/null 2> err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), file.exitCode);
    EXPECT_EQ(ReadWholeFile(dir / "err"), file.err);
}

// A terminal is a character device too: its bytes come out in the archive's order, the few
// gathered from the engine's buffer before the lent blocks written where they lie. The terminal
// is raw, so that no byte is translated on the way.
TEST(ArcxPrint, IntoATerminalTheBytesKeepTheirOrder) {
    TempDir dir;
    Bytes big(600000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 13 % 241);
    ArcBuilder()
        .entry("PACKED.TXT", 3, Text("aaaaaaaaaaaab"))
        .entry("BIG.BIN", 2, big)
        .entry("AFTER.TXT", 2, Text("after"))
        .writeTo(dir / "t.arc");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminal, 1);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    const std::string binary = ArcxBinary();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("p"),
                               const_cast<char*>("t.arc"), nullptr};
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);  // the master reads EIO once arcx, its last writer, has gone
    ASSERT_EQ(spawned, 0);
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0) break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string expected =
        "aaaaaaaaaaaab" + std::string(big.begin(), big.end()) + std::string("after");
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "the bytes differ from the archive's order";
}

// ---- The corpus ------------------------------------------------------------------------------
fs::path CorpusDir() {
    return fs::path(KAV_CORPUS_DIR);
}

#define SKIP_WITHOUT_CORPUS()                                      \
    do {                                                           \
        if (!kav_test::RequireCorpus(CorpusDir() / "MANIFEST.md")) \
            GTEST_SKIP() << kav_test::MissingCorpus(CorpusDir());  \
    } while (0)

TEST(ArcxCorpus, EveryIntactArchiveTestsClean) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    std::vector<std::string> args = {"t"};
    for (const auto& item : fs::directory_iterator(CorpusDir())) {
        const std::string ext = item.path().extension().string();
        if (ext == ".ARC" || ext == ".ARK") args.push_back(item.path().string());
    }
    ASSERT_GE(args.size(), 60u);
    const ArcxResult r = RunArcx(dir.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ArcxCorpus, ListingMatchesTheManifest) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    std::ifstream manifest(CorpusDir() / "manifest.tsv");
    std::string row;
    std::map<std::string, std::vector<std::vector<std::string>>> byArchive;
    while (std::getline(manifest, row)) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        if (fields.size() == 9 && fields[0].find('/') == std::string::npos) {
            byArchive[fields[0]].push_back(fields);
        }
    }
    ASSERT_GE(byArchive.size(), 60u);
    for (const auto& [archive, rows] : byArchive) {
        SCOPED_TRACE(archive);
        const ArcxResult r = RunArcx(dir.path(), {"l", "-j", (CorpusDir() / archive).string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const auto& f : rows) {
            std::string crc = f[8];  // upper case, as the text listing has it
            for (char& c : crc)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::string expect = ", \"method\": " + f[3] + ", \"method_name\": ";
            const std::string sizes =
                "\"original_size\": " + f[5] + ", \"compressed_size\": " + f[4] + ", ";
            const std::size_t at = r.out.find("\"name\": \"" + f[2] + "\"");
            ASSERT_NE(at, std::string::npos) << f[2];
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_NE(line.find(expect), std::string::npos) << line;
            EXPECT_NE(line.find(sizes), std::string::npos) << line;
            EXPECT_NE(line.find("\"crc\": \"" + crc + "\""), std::string::npos) << line;
        }
    }
}

TEST(ArcxCorpus, DamagedArchivesEndAsDescribed) {
    SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* archive;
        int exitCode;
        std::vector<std::string> failing;  // entries named in a CRC message
        const char* walkEnd;               // expected text of the walk's end, if any
    };
    const std::vector<Case> cases = {
        {"cpm-BEEHIVE-CP411SRC.ARK", 1, {"cp411bld.doc", "cpxhea.asm"}, nullptr},
        {"cpm-CHALK21.ARC", 0, {}, nullptr},  // 0x1A fill to a 128-byte block: padding
        {"cpm-FATCAT24.ARC", 2, {"FATCAT3.004"}, "missing or invalid header at offset 76032"},
        {"cpm-LADDER.ARK", 2, {"LADDER.CZM"}, "the archive ends inside this entry"},
        {"cpm-TPTUTOR2.ARC", 2, {"TL13.TXT"}, "missing or invalid header at offset 21226"},
        {"cpm-VDCPCX2.ARC", 2, {"BASHIR.PCX", "DAX.PCX"}, "the archive ends inside this entry"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string path = (CorpusDir() / "damaged" / c.archive).string();
        const ArcxResult r = RunArcx(dir.path(), {"t", path});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::size_t crcLines = 0;
        for (std::size_t at = r.err.find("fails CRC check"); at != std::string::npos;
             at = r.err.find("fails CRC check", at + 1))
            ++crcLines;
        EXPECT_EQ(crcLines, c.failing.size()) << r.err;
        for (const std::string& name : c.failing)
            EXPECT_NE(r.err.find(": " + name + ": fails CRC check"), std::string::npos) << r.err;
        if (c.walkEnd != nullptr) {
            EXPECT_NE(r.err.find(c.walkEnd), std::string::npos) << r.err;
        }
    }
    // The intact entries of a damaged archive extract; the two damaged ones stay, failing.
    const ArcxResult x = RunArcx(
        dir.path(),
        {"x", "-d", "out", (CorpusDir() / "damaged" / "cpm-BEEHIVE-CP411SRC.ARK").string()});
    EXPECT_EQ(x.exitCode, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 43);
}

}  // namespace
