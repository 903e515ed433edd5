// No heap allocation per entry in the installer's extraction: every operator new and (outside
// the sanitizer builds, whose allocator must stay in charge) every malloc of this test binary is
// counted, and a walk of thousands of tiny entries into a fresh directory takes no more of them
// than a walk of a third as many. Each entry goes through the DOS stand-in's whole path: the
// existence test and the creation of its name (one resolution), the directory cache and the
// short names the new file gets, the unnamed file named at its close, the stamp, the
// "Extracting:" line on the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "arc_builder.h"
#include "counting_allocator.h"
#include "walk_fixture.h"

namespace {

namespace fs = std::filesystem;

class InstallerAllocations : public WalkFixture {
  protected:
    // count entries of 100 to 300 bytes, every method in turn, each with a date and time of
    // its own, extracted into C:\<dir> (new): the allocations of the walk alone.
    long AllocationsOfWalk(const std::string& dir, int count) {
        ArcBuilder builder;
        for (int i = 0; i < count; ++i) {
            Bytes data(100 + static_cast<std::size_t>(i * 37) % 201);
            for (std::size_t b = 0; b < data.size(); ++b)
                data[b] = static_cast<std::uint8_t>("no allocation per entry "[(b + i) % 24]);
            builder.entry("T" + std::to_string(i) + ".TXT", 1 + i % 9, data)
                .date(static_cast<std::uint16_t>(((10 + i % 40) << 9) | ((1 + i % 12) << 5) | 15))
                .time(static_cast<std::uint16_t>(((i % 24) << 11) | ((i % 60) << 5)));
        }
        PutArchive(builder.bytes());
        drives.mkdir("C:\\" + dir);
        ResetInstallerState();
        long during = -1;
        const ConsoleRun run = RunScripted("", [&] {
            EXPECT_EQ(dos::ChDir(("C:\\" + dir).c_str()), dos::Ok);
            ArcName = ArchiveDos;
            const long before = Mallocs.load();
            ExtractArchive();
            during = Mallocs.load() - before;
        });
        InstallerWalk.reset();
        EXPECT_EQ(run.exitCode, 0);
        const fs::path host = drives.host("C:\\" + dir);
        EXPECT_EQ(std::distance(fs::directory_iterator(host), fs::directory_iterator()), count);
        EXPECT_EQ(fs::file_size(host / "T7.TXT"), 100u + (7 * 37) % 201);
        return during;
    }
};

TEST_F(InstallerAllocations, DoNotGrowWithTheNumberOfTinyEntries) {
    if (!KAV_COUNTS_MALLOC) GTEST_SKIP() << "malloc belongs to the sanitizer here";
    // Without TZ the C library's mktime reads the zone anew, allocating, on every call.
    const char* tz = std::getenv("TZ");
    const std::string savedTz = tz != nullptr ? tz : "";
    ::unsetenv("TZ");
    ::tzset();

    const long few = AllocationsOfWalk("FEW", 900);  // also what is set up once per run
    const long many = AllocationsOfWalk("MANY", 2700);
    EXPECT_LE(many, few) << "900 entries: " << few << ", 2700 entries: " << many;

    if (tz != nullptr) ::setenv("TZ", savedTz.c_str(), 1);
    ::tzset();
}

}  // namespace
