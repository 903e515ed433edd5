// The decoders' ends of the run as the installer shows them, through a whole walk: method 8's
// width message is one line and exit code 0 with no fatal tail; "Stack overflow" and the invalid
// tree are fatal exits; no incomplete output file stays behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "console_run.h"
#include "decode/crunch.h"
#include "extract/archive_walk.h"
#include "installer/extraction.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "prompts/prompts.h"
#include "temp_drives.h"
#include "walk_fixture.h"

namespace {

// Nine-bit codes, least significant bit first, in groups of nine bytes (no width change).
Bytes Codes9(const std::vector<int>& codes) {
    Bytes out((codes.size() * 9 + 7) / 8, 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (int j = 0; j < 9; ++j) {
            const std::size_t bit = i * 9 + static_cast<std::size_t>(j);
            if ((codes[i] >> j) & 1)
                out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (1 << (bit % 8)));
        }
    }
    return out;
}

class DecoderExits : public WalkFixture {};

TEST_F(DecoderExits, Method8WidthMessageEndsWithItsOwnExitCodeAndNoFatalTail) {
    const struct {
        Bytes data;
        const char* line;
    } cases[] = {
        {{0x0D, 0x41, 0x84, 0x04, 0x04}, "BIG.TXT packed with 13 bits, I can only handle 12"},
        {{}, "BIG.TXT packed with -1 bits, I can only handle 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ConsoleRun run =
            Walk(ArcBuilder().raw("BIG.TXT", 8, c.data).raw("NEXT.TXT", 2, {0x41}).bytes());
        EXPECT_EQ(run.exitCode, ExitCodeWidth);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: BIG.TXT", c.line}));
        EXPECT_FALSE(InDest("BIG.TXT"));
        EXPECT_FALSE(InDest("NEXT.TXT"));  // the run ended there
    }
}

TEST_F(DecoderExits, DamagedDataIsAFatalExit) {
    // A prefix chain that loops: 300 read while the free code is 257, 258 defined on it, then
    // 300 defined on 258 and read.
    std::vector<int> loop = {0x41, 300, 0x41};
    for (int free = 259; free < 299; ++free)
        loop.push_back(0x42);
    loop.insert(loop.end(), {258, 0x42, 300});
    const struct {
        int method;
        Bytes data;
        const char* message;
    } cases[] = {
        {9, Codes9(loop), "Stack overflow"},
        // One node whose child 0 names node 5, which the entry did not load.
        {4, {0x01, 0x00, 0x05, 0x00, 0xBF, 0xFE}, "LOOP.DAT has an invalid decode tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ConsoleRun run = Walk(ArcBuilder().raw("LOOP.DAT", c.method, c.data).bytes());
        EXPECT_EQ(run.exitCode, ExitDamagedArchive);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: LOOP.DAT", c.message,
                                                         "Returning to DOS", "\a"}));
        EXPECT_FALSE(InDest("LOOP.DAT"));
    }
}

}  // namespace
