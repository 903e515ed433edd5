// Buffered archive input and output: the 8,192-byte input buffer with the counted byte source
// of the decoders (GetCompressedByte), and the CRC sink with its 8,192-byte output buffer
// (PutCrcByte). Every byte the extractor moves passes through here.
//
// The state is one record, ArcIo, that every routine takes: a walk owns one, so that walks on
// different records run side by side. The per-byte operations are inline: the decoding loops
// call them once per byte and must pay no call for it. Only the refill and the flush are out of
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arc/arc_format.h"
#include "platform/short_str.h"

inline constexpr int InBufSize = 8192;   // fixed by the original's buffer
inline constexpr int OutBufSize = 8192;  // fixed by the original's buffer

// ---- Failures, as values ------------------------------------------------------------------
// What ended a decoding or a walk before its end. The entry concerned is the output's OutName;
// the archive is the program's own (its source knows it). Each program says it in its own words.
enum class ArcFailureKind : std::uint8_t {
    None,               // nothing failed
    InvalidHeader,      // the byte where an entry's header belongs is not 0x1A
    InvalidDecodeTree,  // a squeezed entry's tree is damaged
    StackOverflow,      // an LZW string whose chain does not end (damaged data)
    CodeWidth,          // method 8 data made for another code width than 12: the entry ends,
                        // its rest of data unread, and a program may go on behind it
    InputFailed,        // the program's source could not read or move (it knows why)
    OutputFailed,       // the program's sink could not write or close (it knows why)
    NoMemory,           // a table the walk needs could not be had
};

struct [[nodiscard]] ArcStatus {
    ArcFailureKind failure = ArcFailureKind::None;
    int codeWidth = 0;  // CodeWidth: the width the entry's first data byte gives (-1: no byte)

    constexpr bool ok() const { return failure == ArcFailureKind::None; }
    static constexpr ArcStatus Ok() { return {}; }
    static constexpr ArcStatus Failed(ArcFailureKind kind, int width = 0) { return {kind, width}; }
};

// ---- The program's hooks -------------------------------------------------------------------
// Where the archive's bytes come from: each program gives its own (the installer: a DOS file;
// arcx: a host path or standard input; tests and fuzzers: memory). A hook that fails returns
// false and keeps why to itself, for its program to say after the walk has returned; the engine
// then ends the walk with InputFailed.
class ArcSource {
  public:
    // The archive readable from its first byte (again, after an earlier Open).
    virtual bool Open() = 0;
    // One read of up to count bytes at the current position; got 0: no byte left there.
    virtual bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) = 0;
    // Moves the position count bytes further on; past the end it stays at the end.
    virtual bool Advance(std::uint64_t count) = 0;
    virtual void Close() = 0;
    // A source that holds the archive's next bytes in memory of its own (a read-ahead block, the
    // archive itself) may lend them where they lie: data points at up to count of them, valid
    // until the next call of a hook, and the position moves past them; fewer only where that
    // memory ends; got 0: no byte left. The stored data of an entry is taken so, uncopied.
    virtual bool CanLend() const { return false; }
    virtual bool Lend(std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got) {
        (void)count;
        (void)data;
        got = 0;
        return false;
    }

  protected:
    ~ArcSource() = default;
};

// Where the decoded bytes go. A failing write or close returns false (OutputFailed), as above.
class ArcSink {
  public:
    virtual bool Write(const std::uint8_t* data, std::uint32_t count) = 0;  // all of it
    // Stamps the output (a failure there is ignored), then closes it.
    virtual bool Close(std::uint32_t stamp) = 0;
    // An output still open is incomplete: it goes. Nothing when nothing is open.
    virtual void Discard() = 0;
    // A sink that takes blocks of any size is given a buffer's worth of bytes or more where
    // they lie, in one Write; the others get the OutBufSize blocks the format's own extractor
    // wrote (the installer's DOS file writes them as they were).
    virtual bool TakesAnyBlock() const { return false; }

  protected:
    ~ArcSink() = default;
};

// ---- State ---------------------------------------------------------------------------------
struct ArcInputRecord {
    ArcSource* source = nullptr;  // the archive being walked
    std::uint8_t InBuf[InBufSize];
    std::uint16_t InCount = 0;    // bytes the last fill placed in InBuf (1..8192)
    std::uint16_t InPos = 1;      // 1-based position of the next byte to deliver
    bool InEof = true;            // a fill found no byte left; only OpenArchive clears it
    std::uint32_t BytesLeft = 0;  // compressed bytes of the entry not yet delivered
    std::uint64_t InBufAt = 0;    // archive offset of InBuf[0]
    // Archive offset of the file position: every byte read and every byte advanced over since
    // OpenArchive. Once InEof is set it is the archive's size, unless a skip aimed past the end.
    std::uint64_t InFileAt = 0;
};

struct ArcOutputRecord {
    ArcSink* sink = nullptr;  // the current entry's output
    std::uint8_t OutBuf[OutBufSize];
    std::uint16_t OutPos = 1;      // 1-based next free position; OutPos - 1 bytes held
    ShortStr OutName{100};         // the entry's name, at most 100 characters
    std::uint32_t OutStamp = 0;    // DOS date in the high word, DOS time in the low word
    std::uint16_t RunningCrc = 0;  // CRC register of the entry (see CrcPending)
    bool FlushInProgress = false;  // true only while FlushOutBuf writes
    std::uint64_t OutFlushed = 0;  // bytes FlushOutBuf has handed to the sink since the start
    // RunningCrc is folded over OutBuf a block at a time rather than per byte: it covers every
    // byte put so far except OutBuf[CrcPending - 1 .. OutPos - 2]. FlushOutBuf and
    // SyncRunningCrc fold the rest, so whoever reads RunningCrc calls SyncRunningCrc first. The
    // result is bit for bit the per-byte register of the format.
    std::uint16_t CrcPending = 1;  // 1-based first byte of OutBuf not yet in RunningCrc
};

// The buffered input and output of one walk. Once a hook has failed, failure holds it: the
// input then delivers no byte (every decoder ends at its next read) and the output takes none,
// so a decoder needs no check of its own after each byte; the walk returns the failure.
struct ArcIo {
    ArcInputRecord in;
    ArcOutputRecord out;
    ArcStatus failure;  // the first failure of a hook; ok() while there was none
};

// ---- Input side ----------------------------------------------------------------------------
ArcStatus OpenArchive(ArcIo& io);
void FillInBuf(ArcIo& io);
// Returns how many of the count bytes were the archive's own; the rest are zeros.
std::uint16_t ReadArcBlock(ArcIo& io, void* destination, std::uint16_t count);
// Up to count bytes lent by the source at the file position, past InBuf's bytes, which the
// caller has used up; InFileAt moves past them. After the last, FillInBuf makes InBuf the
// archive's next bytes again. False when the hook failed (io.failure, InEof).
bool LendArcBytes(ArcIo& io, std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got);
void SkipArcBytes(ArcIo& io, std::uint32_t count);
void CloseArchive(ArcIo& io);

// The next archive byte; 0 once the archive is used up. Reading the last byte held refills at
// once, so reading the archive's last byte sets InEof immediately.
inline std::uint8_t ReadArcByte(ArcIo& io) {
    ArcInputRecord& in = io.in;
    if (in.InEof) return 0;
    const std::uint8_t b = in.InBuf[in.InPos - 1];
    if (in.InPos == in.InCount) {
        FillInBuf(io);
    } else {
        ++in.InPos;
    }
    return b;
}

// Archive offset of the next byte ReadArcByte delivers (the archive's size once it is used up).
inline std::uint64_t ArcOffset(const ArcIo& io) {
    return io.in.InEof ? io.in.InFileAt : io.in.InBufAt + io.in.InPos - 1;
}

// The counted byte source of every decoder: 0..255, or -1 at the end of the entry's data.
// The end comes when BytesLeft runs out, or earlier when the archive itself has no byte left:
// a damaged header's size never makes up data that is not there.
inline std::int16_t GetCompressedByte(ArcIo& io) {
    if (io.in.BytesLeft == 0 || io.in.InEof) return -1;
    --io.in.BytesLeft;
    return ReadArcByte(io);
}

// ---- Output side ---------------------------------------------------------------------------
// OutPos := 1 for a new output (the buffer empty); every creation of an output calls it.
void StartOutBuf(ArcIo& io);
// RunningCrc := 0 for a new entry; the bytes already in OutBuf stay outside it.
void ResetRunningCrc(ArcIo& io);
void SyncRunningCrc(ArcIo& io);

void FlushOutBuf(ArcIo& io);
void SetEntryStamp(ArcIo& io, const ArcHeader& header);
// FlushOutBuf, then the sink's close with the stamp; a failure of either is io.failure.
ArcStatus CloseOutFile(ArcIo& io);
// An output still open is incomplete: the sink's discard. Every end of a program calls it.
void DiscardOutFile(ArcIo& io);

inline void PutOutByte(ArcIo& io, std::uint8_t b) {
    ArcOutputRecord& out = io.out;
    out.OutBuf[out.OutPos - 1] = b;
    if (++out.OutPos > OutBufSize) FlushOutBuf(io);
}
// The sink of every decoder: only the low 8 bits of b count.
inline void PutCrcByte(ArcIo& io, std::uint16_t b) {
    PutOutByte(io, static_cast<std::uint8_t>(b));
}
// A run of decoded bytes at once (a whole LZW string), same effect as PutCrcByte per byte.
void PutCrcBlock(ArcIo& io, const std::uint8_t* data, std::size_t count);
// count copies of b, same effect as count calls of PutCrcByte(b) (a run-length repeat).
void PutCrcRun(ArcIo& io, std::uint8_t b, std::size_t count);

// The failure in the words of the format's own extractor, which the installer shows as they
// stand: "Missing or invalid header in " + arcName (at most 100 characters), outName + " has an
// invalid decode tree", "Stack overflow", outName + " packed with N bits, I can only handle 12".
// Only the kinds the data gives have words: the hooks' own failures are their program's to say.
ShortStr ArcFailureText(const ArcStatus& failure, const ShortStr& arcName, const ShortStr& outName);

// ---- Memory (tests, fuzzers, benchmarks) ---------------------------------------------------
// The archive is the bytes given, which must stay valid while they are read.
class MemorySource final : public ArcSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Open() override;
    bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
    bool Advance(std::uint64_t count) override;
    void Close() override {}
    bool CanLend() const override { return true; }
    bool Lend(std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got) override;

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;  // the "file position"
};

// Every flushed byte is appended to *bytes; a null vector drops them (the CRC is still
// computed). A vector that cannot grow fails the write (OutputFailed). The stamp of the last
// close is kept.
class MemorySink final : public ArcSink {
  public:
    explicit MemorySink(std::vector<std::uint8_t>* bytes = nullptr) : bytes_(bytes) {}
    bool Write(const std::uint8_t* data, std::uint32_t count) override;
    bool Close(std::uint32_t stamp) override;
    void Discard() override {}
    bool TakesAnyBlock() const override { return true; }
    std::uint32_t stamp() const { return stamp_; }
    int closes() const { return closes_; }

  private:
    std::vector<std::uint8_t>* bytes_;
    std::uint32_t stamp_ = 0;
    int closes_ = 0;
};
