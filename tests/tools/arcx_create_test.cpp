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
