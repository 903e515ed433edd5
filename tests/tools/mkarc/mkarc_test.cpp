// mkarc: the run-length encoder against the expander, the archive layout, every method's entry
// through the extractor's decoder, and the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "decode/decode_context.h"
#include "decode/rle.h"
#include "encode/arc_writer.h"
#include "extract/archive_walk.h"
#include "extract/walk_context.h"

namespace {

namespace fs = std::filesystem;

Bytes RandomBytes(std::size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
    return b;
}

// Inputs that exercise runs, markers and their mixtures.
std::vector<std::pair<const char*, Bytes>> SampleContents() {
    Bytes mixed;
    for (int i = 0; i < 2000; ++i) {
        mixed.insert(mixed.end(), static_cast<std::size_t>(i % 7), static_cast<std::uint8_t>(i));
        mixed.insert(mixed.end(), static_cast<std::size_t>(i % 3), RepeatMarker);
    }
    Bytes text;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "line " + std::to_string(i % 97) + " of the sample text\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    return {
        {"empty", {}},
        {"one marker", {RepeatMarker}},
        {"600 markers", Bytes(600, RepeatMarker)},
        {"a run of 1000", Bytes(1000, 'A')},
        {"runs and markers", mixed},
        {"text", text},
        {"random", RandomBytes(40000, 1)},
        {"few symbols", RandomBytes(70000, 2, 3)},
    };
}

Bytes Expand(const Bytes& coded) {
    Bytes bytes;
    const std::unique_ptr<DecodeContext> c = NewDecodeContext();
    MemorySink sink(&bytes);
    c->out.sink = &sink;
    StartOutBuf(*c);
    for (const std::uint8_t b : coded)
        RleExpandByte(*c, b);
    EXPECT_TRUE(CloseOutFile(*c).ok());
    return bytes;
}

class Mkarc : public testing::Test {};

TEST_F(Mkarc, RunLengthCodingShapes) {
    EXPECT_EQ(RleEncode(Text("AAAAA")), (Bytes{0x41, 0x90, 0x05}));
    EXPECT_EQ(RleEncode(Text("AB")), Text("AB"));
    EXPECT_EQ(RleEncode(Bytes{0x90, 0x90}), (Bytes{0x90, 0x00, 0x90, 0x00}));
    EXPECT_EQ(RleEncode(Bytes(300, 'A')), (Bytes{0x41, 0x90, 0xFF, 0x41, 0x90, 45}));
}

TEST_F(Mkarc, RunLengthCodingRoundTrips) {
    for (const auto& [name, contents] : SampleContents()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Expand(RleEncode(contents)), contents);
    }
}

TEST_F(Mkarc, HeaderLayout) {
    const Bytes arc = ArcBuilder()
                          .raw("AB.TXT", 2, Text("xy"))
                          .date(0x1234)
                          .time(0x5678)
                          .crc(0x9ABC)
                          .originalSize(0x01020304)
                          .bytes();
    const Bytes expected = {0x1A, 2,    'A',  'B',  '.',  'T',  'X',  'T', 0,    0,    0,
                            0,    0,    0,    0,    2,    0,    0,    0,   0x34, 0x12, 0x78,
                            0x56, 0xBC, 0x9A, 0x04, 0x03, 0x02, 0x01, 'x', 'y',  0x1A, 0};
    EXPECT_EQ(arc, expected);
}

TEST_F(Mkarc, OlderHeaderFullNameFieldNoEndMarkerTrailing) {
    const Bytes arc = ArcBuilder()
                          .entry("THIRTEENCHARS", 1, Text("data"))
                          .endMarker(false)
                          .trailing(Text("zz"))
                          .bytes();
    ASSERT_EQ(arc.size(), 25u + 4 + 2);
    EXPECT_EQ(arc[1], 1);
    EXPECT_EQ(std::string(arc.begin() + 2, arc.begin() + 15), "THIRTEENCHARS");
    EXPECT_EQ(arc[15], 4);                                               // compressed size
    EXPECT_EQ(std::string(arc.begin() + 25, arc.begin() + 29), "data");  // no original size
    EXPECT_EQ(std::string(arc.end() - 2, arc.end()), "zz");
}

// Every method's entry decodes through the extractor's own decoder to the contents and their
// CRC, and leaves the reader exactly at the next header. Methods without an encoder in this
// build are left out and named.
TEST_F(Mkarc, EveryMethodDecodesThroughTheExtractor) {
    for (int method = 1; method <= 9; ++method) {
        Bytes probe;
        if (!EncodeMethod(method, Bytes{1, 2, 3}, probe)) {
            std::printf("method %d: no encoder in this build\n", method);
            continue;
        }
        for (const auto& [name, contents] : SampleContents()) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", " << name);
            const Bytes arc =
                ArcBuilder().entry("F", method, contents).raw("NEXT", 2, Text("n")).bytes();
            const std::unique_ptr<WalkContext> walk = NewWalkContext();
            ASSERT_NE(walk, nullptr);
            MemorySource source(arc);
            Bytes bytes;
            MemorySink sink(&bytes);
            walk->in.source = &source;
            walk->out.sink = &sink;
            ASSERT_TRUE(OpenArchive(*walk).ok());
            ArcHeader header{};
            ArcStatus status;
            ASSERT_TRUE(ReadHeader(*walk, header, status));
            StartOutBuf(*walk);
            EXPECT_TRUE(DecodeEntryData(*walk, walk->walk.ArcMethod, header).ok());
            EXPECT_EQ(walk->out.RunningCrc, header.crc());
            EXPECT_TRUE(CloseOutFile(*walk).ok());
            EXPECT_EQ(bytes, contents);
            // The next header is where the decoder stopped.
            ASSERT_TRUE(ReadHeader(*walk, header, status));
            EXPECT_TRUE(status.ok());
            EXPECT_EQ(NameFromField(header.nameField()).str(), "NEXT");
            CloseArchive(*walk);
        }
    }
}

// ---- The command line ---------------------------------------------------------------------
class MkarcCommand : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("mkarc-test-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    int Run(const std::string& args) {
        const std::string command = std::string(KAV_BINARY_DIR) + "/src/tools/mkarc/mkarc " + args +
                                    " >" + (dir / "out.txt").string() + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string File(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    Bytes Read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

TEST_F(MkarcCommand, WritesWhatTheWriterWrites) {
    const Bytes a = Bytes(500, 'q');
    const Bytes b = Text("second file");
    const std::string fa = File("a.bin", a);
    const std::string fb = File("b.bin", b);
    const std::string arc = (dir / "x.arc").string();
    ASSERT_EQ(Run(arc + " -m 3 -n A.BIN --date 1990-02-03 --time 12:34:56 " + fa +
                  " -n B.BIN --date 0x0021 --time 0 --bad-crc " + fb +
                  " -m 77 --raw -n RAW --date 0x0021 --time 0 --crc 0x1234 --original-size 9 " +
                  fb + " --no-end-marker --trailing-hex 00ff"),
              0);
    const Bytes expected = ArcBuilder()
                               .entry("A.BIN", 3, a)
                               .date(DosDate(1990, 2, 3))
                               .time(DosTime(12, 34, 56))
                               .entry("B.BIN", 3, b)
                               .badCrc()
                               .raw("RAW", 77, b)
                               .crc(0x1234)
                               .originalSize(9)
                               .endMarker(false)
                               .trailing({0x00, 0xFF})
                               .bytes();
    EXPECT_EQ(Read("x.arc"), expected);
}

TEST_F(MkarcCommand, UsageErrorsAndMissingFiles) {
    EXPECT_EQ(Run(""), 2);
    EXPECT_EQ(Run("--frobnicate x.arc"), 2);
    EXPECT_EQ(Run((dir / "x.arc").string() + " -m 12 " + File("f", Text("f"))), 2);  // no --raw
    EXPECT_EQ(Run((dir / "x.arc").string() + " " + (dir / "missing").string()), 1);
    EXPECT_EQ(Run("--help"), 0);
}

}  // namespace
