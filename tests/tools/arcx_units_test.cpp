// arcx in process: the command line, the host names of stored names, how names are shown, DOS
// wildcards, and the overwrite question on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "arcx_run.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/overwrite.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

namespace {

// The parse as one line: command, directory, overwrite, verbosity, json, salvage, squash, method,
// archives, names (c: the files).
std::string Described(const ArcxOptions& o) {
    static const char* const Commands[] = {"l", "t",       "x",    "p",      "c",
                                           "i", "convert", "help", "version"};
    static const char* const Overwrite[] = {"ask", "always", "never"};
    static const char* const Verbosities[] = {"quiet", "normal", "verbose"};
    std::string text = Commands[static_cast<int>(o.command)];
    if (!o.directory.empty()) text += " dir=" + o.directory;
    if (o.overwrite != OverwritePolicy::Ask)
        text += std::string(" ") + Overwrite[static_cast<int>(o.overwrite)];
    if (o.verbosity != Verbosity::Normal)
        text += std::string(" ") + Verbosities[static_cast<int>(o.verbosity)];
    if (o.json) text += " json";
    if (o.salvage) text += " salvage";
    if (o.squash) text += " squash";
    if (o.method != 0) text += " m" + std::to_string(o.method);
    text += " |";
    for (const std::string& a : o.archives)
        text += " " + a;
    text += " |";
    for (const std::string& n : o.names)
        text += " " + n;
    return text;
}

// Archives for the split of l and t's operands: the names ending in .arc, and "-".
bool EndsInArc(const std::string& operand, bool) {
    return operand == "-" || operand.ends_with(".arc");
}

TEST(ArcxParse, EverySpellingOfEveryOption) {
    struct Case {
        std::vector<std::string> args;
        const char* parsed;
    };
    const std::vector<Case> cases = {
        {{"x", "-o", "-d", "out", "a.arc"}, "x dir=out always | a.arc |"},
        {{"x", "-od", "out", "a.arc"}, "x dir=out always | a.arc |"},
        {{"x", "-nd", "out", "a.arc"}, "x dir=out never | a.arc |"},
        {{"x", "-dout", "-n", "-n", "a.arc"}, "x dir=out never | a.arc |"},
        {{"x", "--directory", "out", "--overwrite", "a.arc"}, "x dir=out always | a.arc |"},
        {{"x", "--directory=out", "--no-overwrite", "a.arc"}, "x dir=out never | a.arc |"},
        {{"x", "--dir=out", "--over", "a.arc"}, "x dir=out always | a.arc |"},  // abbreviated
        {{"l", "-j", "a.arc"}, "l json | a.arc |"},
        {{"l", "--json", "--salvage", "a.arc"}, "l json salvage | a.arc |"},
        {{"t", "-v", "a.arc"}, "t verbose | a.arc |"},
        {{"x", "--verbose", "a.arc"}, "x verbose | a.arc |"},
        {{"p", "-q", "a.arc"}, "p quiet | a.arc |"},
        {{"t", "--quiet", "--salvage", "a.arc"}, "t quiet salvage | a.arc |"},
        {{"-q", "x", "a.arc"}, "x quiet | a.arc |"},  // options before the command too
        {{"x", "a.arc", "-o", "*.TXT", "--", "-n"}, "x always | a.arc | *.TXT -n"},
        {{"p", "-", "README"}, "p | - | README"},
        {{"l", "a.arc", "b.arc", "*.TXT", "c.arc"}, "l | a.arc b.arc | *.TXT c.arc"},
        {{"t", "-", "b.arc", "X"}, "t | - b.arc | X"},
        {{"x", "a.arc", "b.arc"}, "x | a.arc b.arc |"},  // b.arc looks like an archive
        {{"c", "--squash", "-vo", "new.arc", "a.txt", "b.arc"},
         "c always verbose squash | new.arc | a.txt b.arc"},
        {{"c", "-m", "3", "n.arc", "a"}, "c m3 | n.arc | a"},
        {{"c", "--method=9", "n.arc", "a"}, "c m9 | n.arc | a"},
        {{"c", "-", "a"}, "c | - | a"},  // the archive to standard output
        {{"t", "a.arc", "--help"}, "help | |"},
        {{"-h"}, "help | |"},
        {{"--version"}, "version | |"},
        {{"--vers"}, "version | |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parsed);
        std::string error;
        const auto o = ParseArcxCommandLine(c.args, error, EndsInArc);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(Described(*o), c.parsed);
    }
}

TEST(ArcxParse, RefusedCommandLinesSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"q", "a.arc"}, "unknown command 'q'"},
        {{"t"}, "no archive given"},
        {{"x", "-o", "-n", "a"}, "options '-o' and '-n' exclude each other"},
        {{"x", "--overwrite", "--no-overwrite", "a"}, "options '-o' and '-n' exclude each other"},
        {{"t", "-vq", "a"}, "options '-v' and '-q' exclude each other"},
        {{"x", "a", "-d"}, "option '-d' needs a directory"},
        {{"x", "a", "--directory"}, "option '--directory' needs a directory"},
        {{"x", "--directory=", "a"}, "option '--directory' needs a directory"},
        {{"p", "-o", "a"}, "option '-o' is not one of 'arcx p'"},
        {{"x", "--json", "a"}, "option '--json' is not one of 'arcx x'"},
        {{"c", "-q", "a"}, "option '-q' is not one of 'arcx c'"},
        {{"p", "--verbose", "a"}, "option '--verbose' is not one of 'arcx p'"},
        {{"l", "-jx", "a"}, "unknown option '-x'"},
        {{"l", "--frobnicate", "a"}, "unknown option '--frobnicate'"},
        {{"l", "--ver", "a"}, "option '--ver' is ambiguous (--verbose, --version)"},
        {{"l", "--json=yes", "a"}, "option '--json' takes no value"},
        {{"t", "-", "-"}, "standard input ('-') can be read only once"},
        {{"c", "new.arc"}, "no file given to put in the archive"},
        {{"c", "-m", "0", "n.arc", "a"}, "option '-m' takes a method of 1 to 9, not '0'"},
        {{"c", "n.arc", "a", "-m"}, "option '-m' needs a method number"},
        {{"x", "--squash", "a"}, "option '--squash' is not one of 'arcx x'"},
        {{"c", "--salvage", "n.arc", "a"}, "option '--salvage' is not one of 'arcx c'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_FALSE(ParseArcxCommandLine(c.args, error, EndsInArc));
        EXPECT_EQ(error, c.error);
    }
}

// The program's own split: an operand after the first is an archive when it names an existing
// file, a FIFO or "-", or looks like an archive's name (a '/', or .ARC, .ARK, .SDN, .EXE in any
// case) even when missing. x and p (byContent) take an existing file only when its name or its
// first bytes say archive, so that a NAME that is also a file in the directory stays a NAME.
TEST(ArcxParse, OperandsAreArchivesUpToTheFirstThatIsNot) {
    using namespace arcx_test;
    TempDir dir;
    ArcBuilder().entry("A", 2, Text("a")).writeTo((dir / "one").string());
    WriteWholeFile(dir / "README.DOC", "text, not an archive");
    WriteWholeFile(dir / "prog", "MZ a program");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string operand;
        bool archive;    // l, t
        bool byContent;  // x, p
    };
    const std::vector<Case> cases = {
        {(dir / "one").string(), true, true},
        {(dir / "fifo").string(), true, true},
        {"-", true, true},
        {(dir / "README.DOC").string(), true, true},  // its '/' says archive
        {(dir / "prog").string(), true, true},
        {(dir / "missing").string(), true, true},  // a path: an archive that cannot be read
        {"NOSUCH.ARC", true, true},
        {"nosuch.sdn", true, true},
        {"Setup.Exe", true, true},
        {"missing", false, false},
        {"*.TXT", false, false},
        {"x.arcx", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        EXPECT_EQ(NamesAnotherArchive(c.operand, false), c.archive);
        EXPECT_EQ(NamesAnotherArchive(c.operand, true), c.byContent);
    }
    // Without a '/', a file in the working directory: an archive for l and t, by its content for
    // x and p.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(NamesAnotherArchive("README.DOC", false));
    EXPECT_FALSE(NamesAnotherArchive("README.DOC", true));
    EXPECT_TRUE(NamesAnotherArchive("one", true));
    EXPECT_TRUE(NamesAnotherArchive("prog", true));
    EXPECT_FALSE(NamesAnotherArchive(".", false));  // a directory without a '/'
    fs::current_path(before);
}

TEST(ArcxNames, HostNameIsTheLastComponentInUtf8) {
    struct Case {
        std::string stored;
        std::string host;  // "" : refused
    };
    const std::vector<Case> cases = {
        {"README.TXT", "README.TXT"},
        {"D\\S\\FILE.C", "FILE.C"},
        {"C:CONFIG.SYS", "CONFIG.SYS"},
        {"../../etc/pw", "pw"},
        {"-11MAY87", "-11MAY87"},
        {".fastdir", ".fastdir"},
        {std::string("\x90\x81\xE1.TXT"), "\xC3\x89\xC3\xBC\xC3\x9F.TXT"},  // the code page's É ü ß
        {std::string("A\tB\x7F\x1B"), "A_B__"},  // control bytes never reach a host name
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLM"},   // never beyond the 13-byte field
        {"", ""},
        {".", ""},
        {"..", ""},
        {"X\\..", ""},
        {"DIR/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        HostName name;
        MakeHostName(c.stored, name);
        EXPECT_EQ(std::string(name.bytes, static_cast<std::size_t>(name.length)), c.host);
        EXPECT_EQ(std::strlen(name.bytes), static_cast<std::size_t>(name.length));
    }
}

TEST(ArcxNames, ShownAndJsonEscapes) {
    struct Case {
        std::string bytes;
        bool cp437;
        const char* shown;
        const char* json;
    };
    const std::vector<Case> cases = {
        {"PLAIN.TXT", true, "PLAIN.TXT", "\"PLAIN.TXT\""},
        {"A\nB\tC\rD", true, "A\\nB\\tC\\rD", "\"A\\u000aB\\u0009C\\u000dD\""},
        {std::string("\x1B[2J\x7F", 5), true, "\\033[2J\\177", "\"\\u001b[2J\\u007f\""},
        {"BACK\\SLASH \"Q\"", true, "BACK\\\\SLASH \"Q\"", "\"BACK\\\\SLASH \\\"Q\\\"\""},
        {"\x90T", true, "\xC3\x89T", "\"\xC3\x89T\""},
        {"caf\xC3\xA9.arc", false, "caf\xC3\xA9.arc", "\"caf\xC3\xA9.arc\""},
        // Host bytes that are not UTF-8: Latin-1, a stray continuation, an overlong slash, a
        // surrogate, a sequence cut short; a C1 control (U+009B, a terminal's CSI).
        {"caf\xE9.arc", false, "caf\\351.arc", "\"caf\\\\xe9.arc\""},
        {"\x80\xC0\xAF", false, "\\200\\300\\257", "\"\\\\x80\\\\xc0\\\\xaf\""},
        {"\xED\xA0\x80", false, "\\355\\240\\200", "\"\\\\xed\\\\xa0\\\\x80\""},
        {"end\xE2\x82", false, "end\\342\\202", "\"end\\\\xe2\\\\x82\""},
        {"\xF0\x9F\x98\x80 \xC2\x9B", false, "\xF0\x9F\x98\x80 \\302\\233",
         "\"\xF0\x9F\x98\x80 \\u009b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ShownName(c.bytes, c.cp437), c.shown);
        std::string json;
        AppendJsonName(json, c.bytes, c.cp437);
        EXPECT_EQ(json, c.json);
    }
}

TEST(ArcxNames, DosWildcards) {
    struct Case {
        const char* pattern;
        std::string name;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"*.TXT", "README.TXT", true},
        {"*.txt", "readme.TxT", true},
        {"read?e.*", "README.TXT", true},
        {"R*E.T?T", "README.TXT", true},
        {"R*E.T?T", "README.TT", false},
        {"*", "ANY.NAME", true},
        {"*.*", "README", true},  // a name without a dot matches as if it ended in one
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"A?", "A", true},  // as on DOS, where the name is padded: ? also takes the blank
        {"??", "AB", true},
        {"*A*A*", "BANANA", true},
        {"*A*A*A*A", "BANANA", false},
        {"PROG.EXE", "PROG.EXE", true},
        {"PROG.EXE", "PROG.EX", false},
        {"\xC3\x89*", "\x90T", true},       // É typed in UTF-8 is the code page's 0x90
        {"\xE2\x82\xAC*", "\x90T", false},  // the euro sign has no code page byte
        {"?T", "\x90T", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(MatchesDosPattern(DosPattern(c.pattern), c.name), c.matches);
    }
}

TEST(ArcxProgress, LineOfBytesPercentAndRate) {
    struct Case {
        std::uint64_t done;
        std::uint64_t total;  // 0: a pipe, size unknown
        std::int64_t elapsedMs;
        const char* line;
    };
    const std::vector<Case> cases = {
        {512, 2048, 1000, "512 B of 2.0 KiB   25%  512 B/s"},
        {12'897'485, 41'943'040, 2000, "12.3 MiB of 40.0 MiB   30%  6.2 MiB/s"},
        {41'943'040, 41'943'040, 4000, "40.0 MiB of 40.0 MiB  100%  10.0 MiB/s"},
        {5'000'000'000, 0, 10'000, "4.7 GiB  476.8 MiB/s"},
        {100, 50, 0, "100 B of 50 B  100%  0 B/s"},  // a file that grew while read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatProgress(c.done, c.total, c.elapsedMs), c.line);
    }
}

// The question on the terminal: y, n, A (all the rest), N (none of the rest); an answer it does
// not know asks again; end of input keeps the file and the rest, says so once, and counts as a
// file kept unasked (1).
TEST(ArcxOverwrite, AnswersOnTheTerminal) {
    using namespace arcx_test;
    TempDir dir;
    ArcBuilder()
        .entry("A", 2, Text("new"))
        .entry("B", 2, Text("new"))
        .entry("C", 2, Text("new"))
        .entry("D", 2, Text("new"))
        .entry("E", 2, Text("new"))
        .writeTo((dir / "q.arc").string());
    struct Case {
        const char* answers;
        const char* after;  // A..E afterwards: n new, o old
        int exitCode;
        int questions;
    };
    const std::vector<Case> cases = {
        {"y\nn\nx\ny\nA\n", "nonnn", ArcxOk, 5},
        {"n\nN\n", "ooooo", ArcxOk, 2},
        {" a\n", "nnnnn", ArcxOk, 1},
        {"y\n", "noooo", ArcxEntryFailed, 2},
        {"", "ooooo", ArcxEntryFailed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        for (const char* name : {"A", "B", "C", "D", "E"})
            WriteWholeFile(dir / "out" / name, "old");
        WriteWholeFile(dir / "answers", c.answers);
        QuestionInput = ::open((dir / "answers").c_str(), O_RDONLY);
        QuestionOutput = ::open((dir / "asked").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ArcxOptions options;
        options.command = ArcxCommand::Extract;
        options.directory = (dir / "out").string();
        options.archives = {(dir / "q.arc").string()};
        testing::internal::CaptureStderr();
        const int code = RunArcx(options);
        const std::string err = testing::internal::GetCapturedStderr();
        ::close(QuestionInput);
        ::close(QuestionOutput);
        QuestionInput = QuestionOutput = -1;
        EXPECT_EQ(code, c.exitCode) << err;
        std::string after;
        for (const char* name : {"A", "B", "C", "D", "E"})
            after += ReadWholeFile(dir / "out" / name) == "new" ? 'n' : 'o';
        EXPECT_EQ(after, c.after);
        const std::string asked = ReadWholeFile(dir / "asked");
        int questions = 0;
        const std::string question = ": exists; replace? [y]es, [n]o, [A]ll, [N]one: ";
        for (std::size_t at = asked.find(question); at != std::string::npos;
             at = asked.find(question, at + 1))
            ++questions;
        EXPECT_EQ(questions, c.questions) << asked;
        EXPECT_EQ(asked.rfind("arcx: " + (dir / "q.arc").string() + ": A" + question, 0), 0u)
            << asked;
        const bool ended = c.exitCode == ArcxEntryFailed;
        const std::string note =
            "exists, kept; end of input at the question: every later existing file is kept too\n";
        EXPECT_EQ(err, ended ? "arcx: " + (dir / "q.arc").string() + ": " +
                                   std::string(1, "ABCDE"[c.questions - 1]) + ": " + note
                             : "");
        if (ended) {
            EXPECT_TRUE(asked.ends_with("\narcx: " + note)) << asked;  // stderr is no terminal
        }
    }
}

// A host path that is no regular file (missing, a directory, a FIFO) ends the archive at once,
// with the host's reason, and never blocks.
// One line says why: in words, not errno's, for what users meet most.
TEST(ArcxHostFiles, ArchiveThatCannotBeOpenedSaysWhy) {
    arcx_test::TempDir dir;
    const std::string locked = (dir / "locked.arc").string();
    arcx_test::WriteWholeFile(locked, "\x1A");
    ::chmod(locked.c_str(), 0);
    struct Case {
        std::string path;
        const char* text;
    };
    std::vector<Case> cases = {
        {(dir / "none.arc").string(), "cannot open: no such file"},
        {dir.path().string(), "cannot open: it is a directory"},
        {(dir / "none.arc/x").string(), "cannot open: no such file"},
        {locked + "/x", "cannot open: a part of its path is not a directory"},
        {"/dev/null", "cannot open: not a regular file, nor a pipe or FIFO"},
    };
    if (::geteuid() != 0) cases.push_back({locked, "cannot open: no permission to read it"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto io = std::make_unique<ArcIo>();
        const auto source = std::make_unique<HostSource>(c.path);
        io->in.source = source.get();
        EXPECT_EQ(OpenArchive(*io).failure, ArcFailureKind::InputFailed);
        EXPECT_STREQ(HostFailureText, c.text);
        CloseArchive(*io);
    }
}

// A FIFO is read front to back, and a skip reads what it passes over.
TEST(ArcxHostFiles, FifoIsReadAndSkippedByReading) {
    arcx_test::TempDir dir;
    Bytes data(3 * InBufSize + 100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string fifo = (dir / "fifo.arc").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; fd >= 0 && at < data.size(); at += 1000) {
            const std::size_t n = std::min<std::size_t>(1000, data.size() - at);
            if (::write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        ::close(fd);
    });
    const auto io = std::make_unique<ArcIo>();
    const auto source = std::make_unique<HostSource>(fifo);
    io->in.source = source.get();
    ASSERT_TRUE(OpenArchive(*io).ok());
    EXPECT_FALSE(ArchiveSeekable);
    EXPECT_EQ(ReadArcByte(*io), data[0]);
    SkipArcBytes(*io, 2 * InBufSize);
    EXPECT_EQ(ArcOffset(*io), 1u + 2 * InBufSize);
    EXPECT_EQ(ReadArcByte(*io), data[1 + 2 * InBufSize]);
    EXPECT_FALSE(ArchiveSkipFellShort);
    SkipArcBytes(*io, 0xFFFFFFFFu);
    EXPECT_TRUE(io->in.InEof);
    EXPECT_TRUE(io->failure.ok());
    EXPECT_TRUE(ArchiveSkipFellShort);
    EXPECT_EQ(ArchiveBytesRead, data.size());
    CloseArchive(*io);
    writer.join();
}

TEST(ArcxHostFiles, ArchiveIsReadAndSkipped) {
    arcx_test::TempDir dir;
    Bytes data(3 * InBufSize);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string path = (dir / "a.arc").string();
    arcx_test::WriteWholeFile(path, std::string(data.begin(), data.end()));
    const auto io = std::make_unique<ArcIo>();
    const auto source = std::make_unique<HostSource>(path);
    io->in.source = source.get();
    ASSERT_TRUE(OpenArchive(*io).ok());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ReadArcByte(*io), data[static_cast<std::size_t>(i)]);
    SkipArcBytes(*io, InBufSize);
    EXPECT_EQ(ArcOffset(*io), 10u + InBufSize);
    EXPECT_EQ(ReadArcByte(*io), data[10 + InBufSize]);
    SkipArcBytes(*io, 0xFFFFFFFFu);
    EXPECT_TRUE(io->in.InEof);
    EXPECT_TRUE(io->failure.ok());
    // Opened again (as the proof of --salvage does), it reads from the start once more.
    ASSERT_TRUE(OpenArchive(*io).ok());
    EXPECT_EQ(ReadArcByte(*io), data[0]);
    EXPECT_EQ(ArchiveSize, data.size());
    CloseArchive(*io);
}

}  // namespace
