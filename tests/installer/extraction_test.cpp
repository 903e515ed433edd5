// The archive walk and the output files on temporary drives and the scripted console: what the
// user reads, which keys are asked for, and what lands in the destination.
#include "installer/extraction.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "console_run.h"
#include "dosutil/dos_services.h"
#include "installer/dos_seam.h"
#include "installer/installer_state.h"
#include "installer/output_files.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/pc/key_source.h"
#include "temp_drives.h"
#include "walk_fixture.h"

namespace {

bool Has(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

class ArchiveWalk : public WalkFixture {};

TEST_F(ArchiveWalk, HeaderCases) {
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<std::string> lines;  // the whole output, line by line
        std::vector<std::string> files;  // the destination afterwards
    };
    const Bytes a = ArcBuilder().raw("A.TXT", 2, Text("aaa")).bytes();
    Bytes notArc = Text("PK\x03\x04 not an archive");
    Bytes junkAfterEntry = ArcBuilder().raw("A.TXT", 2, Text("aaa")).endMarker(false).bytes();
    junkAfterEntry.push_back('J');
    const Case cases[] = {
        {"only the end marker", {0x1A, 0x00}, {}, {}},
        {"an empty file", {}, {}, {}},
        {"one stored entry", a, {"", "Extracting: A.TXT"}, {"A.TXT"}},
        {"no end marker",
         ArcBuilder().raw("A.TXT", 2, Text("aaa")).endMarker(false).bytes(),
         {"", "Extracting: A.TXT"},
         {"A.TXT"}},
        {"a marker byte and then the end: method 0",
         ArcBuilder().raw("A.TXT", 2, Text("aaa")).endMarker(false).trailing({0x1A}).bytes(),
         {"", "Extracting: A.TXT"},
         {"A.TXT"}},
        {"bytes after the end marker are never read",
         ArcBuilder().raw("A.TXT", 2, Text("aaa")).trailing({0x1A, 0x02, 'B', 0, 0x55}).bytes(),
         {"", "Extracting: A.TXT"},
         {"A.TXT"}},
        {"method 12 between two entries is skipped",
         ArcBuilder()
             .raw("A.TXT", 2, Text("aaa"))
             .raw("NEW.DAT", 12, Text("future data"))
             .raw("C.TXT", 2, Text("ccc"))
             .bytes(),
         {"", "Extracting: A.TXT", "Skipping: NEW.DAT -- Try a newer version of TOLEX", "",
          "Extracting: C.TXT"},
         {"A.TXT", "C.TXT"}},
        {"not an archive",
         notArc,
         {"Missing or invalid header in D:\\TEST.ARC", "Returning to DOS", "\a"},
         {}},
        {"junk where the second header belongs",
         junkAfterEntry,
         {"", "Extracting: A.TXT", "Missing or invalid header in D:\\TEST.ARC", "Returning to DOS",
          "\a"},
         {"A.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drives.mkdir("C:\\DEST");
        const ConsoleRun run = Walk(c.archive);
        const bool fatal = !c.lines.empty() && c.lines.back() == "\a";
        EXPECT_EQ(run.exitCode, fatal ? ExitDamagedArchive : 0);
        EXPECT_EQ(run.Lines(), c.lines);
        for (const std::string& f : c.files)
            EXPECT_TRUE(InDest(f)) << f;
        std::filesystem::remove_all(drives.host("C:\\DEST"));
    }
}

TEST_F(ArchiveWalk, FatalHeaderMessageIsCutToOneHundredCharacters) {
    const std::string longName =
        "D:\\" + std::string(60, 'X') + "\\" + std::string(8, 'Y') + ".ARC";  // 74 characters
    drives.write(longName, "not an archive");
    const ConsoleRun run = WalkPut(longName.c_str());
    const std::string expected = ("Missing or invalid header in " + longName).substr(0, 100);
    ASSERT_FALSE(run.Lines().empty());
    EXPECT_EQ(run.Lines()[0], expected);
}

TEST_F(ArchiveWalk, MissingArchiveIsFileNotFound) {
    const ConsoleRun run = WalkPut("D:\\NONE.ARC");
    EXPECT_EQ(run.exitCode, dos::FileNotFound);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"File Not Found", "Returning to DOS", "\a"}));
}

// Read-only media hold read-only archives: the archive is only ever read.
TEST_F(ArchiveWalk, ReadOnlyArchiveIsExtracted) {
    PutArchive(ArcBuilder().raw("A.TXT", 2, Text("aaa")).bytes());
    drives.makeReadOnly(ArchiveDos);
    const ConsoleRun run = WalkPut(ArchiveDos);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: A.TXT"}));
    EXPECT_EQ(Dest("A.TXT"), "aaa");
}

// Every stored name lands in the destination under its last component; names that are no file
// name are passed over with "Skipping: ".
TEST_F(ArchiveWalk, NamesStayInTheDestination) {
    const Bytes arc = ArcBuilder()
                          .raw("\\ROOT.TXT", 2, Text("1"))
                          .raw("C:\\DOS\\X.TXT", 2, Text("2"))
                          .raw("D:Y.TXT", 2, Text("3"))
                          .raw("../../Z.TXT", 2, Text("4"))
                          .raw("", 2, Text("5"))
                          .raw("..", 2, Text("6"))
                          .raw("SUB\\", 2, Text("7"))
                          .raw("THIRTEEN.CHR", 2, Text("8"))
                          .raw("ABCDEFGHIJKLM", 2, Text("9"))
                          .bytes();
    const ConsoleRun run = Walk(arc);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{
                  "", "Extracting: ROOT.TXT", "", "Extracting: X.TXT", "", "Extracting: Y.TXT", "",
                  "Extracting: Z.TXT", "Skipping: ", "Skipping: ..", "Skipping: ", "",
                  "Extracting: THIRTEEN.CHR", "", "Extracting: ABCDEFGHIJKLM"}));
    EXPECT_EQ(Dest("ROOT.TXT"), "1");
    EXPECT_EQ(Dest("X.TXT"), "2");
    EXPECT_EQ(Dest("Y.TXT"), "3");
    EXPECT_EQ(Dest("Z.TXT"), "4");
    EXPECT_EQ(Dest("ABCDEFGHIJKLM"), "9");
    EXPECT_FALSE(drives.exists("C:\\ROOT.TXT"));
    EXPECT_FALSE(drives.exists("C:\\Z.TXT"));
    EXPECT_FALSE(drives.exists("D:\\Y.TXT"));
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A whole walk of every method mkarc writes: byte-exact files with their stored date and time,
// an empty one and one of exactly one output buffer among them, the same file under method 1
// and 2, and the CRC warning for one altered byte.
TEST_F(ArchiveWalk, WholeArchiveByteExactWithStamps) {
    Bytes text;
    for (int i = 0; i < 4000; ++i) {
        const std::string line = "Line " + std::to_string(i) + ": the quick brown fox\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes binary(30000);
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<std::uint8_t>((i % 300 < 40) ? 0x90 : (i * i) >> 5);
    }
    ArcBuilder builder;
    std::vector<std::pair<std::string, Bytes>> files;
    for (int method = 1; method <= 9; ++method) {
        Bytes probe;
        if (!EncodeMethod(method, Bytes{1}, probe)) continue;
        const std::string name = "M" + std::to_string(method) + ".TXT";
        builder.entry(name, method, text).date(DosDate(1990, 2, 3)).time(DosTime(12, 34, 56));
        files.emplace_back(name, text);
        const std::string bin = "M" + std::to_string(method) + ".BIN";
        builder.entry(bin, method, binary).date(DosDate(1985, 7, 1)).time(DosTime(0, 0, 2));
        files.emplace_back(bin, binary);
    }
    builder.entry("EMPTY", 2, {}).entry("BUFFER", 2, Bytes(OutBufSize, 0x33));
    files.emplace_back("EMPTY", Bytes{});
    files.emplace_back("BUFFER", Bytes(OutBufSize, 0x33));
    Bytes arc = builder.raw("ALTERED.TXT", 2, Text("one byte differs")).bytes();
    arc[arc.size() - 3] ^= 0x01;  // a data byte of the last entry

    const ConsoleRun run = Walk(arc);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines().back(), "WARNING: File ALTERED.TXT fails CRC check");
    EXPECT_FALSE(Has(run.output.substr(0, run.output.size() - 50), "fails CRC"));
    for (const auto& [name, contents] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Dest(name), std::string(contents.begin(), contents.end()));
    }
    EXPECT_EQ(Dest("ALTERED.TXT"), "one byte differr");  // written in full, as stored
    struct stat st {};
    ASSERT_EQ(::stat(drives.host("C:\\DEST\\M2.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, LocalTime(1990, 2, 3, 12, 34, 56));
    ASSERT_EQ(::stat(drives.host("C:\\DEST\\M2.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, LocalTime(1985, 7, 1, 0, 0, 2));
    ASSERT_EQ(::stat(drives.host("C:\\DEST\\EMPTY").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, LocalTime(1980, 1, 1, 0, 0, 0));
}

// The archive's end cuts the last entry short: its real bytes are written, then the CRC check
// reports it; nothing is made up.
TEST_F(ArchiveWalk, EntryCutShortByTheArchiveEnd) {
    Bytes arc = ArcBuilder().raw("CUT.TXT", 2, Text("0123456789")).endMarker(false).bytes();
    arc.resize(arc.size() - 4);
    const ConsoleRun run = Walk(arc);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: CUT.TXT",
                                                     "WARNING: File CUT.TXT fails CRC check"}));
    EXPECT_EQ(Dest("CUT.TXT"), "012345");
}

// ---- The overwrite question ---------------------------------------------------------------
const std::string Question(const std::string& name) {
    return "WARNING: " + name + " exists. Overwrite(Y/N/All/ESC)? ";
}

TEST_F(ArchiveWalk, OverwriteAnswers) {
    struct Case {
        const char* name;
        const char* keys;
        std::string echo;  // what follows the question on its line
        bool replaced;     // A.TXT replaced
        bool walkGoesOn;   // B.TXT extracted afterwards
        int bells;
    };
    const Case cases[] = {
        {"Y", "Y", "Y", true, true, 0},
        {"y", "y", "Y", true, true, 0},
        {"N", "N", "N", false, true, 0},
        {"n", "n", "N", false, true, 0},
        {"A", "A", "A", true, true, 0},
        {"a", "a", "A", true, true, 0},
        {"ESC", "{Esc}", "Aborted", false, false, 0},
        {"other keys ring", "x{F1}1y", "Y", true, true, 3},
    };
    const Bytes arc =
        ArcBuilder().raw("A.TXT", 2, Text("new")).raw("B.TXT", 2, Text("bbb")).bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AbortRequested = false;
        OverwriteAll = false;
        drives.write("C:\\DEST\\A.TXT", "old");
        std::filesystem::remove(drives.host("C:\\DEST\\B.TXT"));
        const ConsoleRun run = Walk(arc, c.keys);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.keysLeft, 0);
        const std::vector<std::string> lines = run.Lines();
        ASSERT_GE(lines.size(), 3u);
        // Each refused key rings on the question's line.
        EXPECT_EQ(lines[2], Question("A.TXT") + std::string(c.bells, '\a') + c.echo);
        EXPECT_EQ(Dest("A.TXT"), c.replaced ? "new" : "old");
        EXPECT_EQ(InDest("B.TXT"), c.walkGoesOn);
        EXPECT_EQ(AbortRequested, !c.walkGoesOn);
        EXPECT_EQ(OverwriteAll, c.echo == "A");
        EXPECT_EQ(run.bells, c.bells);
        if (c.echo == "N") {
            EXPECT_EQ(lines[3], "Skipping: A.TXT");
        } else if (c.echo == "Y") {
            EXPECT_EQ(lines[3], "");  // straight on to the next entry
        }
    }
}

// N leaves the existing file as it was, date included.
TEST_F(ArchiveWalk, AnswerNLeavesTheFileUntouched) {
    const std::string host = drives.write("C:\\DEST\\A.TXT", "old");
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    (void)Walk(ArcBuilder().raw("A.TXT", 2, Text("new")).bytes(), "n");
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(Dest("A.TXT"), "old");
}

TEST_F(ArchiveWalk, OverwriteAllCarriesAcrossArchives) {
    drives.write("C:\\DEST\\A.TXT", "old");
    drives.write("C:\\DEST\\B.TXT", "old");
    drives.write("C:\\DEST\\C.TXT", "old");
    PutArchive(ArcBuilder().raw("A.TXT", 2, Text("a")).raw("B.TXT", 2, Text("b")).bytes());
    PutArchive(ArcBuilder().raw("C.TXT", 2, Text("c")).bytes(), "D:\\SECOND.ARC");
    const ConsoleRun run = RunScripted("a", [] {
        PushExitProc(DiscardOutput);
        dos::ChDir("C:\\DEST");
        ArcName = ArchiveDos;
        ExtractArchive();
        ArcName = "D:\\SECOND.ARC";
        ExtractArchive();
    });
    EXPECT_EQ(run.keysLeft, 0);
    EXPECT_FALSE(run.scriptEnded);
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{"", "Extracting: A.TXT", Question("A.TXT") + "A", "",
                                        "Extracting: B.TXT", "", "Extracting: C.TXT"}));
    EXPECT_EQ(Dest("A.TXT") + Dest("B.TXT") + Dest("C.TXT"), "abc");
}

TEST_F(ArchiveWalk, ProgramFileWarningOnlyForTheExactName) {
    drives.write("C:\\DEST\\KAV.EXE", "old");
    ConsoleRun run = Walk(ArcBuilder().raw("KAV.EXE", 2, Text("new")).bytes(), "y");
    const std::string stars(59, '*');
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{
                  "", "Extracting: KAV.EXE", stars,
                  "KAV.EXE may contain info which you previously cloned.",
                  "If so, you should save the information with \"KAV SAVEIMAGE\"",
                  "before overwriting your old KAV.EXE.  Then, come back",
                  "to this installation program, overwrite KAV.EXE and",
                  "then use \"KAV READIMAGE\" to get your old clone info into",
                  "the new version of KAV.EXE.", stars, "\a" + Question("KAV.EXE") + "Y"}));
    EXPECT_EQ(run.bells, 1);
    // The lower-case name finds the same file, but gets only the ordinary question.
    run = Walk(ArcBuilder().raw("kav.exe", 2, Text("newer")).bytes(), "y");
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{"", "Extracting: kav.exe", Question("kav.exe") + "Y"}));
    EXPECT_EQ(Dest("KAV.EXE"), "newer");
    // With OverwriteAll set, no box and no question.
    OverwriteAll = true;
    run = Walk(ArcBuilder().raw("KAV.EXE", 2, Text("newest")).bytes());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: KAV.EXE"}));
    EXPECT_EQ(Dest("KAV.EXE"), "newest");
}

// A read-only file counts as absent: no question, and its creation fails with 5.
TEST_F(ArchiveWalk, ReadOnlyExistingFileIsDirectoryFull) {
    drives.write("C:\\DEST\\A.TXT", "old");
    drives.makeReadOnly("C:\\DEST\\A.TXT");
    const ConsoleRun run = Walk(ArcBuilder().raw("A.TXT", 2, Text("new")).bytes());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: A.TXT", "Directory Full",
                                                     "Returning to DOS", "\a"}));
    EXPECT_EQ(Dest("A.TXT"), "old");
}

// ---- Disk space -----------------------------------------------------------------------------
constexpr std::uint64_t Cluster = 512;  // the stand-in's cluster on a small drive

std::vector<std::string> SpaceLines(std::uint32_t needed, std::uint64_t free) {
    return {"",
            "You don't have enough space to extract the file.",
            "The extracted size will be " + std::to_string(needed) + " bytes and you only have " +
                std::to_string(free) + " bytes free.",
            "Insert a new disk with sufficient space and then hit any key,",
            "or else hit ESC to abort.",
            "\a"};
}

TEST_F(ArchiveWalk, DiskSpaceEqualPromptsOneByteMoreDoesNot) {
    drives.limit('C', 100 * Cluster);
    // One byte less than the free space: no prompt.
    ConsoleRun run =
        Walk(ArcBuilder().raw("A.TXT", 2, Text("a")).originalSize(100 * Cluster - 1).bytes());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: A.TXT"}));
    ASSERT_EQ(dos::Erase("C:\\DEST\\A.TXT"), dos::Ok);  // through DOS, which counts it
    // Exactly the free space: the prompt; ESC deletes the file and ends with 0.
    run = Walk(ArcBuilder()
                   .raw("A.TXT", 2, Text("a"))
                   .originalSize(100 * Cluster)
                   .raw("B.TXT", 2, Text("b"))
                   .bytes(),
               "{Esc}");
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> expected = {"", "Extracting: A.TXT"};
    for (const std::string& l : SpaceLines(100 * Cluster, 100 * Cluster))
        expected.push_back(l);
    EXPECT_EQ(run.Lines(), expected);
    EXPECT_FALSE(InDest("A.TXT"));
    EXPECT_FALSE(InDest("B.TXT"));
}

TEST_F(ArchiveWalk, DiskSpaceZeroSizeOnAFullDrive) {
    drives.limit('C', 4 * Cluster);
    drives.write("C:\\DEST\\FILLER", std::string(4 * Cluster, 'f'));
    const ConsoleRun run = Walk(ArcBuilder().raw("A.TXT", 2, {}).bytes(), "{Esc}");
    std::vector<std::string> expected = {"", "Extracting: A.TXT"};
    for (const std::string& l : SpaceLines(0, 0))
        expected.push_back(l);
    EXPECT_EQ(run.Lines(), expected);
}

// A console that frees the space while the prompt waits, then presses a key: the check is made
// again and the extraction goes on.
class FreeingConsole final : public ConsoleDevice {
  public:
    FreeingConsole(ConsoleDevice& inner, std::string filler) : inner_(inner), filler_(filler) {}
    PcKey WaitKey() override {
        std::filesystem::remove(filler_);
        ++waits;
        return 0x2D78;  // 'x'
    }
    bool KeyWaiting() override { return true; }
    void Delay(unsigned ms) override { inner_.Delay(ms); }
    void Bell() override { inner_.Bell(); }
    void Present() override { inner_.Present(); }
    int waits = 0;

  private:
    ConsoleDevice& inner_;
    std::string filler_;
};

TEST_F(ArchiveWalk, DiskSpaceKeyAfterFreeingGoesOn) {
    drives.limit('C', 100 * Cluster);
    const std::string filler = drives.write("C:\\FILLER", std::string(60 * Cluster, 'f'));
    PutArchive(ArcBuilder().raw("A.TXT", 2, Text("a")).originalSize(50 * Cluster).bytes());
    std::optional<FreeingConsole> console;  // outlives the run and its exit chain
    const ConsoleRun run = WalkPut(ArchiveDos, "", [&] {
        console.emplace(CurrentConsoleDevice(), filler);
        UseConsoleDevice(&*console);
    });
    ASSERT_TRUE(console.has_value());
    EXPECT_EQ(console->waits, 1);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> expected = {"", "Extracting: A.TXT"};
    for (const std::string& l : SpaceLines(50 * Cluster, 40 * Cluster))
        expected.push_back(l);
    EXPECT_EQ(run.Lines(), expected);
    EXPECT_EQ(Dest("A.TXT"), "a");
}

// A write past the drive's capacity (the header understated the size): "Disk Full", the
// incomplete file gone, the earlier file intact.
TEST_F(ArchiveWalk, WritePastCapacityIsDiskFull) {
    drives.limit('C', 40 * Cluster);
    const Bytes big(3 * OutBufSize, 'b');
    const ConsoleRun run = Walk(ArcBuilder()
                                    .raw("SMALL.TXT", 2, Text("small"))
                                    .raw("BIG.DAT", 2, big)
                                    .originalSize(10)
                                    .raw("LATER.TXT", 2, Text("later"))
                                    .bytes());
    EXPECT_EQ(run.exitCode, dos::DiskWriteError);
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{"", "Extracting: SMALL.TXT", "", "Extracting: BIG.DAT",
                                        "Disk Full", "Returning to DOS", "\a"}));
    EXPECT_EQ(Dest("SMALL.TXT"), "small");
    EXPECT_FALSE(InDest("BIG.DAT"));
    EXPECT_FALSE(InDest("LATER.TXT"));
}

}  // namespace

namespace {

// ---- Output files that cannot be finished ----------------------------------------------------
// A decoder's fatal message leaves no output file behind; the files completed before stay.
TEST_F(ArchiveWalk, DecoderFatalLeavesNoIncompleteFile) {
    const Bytes badTree = {0x2C, 0x01, 0, 0};  // a node count of 300
    const ConsoleRun run =
        Walk(ArcBuilder().raw("DONE.TXT", 2, Text("done")).raw("TREE.SQ", 4, badTree).bytes());
    EXPECT_EQ(run.exitCode, ExitDamagedArchive);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                               "", "Extracting: DONE.TXT", "", "Extracting: TREE.SQ",
                               "TREE.SQ has an invalid decode tree", "Returning to DOS", "\a"}));
    EXPECT_EQ(Dest("DONE.TXT"), "done");
    EXPECT_FALSE(InDest("TREE.SQ"));
}

// A termination signal refuses the next write of the output, before a byte of it: the walk
// returns, the installer acts on the signal, and the run ends through the exit chain with 128 +
// the signal's number; the file being written goes. The signal arrives while the first block
// is being written. Only the blocks the installer's sink took count.
class SignalAfterWrite final : public ArcSink {
  public:
    explicit SignalAfterWrite(ArcSink& dos) : dos_(dos) {}
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        const bool written = dos_.Write(data, count);
        if (written) ++blocksWritten;
        PendingSignal = SIGTERM;
        return written;
    }
    bool Close(std::uint32_t stamp) override { return dos_.Close(stamp); }
    void Discard() override { dos_.Discard(); }
    int blocksWritten = 0;

  private:
    ArcSink& dos_;
};

TEST_F(ArchiveWalk, TerminationSignalDuringAnEntry) {
    PutArchive(ArcBuilder().raw("BIG.DAT", 2, Bytes(5 * OutBufSize, 'b')).bytes());
    SignalAfterWrite sink(*InstallerWalk->out.sink);
    const ConsoleRun run = WalkPut(ArchiveDos, "", [&] { InstallerWalk->out.sink = &sink; });
    PendingSignal = 0;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);
    EXPECT_EQ(sink.blocksWritten, 1);
    EXPECT_TRUE(Has(run.output, "Extracting: BIG.DAT"));
    EXPECT_FALSE(InDest("BIG.DAT"));
}

// The signal comes with the entry's last block: nothing is left to write, and the close is
// refused instead. The complete bytes on disk do not make the file stay, nor does the walk go
// on to the next entry.
TEST_F(ArchiveWalk, TerminationSignalBeforeTheClose) {
    PutArchive(ArcBuilder()
                   .raw("BLOCK.DAT", 2, Bytes(OutBufSize, 'b'))
                   .raw("NEXT.TXT", 2, Text("next"))
                   .bytes());
    SignalAfterWrite sink(*InstallerWalk->out.sink);
    const ConsoleRun run = WalkPut(ArchiveDos, "", [&] { InstallerWalk->out.sink = &sink; });
    PendingSignal = 0;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);
    EXPECT_EQ(sink.blocksWritten, 1);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: BLOCK.DAT"}));
    EXPECT_FALSE(InDest("BLOCK.DAT"));
    EXPECT_FALSE(InDest("NEXT.TXT"));
}

// The incomplete file is deleted by the host path of its creation, whatever the current
// directory is by then; a file of the same name elsewhere stays.
TEST_F(ArchiveWalk, DiscardFollowsTheCreatedFileNotTheName) {
    drives.write("C:\\OTHER\\A.TXT", "keep");
    const ConsoleRun run = RunScripted("", [] {
        PushExitProc(DiscardOutput);
        ASSERT_EQ(dos::ChDir("C:\\DEST"), dos::Ok);
        InstallerWalk->out.OutName = "A.TXT";
        ASSERT_TRUE(CreateOutFile(*InstallerWalk));
        PutCrcByte(*InstallerWalk, 'x');
        ASSERT_EQ(dos::ChDir("C:\\OTHER"), dos::Ok);
        Halt(0);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(InDest("A.TXT"));
    EXPECT_EQ(drives.read("C:\\OTHER\\A.TXT"), "keep");
}

}  // namespace

namespace {

// A symbolic link of the entry's name in the destination is replaced by a plain file; its
// target outside the destination is never written.
TEST_F(ArchiveWalk, LinkInTheDestinationIsReplacedNotFollowed) {
    const std::string outside = drives.write("D:\\OUTSIDE.TXT", "outside");
    std::filesystem::create_symlink(outside, drives.host("C:\\DEST\\A.TXT"));
    const ConsoleRun run = Walk(ArcBuilder().raw("A.TXT", 2, Text("new")).bytes(), "y");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(drives.read("D:\\OUTSIDE.TXT"), "outside");
    EXPECT_FALSE(std::filesystem::is_symlink(drives.host("C:\\DEST\\A.TXT")));
    EXPECT_EQ(Dest("A.TXT"), "new");
}

}  // namespace
