// No heap allocation while extracting: every operator new of this test binary is counted, and
// the walk of a large archive of every method, extracted into files and tested, takes none.
// Outside the sanitizer builds (whose allocator must stay in charge) every malloc of the C
// library is counted too, and a walk of thousands of tiny entries of every method takes no
// more of them than a walk of a third as many: nothing is allocated per entry, not even by the
// C library's time conversion, which the stamps of the extracted files go through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"
#include "counting_allocator.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"

namespace {

using namespace arcx_test;

Bytes Sample(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(rng())
                                 : static_cast<std::uint8_t>("the walk allocates nothing "[i % 27]);
    }
    return b;
}

// 600 entries of every method (names up to 12 characters and one of code page bytes), a few of
// them large, one with a bad CRC and one of an unknown method.
void WriteLargeArchive(const fs::path& path) {
    ArcBuilder builder;
    for (int i = 0; i < 600; ++i) {
        const int method = 1 + i % 9;
        const std::size_t size = i % 97 == 0 ? 300000 : 200 + static_cast<std::size_t>(i) * 13;
        builder.entry("ENTRY" + std::to_string(i) + ".DAT", method,
                      Sample(size, static_cast<unsigned>(i)));
    }
    builder.entry("\x90\x90\x90\x90LONG.TXT", 9, Sample(5000, 1));
    builder.entry("BAD.CRC", 2, Sample(100, 2)).badCrc();
    builder.raw("NEW.BIN", 12, Sample(100, 3));
    builder.writeTo(path.string());
}

// Allocations (operator new and malloc) of one walk of the archive, which holds entries that
// all decode without a message.
long AllocationsOfCleanWalk(const ArcxOptions& options) {
    EXPECT_TRUE(PrepareArcx(options));
    BeginArchive(options.archives[0], options.archives[0]);
    const long before = Allocations.load() + Mallocs.load();
    WalkArchive();
    const long during = Allocations.load() + Mallocs.load() - before;
    EndArchive();
    FinishArcx();
    EXPECT_EQ(ArcxStatus, ArcxOk);
    return during;
}

// count entries of 100 to 300 bytes, every method in turn, each with a date and time of its own.
void WriteTinyArchive(const fs::path& path, int count) {
    ArcBuilder builder;
    for (int i = 0; i < count; ++i) {
        builder.entry(
            "T" + std::to_string(i) + ".TXT", 1 + i % 9,
            Sample(100 + static_cast<std::size_t>(i * 37) % 201, static_cast<unsigned>(i)));
        builder.date(static_cast<std::uint16_t>(((10 + i % 40) << 9) | ((1 + i % 12) << 5) | 15))
            .time(static_cast<std::uint16_t>(((i % 24) << 11) | ((i % 60) << 5)));
    }
    builder.writeTo(path.string());
}

long AllocationsOfWalk(const ArcxOptions& options) {
    EXPECT_TRUE(PrepareArcx(options));
    BeginArchive(options.archives[0], options.archives[0]);
    testing::internal::CaptureStderr();  // the messages of the bad entries
    const long before = Allocations.load();
    WalkArchive();
    const long during = Allocations.load() - before;
    const std::string err = testing::internal::GetCapturedStderr();
    EndArchive();
    FinishArcx();
    EXPECT_NE(err.find("BAD.CRC: fails CRC check"), std::string::npos) << err;
    EXPECT_NE(err.find("NEW.BIN: unknown method 12, skipped"), std::string::npos) << err;
    return during;
}

// The namer thread runs whatever the test machine's load: its path is one of those counted.
struct NamerWhateverTheLoad {
    NamerWhateverTheLoad() { Namer.checksLoad = false; }
    ~NamerWhateverTheLoad() { Namer.checksLoad = true; }
};

TEST(ArcxAllocations, NoneWhileExtractingOrTesting) {
    const NamerWhateverTheLoad namer;
    TempDir dir;
    const fs::path archive = dir / "large.arc";
    WriteLargeArchive(archive);

    ArcxOptions extract;
    extract.command = ArcxCommand::Extract;
    extract.directory = (dir / "out").string();
    extract.overwrite = OverwritePolicy::Always;
    extract.archives = {archive.string()};
    EXPECT_EQ(AllocationsOfWalk(extract), 0);
    EXPECT_EQ(ArcxStatus, ArcxEntryFailed);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 602);
    EXPECT_EQ(fs::file_size(dir / "out/ENTRY97.DAT"), 300000u);

    // A second time over the existing files (replaced), then as a test.
    EXPECT_EQ(AllocationsOfWalk(extract), 0);
    ArcxOptions test = extract;
    test.command = ArcxCommand::Test;
    test.directory.clear();
    EXPECT_EQ(AllocationsOfWalk(test), 0);
    EXPECT_EQ(ArcxStatus, ArcxEntryFailed);
}

}  // namespace

namespace {

TEST(ArcxAllocations, DoNotGrowWithTheNumberOfTinyEntries) {
    if (!KAV_COUNTS_MALLOC) GTEST_SKIP() << "malloc belongs to the sanitizer here";
    const NamerWhateverTheLoad namer;
    // Without TZ the C library's mktime reads the zone anew, allocating, on every call.
    const char* tz = std::getenv("TZ");
    const std::string savedTz = tz != nullptr ? tz : "";
    ::unsetenv("TZ");
    ::tzset();

    TempDir dir;
    WriteTinyArchive(dir / "few.arc", 900);
    WriteTinyArchive(dir / "many.arc", 2700);
    ArcxOptions extract;
    extract.command = ArcxCommand::Extract;
    extract.overwrite = OverwritePolicy::Always;
    extract.directory = (dir / "few").string();
    extract.archives = {(dir / "few.arc").string()};
    const long few = AllocationsOfCleanWalk(extract);  // also what is set up once per run
    extract.directory = (dir / "many").string();
    extract.archives = {(dir / "many.arc").string()};
    const long many = AllocationsOfCleanWalk(extract);
    EXPECT_LE(many, few) << "900 entries: " << few << ", 2700 entries: " << many;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "many"), fs::directory_iterator()), 2700);

    ArcxOptions test = extract;
    test.command = ArcxCommand::Test;
    test.directory.clear();
    EXPECT_LE(AllocationsOfCleanWalk(test), few);

    if (tz != nullptr) ::setenv("TZ", savedTz.c_str(), 1);
    ::tzset();
}

}  // namespace

namespace {

// ---- Running out of memory ------------------------------------------------------------------
// Every allocation of a run failing in turn, for each command (x and c on the temporary-name
// path, whose name a failure must not leave): the run ends with status 0 (the allocation was
// one it can do without) or with "arcx: out of memory" and status 2, never by a signal; no
// temporary name stays and no file of an entry is there but complete.
TEST(ArcxAllocations, RunningOutOfMemoryIsAMessageAndStatus2) {
    TempDir dir;
    const std::string contents(20000, 'k');
    ArcBuilder()
        .entry("A.TXT", 3, Text(contents))
        .entry("B.TXT", 8, Text(contents))
        .writeTo((dir / "M.ARC").string());
    WriteWholeFile(dir / "f.txt", contents);
    const std::vector<std::vector<std::string>> commands = {
        {"l", "M.ARC"},
        {"l", "-j", "M.ARC"},
        {"t", "M.ARC"},
        {"p", "M.ARC"},
        {"x", "-o", "-d", "out", "M.ARC"},
        {"c", "-o", "N.ARC", "f.txt"},
        {"t", "-J", "2", "M.ARC", "M.ARC"},  // on threads of their own, each archive's failure
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    UnnamedFilesUsable = false;
    for (const auto& command : commands) {
        for (long n = 0;; ++n) {
            SCOPED_TRACE(command[0] + " with allocation " + std::to_string(n) + " failing");
            std::vector<std::string> args = command;
            args.insert(args.begin(), "arcx");
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            FailAfter = n;
            const int status = ArcxMain(static_cast<int>(args.size()), argv.data());
            const bool failed = FailAfter.load() < 0;
            FailAfter = -1;
            (void)testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_EQ(fs::current_path(), dir.path());
            if (failed && status != 0) {
                EXPECT_EQ(status, ArcxArchiveFailed);
                const bool threads = command[1] == "-J";
                EXPECT_NE(err.find(threads ? "out of memory" : "arcx: out of memory"),
                          std::string::npos)
                    << err;
            }
            for (const fs::path& d : {dir.path(), dir / "out"}) {
                if (!fs::exists(d)) continue;
                for (const auto& e : fs::directory_iterator(d)) {
                    const std::string name = e.path().filename().string();
                    EXPECT_NE(name.rfind(".arcx", 0), 0u) << name;
                    if (name == "A.TXT" || name == "B.TXT") {
                        EXPECT_EQ(fs::file_size(e.path()), contents.size()) << name;
                    }
                }
            }
            if (!failed) break;  // every allocation of the run was made to fail once
        }
    }
    UnnamedFilesUsable = true;
    fs::current_path(cwd);
}

}  // namespace
