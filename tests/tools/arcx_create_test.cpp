// arcx c: the DOS names, dates and methods it gives, and archives created from real files of
// this machine read back byte-exact with their dates by arcx t and x and by the installer's walk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <set>

#include "arc_builder.h"
#include "arcx_run.h"
#include "tools/arcx/create.h"
#include "walk_fixture.h"

namespace {

using namespace arcx_test;

TEST(ArcxCreate, DosNamesAreUniqueUpperCase83AsTheStandInGivesThem) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"readme.txt", "dir/KAV.EXE"}, {"README.TXT", "KAV.EXE"}},
        {{"Makefile", "a.tar.gz", ".profile"}, {"MAKEFILE", "ATAR~1.GZ", "PROFIL~1"}},
        // Names that differ only in case clash, and so do one name from two directories; the
        // numbers follow the byte order of the names, as in a directory listing.
        {{"stdio.h", "Stdio.H"}, {"STDIO~2.H", "STDIO~1.H"}},
        {{"a/notes.txt", "b/notes.txt"}, {"NOTES~1.TXT", "NOTES~2.TXT"}},
        {{"A very long file name.text", "a very long file name2.text", "AVERYL~1.TEX"},
         {"AVERYL~2.TEX", "AVERYL~3.TEX", "AVERYL~1.TEX"}},
        // Code page 437 letters are raised as DOS raises them; a character the code page lacks
        // becomes '_'.
        {{"caf\xc3\xa9.txt", "\xe4\xb8\xad.txt"}, {"CAF\x90.TXT", "_.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths[0]);
        EXPECT_EQ(DosNamesOf(c.paths), c.names);
    }
}

TEST(ArcxCreate, DatesAreLocalDosTimeWithinTheFormatsYears) {
    auto local = [](int year, int month, int day, int hour, int minute, int second) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    struct Case {
        std::time_t when;
        std::uint16_t date, time;
    };
    const Case cases[] = {
        {local(1991, 5, 14, 12, 0, 0), DosDate(1991, 5, 14), DosTime(12, 0, 0)},
        {local(2026, 12, 21, 23, 59, 59), DosDate(2026, 12, 21), DosTime(23, 59, 58)},
        {local(1975, 6, 1, 8, 0, 0), DosDate(1980, 1, 1), 0},
        {local(2150, 1, 1, 0, 0, 0), DosDate(2107, 12, 31), DosTime(23, 59, 58)},
    };
    for (const Case& c : cases) {
        const std::uint32_t stamp = DosStampOf(c.when);
        EXPECT_EQ(stamp >> 16, c.date);
        EXPECT_EQ(stamp & 0xFFFF, c.time);
    }
}

TEST(ArcxCreate, TheMethodChosenIsTheSmallestAndNeverLargerThanStored) {
    std::mt19937 rng(5);
    Bytes random(5000);
    for (std::uint8_t& b : random)
        b = static_cast<std::uint8_t>(rng());
    const Bytes text = Text(std::string(40, ' ') + "for (int i = 0; i < n; ++i) total += i;\n");
    Bytes runs;
    for (int i = 0; i < 200; ++i)
        runs.insert(runs.end(), 30 + i % 7, static_cast<std::uint8_t>(i));
    const Bytes inputs[] = {{}, {0x41}, random, text, runs, Text(std::string(100000, 'z'))};
    for (const Bytes& in : inputs) {
        for (const bool squash : {false, true}) {
            SCOPED_TRACE(std::to_string(in.size()) + (squash ? " squash" : ""));
            Bytes data;
            const int method = SmallestMethod(in, squash, data);
            std::vector<int> tried(std::begin(CreateMethods), std::end(CreateMethods));
            if (squash) tried.push_back(SquashMethod);
            std::size_t smallest = SIZE_MAX;
            for (const int m : tried) {
                Bytes other;
                ASSERT_TRUE(EncodeMethod(m, in, other));
                smallest = std::min(smallest, other.size());
            }
            EXPECT_EQ(data.size(), smallest) << "method " << method;
            EXPECT_LE(data.size(), in.size());
            Bytes again;
            ASSERT_TRUE(EncodeMethod(method, in, again));
            EXPECT_EQ(again, data);
        }
    }
    Bytes data;
    EXPECT_EQ(SmallestMethod(random, false, data), 2);  // nothing beats stored on noise
}

// ---- Round trips through the built program ----------------------------------------------
struct Source {
    std::string path;  // the file given to c
    std::string name;  // the DOS name it gets
};

// Real files of this machine (C headers, a shared library) and made ones (runs, empty, one
// byte, long and clashing names), copied into dir/in.
std::vector<Source> MakeSources(const TempDir& dir) {
    fs::create_directories(dir / "in" / "sub");
    std::vector<Source> sources;
    auto copy = [&](const fs::path& from, const std::string& as, const std::string& name) {
        std::error_code err;
        if (!fs::copy_file(from, dir / "in" / as, fs::copy_options::overwrite_existing, err)) {
            return;
        }
        sources.push_back({(dir / "in" / as).string(), name});
    };
    copy("/usr/include/stdio.h", "stdio.h", "STDIO~2.H");
    copy("/usr/include/stdlib.h", "Stdio.H", "STDIO~1.H");
    copy("/usr/include/unistd.h", "sub/unistd.h", "UNISTD.H");
    for (const char* lib :
         {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}) {
        if (fs::exists(lib)) {
            copy(lib, "libc.so.6", "LIBCSO~1.6");
            break;
        }
    }
    std::string runs;
    for (int i = 0; i < 3000; ++i)
        runs += std::string(static_cast<std::size_t>(i % 90), static_cast<char>('a' + i % 26)) +
                "\x90\n";
    WriteWholeFile(dir / "in" / "runs.txt", runs);
    sources.push_back({(dir / "in" / "runs.txt").string(), "RUNS.TXT"});
    WriteWholeFile(dir / "in" / "empty", "");
    sources.push_back({(dir / "in" / "empty").string(), "EMPTY"});
    WriteWholeFile(dir / "in" / "one", "1");
    sources.push_back({(dir / "in" / "one").string(), "ONE"});
    WriteWholeFile(dir / "in" / "A long name of a file.document", "long name\n");
    sources.push_back({(dir / "in" / "A long name of a file.document").string(), "ALONGN~1.DOC"});
    // Modification times of every kind: odd seconds, long ago, this year.
    std::time_t when = 646488001;  // 1990-06-27 in most zones, an odd second
    for (const Source& s : sources) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, s.path.c_str(), times, 0), 0);
        when += 86400 * 97 + 3601;
    }
    return sources;
}

std::time_t ModifiedAt(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

TEST(ArcxCreate, RealFilesComeBackByteExactWithTheirDates) {
    TempDir dir;
    const std::vector<Source> sources = MakeSources(dir);
    ASSERT_GE(sources.size(), 8u);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--squash"}, {"-m", "5"}}) {
        SCOPED_TRACE(extra.empty() ? "default" : extra[0]);
        std::vector<std::string> args = {"c", "-o", "-v", "new.arc"};
        args.insert(args.begin() + 1, extra.begin(), extra.end());
        for (const Source& s : sources)
            args.push_back(s.path);
        const ArcxResult c = RunArcx(dir.path(), args);
        ASSERT_EQ(c.exitCode, 0) << c.err;
        for (const Source& s : sources)
            EXPECT_NE(c.out.find(s.name + " "), std::string::npos) << c.out;

        const ArcxResult t = RunArcx(dir.path(), {"t", "new.arc"});
        EXPECT_EQ(t.exitCode, 0) << t.err;
        fs::remove_all(dir / "out");
        const ArcxResult x = RunArcx(dir.path(), {"x", "-d", "out", "new.arc"});
        EXPECT_EQ(x.exitCode, 0) << x.err;
        for (const Source& s : sources) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(ReadWholeFile(dir / "out" / s.name), ReadWholeFile(s.path));
            // DOS keeps the seconds halved: the time comes back to the even second below.
            const std::time_t was = ModifiedAt(s.path);
            EXPECT_EQ(ModifiedAt((dir / "out" / s.name).string()), was - was % 2);
        }
    }
}

class ArcxCreateWalk : public WalkFixture {};

TEST_F(ArcxCreateWalk, TheInstallersWalkExtractsWhatArcxCreated) {
    TempDir dir;
    const std::vector<Source> sources = MakeSources(dir);
    std::vector<std::string> args = {"c", "--squash", "new.arc"};
    for (const Source& s : sources)
        args.push_back(s.path);
    ASSERT_EQ(RunArcx(dir.path(), args).exitCode, 0);
    const std::string arc = ReadWholeFile(dir / "new.arc");
    const ConsoleRun run = Walk(Bytes(arc.begin(), arc.end()));
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Dest(s.name), ReadWholeFile(s.path));
        const std::time_t was = ModifiedAt(s.path);
        EXPECT_EQ(ModifiedAt(drives.host("C:\\DEST\\" + s.name)), was - was % 2);
    }
    for (const std::string& line : run.Lines())
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
}

TEST(ArcxCreate, RefusalsAndAnExistingArchive) {
    TempDir dir;
    WriteWholeFile(dir / "a.txt", "aaa");
    fs::create_directory(dir / "folder");
    // A FILE that cannot be read leaves no archive; a directory is only left out.
    ArcxResult r = RunArcx(dir.path(), {"c", "new.arc", "a.txt", "folder", "missing"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "arcx: folder: a directory, not stored (ARC archives hold files only)\n"
              "arcx: missing: cannot read: No such file or directory\n"
              "arcx: new.arc: no archive written\n");
    EXPECT_FALSE(fs::exists(dir / "new.arc"));
    r = RunArcx(dir.path(), {"c", "new.arc", "a.txt", "folder"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "arcx: folder: a directory, not stored (ARC archives hold files only)\n");
    EXPECT_EQ(RunArcx(dir.path(), {"t", "new.arc"}).out, "new.arc: 1 entry tested, all OK\n");

    // Without -o the archive stays as it was; with -o it is replaced.
    const std::string before = ReadWholeFile(dir / "new.arc");
    WriteWholeFile(dir / "b.txt", "bbb");
    r = RunArcx(dir.path(), {"c", "new.arc", "b.txt"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "arcx: new.arc: exists, kept (-o replaces it)\n");
    EXPECT_EQ(ReadWholeFile(dir / "new.arc"), before);
    r = RunArcx(dir.path(), {"c", "-o", "new.arc", "b.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RunArcx(dir.path(), {"p", "new.arc"}).out, "bbb");

    // Nothing to store: no archive, and no file left behind.
    r = RunArcx(dir.path(), {"c", "none.arc", "folder"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "none.arc"));
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.path()))
        left.insert(item.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"a.txt", "b.txt", "folder", "new.arc"}));
    // A usage error names the option.
    r = RunArcx(dir.path(), {"c", "-m", "12", "x.arc", "a.txt"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("takes a method of 1 to 9"), std::string::npos) << r.err;
}

}  // namespace

namespace {

using namespace arcx_test;

// A file too large to be held: this machine's C headers one after the other, as the benchmarks
// take them (real text, whose content drifts from file to file), repeated to the size.
std::string LargeText(std::size_t size) {
    std::vector<fs::path> headers;
    for (const auto& item : fs::directory_iterator("/usr/include"))
        if (item.path().extension() == ".h") headers.push_back(item.path());
    std::sort(headers.begin(), headers.end());
    std::string text;
    while (text.size() < size && !headers.empty())
        for (const fs::path& header : headers)
            text += ReadWholeFile(header);
    text.resize(size);
    return text;
}

// The entry arcx c wrote for the one FILE of an archive: its header and data, as bytes.
std::string OnlyEntry(const std::string& archive) {
    return archive.substr(0, archive.size() - 2);  // the end marker off
}

// Read in blocks or held whole, a file gives the archive mkarc's writer gives it for the methods
// without a clear rule; methods 8 and 9 decode to the file, no larger than compress makes it.
TEST(ArcxCreate, StreamedEntriesAreTheWritersAndDecodeToTheFile) {
    TempDir dir;
    const std::string text = LargeText(6 * 1024 * 1024);
    ASSERT_EQ(text.size(), 6u * 1024 * 1024) << "no C headers in /usr/include";
    WriteWholeFile(dir / "big.txt", text);
    const Bytes contents(text.begin(), text.end());
    for (const int method : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(method);
        for (const bool toStandardOutput : {false, true}) {
            const std::string archive = toStandardOutput ? "-" : "NEW.ARC";
            const ArcxResult r =
                RunArcx(dir.path(), {"c", "-o", "-m", std::to_string(method), "--date",
                                     "1991-08-11 16:44:02", archive, "big.txt"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string made = toStandardOutput ? r.out : ReadWholeFile(dir / "NEW.ARC");
            if (method <= 7) {
                ArcEntry entry;
                ASSERT_TRUE(MakeEntry(method, "BIG.TXT", contents, entry));
                entry.date = DosDate(1991, 8, 11);
                entry.time = DosTime(16, 44, 2);
                Bytes expected;
                AppendEntry(expected, entry);
                EXPECT_TRUE(OnlyEntry(made) == std::string(expected.begin(), expected.end()));
            }
            WriteWholeFile(dir / "made.arc", made);
            const ArcxResult p = RunArcx(dir.path(), {"p", "made.arc"});
            EXPECT_EQ(p.exitCode, 0) << p.err;
            EXPECT_TRUE(p.out == text) << "the entry does not decode to the file";
        }
    }
    // Squashed in one pass, the clear rule chosen on the first 512 KB: within 2 % of the best of
    // the three rules over the whole file (as the writer chooses), and of compress.
    ASSERT_EQ(
        std::system(("cd " + dir.path().string() + " && compress -b13 -c big.txt > big.Z").c_str()),
        0);
    const ArcxResult r = RunArcx(dir.path(), {"c", "-o", "-m", "9", "NEW.ARC", "big.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const double ours = static_cast<double>(fs::file_size(dir / "NEW.ARC")) - 31;
    EXPECT_LE(ours, 1.02 * static_cast<double>(DynamicLzwEncode(contents, 13).size()));
    EXPECT_LE(ours, 1.02 * static_cast<double>(fs::file_size(dir / "big.Z")));
}

TEST(ArcxCreate, DeviceNamesAreStoredUnderNamesOfTheirOwn) {
    struct Case {
        const char* host;
        const char* stored;
    };
    const Case cases[] = {
        {"con", "CON_"},           {"NUL.TXT", "NUL_.TXT"}, {"aux.c", "AUX_.C"},
        {"com1.log", "COM1_.LOG"}, {"lpt9", "LPT9_"},       {"clock$", "CLOCK$_"},
        {"com0.txt", "COM0.TXT"},  {"console", "CONSOLE"},  {"prn.a.b", "PRN_A~1.B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(DosNamesOf({c.host}), std::vector<std::string>{c.stored});
    }
    TempDir dir;
    WriteWholeFile(dir / "con.txt", "not the console");
    WriteWholeFile(dir / "con_.txt", "another");
    const ArcxResult r = RunArcx(dir.path(), {"c", "-v", "NEW.ARC", "con.txt", "con_.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(its name is a DOS device's)"), std::string::npos) << r.out;
    const ArcxResult l = RunArcx(dir.path(), {"l", "NEW.ARC"});
    EXPECT_EQ(l.out.find(" CON.TXT"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("CON_~"), std::string::npos) << l.out;  // both made unique
}

TEST(ArcxCreate, DateSortAndColumnsForReproducibleArchives) {
    TempDir dir;
    WriteWholeFile(dir / "zeta.txt", "z");
    WriteWholeFile(dir / "alpha.txt", "a");
    WriteWholeFile(dir / "\xC3\x84rger.txt", "\xC3\x84");  // "Ärger": 2 bytes, 1 column
    const std::vector<std::string> files = {"zeta.txt", "alpha.txt", "\xC3\x84rger.txt"};
    std::vector<std::string> args = {"c", "-v", "--sort", "--date", "@0", "ONE.ARC"};
    args.insert(args.end(), files.begin(), files.end());
    ArcxResult r = RunArcx(dir.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The columns hold whatever the name: each line's method begins in column 14.
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> order;
    while (std::getline(lines, line)) {
        order.push_back(line.substr(0, line.find(' ')));
        std::size_t columns = 0, at = 0;
        for (; at < line.size() && columns < 13; ++at)
            if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) ++columns;
        EXPECT_EQ(line.compare(at, 6, "stored"), 0) << line;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ALPHA.TXT", "ZETA.TXT", "\xC3\x84RGER.TXT"}));
    // Made again from files of other dates, the archive is the same byte for byte.
    fs::last_write_time(dir / "zeta.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(50));
    args[5] = "TWO.ARC";
    r = RunArcx(dir.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(dir / "ONE.ARC"), ReadWholeFile(dir / "TWO.ARC"));
    for (const char* bad :
         {"1979-12-31", "2108-01-01", "2027-02-29", "2027-01-03 24:00", "@x", "yesterday"}) {
        SCOPED_TRACE(bad);
        r = RunArcx(dir.path(), {"c", "--date", bad, "BAD.ARC", "zeta.txt"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("--date"), std::string::npos) << r.err;
    }
}

// What a failure leaves: no archive, or with -o the old one, and a message for every write that
// failed.
TEST(ArcxCreate, FailuresOfInputsAndOutputs) {
    TempDir dir;
    WriteWholeFile(dir / "a.txt", "aaaa");
    WriteWholeFile(dir / "OLD.ARC", "the old archive");
    WriteWholeFile(dir / "locked.txt", "cannot be read");
    fs::permissions(dir / "locked.txt", fs::perms::none);
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::string command;
        int status;
        const char* message;
    };
    const std::string arcx = ArcxBinary();
    const std::vector<Case> cases = {
        {"a FILE missing", arcx + " c -o OLD.ARC a.txt gone.txt", 2, "gone.txt: cannot read"},
        {"the archive to a full disk", arcx + " c - a.txt > /dev/full", 2, "write error"},
        {"-v to a full disk", arcx + " c -v -o NEW.ARC a.txt > /dev/full", 2,
         "write error on standard output"},
        {"the archive to a terminal's place", arcx + " c - a.txt < /dev/null", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command =
            "cd " + dir.path().string() + " && " + c.command + " 2> err.txt > /dev/null";
        const std::string full =
            c.command.find("/dev/full") != std::string::npos
                ? "cd " + dir.path().string() + " && " + c.command + " 2> err.txt"
                : command;
        const int status = std::system(full.c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.status) << ReadWholeFile(dir / "err.txt");
        EXPECT_NE(ReadWholeFile(dir / "err.txt").find(c.message), std::string::npos)
            << ReadWholeFile(dir / "err.txt");
        EXPECT_EQ(ReadWholeFile(dir / "OLD.ARC"), "the old archive");
    }
    if (!root) {  // root reads the file whatever its mode
        const ArcxResult r = RunArcx(dir.path(), {"c", "NEW2.ARC", "a.txt", "locked.txt"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("locked.txt: cannot read"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "NEW2.ARC"));
    }
    fs::permissions(dir / "locked.txt", fs::perms::owner_all);
}

}  // namespace
