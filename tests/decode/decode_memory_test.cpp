// The one-call decode of an entry held in memory: both kernels give the same bytes, CRC and
// stopping point for every method, and the run-length stage's last byte carries from one call
// into the next. And the one dispatch under it ends every decoder on a failed write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode/decode_context.h"
#include "encode/arc_writer.h"
#include "encode/encoders.h"

namespace {

TEST(DecodeMemory, BothKernelsAgreeOnEveryMethod) {
    Bytes contents;
    for (int i = 0; i < 3000; ++i)
        contents.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0x90 : "ab  aab\r\n"[i % 9]));
    contents.insert(contents.end(), 400, 0x41);
    const auto c = NewDecodeContext();
    ASSERT_NE(c, nullptr);
    for (int method = 1; method <= 9; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        Bytes data;
        ASSERT_TRUE(EncodeMethod(method, contents, data));
        const std::span<const std::uint8_t> source(data);
        for (const DecodeKernel kernel : {DecodeKernel::Fast, DecodeKernel::Plain}) {
            std::vector<std::uint8_t> out;
            std::uint16_t rleLast = 0;
            const MemoryDecodeResult r = DecodeMemory(*c, method, source, out, rleLast, kernel);
            EXPECT_TRUE(r.status.ok());
            EXPECT_TRUE(out == contents);
            EXPECT_EQ(r.crc, ArcCrc(contents));
            EXPECT_EQ(r.sourceRead, data.size());
            // The context of its own gives the same.
            std::vector<std::uint8_t> alone;
            const MemoryDecodeResult own = DecodeMemory(method, source, alone, kernel);
            EXPECT_TRUE(alone == out);
            EXPECT_EQ(own.crc, r.crc);
            EXPECT_EQ(own.sourceRead, r.sourceRead);
        }
    }
}

TEST(DecodeMemory, TheRunLengthByteCarriesIntoTheNextCall) {
    // The second entry starts with a repeat of 3: two more copies of the first entry's last byte.
    const Bytes repeat = {0x90, 0x03, 0x41};
    const struct {
        int method;
        Bytes second;
    } cases[] = {
        {3, repeat},
        {4, SqueezeEncode(repeat)},
        {6, CrunchEncode(repeat, false)},
        {7, CrunchEncode(repeat, true)},
        {8,
         [&] {
             Bytes b = DynamicLzwEncode(repeat, 12);
             b.insert(b.begin(), 12);
             return b;
         }()},
    };
    const auto c = NewDecodeContext();
    ASSERT_NE(c, nullptr);
    for (const auto& test : cases) {
        for (const DecodeKernel kernel : {DecodeKernel::Fast, DecodeKernel::Plain}) {
            SCOPED_TRACE("method " + std::to_string(test.method) +
                         (kernel == DecodeKernel::Fast ? " fast" : " plain"));
            Bytes first;
            ASSERT_TRUE(EncodeMethod(test.method, Bytes{'x', 'y', 'z'}, first));
            std::vector<std::uint8_t> out;
            std::uint16_t rleLast = 0;
            EXPECT_TRUE(DecodeMemory(*c, test.method, first, out, rleLast, kernel).status.ok());
            EXPECT_EQ(rleLast, 'z');
            const MemoryDecodeResult r =
                DecodeMemory(*c, test.method, test.second, out, rleLast, kernel);
            EXPECT_TRUE(r.status.ok());
            EXPECT_EQ(std::string(out.begin(), out.end()), "xyzzzA");
            EXPECT_EQ(rleLast, 'A');
            EXPECT_EQ(r.crc, ArcCrc(Bytes{'z', 'z', 'A'}));  // of the bytes this call appended
            EXPECT_EQ(r.sourceRead, test.second.size());
        }
    }
}

TEST(DecodeMemory, FailuresOfTheDataAreReturned) {
    std::vector<std::uint8_t> out;
    const Bytes wide = {13, 0x41, 0x84, 0x04, 0x04};
    const MemoryDecodeResult r = DecodeMemory(8, wide, out);
    EXPECT_EQ(r.status.failure, ArcFailureKind::CodeWidth);
    EXPECT_EQ(r.status.codeWidth, 13);
    EXPECT_EQ(r.sourceRead, 1u);  // the rest of the entry is left unread
    const Bytes badTree = {0x01, 0x00, 0x05, 0x00, 0xBF, 0xFE};
    EXPECT_EQ(DecodeMemory(4, badTree, out, DecodeKernel::Plain).status.failure,
              ArcFailureKind::InvalidDecodeTree);
    EXPECT_TRUE(out.empty());
}

// A sink that fails at its first write: the input is cut there, and every decoder, either
// kernel, ends by itself with the entry's failure and no byte more taken from the input.
class FailingSink final : public ArcSink {
  public:
    bool Write(const std::uint8_t*, std::uint32_t) override {
        ++writes;
        return false;
    }
    bool Close(std::uint32_t) override { return true; }
    void Discard() override {}
    int writes = 0;
};

TEST(DecodeEntryData, AFailedWriteEndsEveryDecoder) {
    Bytes contents;
    for (int i = 0; i < 60000; ++i)
        contents.push_back(
            static_cast<std::uint8_t>(i % 11 == 0 ? 0x90 : "abc  abcab\r\n"[i % 12]));
    const auto c = NewDecodeContext();
    ASSERT_NE(c, nullptr);
    for (int method = 1; method <= 9; ++method) {
        Bytes data;
        ASSERT_TRUE(EncodeMethod(method, contents, data));
        for (const DecodeKernel kernel : {DecodeKernel::Fast, DecodeKernel::Plain}) {
            SCOPED_TRACE("method " + std::to_string(method) +
                         (kernel == DecodeKernel::Fast ? " fast" : " plain"));
            MemorySource source(data);
            FailingSink sink;
            c->in.source = &source;
            c->out.sink = &sink;
            ASSERT_TRUE(OpenArchive(*c).ok());
            StartOutBuf(*c);
            ArcHeader header{};
            const auto size = static_cast<std::uint32_t>(data.size());
            for (int i = 0; i < 4; ++i)
                header.bytes[13 + i] = static_cast<std::uint8_t>(size >> (8 * i));
            EXPECT_EQ(DecodeEntryData(*c, method, header, kernel).failure,
                      ArcFailureKind::OutputFailed);
            EXPECT_EQ(sink.writes, 1);
            EXPECT_TRUE(c->in.InEof);
            EXPECT_EQ(c->in.BytesLeft, 0u);
            FlushOutBuf(*c);
            EXPECT_EQ(sink.writes, 1);  // the sink is given nothing more
        }
    }
}

}  // namespace
