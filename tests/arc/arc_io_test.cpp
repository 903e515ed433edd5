// The buffered input and output on memory and host files: the 8,192-byte boundaries, the skips,
// the counted source and the CRC sink.
#include "arc/arc_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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

struct FatalSeen : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void ThrowFatal(const ArcFailure& failure) {
    throw FatalSeen(ArcFailureText(failure).str());
}

class BufferedIo : public testing::Test {
  protected:
    void SetUp() override {
        ResetArcIo();
        UseMemoryOutput(&sink);
        ArcSeam.fatal = ThrowFatal;
        ArcSeam.stop = ThrowFatal;
    }
    void TearDown() override { ResetArcIo(); }
    void Open(const Bytes& archive) {
        archive_ = archive;
        UseMemoryArchive(archive_.data(), archive_.size());
        OpenArchive();
    }
    void Read(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            (void)ReadArcByte();
    }
    Bytes sink;

  private:
    Bytes archive_;
};

TEST_F(BufferedIo, EmptyArchiveIsUsedUpAtOpen) {
    Open({});
    EXPECT_TRUE(InEof);
    EXPECT_EQ(ReadArcByte(), 0);
}

TEST_F(BufferedIo, ReadingTheLastByteSetsInEofAtOnce) {
    Open({0x1A, 0x00, 0x42});
    EXPECT_EQ(ReadArcByte(), 0x1A);
    EXPECT_EQ(ReadArcByte(), 0x00);
    EXPECT_FALSE(InEof);
    EXPECT_EQ(ReadArcByte(), 0x42);
    EXPECT_TRUE(InEof);
    EXPECT_EQ(ReadArcByte(), 0);
}

TEST_F(BufferedIo, BytesCrossTheBufferBoundaryInOrder) {
    const Bytes data = Pattern(3 * InBufSize + 5);
    Open(data);
    EXPECT_EQ(InCount, InBufSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(ReadArcByte(), data[i]) << "byte " << i;
    }
    EXPECT_TRUE(InEof);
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
        ASSERT_EQ(InPos, 8000);
        SkipArcBytes(c.skip);
        EXPECT_EQ(InPos == 1, c.refilled);
        EXPECT_EQ(ReadArcByte(), PatternAt(7999 + c.skip));
    }
}

TEST_F(BufferedIo, SkipToOrPastTheEndLeavesTheReaderAtTheEnd) {
    for (std::uint32_t skip : {100u, 101u, 5000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(skip);
        Open(Pattern(InBufSize + 100));
        Read(InBufSize);
        SkipArcBytes(skip);
        EXPECT_TRUE(InEof);
        EXPECT_EQ(ReadArcByte(), 0);
    }
}

// A size near 4 GB must not wrap the file position back to the archive's start.
TEST_F(BufferedIo, HugeSkipFromTheFirstBufferNeverRereads) {
    Open(Pattern(3 * InBufSize));
    Read(10);
    SkipArcBytes(0xFFFFFFF0u);
    EXPECT_TRUE(InEof);
}

TEST_F(BufferedIo, ReadArcBlockMatchesReadArcByteAndPadsWithZeros) {
    const Bytes data = Pattern(InBufSize + 20);
    Open(data);
    Read(InBufSize - 10);
    std::uint8_t block[27];
    ReadArcBlock(block, 27);  // 10 from this buffer, 17 from the next
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(block[i], data[InBufSize - 10 + i]);
    ReadArcBlock(block, 0);
    EXPECT_EQ(ReadArcByte(), data[InBufSize + 17]);
    ReadArcBlock(block, 5);  // 2 real bytes, then the archive's end
    EXPECT_EQ(block[0], data[InBufSize + 18]);
    EXPECT_EQ(block[1], data[InBufSize + 19]);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[4], 0);
    EXPECT_TRUE(InEof);
}

TEST_F(BufferedIo, CountedSourceEndsAtBytesLeft) {
    Open({1, 2, 3, 4});
    BytesLeft = 0;
    EXPECT_EQ(GetCompressedByte(), -1);
    EXPECT_EQ(InPos, 1);  // nothing read
    BytesLeft = 2;
    EXPECT_EQ(GetCompressedByte(), 1);
    EXPECT_EQ(GetCompressedByte(), 2);
    EXPECT_EQ(GetCompressedByte(), -1);
    EXPECT_EQ(BytesLeft, 0u);
    EXPECT_EQ(ReadArcByte(), 3);
}

// An entry that the archive's end cuts short gives its real bytes and then its end: no made-up
// zeros, however large its header claims it is.
TEST_F(BufferedIo, CountedSourceEndsWithTheArchive) {
    Open({0xAA, 0x00, 0xBB});
    BytesLeft = 0xFFFFFFFF;
    EXPECT_EQ(GetCompressedByte(), 0xAA);
    EXPECT_EQ(GetCompressedByte(), 0x00);
    EXPECT_EQ(GetCompressedByte(), 0xBB);
    EXPECT_EQ(GetCompressedByte(), -1);
    EXPECT_EQ(GetCompressedByte(), -1);
    EXPECT_EQ(BytesLeft, 0xFFFFFFFCu);
}

TEST_F(BufferedIo, PutCrcByteKeepsTheLowEightBits) {
    StartOutBuf();
    ResetRunningCrc();
    PutCrcByte(0x141);
    SyncRunningCrc();
    EXPECT_EQ(RunningCrc, CrcUpdate(0, 0x41));
    CloseOutFile();
    EXPECT_EQ(sink, Bytes{0x41});
}

TEST_F(BufferedIo, ExactlyOneBufferIsWrittenByItsLastByte) {
    StartOutBuf();
    ResetRunningCrc();
    const Bytes data = Pattern(OutBufSize);
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        PutOutByte(data[i]);
    EXPECT_TRUE(sink.empty());
    PutOutByte(data.back());
    EXPECT_EQ(sink.size(), std::size_t{OutBufSize});
    EXPECT_EQ(OutPos, 1);
    SetEntryStamp(ArcHeader{});
    CloseOutFile();
    EXPECT_EQ(sink, data);
    SyncRunningCrc();
    EXPECT_EQ(RunningCrc, CrcBlock(0, data.data(), data.size()));
}

TEST_F(BufferedIo, EmptyOutputWritesNothingAndIsStamped) {
    StartOutBuf();
    ArcHeader h{};
    h.bytes[17] = 0x21;  // 1 January 1980
    SetEntryStamp(h);
    CloseOutFile();
    EXPECT_TRUE(sink.empty());
    EXPECT_EQ(MemoryOutputStamp, 0x00210000u);
}

// Bytes, blocks and runs in any mix give the bytes and the CRC of putting them one by one,
// across flushes, with the lazy CRC synced at any moment.
TEST_F(BufferedIo, BlocksAndRunsEqualSingleBytes) {
    StartOutBuf();
    ResetRunningCrc();
    Bytes expected;
    const Bytes chunk = Pattern(3000);
    for (int round = 0; round < 9; ++round) {
        PutCrcBlock(chunk.data(), chunk.size());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        PutCrcRun(0x5A, 700u * round);
        expected.insert(expected.end(), 700u * round, 0x5A);
        PutCrcByte(static_cast<std::uint16_t>(round));
        expected.push_back(static_cast<std::uint8_t>(round));
        if (round % 3 == 0) SyncRunningCrc();
    }
    SyncRunningCrc();
    const std::uint16_t crc = RunningCrc;
    CloseOutFile();
    EXPECT_EQ(sink, expected);
    EXPECT_EQ(crc, CrcBlock(0, expected.data(), expected.size()));
}

TEST_F(BufferedIo, FatalEndsGoThroughTheSeam) {
    EXPECT_THROW(ArcFatal(ArcFailureKind::StackOverflow), FatalSeen);
    EXPECT_THROW(ArcStop({ArcFailureKind::CodeWidth, 13}), FatalSeen);
}

}  // namespace
