// One entry's data through the context: the dispatch of the methods, shared by the archive walk,
// the tests, the fuzz targets and the benchmarks, and the one-call decode of an entry in memory.
#include <algorithm>
#include <new>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/decode_context.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"

namespace {

// Hands the entry's counted bytes to consume a block at a time: the same bytes in the same
// order as GetCompressedByte until -1, and the reader left where that leaves it. Once InBuf is
// used up, a source that lends gives the rest where it holds them, uncopied, and InBuf is
// filled again behind the entry. A hook that fails inside consume cuts the input (InEof), which
// ends the loop.
template <typename Consume>
void ForEachDataBlock(DecodeContext& c, Consume consume) {
    ArcInputRecord& in = c.in;
    while (in.BytesLeft != 0 && !in.InEof) {
        const std::uint32_t held = static_cast<std::uint32_t>(in.InCount - in.InPos + 1);
        const std::uint32_t n = std::min(in.BytesLeft, held);
        consume(in.InBuf + in.InPos - 1, n);
        if (in.InEof) return;  // cut by a failed write: nothing more is taken
        in.BytesLeft -= n;
        if (n < held) {
            in.InPos = static_cast<std::uint16_t>(in.InPos + n);
            return;
        }
        if (in.BytesLeft != 0 && in.source->CanLend()) break;
        FillInBuf(c);
    }
    if (in.BytesLeft == 0 || in.InEof) return;
    for (;;) {
        const std::uint8_t* data = nullptr;
        std::uint32_t got = 0;
        if (!LendArcBytes(c, in.BytesLeft, data, got)) return;
        if (got == 0) break;  // the archive ends inside the entry: the fill below finds that
        consume(data, got);
        if (in.InEof) return;
        in.BytesLeft -= got;
        if (in.BytesLeft == 0) break;
    }
    FillInBuf(c);
}

// Methods 1 and 2: the data bytes are the file bytes.
void CopyStoredData(DecodeContext& c) {
    ForEachDataBlock(c,
                     [&c](const std::uint8_t* data, std::uint32_t n) { PutCrcBlock(c, data, n); });
}
// Method 3: the data bytes through the run-length stage.
void ExpandPackedData(DecodeContext& c) {
    ForEachDataBlock(
        c, [&c](const std::uint8_t* data, std::uint32_t n) { RleExpandBlock(c, data, n); });
}

// The plain forms of the same: one counted byte at a time.
void CopyStoredPlain(DecodeContext& c) {
    for (std::int16_t v; (v = GetCompressedByte(c)) != -1;)
        PutCrcByte(c, static_cast<std::uint16_t>(v));
}
void ExpandPackedPlain(DecodeContext& c) {
    for (std::int16_t v; (v = GetCompressedByte(c)) != -1;)
        RleExpandByte(c, static_cast<std::uint16_t>(v));
}

ArcStatus RunDecoder(DecodeContext& c, int method, DecodeKernel kernel) {
    const bool fast = kernel == DecodeKernel::Fast;
    switch (method) {
        case 1:
        case 2:
            fast ? CopyStoredData(c) : CopyStoredPlain(c);
            return ArcStatus::Ok();
        case 3:
            fast ? ExpandPackedData(c) : ExpandPackedPlain(c);
            return ArcStatus::Ok();
        case 4: {
            const ArcStatus tree = BeginSqueezeEntry(c);
            if (!tree.ok()) return tree;
            fast ? DecodeSqueezedFast(c) : DecodeSqueezedPlain(c);
            return ArcStatus::Ok();
        }
        case 5:
        case 6:
        case 7:
            BeginCrunchEntry(c, method);
            return fast ? DecodeCrunchedFast(c) : DecodeCrunchedPlain(c);
        case 8:
        case 9: {
            const ArcStatus width = BeginDynamicLzwEntry(c, method);
            if (!width.ok()) return width;
            return fast ? DecodeDynamicLzwFast(c) : DecodeDynamicLzwPlain(c);
        }
        default:
            return ArcStatus::Ok();  // the walk lets no other method through
    }
}

}  // namespace

std::unique_ptr<DecodeContext> NewDecodeContext() {
    // Value-initialised: every table zero, as a freshly started program has them.
    return std::unique_ptr<DecodeContext>(new (std::nothrow) DecodeContext());
}

ArcStatus DecodeEntryData(DecodeContext& c, int method, const ArcHeader& header,
                          DecodeKernel kernel) {
    ResetRunningCrc(c);
    c.in.BytesLeft = header.compressedSize();
    BeginRleEntry(c);
    const ArcStatus status = RunDecoder(c, method, kernel);
    SyncRunningCrc(c);
    // A hook's failure cut the input, so whatever the decoder made of that came after it.
    return c.failure.ok() ? status : c.failure;
}

MemoryDecodeResult DecodeMemory(DecodeContext& c, int method, std::span<const std::uint8_t> source,
                                std::vector<std::uint8_t>& dest, std::uint16_t& rleLast,
                                DecodeKernel kernel) {
    MemorySource input(source);
    MemorySink output(&dest);
    c.in.source = &input;
    c.out.sink = &output;
    MemoryDecodeResult result{OpenArchive(c), 0, 0};
    StartOutBuf(c);
    c.rle.last = rleLast;
    ArcHeader header{};  // only the compressed size counts: the whole of source
    const auto size = static_cast<std::uint32_t>(source.size());
    for (int i = 0; i < 4; ++i)
        header.bytes[13 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    const ArcStatus status = DecodeEntryData(c, method, header, kernel);
    FlushOutBuf(c);
    if (result.status.ok()) result.status = c.failure.ok() ? status : c.failure;
    rleLast = c.rle.last;
    result.crc = c.out.RunningCrc;
    result.sourceRead = static_cast<std::size_t>(ArcOffset(c));
    CloseArchive(c);
    c.in.source = nullptr;  // both lived here
    c.out.sink = nullptr;
    return result;
}

MemoryDecodeResult DecodeMemory(int method, std::span<const std::uint8_t> source,
                                std::vector<std::uint8_t>& dest, DecodeKernel kernel) {
    const std::unique_ptr<DecodeContext> c = NewDecodeContext();
    if (c == nullptr) return {ArcStatus::Failed(ArcFailureKind::NoMemory), 0, 0};
    std::uint16_t rleLast = 0;
    return DecodeMemory(*c, method, source, dest, rleLast, kernel);
}
