// arcx convert: hand-made archives (every method, code page 437 names, damaged entries) and the
// corpus into every output format, read back by libarchive here and by Python's tarfile and
// zipfile: the bytes, names and times of x, and the ARC header's fields beside each entry.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"
#include "platform/dos/dos.h"
#include "requirements.h"

namespace {

using arcx_test::ArcxResult;
using arcx_test::ReadWholeFile;
using arcx_test::RunArcx;
using arcx_test::TempDir;
using arcx_test::WriteWholeFile;
namespace fs = std::filesystem;

// One entry as an output archive holds it.
struct ReadBack {
    // The entry's path as UTF-8, or empty when libarchive cannot give one.
    std::string name;
    std::string bytes;
    // Seconds since 1970 in UTC, the same scale HostTime returns, so the two compare directly.
    std::int64_t mtime = 0;
    // Permission bits without the file type, so a plain file reads 0644 and not 0100644.
    int mode = 0;
    std::map<std::string, std::string> xattrs;  // tar: the user.arc.* attributes
};

// Reads a whole archive into memory, keeping the order of its members, since the tests match them
// by index. Format and compression are recognised from the contents and not from the suffix: a tar
// written under the name NEW.zip would still be read here, and it is ZipScript that would refuse
// it.
std::vector<ReadBack> ReadWithLibarchive(const fs::path& path) {
    // Names beyond ASCII come back as UTF-8 only where the locale's character set is UTF-8.
    ::setlocale(LC_CTYPE, "C.UTF-8");
    std::vector<ReadBack> entries;
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    // A failure to open is recorded with ADD_FAILURE because the ASSERT macros only work in
    // functions returning void. The caller then gets an empty list, which its own check of the
    // entries turns down as well.
    if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
        ADD_FAILURE() << path << ": " << archive_error_string(a);
        archive_read_free(a);
        return entries;
    }
    // The entry belongs to the reader and is reused for the next header, so everything needed is
    // copied into a ReadBack and nothing is freed here.
    archive_entry* e = nullptr;
    // Any status but ARCHIVE_OK ends the loop, an error as well as the end of the archive. That is
    // why callers compare the number of entries, or the whole set, with what they expect.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        ReadBack r;
        // The UTF-8 name is null when it cannot be converted, and a std::string must not be built
        // from a null pointer.
        r.name = archive_entry_pathname_utf8(e) ? archive_entry_pathname_utf8(e) : "";
        r.mtime = archive_entry_mtime(e);
        r.mode = archive_entry_perm(e);
        const char* key = nullptr;
        const void* value = nullptr;
        size_t size = 0;
        // Sets the attribute cursor back to the first one, from which the loop below walks on.
        // Values come as a pointer and a length with no closing zero, so the string is built from
        // both.
        archive_entry_xattr_reset(e);
        while (archive_entry_xattr_next(e, &key, &value, &size) == ARCHIVE_OK)
            r.xattrs[key] = std::string(static_cast<const char*>(value), size);
        char block[8192];
        la_ssize_t n = 0;
        // Positive is a count of bytes, 0 the end of this entry's data, negative an error. The
        // check after the loop tells the last two apart, so an entry cut short by an error is not
        // taken for a complete one.
        while ((n = archive_read_data(a, block, sizeof block)) > 0)
            r.bytes.append(block, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << r.name << ": " << archive_error_string(a);
        entries.push_back(r);
    }
    archive_read_free(a);
    return entries;
}

// Packs the two DOS words as the converter takes them, date in the upper half: 0x1A21 and 0x6000
// become 0x1A216000, which is 1993-01-01 12:00:00. The stamp has no zone of its own, so the
// expected seconds come from the program's own conversion instead of fixed numbers.
std::int64_t HostTime(std::uint16_t date, std::uint16_t time) {
    std::int64_t seconds = 0;
    EXPECT_TRUE(dos::HostTimeOfStamp((std::uint32_t{date} << 16) | time, seconds));
    return seconds;
}

// Runs python3 with the script on path; its standard output.
std::string RunPython(const TempDir& dir, const std::string& script, const fs::path& path) {
    // Script and output both lie in the test's temporary directory. Standard error goes into the
    // same file, so a Python traceback or a failed assert shows up in the failure message.
    WriteWholeFile(dir / "read.py", script);
    const std::string command = "python3 " + (dir / "read.py").string() + " " + path.string() +
                                " > " + (dir / "python.out").string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(dir / "python.out");
    return ReadWholeFile(dir / "python.out");
}

// name, size, mtime, and the ARC fields, one line per member, as Python's standard library reads
// them.
constexpr char TarScript[] = R"(import sys, tarfile
with tarfile.open(sys.argv[1]) as t:
    for m in t.getmembers():
        data = t.extractfile(m).read()
        arc = " ".join(k.split(".")[-1] + "=" + v for k, v in sorted(m.pax_headers.items())
                       if k.startswith("SCHILY.xattr.user.arc."))
        print(m.name, len(data), int(m.mtime), oct(m.mode), arc, sep="|")
)";
// testzip reads every member and returns the name of the first whose CRC is wrong, or None. The
// assert then makes Python exit with an error, which RunPython reports. The ARC fields come from
// each member's comment.
constexpr char ZipScript[] = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename, len(z.read(i)), i.date_time, i.comment.decode(), sep="|")
)";

// Every method, a name in code page 437 ("ÄRGER.TXT"), a stamp of its own each.
struct Made {
    std::string name;  // as UTF-8
    std::string contents;
    int method;
    // DOS words: the date holds years since 1980 in 7 bits, then 4 bits of month and 5 of day; the
    // time holds 5 bits of hour, 6 of minute and 5 of seconds halved. 0x7123 is 14:09:06.
    std::uint16_t date, time;
};

// Built once and shared by reference. The order is that of the archive, and tests depend on it:
// index 2 must stay the name beyond ASCII.
const std::vector<Made>& MadeEntries() {
    static const std::vector<Made> made = [] {
        std::string text;
        // The line number repeats after 37 lines, so the text is highly repetitive: 400 lines,
        // 12290 bytes.
        for (int i = 0; i < 400; ++i)
            text += "line " + std::to_string(i % 37) + " of the text, repeated\r\n";
        std::string binary;
        // The cast keeps the low byte of a shifted product, giving the same bytes on every run:
        // for i = 6, 47514 >> 1 is 23757, or 0x5CCD, and 0xCD is stored. The largest product, 4999
        // * 7919, still fits an int.
        for (int i = 0; i < 5000; ++i)
            binary += static_cast<char>((i * 7919) >> (i % 5));
        return std::vector<Made>{
            {"STORED.TXT", "short", 2, 0x1A21, 0x6000},
            {"PACKED.TXT", text, 3, 0x1A22, 0x6001},
            {"\xC3\x84RGER.TXT", text, 4, 0x1B01, 0x7123},
            {"CRUNCH5.BIN", binary, 5, 0x1A21, 0x0000},
            {"CRUNCH6.BIN", binary, 6, 0x1A21, 0x0002},
            {"CRUNCH7.TXT", text, 7, 0x1A21, 0x0004},
            {"CRUNCHED.TXT", text, 8, 0x1C41, 0x5A5A},
            {"SQUASHED.BIN", binary, 9, 0x1E21, 0x8000},
        };
    }();
    return made;
}

// The stored name of a UTF-8 name: "Ä" is 0x8E in code page 437.
std::string StoredName(const std::string& utf8) {
    // Two UTF-8 bytes become one, so the stored name is a byte shorter: 10 bytes turn into 9. Only
    // the first such letter is replaced, which is enough for the names in MadeEntries.
    std::string stored = utf8;
    const std::string a = "\xC3\x84";
    if (const std::size_t at = stored.find(a); at != std::string::npos)
        stored.replace(at, 2, "\x8E");
    return stored;
}

// Two upper-case digits per byte, the form in which the stored name is expected in user.arc.name:
// the name beginning with 0x8E gives 8E52474552 and so on.
std::string HexOf(const std::string& bytes) {
    std::string hex;
    char two[3];
    // The bytes must be unsigned: where char is signed, 0x8E would widen to a negative int and
    // print as FFFFFF8E, cut to FF by the buffer of two digits and a closing zero.
    for (const unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

// The damaged entry goes in last, so the sound ones keep the same indexes as in MadeEntries with
// or without it.
Bytes MadeArchive(bool withDamage) {
    ArcBuilder builder;
    for (const Made& m : MadeEntries())
        builder.entry(StoredName(m.name), m.method, Text(m.contents)).date(m.date).time(m.time);
    if (withDamage) builder.entry("BADCRC.TXT", 3, Text("some text that fails")).badCrc();
    return builder.bytes();
}

struct FormatCase {
    const char* output;  // its suffix names the format
    bool keepsFields;    // tar's attributes or zip's comments
    const char* python;  // the script that reads it, or nullptr (7z, and zstd before Python 3.14)
};

// The script pointers also serve as a mark: the test compares python with TarScript by address to
// choose the checks for tar, so the table must name that same array.
const FormatCase FormatCases[] = {
    {"NEW.tar", true, TarScript},    {"NEW.tar.gz", true, TarScript}, {"NEW.tgz", true, TarScript},
    {"NEW.tar.xz", true, TarScript}, {"NEW.tar.zst", true, nullptr},  {"NEW.zip", true, ZipScript},
    {"NEW.7z", false, nullptr},
};

TEST(ArcxConvert, EveryFormatHoldsTheBytesNamesTimesAndHeaderFields) {
    for (const FormatCase& format : FormatCases) {
        SCOPED_TRACE(format.output);
        TempDir dir;
        const Bytes arc = MadeArchive(true);
        WriteWholeFile(dir / "MADE.ARC", std::string(arc.begin(), arc.end()));
        const ArcxResult r = RunArcx(dir.path(), {"convert", "MADE.ARC", format.output});
        // The entry that fails its CRC is said, left out, and makes the status 1.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("BADCRC.TXT: fails CRC check"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("left out"), std::string::npos) << r.err;
        const std::vector<ReadBack> back = ReadWithLibarchive(dir / format.output);
        // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
        // The eight sound entries are expected and the ninth, damaged one is not.
        ASSERT_EQ(back.size(), MadeEntries().size());
        std::string expectedPython;
        for (std::size_t i = 0; i < back.size(); ++i) {
            const Made& m = MadeEntries()[i];
            EXPECT_EQ(back[i].name, m.name);
            EXPECT_EQ(back[i].bytes, m.contents) << m.name;
            EXPECT_EQ(back[i].mtime, HostTime(m.date, m.time)) << m.name;
            EXPECT_EQ(back[i].mode, 0644) << m.name;
            if (std::string(format.output).find(".tar") != std::string::npos ||
                std::string(format.output).find(".tgz") != std::string::npos) {
                EXPECT_EQ(back[i].xattrs.at("user.arc.name"), HexOf(StoredName(m.name)));
                EXPECT_EQ(back[i].xattrs.at("user.arc.method"), std::to_string(m.method));
                char words[32];
                // Date and time are compared as one string, such as 0x1A21 0x6000, so digits,
                // upper case and leading zeros all count.
                std::snprintf(words, sizeof words, "0x%04X 0x%04X", m.date, m.time);
                EXPECT_EQ(
                    back[i].xattrs.at("user.arc.date") + " " + back[i].xattrs.at("user.arc.time"),
                    words);
                // Only the presence of the CRC attribute is checked here, not its value.
                EXPECT_EQ(back[i].xattrs.count("user.arc.crc"), 1u);
            }
        }
        if (format.python == nullptr) continue;
        const std::string python = RunPython(dir, format.python, dir / format.output);
        std::istringstream lines(python);
        std::string line;
        for (const Made& m : MadeEntries()) {
            ASSERT_TRUE(std::getline(lines, line)) << python;
            // rfind from position 0 finds nothing but a match at the very start, so the line must
            // begin with, for example, STORED.TXT|5| and a longer name cannot pass.
            EXPECT_EQ(line.rfind(m.name + "|" + std::to_string(m.contents.size()) + "|", 0), 0u)
                << line;
            EXPECT_NE(line.find("name=" + HexOf(StoredName(m.name))), std::string::npos) << line;
            EXPECT_NE(line.find("method=" + std::to_string(m.method)), std::string::npos) << line;
            if (format.python == TarScript) {
                EXPECT_NE(line.find("|" + std::to_string(HostTime(m.date, m.time)) + "|"),
                          std::string::npos)
                    << line;
                EXPECT_NE(line.find("|0o644|"), std::string::npos) << line;
            }
        }
        EXPECT_FALSE(std::getline(lines, line)) << "more members than entries: " << line;
    }
}

TEST(ArcxConvert, KeepDamagedKeepsTheEntryAndSaysWhatWasWrong) {
    TempDir dir;
    const Bytes arc = MadeArchive(true);
    WriteWholeFile(dir / "MADE.ARC", std::string(arc.begin(), arc.end()));
    const ArcxResult r = RunArcx(dir.path(), {"convert", "--keep-damaged", "MADE.ARC", "K.tar"});
    // Keeping the entry does not hide the damage: the status stays 1, as when it is left out.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<ReadBack> back = ReadWithLibarchive(dir / "K.tar");
    ASSERT_EQ(back.size(), MadeEntries().size() + 1);
    EXPECT_EQ(back.back().name, "BADCRC.TXT");
    // Only the recorded CRC is wrong, not the data, so the text comes out whole.
    EXPECT_EQ(back.back().bytes, "some text that fails");
    EXPECT_EQ(back.back().xattrs.at("user.arc.damage"), "crc");
    EXPECT_EQ(back.front().xattrs.count("user.arc.damage"), 0u);
}

// The same bytes and names as x gives, for every intact archive of the corpus.
TEST(ArcxConvert, TheCorpusConvertsToWhatXExtracts) {
    const fs::path corpus(KAV_CORPUS_DIR);
    if (!kav_test::RequireCorpus(corpus / "MANIFEST.md"))
        GTEST_SKIP() << kav_test::MissingCorpus(corpus);
    int archives = 0;
    for (const auto& item : fs::directory_iterator(corpus)) {
        const std::string name = item.path().filename().string();
        if (item.path().extension() != ".ARC" || name.find("damaged") != std::string::npos)
            continue;
        SCOPED_TRACE(name);
        TempDir dir;
        // The archive is extracted and converted separately into a fresh directory. Extraction is
        // the reference, so the corpus needs no list of expected contents.
        const ArcxResult x = RunArcx(dir.path(), {"x", "-q", "-d", "X", item.path().string()});
        const ArcxResult c = RunArcx(dir.path(), {"convert", item.path().string(), "C.tar"});
        // The two statuses need only agree, as an archive may give a status other than 0 with both
        // commands.
        EXPECT_EQ(c.exitCode, x.exitCode) << c.err << x.err;
        std::map<std::string, std::string> extracted;
        for (const auto& file : fs::directory_iterator(dir / "X"))
            extracted[file.path().filename().string()] = ReadWholeFile(file.path());
        std::map<std::string, std::string> converted;
        for (const ReadBack& e : ReadWithLibarchive(dir / "C.tar"))
            converted[e.name] = e.bytes;  // a later entry of the same name wins, as in x
        EXPECT_EQ(converted, extracted);
        ++archives;
    }
    // Guards against passing with nothing compared, for instance if the directory held few files
    // matching the filter.
    EXPECT_GT(archives, 50);
}

TEST(ArcxConvert, StandardInputToStandardOutputThroughAPipe) {
    TempDir dir;
    const Bytes arc = MadeArchive(false);
    WriteWholeFile(dir / "MADE.ARC", std::string(arc.begin(), arc.end()));
    for (const char* format : {"tar", "zip"}) {
        SCOPED_TRACE(format);
        // A dash stands for standard input and then for standard output. There is no suffix to
        // tell the format by, so --format has to name it. Reading the result back also shows that
        // no message got mixed into the archive's bytes.
        const std::string command = "cd " + dir.path().string() + " && " + arcx_test::ArcxBinary() +
                                    " convert - - --format " + format + " < MADE.ARC > piped." +
                                    format;
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<ReadBack> back =
            ReadWithLibarchive(dir / ("piped." + std::string(format)));
        ASSERT_EQ(back.size(), MadeEntries().size());
        EXPECT_EQ(back[2].name, MadeEntries()[2].name);
        EXPECT_EQ(back[2].bytes, MadeEntries()[2].contents);
    }
}

// What is refused, and what each failure leaves: never a partial OUTPUT, and an existing one
// replaced only with -o.
TEST(ArcxConvert, FailuresLeaveNoPartialOutput) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
        // Whether the output path exists afterwards. It is true only for DIR.tar, which the test
        // itself creates as a directory beforehand.
        bool outputThere;
    };
    const std::vector<Case> cases = {
        {"unknown suffix", {"convert", "MADE.ARC", "NEW.rar"}, 2, "format", false},
        {"unknown --format",
         {"convert", "--format", "rar", "MADE.ARC", "NEW.x"},
         2,
         "unknown format",
         false},
        {"no such archive", {"convert", "NOSUCH.ARC", "NEW.tar"}, 2, "NOSUCH.ARC", false},
        {"not an ARC archive", {"convert", "JUNK.ARC", "NEW.tar"}, 2, "not an ARC archive", false},
        {"a directory in the way", {"convert", "MADE.ARC", "DIR.tar"}, 2, "is a directory", true},
        {"a missing directory", {"convert", "MADE.ARC", "NODIR/NEW.tar"}, 2, "NODIR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The sound archive is used, so a status of 2 comes from the case under test and not from
        // a damaged entry.
        const Bytes arc = MadeArchive(false);
        WriteWholeFile(dir / "MADE.ARC", std::string(arc.begin(), arc.end()));
        // Begins with the signature of a zip member, a plausible file that is not an ARC archive.
        WriteWholeFile(dir / "JUNK.ARC", "PK\x03\x04 not ours");
        fs::create_directory(dir / "DIR.tar");
        const ArcxResult r = RunArcx(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The output is the last argument in each case, and a new case must keep it there.
        EXPECT_EQ(fs::exists(dir / c.args.back()), c.outputThere);
        for (const auto& file : fs::directory_iterator(dir.path()))  // no temporary name left
            EXPECT_NE(file.path().filename().string().rfind(".arcx", 0), 0u) << file.path();
    }
}

TEST(ArcxConvert, AnExistingOutputIsReplacedOnlyWithOverwrite) {
    TempDir dir;
    const Bytes arc = MadeArchive(false);
    WriteWholeFile(dir / "MADE.ARC", std::string(arc.begin(), arc.end()));
    WriteWholeFile(dir / "OLD.zip", "the old one");
    ArcxResult r = RunArcx(dir.path(), {"convert", "MADE.ARC", "OLD.zip"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
    // The refusal must also leave the old file's bytes untouched.
    EXPECT_EQ(ReadWholeFile(dir / "OLD.zip"), "the old one");
    r = RunArcx(dir.path(), {"convert", "-o", "MADE.ARC", "OLD.zip"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWithLibarchive(dir / "OLD.zip").size(), MadeEntries().size());
}

// A damaged archive: the sound entries before the damage go in (status 2); with --salvage also
// those behind it.
TEST(ArcxConvert, DamageAndSalvage) {
    TempDir dir;
    Bytes arc = ArcBuilder()
                    .entry("FIRST.TXT", 3, Text("the first entry's text"))
                    .entry("SECOND.TXT", 2, Text("the second"))
                    .bytes();
    const Bytes rest = ArcBuilder().entry("THIRD.TXT", 4, Text("third, behind the damage")).bytes();
    arc.resize(arc.size() - 2);  // its end marker goes: the damage and a third entry follow
    // Letters and spaces only, so it holds no byte 0x1A, with which an ARC header starts. The
    // search for a later entry can thus not stop inside it.
    const std::string junk = "garbage where a header was";
    arc.insert(arc.end(), junk.begin(), junk.end());
    arc.insert(arc.end(), rest.begin(), rest.end());
    WriteWholeFile(dir / "HURT.ARC", std::string(arc.begin(), arc.end()));
    ArcxResult r = RunArcx(dir.path(), {"convert", "HURT.ARC", "PLAIN.tar"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    std::vector<ReadBack> back = ReadWithLibarchive(dir / "PLAIN.tar");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "SECOND.TXT");
    r = RunArcx(dir.path(), {"convert", "--salvage", "HURT.ARC", "SAVED.tar"});
    // Getting the third entry back does not make the archive sound, so the status is 2 here too.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    back = ReadWithLibarchive(dir / "SAVED.tar");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].name, "THIRD.TXT");
    EXPECT_EQ(back[2].bytes, "third, behind the damage");
}

}  // namespace

namespace {

// --tz names the zone the stamps were written in, --codepage the names' characters, for the new
// archive as for x.
TEST(ArcxConvert, ZoneAndCodePage) {
    TempDir dir;
    // The second name tells the code pages apart, while the first would look the same under both.
    // Equal stamps let the zone alone account for the change in time.
    const Bytes arc = ArcBuilder()
                          .entry("\x8E.TXT", 2, Text("x"))  // 0x8E: Ä in 437, Ä in 850 too
                          .date(DosDate(2000, 1, 1))
                          .time(DosTime(12, 0, 0))
                          .entry("\xD0.TXT", 2, Text("y"))  // 0xD0: ╨ in 437, ð in 850
                          .date(DosDate(2000, 1, 1))
                          .time(DosTime(12, 0, 0))
                          .bytes();
    WriteWholeFile(dir / "CP.ARC", std::string(arc.begin(), arc.end()));
    ArcxResult r =
        RunArcx(dir.path(), {"convert", "--tz", "UTC", "--codepage", "850", "CP.ARC", "utc.tar"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<ReadBack> back = ReadWithLibarchive(dir / "utc.tar");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].mtime, 946728000);  // 2000-01-01 12:00:00 UTC
    EXPECT_EQ(back[1].name, "\xC3\xB0.TXT");
    r = RunArcx(dir.path(), {"convert", "--tz", "Asia/Tokyo", "CP.ARC", "tokyo.tar"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    back = ReadWithLibarchive(dir / "tokyo.tar");
    // Noon in Tokyo is nine hours earlier than noon in UTC: 946695600, or 03:00 UTC.
    EXPECT_EQ(back[0].mtime, 946728000 - 9 * 3600);
    // Without --codepage the same byte 0xD0 is read as code page 437.
    EXPECT_EQ(back[1].name, "\xE2\x95\xA8.TXT");  // ╨
}

}  // namespace
