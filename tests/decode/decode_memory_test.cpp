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
#include "test_hooks.h"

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

// ---- Stored data taken where the source holds it ----------------------------------------------
// The archive is read from a MemorySource, which lends, and from a ReadingSource, which never
// does.

// Keeps what it is given, and how: the sizes of the writes and how many bytes it was handed
// where the archive itself holds them (no copy made on the way).
class RecordingSink final : public ArcSink {
  public:
    RecordingSink(bool anyBlock, std::span<const std::uint8_t> archive, std::size_t failAt)
        : anyBlock_(anyBlock), archive_(archive), failAt_(failAt) {}
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        const auto at = reinterpret_cast<std::uintptr_t>(data);
        const auto begin = reinterpret_cast<std::uintptr_t>(archive_.data());
        if (at >= begin && at < begin + archive_.size()) uncopied += count;
        bytes.insert(bytes.end(), data, data + count);
        sizes.push_back(count);
        return sizes.size() != failAt_;
    }
    bool Close(std::uint32_t) override { return true; }
    void Discard() override {}
    bool TakesAnyBlock() const override { return anyBlock_; }

    Bytes bytes;
    std::vector<std::uint32_t> sizes;  // of the writes of the entry last started
    std::size_t uncopied = 0;

  private:
    bool anyBlock_;
    std::span<const std::uint8_t> archive_;
    std::size_t failAt_;  // the write (1-based) that fails; 0: none
};

// What a walk of the archive's entries saw: each one's bytes, whether its CRC held, the failure
// and the archive offset the reader was left at.
struct EntrySeen {
    Bytes bytes;
    bool crcHeld = false;
    ArcFailureKind failure = ArcFailureKind::None;
    std::uint64_t offsetAfter = 0;
    bool operator==(const EntrySeen&) const = default;
};

std::vector<EntrySeen> WalkEntries(DecodeContext& c, ArcSource& source, RecordingSink& sink) {
    c.in.source = &source;
    c.out.sink = &sink;
    std::vector<EntrySeen> seen;
    if (!OpenArchive(c).ok()) return seen;
    while (!c.in.InEof && ReadArcByte(c) == 0x1A) {
        const int method = ReadArcByte(c);
        if (method == 0) break;
        ArcHeader header;
        ReadArcBlock(c, header.bytes, ArcHeaderSize);
        StartOutBuf(c);
        sink.bytes.clear();
        sink.sizes.clear();
        EntrySeen entry;
        entry.failure = DecodeEntryData(c, method, header).failure;
        entry.crcHeld = c.out.RunningCrc == header.crc();
        FlushOutBuf(c);
        entry.bytes = sink.bytes;
        entry.offsetAfter = ArcOffset(c);
        seen.push_back(std::move(entry));
    }
    CloseArchive(c);
    return seen;
}

// Whether the source lends its bytes and the sink takes blocks of any size changes nothing a
// walk sees: the bytes, the CRC, where the reader stops, whole or cut short. Lent into a sink
// of any block, stored data is never copied; a sink of the format's blocks gets whole buffers
// only; a sink whose write fails is given nothing more, however the bytes came.
TEST(DecodeEntryData, LentOrReadTheStoredDataIsTheSame) {
    for (const int method : {2, 3}) {
        for (const std::size_t size :
             {std::size_t{100}, std::size_t{8192}, std::size_t{20000}, std::size_t{300001}}) {
            Bytes contents(size);
            for (std::size_t i = 0; i < size; ++i)
                contents[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
            ArcEntry big, tail;
            ASSERT_TRUE(MakeEntry(method, "BIG.DAT", contents, big));
            ASSERT_TRUE(MakeEntry(2, "TAIL.TXT", Bytes{'e', 'n', 'd'}, tail));
            const Bytes whole = WriteArchive({big, tail});
            const Bytes cut(whole.begin(), whole.begin() + 29 + static_cast<long>(size / 2));
            for (const Bytes* archive : {&whole, &cut}) {
                for (const std::size_t failAt : {std::size_t{0}, std::size_t{2}}) {
                    SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(size) +
                                 " bytes" + (archive == &cut ? ", cut" : "") +
                                 (failAt != 0 ? ", second write fails" : ""));
                    std::vector<std::vector<EntrySeen>> walks;
                    for (const bool lend : {false, true}) {
                        for (const bool anyBlock : {false, true}) {
                            const auto c = NewDecodeContext();
                            ASSERT_NE(c, nullptr);
                            MemorySource lending(*archive);
                            ReadingSource reading(*archive);
                            RecordingSink sink(anyBlock, *archive, failAt);
                            ArcSource& source = lend ? static_cast<ArcSource&>(lending) : reading;
                            walks.push_back(WalkEntries(*c, source, sink));
                            if (!anyBlock) {
                                for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i)
                                    EXPECT_EQ(sink.sizes[i], std::uint32_t{OutBufSize});
                            }
                            if (failAt != 0) {
                                EXPECT_LE(sink.sizes.size(), failAt);
                                EXPECT_EQ(c->failure.failure == ArcFailureKind::OutputFailed,
                                          sink.sizes.size() == failAt);
                            } else if (lend && anyBlock && method == 2 && archive == &whole &&
                                       size > 2 * InBufSize) {
                                EXPECT_GE(sink.uncopied, size - 2 * InBufSize);
                            }
                        }
                    }
                    if (failAt != 0) continue;  // where the failing write falls differs
                    for (const auto& walk : walks)
                        EXPECT_TRUE(walk == walks.front());
                    const std::vector<EntrySeen>& seen = walks.front();
                    if (archive == &whole) {
                        ASSERT_EQ(seen.size(), 2u);
                        EXPECT_TRUE(seen[0].bytes == contents);
                        EXPECT_TRUE(seen[0].crcHeld && seen[1].crcHeld);
                        EXPECT_EQ(seen[1].offsetAfter, whole.size() - 2);
                    } else {
                        ASSERT_EQ(seen.size(), 1u);
                        EXPECT_FALSE(seen[0].crcHeld);
                        EXPECT_EQ(seen[0].offsetAfter, cut.size());
                    }
                }
            }
        }
    }
}

}  // namespace
