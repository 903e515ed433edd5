// x hands a new file's naming (linkat, close) to a thread of its own once the run has named a
// few files itself. What a run leaves and says must not tell the two apart: the same files with
// the same bytes and dates, the same lines in the same order, the same status, also when a
// name is taken while its entry is written, a link fails or a close fails after the link. A link
// shim records which thread named each file, so that the threaded path is known to have run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "arc_builder.h"
#include "arcx_run.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/overwrite.h"

namespace {

using namespace arcx_test;

constexpr int EntryCount = 300;
const std::string DuplicateName = "T00119.TXT";  // entry 120 has the name of entry 119 again
const std::string DamagedName = "T00180.TXT";    // fails its CRC check, kept (a message)
const std::string TakenName = "T00240.TXT";      // appears while its entry is written
const std::string ClosingName = "T00270.TXT";    // linked, but its close fails (a late write error)
const std::string FailingName = "T00299.TXT";    // its link fails: the last entry of the run

std::thread::id TestThread;
std::atomic<bool> LinkedOnAnotherThread{false};

// The descriptor of the file just linked as ClosingName; -1: none.
std::atomic<int> ClosingFd{-1};

// The kernel's link, but another file appears under TakenName just before it is linked,
// FailingName cannot be linked (EIO), and the descriptor linked as ClosingName is kept.
int FaultyLinkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (std::this_thread::get_id() != TestThread) LinkedOnAnotherThread = true;
    if (FailingName == to) {
        errno = EIO;
        return -1;
    }
    if (TakenName == to) {
        const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            (void)!::write(fd, "theirs", 6);
            ::close(fd);
        }
    }
    const int linked = ::linkat(fromDir, from, toDir, to, flags);
    if (linked == 0 && ClosingName == to) {
        int fd = fromDir;  // by descriptor, or through /proc/self/fd/N
        if ((flags & AT_EMPTY_PATH) == 0) std::sscanf(from, "/proc/self/fd/%d", &fd);
        ClosingFd = fd;
    }
    return linked;
}

// The kernel's close, but the file linked as ClosingName reports a delayed write error (EIO),
// as network file systems do at close.
int FaultyClose(int fd) {
    int linked = fd;
    const bool failing = fd >= 0 && ClosingFd.compare_exchange_strong(linked, -1);
    const int closed = ::close(fd);
    if (!failing) return closed;
    errno = EIO;
    return -1;
}

Bytes Sample(std::size_t n, unsigned seed) {
    Bytes b(n);
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = i % 5 == 0 ? static_cast<std::uint8_t>(x >> 16) : "tiny entries "[i % 13];
    }
    return b;
}

void WriteArchive(const fs::path& path) {
    ArcBuilder builder;
    for (int i = 0; i < EntryCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%05d.TXT", i == 120 ? 119 : i);
        builder.entry(
            name, 1 + i % 9,
            Sample(100 + static_cast<std::size_t>(i * 37) % 201, static_cast<unsigned>(i)));
        builder.date(static_cast<std::uint16_t>(((10 + i % 40) << 9) | ((1 + i % 12) << 5) | 15))
            .time(static_cast<std::uint16_t>(((i % 24) << 11) | ((i % 60) << 5)));
        if (name == DamagedName) builder.badCrc();
    }
    builder.writeTo(path.string());
}

struct Outcome {
    std::string err;
    int status = -1;
    std::map<std::string, std::pair<std::string, long long>> files;  // bytes, mtime
    bool linkedOnAnotherThread = false;
};

Outcome Extract(const fs::path& archive, const fs::path& out, OverwritePolicy policy,
                bool oneThread) {
    const int startsAt = Namer.startsAt;
    if (oneThread) Namer.startsAt = INT_MAX;
    Namer.checksLoad = false;  // the thread runs on a busy test machine too
    const HostFileCalls saved = HostCalls;
    HostCalls.linkat = FaultyLinkat;
    HostCalls.close = FaultyClose;
    TestThread = std::this_thread::get_id();
    LinkedOnAnotherThread = false;
    QuestionInput = -1;  // no one to ask: the default keeps a taken name, said
    ArcxStatus = ArcxOk;

    ArcxOptions options;
    options.command = ArcxCommand::Extract;
    options.directory = out.string();
    options.overwrite = policy;
    options.archives = {archive.string()};
    Outcome o;
    EXPECT_TRUE(PrepareArcx(options));
    BeginArchive(options.archives[0], options.archives[0]);
    testing::internal::CaptureStderr();
    WalkArchive();
    EndArchive();
    FinishArcx();
    o.err = testing::internal::GetCapturedStderr();
    o.status = ArcxStatus;
    o.linkedOnAnotherThread = LinkedOnAnotherThread;
    HostCalls = saved;
    Namer.startsAt = startsAt;
    Namer.checksLoad = true;

    for (const auto& entry : fs::directory_iterator(out)) {
        struct stat st {};
        EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
        const std::string bytes = ReadWholeFile(entry.path());
        // The file the shim wrote under TakenName has the time it was written, no entry's date.
        const long long mtime = bytes == "theirs" ? 0 : static_cast<long long>(st.st_mtime);
        o.files[entry.path().filename().string()] = {bytes, mtime};
    }
    return o;
}

TEST(ArcxNamer, SameFilesLinesAndStatusAsNamingOnOneThread) {
    TempDir dir;
    const fs::path archive = dir / "TINY.ARC";
    WriteArchive(archive);
    const std::string prefix = "arcx: " + archive.string() + ": ";
    const std::string kept = ": exists, kept (-o overwrites, -n keeps without a word)\n";
    const std::string damaged = prefix + DamagedName + ": fails CRC check\n";
    const std::string eio = std::string(": cannot create the file: ") + std::strerror(EIO) + "\n";
    const std::string failed = prefix + ClosingName + eio + prefix + FailingName + eio;
    struct Case {
        const char* what;
        OverwritePolicy policy;
        std::string err;
        bool replaced;  // the taken names hold the entries' bytes
    };
    const Case cases[] = {
        {"asked, no one to answer", OverwritePolicy::Ask,
         prefix + DuplicateName + kept + damaged + prefix + TakenName + kept + failed, false},
        {"-o", OverwritePolicy::Always, damaged + failed, true},
        {"-n", OverwritePolicy::Never, damaged + failed, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path alone = dir / ("alone" + std::to_string(run));
        const fs::path threaded = dir / ("threaded" + std::to_string(run++));
        const Outcome one = Extract(archive, alone, c.policy, true);
        const Outcome two = Extract(archive, threaded, c.policy, false);
        EXPECT_FALSE(one.linkedOnAnotherThread);
        EXPECT_TRUE(two.linkedOnAnotherThread) << "the namer never ran";

        EXPECT_EQ(one.err, c.err);
        EXPECT_EQ(two.err, one.err);
        EXPECT_EQ(one.status, ArcxArchiveFailed);  // the failed link
        EXPECT_EQ(two.status, one.status);
        for (const auto& [name, file] : one.files) {
            const auto other = two.files.find(name);
            if (other == two.files.end()) {
                ADD_FAILURE() << name << " missing on the namer's path";
            } else if (other->second != file) {
                ADD_FAILURE() << name << " differs: " << other->second.first.size() << " bytes at "
                              << other->second.second << " against " << file.first.size() << " at "
                              << file.second;
            }
        }
        EXPECT_EQ(two.files.size(), one.files.size());
        EXPECT_EQ(one.files.size(), static_cast<std::size_t>(EntryCount - 3));
        EXPECT_EQ(one.files.count(FailingName), 0u);
        EXPECT_EQ(one.files.count(ClosingName), 0u);
        ASSERT_EQ(two.files.count(TakenName), 1u);
        EXPECT_EQ(two.files.at(TakenName).first == "theirs", !c.replaced);
        ASSERT_EQ(two.files.count(DuplicateName), 1u);
        // Entry 120 replaced entry 119's file under -o; otherwise 119's file stays.
        EXPECT_EQ(two.files.at(DuplicateName).first.size(),
                  c.replaced ? 100u + (120u * 37) % 201 : 100u + (119u * 37) % 201);
    }
}

}  // namespace
