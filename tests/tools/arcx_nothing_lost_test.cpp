// arcx x never names an entry it could not finish, and a file it was to replace stays as it was:
// an archive cut inside an entry (read from a file, from standard input, with --salvage), an
// entry that decodes to far more than its header says. Started with a standard descriptor
// closed, no file of arcx's takes its place.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"

namespace {

using namespace arcx_test;

const std::string First = "a first, complete entry\r\n";
const std::string Old = "the complete file that was there\n";

// FIRST.TXT, then BIG.DAT: 20,000 bytes stored.
Bytes BigContents() {
    Bytes big(20000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return big;
}

Bytes TwoEntries() {
    return ArcBuilder()
        .entry("FIRST.TXT", 2, Text(First))
        .entry("BIG.DAT", 2, BigContents())
        .bytes();
}

// Where BIG.DAT's data begins: behind FIRST.TXT's header and data and its own header.
constexpr std::size_t HeaderBytes = 29;
std::size_t BigDataAt() {
    return 2 * HeaderBytes + First.size();
}

TEST(ArcxCutEntry, NeverNamedAndTheReplacedFileStays) {
    struct Source {
        const char* what;
        std::vector<std::string> options;
        bool onStandardInput;
    };
    const Source sources[] = {
        {"a named file", {}, false},
        {"standard input", {}, true},
        {"--salvage", {"--salvage"}, false},
    };
    const Bytes whole = TwoEntries();
    for (const std::size_t into : {std::size_t{0}, std::size_t{1}, std::size_t{8191},
                                   std::size_t{8192}, std::size_t{19999}}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(BigDataAt() + into));
        for (const Source& source : sources) {
            for (const bool overOld : {false, true}) {
                SCOPED_TRACE(std::to_string(into) + " bytes of BIG.DAT's data, " + source.what +
                             (overOld ? ", -o over a complete file" : ", empty destination"));
                TempDir dir;
                WriteWholeFile(dir / "CUT.ARC", std::string(cut.begin(), cut.end()));
                fs::create_directory(dir / "out");
                if (overOld) WriteWholeFile(dir / "out" / "BIG.DAT", Old);
                std::vector<std::string> args = {"x", "-d", "out"};
                if (overOld) args.push_back("-o");
                args.insert(args.end(), source.options.begin(), source.options.end());
                args.push_back(source.onStandardInput ? "-" : "CUT.ARC");
                const ArcxResult r = RunArcx(
                    dir.path(), args,
                    source.onStandardInput ? std::string(cut.begin(), cut.end()) : std::string());
                EXPECT_EQ(r.exitCode, 2) << r.err;
                EXPECT_NE(r.err.find("BIG.DAT: the archive ends inside this entry"),
                          std::string::npos)
                    << r.err;
                EXPECT_EQ(Names(dir / "out"),
                          (overOld ? std::set<std::string>{"FIRST.TXT", "BIG.DAT"}
                                   : std::set<std::string>{"FIRST.TXT"}));
                EXPECT_EQ(ReadWholeFile(dir / "out" / "FIRST.TXT"), First);
                if (overOld) {
                    EXPECT_EQ(ReadWholeFile(dir / "out" / "BIG.DAT"), Old);
                }
            }
        }
    }
}

// 2,700 bytes of run-length codes that decode to 5 MB, under a header that says 1,000: x stops
// it as damage and keeps nothing (a file it was to replace stays), t says so too, and l, which
// decodes nothing, lists the header's sizes as ever.
TEST(ArcxRunawayEntry, DecodingFarPastItsStatedSizeIsDamage) {
    Bytes packed = {'z'};
    for (int i = 0; i < 5 * 1024 * 1024 / 254; ++i) {
        packed.push_back(0x90);
        packed.push_back(0xFF);
    }
    TempDir dir;
    ArcBuilder()
        .entry("FIRST.TXT", 2, Text(First))
        .raw("BOMB.TXT", 3, packed)
        .originalSize(1000)
        .entry("LAST.TXT", 2, Text("behind it"))
        .writeTo((dir / "BOMB.ARC").string());
    const std::string damage =
        "arcx: BOMB.ARC: BOMB.TXT: decodes to more than 1049576 bytes, the header says 1000\n";
    for (const bool overOld : {false, true}) {
        SCOPED_TRACE(overOld ? "-o over a complete file" : "empty destination");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        if (overOld) WriteWholeFile(dir / "out" / "BOMB.TXT", Old);
        const ArcxResult x = RunArcx(dir.path(), {"x", "-o", "-d", "out", "BOMB.ARC"});
        EXPECT_EQ(x.exitCode, 2);
        EXPECT_EQ(x.err, damage);
        EXPECT_EQ(Names(dir / "out"), (overOld ? std::set<std::string>{"FIRST.TXT", "BOMB.TXT"}
                                               : std::set<std::string>{"FIRST.TXT"}));
        if (overOld) {
            EXPECT_EQ(ReadWholeFile(dir / "out" / "BOMB.TXT"), Old);
        }
    }
    const ArcxResult t = RunArcx(dir.path(), {"t", "BOMB.ARC"});
    EXPECT_EQ(t.exitCode, 2);
    EXPECT_EQ(t.err, damage);
    const ArcxResult p = RunArcx(dir.path(), {"p", "BOMB.ARC", "BOMB.TXT"});
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_LE(p.out.size(), 1049576u);
    const ArcxResult l = RunArcx(dir.path(), {"l", "BOMB.ARC"});
    EXPECT_EQ(l.exitCode, 0) << l.err;
    EXPECT_EQ(l.err, "");
    EXPECT_NE(l.out.find("      1000"), std::string::npos) << l.out;
}

// ---- Standard descriptors closed at the start ----------------------------------------------
// arcx started with descriptor fd closed, in dir; its exit code.
int RunWithClosed(const fs::path& dir, int fd, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string sink = (dir / ".." / (dir.filename().string() + ".stream")).string();
    for (int std = 0; std <= 2; ++std) {
        if (std == fd) {
            posix_spawn_file_actions_addclose(&actions, std);
        } else {
            posix_spawn_file_actions_addopen(&actions, std, std == 0 ? "/dev/null" : sink.c_str(),
                                             std == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
        }
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const std::string binary = ArcxBinary();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    fs::remove(sink);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove(sink);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With -v (lines on standard output) and a failing entry (a message on standard error), c and x
// write what they always write: the archive and the files are the same as with every
// descriptor open.
TEST(ArcxClosedDescriptors, NoFileOfArcxBecomesAStandardStream) {
    TempDir dir;
    WriteWholeFile(dir / "a.txt", "alpha\n");
    WriteWholeFile(dir / "b.txt", std::string(3000, 'b'));
    ASSERT_EQ(RunArcx(dir.path(), {"c", "REF.ARC", "a.txt", "b.txt"}).exitCode, 0);
    const std::string reference = ReadWholeFile(dir / "REF.ARC");
    ArcBuilder()
        .entry("GOOD.TXT", 3, Text("good"))
        .entry("BAD.TXT", 2, Text("altered"))
        .badCrc()
        .writeTo((dir / "X.ARC").string());
    for (int fd = 0; fd <= 2; ++fd) {
        SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
        fs::remove(dir / "NEW.ARC");
        EXPECT_EQ(RunWithClosed(dir.path(), fd, {"c", "-v", "NEW.ARC", "a.txt", "b.txt"}), 0);
        // The same bytes as the reference but for the dates, which are the files' own.
        EXPECT_EQ(ReadWholeFile(dir / "NEW.ARC"), reference);
        fs::remove_all(dir / "out");
        EXPECT_EQ(RunWithClosed(dir.path(), fd, {"x", "-v", "-d", "out", "X.ARC"}), 1);
        EXPECT_EQ(ReadWholeFile(dir / "out" / "GOOD.TXT"), "good");
        EXPECT_EQ(ReadWholeFile(dir / "out" / "BAD.TXT"), "altered");
        EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{"BAD.TXT", "GOOD.TXT"}));
    }
}

}  // namespace
