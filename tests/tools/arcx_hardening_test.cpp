// arcx on archives whose entry names (and whose own file names) hold every control character:
// whatever the command and whatever it reports (a listing, a CRC failure, a method it skips,
// damaged data, an existing file), nothing it writes to the terminal carries such a character
// raw. Names are shown escaped as ls -b shows them; files land in the destination only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arc_builder.h"
#include "arcx_run.h"
#include "raw_control.h"

namespace {

using namespace arcx_test;

void ExpectNoRawControl(const std::string& text, const std::string& what) {
    const std::size_t at = RawControl(text);
    EXPECT_EQ(at, std::string::npos)
        << what << ": byte " << (at == std::string::npos ? 0 : int(std::uint8_t(text[at])))
        << " at " << at << " in\n"
        << text;
}

// An archive with one entry per control character in its name, and the cases whose messages
// name an entry: a CRC failure, a method arcx cannot decode, method 8 of another code width, a
// damaged squeeze tree.
Bytes HostileArchive() {
    ArcBuilder arc;
    for (int c = 1; c < 0x20; ++c) {
        if (c == '\\' || c == '/' || c == ':') continue;
        arc.entry(std::string("C") + static_cast<char>(c) + ".TXT", 2, Text("x"));
    }
    arc.entry("DEL\x7f.TXT", 2, Text("del"));
    arc.entry("\x1b[2J\x1b]0;X\x07", 2, Text("escape"));
    arc.entry("CSI\x9b\x31m.TXT", 2, Text("csi"));  // 0x9B is a glyph in code page 437
    arc.entry("BAD\x1b.CRC", 2, Text("bad")).badCrc();
    arc.raw("NEW\x1b.M12", 12, Text("a newer method"));
    arc.raw("W13\x1b.M8", 8, Bytes{13, 1, 2, 3});
    arc.raw("TREE\x1b.SQ", 4, Bytes{0x01, 0x02, 0, 0});
    arc.entry("LAST\x1b.TXT", 2, Text("last"));
    return arc.bytes();
}

TEST(ArcxHardening, NoControlCharacterOfANameReachesTheTerminalRaw) {
    TempDir dir;
    const std::string archive = "hostile\x1b[31m\x07.arc";
    const Bytes bytes = HostileArchive();
    WriteWholeFile(dir / archive, std::string(bytes.begin(), bytes.end()));
    fs::create_directory(dir / "out");

    const std::vector<std::vector<std::string>> commands = {
        {"l", archive},
        {"l", "-j", archive},
        {"t", archive},
        {"x", "-d", "out", archive},
        {"x", "-d", "out", archive},        // every file exists now: kept, and said so
        {"x", "-o", "-d", "out", archive},  // replaced
        {"l", archive, "missing\x1b.arc"},
    };
    for (const auto& args : commands) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ArcxResult r = RunArcx(dir.path(), args);
        EXPECT_NE(r.exitCode, -1);
        ExpectNoRawControl(r.out, "standard output");
        ExpectNoRawControl(r.err, "standard error");
    }
    // The names are there, escaped.
    const ArcxResult l = RunArcx(dir.path(), {"l", archive});
    for (const char* name : {"C\\001.TXT", "C\\n.TXT", "DEL\\177.TXT", "\\033[2J\\033]0;X\\a"}) {
        EXPECT_NE(l.out.find(name), std::string::npos) << name << " in\n" << l.out;
    }
    // Printing writes the files' bytes to standard output, as asked; the messages stay clean.
    const ArcxResult p = RunArcx(dir.path(), {"p", archive});
    ExpectNoRawControl(p.err, "standard error of p");

    // Everything extracted lies in out, directly.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const fs::path rel = fs::relative(entry.path(), dir.path());
        const bool ours = rel == fs::path(archive) || rel == "out" || rel.parent_path() == "out" ||
                          rel.string().find("arcx") == 0 ||
                          rel.string().rfind(".out") != std::string::npos ||
                          rel.string().rfind(".err") != std::string::npos;
        EXPECT_TRUE(ours) << rel;
        if (rel.parent_path() == "out") {
            EXPECT_TRUE(entry.is_regular_file()) << rel;
        }
    }
    // The damaged tree ends the archive; the entries before it are there under their names,
    // each control byte written as '_' (which -v says).
    EXPECT_EQ(ReadWholeFile(dir / "out" / "_[2J_]0;X_"), "escape");
    EXPECT_EQ(ReadWholeFile(dir / "out" / "DEL_.TXT"), "del");
    EXPECT_FALSE(fs::exists(dir / "out" / "LAST_.TXT"));
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        const std::string name = entry.path().filename().string();
        ExpectNoRawControl(name, "a host name");
    }
    const ArcxResult v = RunArcx(dir.path(), {"x", "-v", "-o", "-d", "v", archive});
    EXPECT_NE(v.err.find(": DEL\\177.TXT: control characters of its name written as '_'\n"),
              std::string::npos)
        << v.err;
    EXPECT_NE(v.out.find("DEL_.TXT\n"), std::string::npos) << v.out;
}

}  // namespace
