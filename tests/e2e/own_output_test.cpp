// Both programs writing their own output (help, version, listings, printed entries) into a full
// disk: the failed write ends the run with a non-zero status and a message that names the
// cause, as GNU programs do, never with 0 and the output lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "arc_builder.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::Quote;
using tmux_test::ReadFile;
using tmux_test::Shell;

struct OwnOutputCase {
    const char* program;  // below the build directory
    const char* args;     // ARC stands for the test's archive
    int status;
    const char* message;  // the start of standard error
};

constexpr OwnOutputCase OwnOutputCases[] = {
    {"src/installer/kavinstall", "-h", 1, "kavinstall: write error: No space left on device\n"},
    {"src/installer/kavinstall", "--version", 1,
     "kavinstall: write error: No space left on device\n"},
    {"src/tools/arcx/arcx", "--help", 2,
     "arcx: write error on standard output: No space left on device\n"},
    {"src/tools/arcx/arcx", "--version", 2,
     "arcx: write error on standard output: No space left on device\n"},
    {"src/tools/arcx/arcx", "l ARC", 2,
     "arcx: write error on standard output: No space left on device\n"},
    {"src/tools/arcx/arcx", "l -j ARC", 2,
     "arcx: write error on standard output: No space left on device\n"},
    {"src/tools/arcx/arcx", "t ARC", 2,
     "arcx: write error on standard output: No space left on device\n"},
    {"src/tools/arcx/arcx", "p ARC", 2,
     "arcx: A.ARC: A.TXT: write error: No space left on device\n"},
};

TEST(OwnOutput, IntoAFullDiskEndsWithAStatusAndTheCause) {
    const fs::path dir = fs::temp_directory_path() / ("own-output-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ArcBuilder().entry("A.TXT", 2, Text("some text\r\n")).writeTo((dir / "A.ARC").string());
    for (const OwnOutputCase& c : OwnOutputCases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        std::string args = c.args;
        if (const auto at = args.find("ARC"); at != std::string::npos) args.replace(at, 3, "A.ARC");
        const std::string program = std::string(KAV_BINARY_DIR) + "/" + c.program;
        const std::string status = Shell("cd " + Quote(dir.string()) + " && " + Quote(program) +
                                         " " + args + " > /dev/full 2> err; echo $?");
        EXPECT_EQ(status, std::to_string(c.status) + "\n");
        EXPECT_EQ(ReadFile(dir / "err").rfind(c.message, 0), 0u) << ReadFile(dir / "err");
    }
    fs::remove_all(dir);
}

// The installer's standard output closed at start: /dev/null takes its place, so that no file
// of the installer gets descriptor 1, but the help written there would reach nobody, which is
// the write error the closed descriptor gives.
TEST(OwnOutput, InstallerHelpIntoAClosedStandardOutputIsAWriteError) {
    const std::string program = std::string(KAV_BINARY_DIR) + "/src/installer/kavinstall";
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Shell(Quote(program) + " " + option + " 2>&1 >&-; echo $?"),
                  "kavinstall: write error: Bad file descriptor\n1\n");
    }
}

}  // namespace
