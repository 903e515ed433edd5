#include "arc/arc_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lifetime.h"

// ---- State ------------------------------------------------------------------------------------
dos::File ArcFile;
ShortStr ArcName(79);
std::uint8_t InBuf[InBufSize];
std::uint16_t InCount = 0;
std::uint16_t InPos = 1;
bool InEof = true;  // no archive open reads as used up; OpenArchive clears it
std::uint32_t BytesLeft = 0;
std::uint64_t InBufAt = 0;
std::uint64_t InFileAt = 0;

dos::File OutFile;
std::uint8_t OutBuf[OutBufSize];
std::uint16_t OutPos = 1;
ShortStr OutName(100);
std::uint32_t OutStamp = 0;
std::uint16_t RunningCrc = 0;
bool FlushInProgress = false;
std::uint64_t OutFlushed = 0;
std::uint16_t CrcPending = 1;

std::uint32_t MemoryOutputStamp = 0;

namespace {

// ---- No program yet ---------------------------------------------------------------------------
[[noreturn]] void NoHooks() {
    std::fputs("the archive engine is used before its program installed its hooks\n", stderr);
    std::abort();
}
void NoOpen() {
    NoHooks();
}
std::uint32_t NoRead(std::uint8_t*, std::uint32_t) {
    NoHooks();
}
void NoAdvance(std::uint64_t) {
    NoHooks();
}
void NothingToClose() {}
void NoWrite(const std::uint8_t*, std::uint32_t) {
    NoHooks();
}
void NoClose(std::uint32_t) {
    NoHooks();
}
void NothingToDiscard() {}
void NoFailureHook(const ArcFailure&) {
    NoHooks();
}

constexpr ArcSeamRecord NoProgram = {{NoOpen, NoRead, NoAdvance, NothingToClose},
                                     {NoWrite, NoClose, NothingToDiscard},
                                     NoFailureHook,
                                     NoFailureHook};

// ---- Memory ----------------------------------------------------------------------------------
const std::uint8_t* memoryArchive = nullptr;  // the archive's bytes (UseMemoryArchive)
std::size_t memoryArchiveSize = 0;
std::size_t memoryArchivePos = 0;                 // the "file position"
std::vector<std::uint8_t>* memorySink = nullptr;  // null: bytes dropped

void MemoryOpenArchive() {
    memoryArchivePos = 0;
}

std::uint32_t MemoryReadArchive(std::uint8_t* buffer, std::uint32_t count) {
    const std::size_t n = std::min<std::size_t>(count, memoryArchiveSize - memoryArchivePos);
    if (n > 0) std::memcpy(buffer, memoryArchive + memoryArchivePos, n);
    memoryArchivePos += n;
    return static_cast<std::uint32_t>(n);
}

void MemoryAdvanceArchive(std::uint64_t count) {
    memoryArchivePos = static_cast<std::size_t>(
        std::min<std::uint64_t>(memoryArchivePos + count, memoryArchiveSize));
}

void MemoryCloseArchive() {}

void MemoryWriteOutput(const std::uint8_t* data, std::uint32_t count) {
    if (memorySink != nullptr) memorySink->insert(memorySink->end(), data, data + count);
}

void MemoryCloseOutput(std::uint32_t stamp) {
    MemoryOutputStamp = stamp;
}

void MemoryDiscardOutput() {}

}  // namespace

ArcSeamRecord ArcSeam = NoProgram;

void ArcFatal(ArcFailureKind kind) {
    ArcSeam.fatal(ArcFailure{kind, 0});
    std::abort();  // a fatal hook that returns breaks the seam's contract
}

void ArcStop(const ArcFailure& failure) {
    ArcSeam.stop(failure);
    std::abort();  // as above
}

ShortStr ArcFailureText(const ArcFailure& failure) {
    switch (failure.kind) {
        case ArcFailureKind::InvalidHeader:
            return ShortStr(std::string_view("Missing or invalid header in ") + ArcName, 100);
        case ArcFailureKind::InvalidDecodeTree:
            return ShortStr(OutName.str() + " has an invalid decode tree");
        case ArcFailureKind::StackOverflow:
            return ShortStr("Stack overflow");
        case ArcFailureKind::CodeWidth:
            break;
    }
    return ShortStr(OutName.str() + " packed with " + std::to_string(failure.codeWidth) +
                    " bits, I can only handle 12");
}

void UseMemoryArchive(const std::uint8_t* data, std::size_t size) {
    memoryArchive = data;
    memoryArchiveSize = size;
    memoryArchivePos = 0;
    ArcSeam.input = {MemoryOpenArchive, MemoryReadArchive, MemoryAdvanceArchive,
                     MemoryCloseArchive};
}

void UseMemoryOutput(std::vector<std::uint8_t>* sink) {
    memorySink = sink;
    ArcSeam.output = {MemoryWriteOutput, MemoryCloseOutput, MemoryDiscardOutput};
}

void ResetArcIo() {
    ArcSeam = NoProgram;
    ArcFile = dos::File{};
    OutFile = dos::File{};
    ArcName = "";
    OutName = "";
    std::memset(InBuf, 0, sizeof InBuf);
    std::memset(OutBuf, 0, sizeof OutBuf);
    InCount = 0;
    InPos = 1;
    InEof = true;
    BytesLeft = 0;
    InBufAt = 0;
    InFileAt = 0;
    OutFlushed = 0;
    OutPos = 1;
    CrcPending = 1;
    OutStamp = 0;
    RunningCrc = 0;
    FlushInProgress = false;
    MemoryOutputStamp = 0;
    ArcMethod = 0;
}

// ---- Input side -------------------------------------------------------------------------------
void OpenArchive() {
    ArcSeam.input.open();
    InEof = false;
    InFileAt = 0;
    FillInBuf();
}

void FillInBuf() {
    InBufAt = InFileAt;
    const std::uint32_t got = ArcSeam.input.read(InBuf, InBufSize);
    InFileAt += got;
    if (got == 0) {
        InEof = true;
    } else {
        InCount = static_cast<std::uint16_t>(got);
    }
    InPos = 1;
}

// The same bytes as count calls of ReadArcByte, a buffer's worth at a time; zeros once the
// archive is used up, so a header cut short is completed with zeros.
std::uint16_t ReadArcBlock(void* destination, std::uint16_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint16_t real = 0;
    while (count > 0) {
        if (InEof) {
            std::memset(out, 0, count);
            return real;
        }
        const std::uint16_t held = static_cast<std::uint16_t>(InCount - InPos + 1);
        const std::uint16_t n = std::min(count, held);
        std::memcpy(out, InBuf + InPos - 1, n);
        out += n;
        count = static_cast<std::uint16_t>(count - n);
        real = static_cast<std::uint16_t>(real + n);
        if (n == held) {
            FillInBuf();  // the last byte held was taken: refill at once, as ReadArcByte does
        } else {
            InPos = static_cast<std::uint16_t>(InPos + n);
        }
    }
    return real;
}

void SkipArcBytes(std::uint32_t count) {
    if (InEof) return;  // already at the end, and a skip never moves back
    if (std::uint64_t{InPos} + count <= InCount) {
        InPos = static_cast<std::uint16_t>(InPos + count);  // the target byte is held
        return;
    }
    // The file position lies just past the last byte held; the target is that many bytes on.
    const std::uint32_t unread = static_cast<std::uint32_t>(InCount - InPos + 1);
    ArcSeam.input.advance(std::uint64_t{count} - unread);
    InFileAt += std::uint64_t{count} - unread;
    FillInBuf();
}

void CloseArchive() {
    ArcSeam.input.close();
}

// ---- Output side ------------------------------------------------------------------------------
void StartOutBuf() {
    OutPos = 1;
    CrcPending = 1;
}

void ResetRunningCrc() {
    RunningCrc = 0;
    CrcPending = OutPos;
}

void SyncRunningCrc() {
    RunningCrc = CrcBlock(RunningCrc, OutBuf + CrcPending - 1,
                          static_cast<std::size_t>(OutPos - CrcPending));
    CrcPending = OutPos;
}

void FlushOutBuf() {
    ActOnPendingSignal();  // a termination signal ends the run here, through the exit chain
    FlushInProgress = true;
    if (OutPos > 1) {
        SyncRunningCrc();
        ArcSeam.output.write(OutBuf, static_cast<std::uint32_t>(OutPos - 1));
        OutFlushed += static_cast<std::uint32_t>(OutPos - 1);
        StartOutBuf();
    }
    FlushInProgress = false;
}

void SetEntryStamp(const ArcHeader& header) {
    // The stored words as they stand: unpacking them into the stamp's fields and packing those
    // again gives back the same bits, whatever they are.
    OutStamp = (std::uint32_t{header.date()} << 16) | header.time();
}

void CloseOutFile() {
    FlushOutBuf();  // every byte is written before the stamp, so the stamp stays
    ArcSeam.output.close(OutStamp);
}

void DiscardOutFile() {
    ArcSeam.output.discard();
    FlushInProgress = false;  // nothing is being written any more
}

void PutCrcBlock(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const std::size_t room = static_cast<std::size_t>(OutBufSize - OutPos + 1);
        const std::size_t n = std::min(room, count);
        std::memcpy(OutBuf + OutPos - 1, data, n);
        OutPos = static_cast<std::uint16_t>(OutPos + n);
        data += n;
        count -= n;
        if (OutPos > OutBufSize) FlushOutBuf();
    }
}

void PutCrcRun(std::uint8_t b, std::size_t count) {
    while (count > 0) {
        const std::size_t room = static_cast<std::size_t>(OutBufSize - OutPos + 1);
        const std::size_t n = std::min(room, count);
        std::memset(OutBuf + OutPos - 1, b, n);
        OutPos = static_cast<std::uint16_t>(OutPos + n);
        count -= n;
        if (OutPos > OutBufSize) FlushOutBuf();
    }
}
