// The buffered input and output on memory and host files: the 8,192-byte boundaries, the skips,
// the counted source and the CRC sink.
#include "arc/arc_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "test_hooks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i of a test archive: a pattern that tells positions apart across buffers.
std::uint8_t PatternAt(std::size_t i) {
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
}

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = PatternAt(i);
    return b;
}

class BufferedIo : public testing::Test {
  protected:
    void SetUp() override { io.out.sink = &memorySink; }
    void Open(const Bytes& archive) {
        archive_ = archive;
        source_.emplace(archive_);
        io.in.source = &*source_;
        EXPECT_TRUE(OpenArchive(io).ok());
    }
    void Read(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            (void)ReadArcByte(io);
    }
    ArcIo io;
    Bytes sink;
    MemorySink memorySink{&sink};

  private:
    Bytes archive_;
    std::optional<MemorySource> source_;
};

TEST_F(BufferedIo, EmptyArchiveIsUsedUpAtOpen) {
    Open({});
    EXPECT_TRUE(io.in.InEof);
    EXPECT_EQ(ReadArcByte(io), 0);
}

TEST_F(BufferedIo, ReadingTheLastByteSetsInEofAtOnce) {
    Open({0x1A, 0x00, 0x42});
    EXPECT_EQ(ReadArcByte(io), 0x1A);
    EXPECT_EQ(ReadArcByte(io), 0x00);
    EXPECT_FALSE(io.in.InEof);
    EXPECT_EQ(ReadArcByte(io), 0x42);
    EXPECT_TRUE(io.in.InEof);
    EXPECT_EQ(ReadArcByte(io), 0);
}

TEST_F(BufferedIo, BytesCrossTheBufferBoundaryInOrder) {
    const Bytes data = Pattern(3 * InBufSize + 5);
    Open(data);
    EXPECT_EQ(io.in.InCount, InBufSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(ReadArcByte(io), data[i]) << "byte " << i;
    }
    EXPECT_TRUE(io.in.InEof);
}

// With InCount 8,192 and InPos 8,000: which byte comes next, and whether the skip stayed in the
// buffer (no refill) or positioned the file and refilled.
TEST_F(BufferedIo, SkipAtTheBufferBoundaries) {
    struct Case {
        const char* name;
        std::uint32_t skip;
        bool refilled;
    };
    const Case cases[] = {
        {"nothing", 0, false},
        {"inside the buffer", 100, false},
        {"onto the last byte held", 192, false},
        {"one past: the file's own position", 193, true},
        {"807 bytes beyond the buffer", 1000, true},
        {"into the third buffer", 2 * InBufSize, true},
    };
    const Bytes data = Pattern(4 * InBufSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(data);
        Read(7999);
        ASSERT_EQ(io.in.InPos, 8000);
        SkipArcBytes(io, c.skip);
        EXPECT_EQ(io.in.InPos == 1, c.refilled);
        EXPECT_EQ(ReadArcByte(io), PatternAt(7999 + c.skip));
    }
}

TEST_F(BufferedIo, SkipToOrPastTheEndLeavesTheReaderAtTheEnd) {
    for (std::uint32_t skip : {100u, 101u, 5000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(skip);
        Open(Pattern(InBufSize + 100));
        Read(InBufSize);
        SkipArcBytes(io, skip);
        EXPECT_TRUE(io.in.InEof);
        EXPECT_EQ(ReadArcByte(io), 0);
    }
}

// A size near 4 GB must not wrap the file position back to the archive's start.
TEST_F(BufferedIo, HugeSkipFromTheFirstBufferNeverRereads) {
    Open(Pattern(3 * InBufSize));
    Read(10);
    SkipArcBytes(io, 0xFFFFFFF0u);
    EXPECT_TRUE(io.in.InEof);
}

TEST_F(BufferedIo, ReadArcBlockMatchesReadArcByteAndPadsWithZeros) {
    const Bytes data = Pattern(InBufSize + 20);
    Open(data);
    Read(InBufSize - 10);
    std::uint8_t block[27];
    ReadArcBlock(io, block, 27);  // 10 from this buffer, 17 from the next
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(block[i], data[InBufSize - 10 + i]);
    ReadArcBlock(io, block, 0);
    EXPECT_EQ(ReadArcByte(io), data[InBufSize + 17]);
    ReadArcBlock(io, block, 5);  // 2 real bytes, then the archive's end
    EXPECT_EQ(block[0], data[InBufSize + 18]);
    EXPECT_EQ(block[1], data[InBufSize + 19]);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[4], 0);
    EXPECT_TRUE(io.in.InEof);
}

TEST_F(BufferedIo, CountedSourceEndsAtBytesLeft) {
    Open({1, 2, 3, 4});
    io.in.BytesLeft = 0;
    EXPECT_EQ(GetCompressedByte(io), -1);
    EXPECT_EQ(io.in.InPos, 1);  // nothing read
    io.in.BytesLeft = 2;
    EXPECT_EQ(GetCompressedByte(io), 1);
    EXPECT_EQ(GetCompressedByte(io), 2);
    EXPECT_EQ(GetCompressedByte(io), -1);
    EXPECT_EQ(io.in.BytesLeft, 0u);
    EXPECT_EQ(ReadArcByte(io), 3);
}

// An entry that the archive's end cuts short gives its real bytes and then its end: no made-up
// zeros, however large its header claims it is.
TEST_F(BufferedIo, CountedSourceEndsWithTheArchive) {
    Open({0xAA, 0x00, 0xBB});
    io.in.BytesLeft = 0xFFFFFFFF;
    EXPECT_EQ(GetCompressedByte(io), 0xAA);
    EXPECT_EQ(GetCompressedByte(io), 0x00);
    EXPECT_EQ(GetCompressedByte(io), 0xBB);
    EXPECT_EQ(GetCompressedByte(io), -1);
    EXPECT_EQ(GetCompressedByte(io), -1);
    EXPECT_EQ(io.in.BytesLeft, 0xFFFFFFFCu);
}

TEST_F(BufferedIo, PutCrcByteKeepsTheLowEightBits) {
    StartOutBuf(io);
    ResetRunningCrc(io);
    PutCrcByte(io, 0x141);
    SyncRunningCrc(io);
    EXPECT_EQ(io.out.RunningCrc, CrcUpdate(0, 0x41));
    (void)CloseOutFile(io);
    EXPECT_EQ(sink, Bytes{0x41});
}

TEST_F(BufferedIo, ExactlyOneBufferIsWrittenByItsLastByte) {
    StartOutBuf(io);
    ResetRunningCrc(io);
    const Bytes data = Pattern(OutBufSize);
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        PutOutByte(io, data[i]);
    EXPECT_TRUE(sink.empty());
    PutOutByte(io, data.back());
    EXPECT_EQ(sink.size(), std::size_t{OutBufSize});
    EXPECT_EQ(io.out.OutPos, 1);
    SetEntryStamp(io, ArcHeader{});
    (void)CloseOutFile(io);
    EXPECT_EQ(sink, data);
    SyncRunningCrc(io);
    EXPECT_EQ(io.out.RunningCrc, CrcBlock(0, data.data(), data.size()));
}

TEST_F(BufferedIo, EmptyOutputWritesNothingAndIsStamped) {
    StartOutBuf(io);
    ArcHeader h{};
    h.bytes[17] = 0x21;  // 1 January 1980
    SetEntryStamp(io, h);
    (void)CloseOutFile(io);
    EXPECT_TRUE(sink.empty());
    EXPECT_EQ(memorySink.stamp(), 0x00210000u);
}

// Bytes, blocks and runs in any mix give the bytes and the CRC of putting them one by one,
// across flushes, with the lazy CRC synced at any moment.
TEST_F(BufferedIo, BlocksAndRunsEqualSingleBytes) {
    StartOutBuf(io);
    ResetRunningCrc(io);
    Bytes expected;
    const Bytes chunk = Pattern(3000);
    for (int round = 0; round < 9; ++round) {
        PutCrcBlock(io, chunk.data(), chunk.size());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        PutCrcRun(io, 0x5A, 700u * round);
        expected.insert(expected.end(), 700u * round, 0x5A);
        PutCrcByte(io, static_cast<std::uint16_t>(round));
        expected.push_back(static_cast<std::uint8_t>(round));
        if (round % 3 == 0) SyncRunningCrc(io);
    }
    SyncRunningCrc(io);
    const std::uint16_t crc = io.out.RunningCrc;
    (void)CloseOutFile(io);
    EXPECT_EQ(sink, expected);
    EXPECT_EQ(crc, CrcBlock(0, expected.data(), expected.size()));
}

// Blocks of a buffer or more, whether the buffer is empty when they come (they then go to the
// sink without a copy) or not: the sink sees the writes of putting the bytes one by one, every
// one a whole buffer but the last, with the same CRC; a sink that fails is given nothing more.
TEST_F(BufferedIo, LargeBlocksReachTheSinkInWholeBuffers) {
    class Recording final : public ArcSink {
      public:
        bool Write(const std::uint8_t* data, std::uint32_t count) override {
            bytes.insert(bytes.end(), data, data + count);
            sizes.push_back(count);
            return sizes.size() != failAt;
        }
        bool Close(std::uint32_t) override { return true; }
        void Discard() override {}
        Bytes bytes;
        std::vector<std::uint32_t> sizes;
        std::size_t failAt = 0;  // the write (1-based) that fails; 0: none
    };
    const Bytes big = Pattern(3 * OutBufSize + 500);
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{2}}) {
        for (const std::size_t lead :
             {std::size_t{0}, std::size_t{1}, std::size_t{OutBufSize - 1}}) {
            SCOPED_TRACE(std::to_string(lead) + " bytes held before, failing write " +
                         std::to_string(failAt));
            ArcIo o;
            Recording rec;
            rec.failAt = failAt;
            o.out.sink = &rec;
            StartOutBuf(o);
            ResetRunningCrc(o);
            Bytes expected(lead, 0x33);
            PutCrcRun(o, 0x33, lead);
            for (int round = 0; round < 2; ++round) {
                PutCrcBlock(o, big.data(), big.size());
                expected.insert(expected.end(), big.begin(), big.end());
            }
            SyncRunningCrc(o);
            EXPECT_EQ(o.out.RunningCrc, CrcBlock(0, expected.data(), expected.size()));
            EXPECT_FALSE(o.out.FlushInProgress);
            EXPECT_EQ(CloseOutFile(o).ok(), failAt == 0);
            if (failAt == 0) {
                EXPECT_EQ(rec.bytes, expected);
                EXPECT_EQ(o.out.OutFlushed, expected.size());
            } else {
                EXPECT_EQ(rec.sizes.size(), failAt);  // nothing after the failing write
            }
            for (std::size_t i = 0; i + 1 < rec.sizes.size(); ++i)
                EXPECT_EQ(rec.sizes[i], std::uint32_t{OutBufSize});
        }
    }
}

// The failures of the data are values, in the words the installer shows.
TEST_F(BufferedIo, FailuresAreValuesWithTheFormatsWords) {
    const ShortStr arc("C:\\ARCS\\A.ARC"), out("BIG.TXT");
    EXPECT_EQ(ArcFailureText(ArcStatus::Failed(ArcFailureKind::StackOverflow), arc, out).str(),
              "Stack overflow");
    EXPECT_EQ(ArcFailureText(ArcStatus::Failed(ArcFailureKind::CodeWidth, 13), arc, out).str(),
              "BIG.TXT packed with 13 bits, I can only handle 12");
    EXPECT_EQ(ArcFailureText(ArcStatus::Failed(ArcFailureKind::InvalidHeader), arc, out).str(),
              "Missing or invalid header in C:\\ARCS\\A.ARC");
    EXPECT_FALSE(ArcStatus::Failed(ArcFailureKind::InputFailed).ok());
    EXPECT_TRUE(ArcStatus::Ok().ok());
}

// A source whose second read fails; the sink (FailingSink) fails its first write and every one
// after.
class FailingSource final : public ArcSource {
  public:
    bool Open() override { return true; }
    bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
        if (reads_++ > 0) return false;
        std::fill(buffer, buffer + count, 0x41);
        got = count;
        return true;
    }
    bool Advance(std::uint64_t) override { return true; }
    void Close() override {}

  private:
    int reads_ = 0;
};

// A failing hook is kept as the first failure, and the input is cut so that every decoder ends
// at its next read; the sink is given nothing more.
TEST_F(BufferedIo, AFailingHookCutsTheInput) {
    FailingSource source;
    io.in.source = &source;
    ASSERT_TRUE(OpenArchive(io).ok());
    io.in.BytesLeft = 3 * InBufSize;
    Read(InBufSize);  // the last byte held refills, which fails
    EXPECT_EQ(io.failure.failure, ArcFailureKind::InputFailed);
    EXPECT_TRUE(io.in.InEof);
    EXPECT_EQ(io.in.BytesLeft, 0u);
    EXPECT_EQ(GetCompressedByte(io), -1);

    FailingSink failing;
    io.out.sink = &failing;
    StartOutBuf(io);
    PutCrcRun(io, 0x41, 3 * OutBufSize);
    EXPECT_EQ(failing.writes, 0);  // the input failed first: nothing more goes out
    EXPECT_EQ(CloseOutFile(io).failure, ArcFailureKind::InputFailed);

    io.failure = ArcStatus::Ok();
    StartOutBuf(io);
    PutCrcRun(io, 0x41, 3 * OutBufSize);
    EXPECT_EQ(failing.writes, 1);
    EXPECT_EQ(io.failure.failure, ArcFailureKind::OutputFailed);
    EXPECT_EQ(CloseOutFile(io).failure, ArcFailureKind::OutputFailed);
}

}  // namespace
