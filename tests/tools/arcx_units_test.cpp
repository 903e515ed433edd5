// arcx in process: the command line, the host names of stored names, how names are shown, DOS
// wildcards, and the overwrite question on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "arc_builder.h"
#include "arcx_run.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"

namespace {

TEST(ArcxParse, CommandsOptionsAndOperands) {
    std::string error;
    auto o = ParseArcxCommandLine({"x", "a.arc", "-o", "-d", "out", "*.TXT", "--", "-n"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->command, ArcxCommand::Extract);
    EXPECT_EQ(o->overwrite, OverwritePolicy::Always);
    EXPECT_EQ(o->directory, "out");
    EXPECT_EQ(o->archives, std::vector<std::string>{"a.arc"});
    EXPECT_EQ(o->names, (std::vector<std::string>{"*.TXT", "-n"}));

    o = ParseArcxCommandLine({"l", "-j", "a.arc", "b.arc"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->json);
    EXPECT_EQ(o->archives, (std::vector<std::string>{"a.arc", "b.arc"}));
    EXPECT_TRUE(o->names.empty());

    o = ParseArcxCommandLine({"x", "-dout", "-n", "-n", "a.arc"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->directory, "out");
    EXPECT_EQ(o->overwrite, OverwritePolicy::Never);

    o = ParseArcxCommandLine({"t", "a.arc", "--help"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->command, ArcxCommand::Help);
    o = ParseArcxCommandLine({"--version"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->command, ArcxCommand::Version);

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Bad> bad = {
        {{}, "no command given"},
        {{"q", "a.arc"}, "unknown command 'q'"},
        {{"t"}, "no archive given"},
        {{"x", "-o", "-n", "a"}, "options '-o' and '-n' exclude each other"},
        {{"x", "a", "-d"}, "option '-d' needs a directory"},
        {{"p", "-o", "a"}, "option '-o' is not one of 'arcx p'"},
        {{"l", "-x", "a"}, "option '-x' is not one of 'arcx l'"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.error);
        error.clear();
        EXPECT_FALSE(ParseArcxCommandLine(b.args, error));
        EXPECT_EQ(error, b.error);
    }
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
        {std::string("A\tB"), "A\tB"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLM"},  // never beyond the 13-byte field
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

// The question on a terminal: y, n, A (all the rest), N (none of the rest); an answer it does
// not know asks again; no more input keeps the rest.
TEST(ArcxOverwrite, AnswersOnATerminal) {
    using namespace arcx_test;
    TempDir dir;
    const Bytes arc = ArcBuilder()
                          .entry("A", 2, Text("new"))
                          .entry("B", 2, Text("new"))
                          .entry("C", 2, Text("new"))
                          .entry("D", 2, Text("new"))
                          .entry("E", 2, Text("new"))
                          .writeTo((dir / "q.arc").string());
    struct Case {
        const char* answers;
        const char* after;  // A..E afterwards: n new, o old
    };
    const std::vector<Case> cases = {
        {"y\nn\nx\ny\nA\n", "nonnn"},
        {"n\nN\n", "ooooo"},
        {"y\n", "noooo"},
        {" a\n", "nnnnn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        for (const char* name : {"A", "B", "C", "D", "E"})
            WriteWholeFile(dir / "out" / name, "old");
        WriteWholeFile(dir / "answers", c.answers);
        const int saved = ::dup(STDIN_FILENO);
        const int in = ::open((dir / "answers").c_str(), O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::close(in);
        ArcxOptions options;
        options.command = ArcxCommand::Extract;
        options.directory = (dir / "out").string();
        options.archives = {(dir / "q.arc").string()};
        AskOnTerminal = true;
        testing::internal::CaptureStderr();
        const int code = RunArcx(options);
        const std::string err = testing::internal::GetCapturedStderr();
        AskOnTerminal = false;
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        EXPECT_EQ(code, ArcxOk) << err;
        std::string after;
        for (const char* name : {"A", "B", "C", "D", "E"})
            after += ReadWholeFile(dir / "out" / name) == "new" ? 'n' : 'o';
        EXPECT_EQ(after, c.after);
        EXPECT_NE(err.find(": A: exists; replace? [y]es, [n]o, [A]ll, [N]one: "), std::string::npos)
            << err;
    }
}

}  // namespace
