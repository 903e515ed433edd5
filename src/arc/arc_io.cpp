#include "arc/arc_io.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// A hook failed: the first failure is kept, and the input is used up from here on, so that
// every decoder ends at its next read.
void NoteHookFailure(ArcIo& io, ArcFailureKind kind) {
    if (io.failure.ok()) io.failure = ArcStatus::Failed(kind);
    io.in.InEof = true;
    io.in.BytesLeft = 0;
}

}  // namespace

// ---- Input side -------------------------------------------------------------------------------
ArcStatus OpenArchive(ArcIo& io) {
    io.failure = ArcStatus::Ok();
    io.in.InFileAt = 0;
    if (!io.in.source->Open()) {
        NoteHookFailure(io, ArcFailureKind::InputFailed);
        return io.failure;
    }
    io.in.InEof = false;
    FillInBuf(io);
    return io.failure;
}

void FillInBuf(ArcIo& io) {
    ArcInputRecord& in = io.in;
    in.InBufAt = in.InFileAt;
    std::uint32_t got = 0;
    if (!in.source->Read(in.InBuf, InBufSize, got)) {
        NoteHookFailure(io, ArcFailureKind::InputFailed);
        in.InPos = 1;
        return;
    }
    in.InFileAt += got;
    if (got == 0) {
        in.InEof = true;
    } else {
        in.InCount = static_cast<std::uint16_t>(got);
    }
    in.InPos = 1;
}

bool LendArcBytes(ArcIo& io, std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got) {
    if (!io.in.source->Lend(count, data, got)) {
        NoteHookFailure(io, ArcFailureKind::InputFailed);
        got = 0;
        return false;
    }
    io.in.InFileAt += got;
    return true;
}

// The same bytes as count calls of ReadArcByte, a buffer's worth at a time; zeros once the
// archive is used up, so a header cut short is completed with zeros.
std::uint16_t ReadArcBlock(ArcIo& io, void* destination, std::uint16_t count) {
    ArcInputRecord& in = io.in;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint16_t real = 0;
    while (count > 0) {
        if (in.InEof) {
            std::memset(out, 0, count);
            return real;
        }
        const std::uint16_t held = static_cast<std::uint16_t>(in.InCount - in.InPos + 1);
        const std::uint16_t n = std::min(count, held);
        std::memcpy(out, in.InBuf + in.InPos - 1, n);
        out += n;
        count = static_cast<std::uint16_t>(count - n);
        real = static_cast<std::uint16_t>(real + n);
        if (n == held) {
            FillInBuf(io);  // the last byte held was taken: refill at once, as ReadArcByte does
        } else {
            in.InPos = static_cast<std::uint16_t>(in.InPos + n);
        }
    }
    return real;
}

void SkipArcBytes(ArcIo& io, std::uint32_t count) {
    ArcInputRecord& in = io.in;
    if (in.InEof) return;  // already at the end, and a skip never moves back
    if (std::uint64_t{in.InPos} + count <= in.InCount) {
        in.InPos = static_cast<std::uint16_t>(in.InPos + count);  // the target byte is held
        return;
    }
    // The file position lies just past the last byte held; the target is that many bytes on.
    const std::uint32_t unread = static_cast<std::uint32_t>(in.InCount - in.InPos + 1);
    if (!in.source->Advance(std::uint64_t{count} - unread)) {
        NoteHookFailure(io, ArcFailureKind::InputFailed);
        return;
    }
    in.InFileAt += std::uint64_t{count} - unread;
    FillInBuf(io);
}

void CloseArchive(ArcIo& io) {
    io.in.source->Close();
}

// ---- Output side ------------------------------------------------------------------------------
void StartOutBuf(ArcIo& io) {
    io.out.OutPos = 1;
    io.out.CrcPending = 1;
}

void ResetRunningCrc(ArcIo& io) {
    io.out.RunningCrc = 0;
    io.out.CrcPending = io.out.OutPos;
}

void SyncRunningCrc(ArcIo& io) {
    ArcOutputRecord& out = io.out;
    out.RunningCrc = CrcBlock(out.RunningCrc, out.OutBuf + out.CrcPending - 1,
                              static_cast<std::size_t>(out.OutPos - out.CrcPending));
    out.CrcPending = out.OutPos;
}

// After a failure the sink is given nothing more: the bytes are dropped, the CRC still runs.
void FlushOutBuf(ArcIo& io) {
    ArcOutputRecord& out = io.out;
    out.FlushInProgress = true;
    if (out.OutPos > 1) {
        SyncRunningCrc(io);
        const auto count = static_cast<std::uint32_t>(out.OutPos - 1);
        if (io.failure.ok() && !out.sink->Write(out.OutBuf, count)) {
            NoteHookFailure(io, ArcFailureKind::OutputFailed);
        }
        out.OutFlushed += count;
        StartOutBuf(io);
    }
    out.FlushInProgress = false;
}

void SetEntryStamp(ArcIo& io, const ArcHeader& header) {
    // The stored words as they stand: unpacking them into the stamp's fields and packing those
    // again gives back the same bits, whatever they are.
    io.out.OutStamp = (std::uint32_t{header.date()} << 16) | header.time();
}

ArcStatus CloseOutFile(ArcIo& io) {
    FlushOutBuf(io);  // every byte is written before the stamp, so the stamp stays
    if (!io.failure.ok()) return io.failure;
    if (!io.out.sink->Close(io.out.OutStamp)) NoteHookFailure(io, ArcFailureKind::OutputFailed);
    return io.failure;
}

void DiscardOutFile(ArcIo& io) {
    if (io.out.sink != nullptr) io.out.sink->Discard();
    io.out.FlushInProgress = false;  // nothing is being written any more
}

namespace {

// The caller's bytes to the sink as they lie, while OutBuf is empty, their CRC folded there:
// what a copy into OutBuf and its flush would write, without the copy. FlushInProgress is set
// around the write, as by FlushOutBuf.
void WriteThrough(ArcIo& io, const std::uint8_t* data, std::uint32_t count) {
    ArcOutputRecord& out = io.out;
    out.FlushInProgress = true;
    out.RunningCrc = CrcBlock(out.RunningCrc, data, count);
    if (io.failure.ok() && !out.sink->Write(data, count)) {
        NoteHookFailure(io, ArcFailureKind::OutputFailed);
    }
    out.OutFlushed += count;
    out.FlushInProgress = false;
}

}  // namespace

// A buffer's worth or more goes to the sink where it lies: whole, after what OutBuf holds, to a
// sink that takes any block (stored data lent by the source is then never copied); in blocks of
// OutBufSize while OutBuf is empty to the others. A short run (an LZW string) is copied.
void PutCrcBlock(ArcIo& io, const std::uint8_t* data, std::size_t count) {
    ArcOutputRecord& out = io.out;
    if (count >= OutBufSize && out.sink->TakesAnyBlock()) {
        FlushOutBuf(io);
        WriteThrough(io, data, static_cast<std::uint32_t>(count));
        return;
    }
    while (count > 0) {
        if (out.OutPos == 1 && count >= OutBufSize) {
            WriteThrough(io, data, OutBufSize);
            data += OutBufSize;
            count -= OutBufSize;
            continue;
        }
        const std::size_t room = static_cast<std::size_t>(OutBufSize - out.OutPos + 1);
        const std::size_t n = std::min(room, count);
        std::memcpy(out.OutBuf + out.OutPos - 1, data, n);
        out.OutPos = static_cast<std::uint16_t>(out.OutPos + n);
        data += n;
        count -= n;
        if (out.OutPos > OutBufSize) FlushOutBuf(io);
    }
}

void PutCrcRun(ArcIo& io, std::uint8_t b, std::size_t count) {
    ArcOutputRecord& out = io.out;
    while (count > 0) {
        const std::size_t room = static_cast<std::size_t>(OutBufSize - out.OutPos + 1);
        const std::size_t n = std::min(room, count);
        std::memset(out.OutBuf + out.OutPos - 1, b, n);
        out.OutPos = static_cast<std::uint16_t>(out.OutPos + n);
        count -= n;
        if (out.OutPos > OutBufSize) FlushOutBuf(io);
    }
}

ShortStr ArcFailureText(const ArcStatus& failure, const ShortStr& arcName,
                        const ShortStr& outName) {
    switch (failure.failure) {
        case ArcFailureKind::InvalidHeader:
            return ShortStr(std::string_view("Missing or invalid header in ") + arcName, 100);
        case ArcFailureKind::InvalidDecodeTree:
            return ShortStr(outName.str() + " has an invalid decode tree");
        case ArcFailureKind::StackOverflow:
            return ShortStr("Stack overflow");
        case ArcFailureKind::CodeWidth:
            return ShortStr(outName.str() + " packed with " + std::to_string(failure.codeWidth) +
                            " bits, I can only handle 12");
        case ArcFailureKind::None:
        case ArcFailureKind::InputFailed:
        case ArcFailureKind::OutputFailed:
        case ArcFailureKind::NoMemory:
            break;
    }
    return ShortStr("");
}

// ---- Memory -----------------------------------------------------------------------------------
bool MemorySource::Open() {
    position_ = 0;
    return true;
}

// Out of line: inlined into FillInBuf, where the count is known to be at most 8,192, the copy
// became a string move that is slower than the library's copy.
[[gnu::noinline]] bool MemorySource::Read(std::uint8_t* buffer, std::uint32_t count,
                                          std::uint32_t& got) {
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    got = static_cast<std::uint32_t>(n);
    return true;
}

bool MemorySource::Lend(std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got) {
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
    data = bytes_.data() + position_;
    position_ += n;
    got = static_cast<std::uint32_t>(n);
    return true;
}

bool MemorySource::Advance(std::uint64_t count) {
    position_ = static_cast<std::size_t>(std::min<std::uint64_t>(position_ + count, bytes_.size()));
    return true;
}

// A vector that cannot grow is a sink that cannot write: the engine lets nothing unwind.
bool MemorySink::Write(const std::uint8_t* data, std::uint32_t count) {
    if (bytes_ == nullptr) return true;
    try {
        bytes_->insert(bytes_->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool MemorySink::Close(std::uint32_t stamp) {
    stamp_ = stamp;
    ++closes_;
    return true;
}
