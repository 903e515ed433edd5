// Output throughput of every storage method's decoder, CRC included, through the same entry
// decoding the archive walk runs (DecodeEntryData on a decoding context), from an archive in
// memory into a sink that drops the bytes; and the CRC sink itself. Figures are MB/s of decoded
// output.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "arc/arc_io.h"
#include "bench_data.h"
#include "decode/decode_context.h"
#include "encode/arc_writer.h"

namespace {

constexpr std::size_t InputSize = 4 << 20;  // 4 MB of each kind of data

const std::vector<std::uint8_t>& Input(int kind) {
    static const auto text = bench_data::Text(InputSize);
    static const auto binary = bench_data::Binary(InputSize);
    return kind == 0 ? text : binary;
}

// The archive of one entry of method for the input kind, built once.
const Bytes& ArchiveOf(int method, int kind) {
    static std::map<std::pair<int, int>, Bytes> archives;
    auto& archive = archives[{method, kind}];
    if (archive.empty()) {
        ArcEntry entry;
        if (!MakeEntry(method, "BENCH.DAT", Input(kind), entry)) std::abort();
        archive = WriteArchive({entry});
    }
    return archive;
}

// The header at the reader, as the walk reads one of methods 2 to 9: the marker, the method
// (returned) and the 27 bytes.
int ReadEntryHeader(DecodeContext& c, ArcHeader& header) {
    (void)ReadArcByte(c);
    const int method = ReadArcByte(c);
    ReadArcBlock(c, header.bytes, ArcHeaderSize);
    return method;
}

// One entry into the output, as the walk decodes it: true when the decoding ends well and the
// CRC of the bytes matches the header's.
bool DecodeNextEntry(DecodeContext& c) {
    ArcHeader header;
    const int method = ReadEntryHeader(c, header);
    StartOutBuf(c);
    const bool ok = DecodeEntryData(c, method, header).ok() && c.out.RunningCrc == header.crc();
    FlushOutBuf(c);
    return ok;
}

// A context whose output drops the bytes (the CRC is still computed).
struct BenchContext {
    std::unique_ptr<DecodeContext> context = NewDecodeContext();
    MemorySink drop;
    BenchContext() {
        if (context == nullptr) std::abort();
        context->out.sink = &drop;
    }
};

void DecodeMethod(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const Bytes& archive = ArchiveOf(method, kind);
    BenchContext bench;
    DecodeContext& c = *bench.context;
    bool crcOk = true;
    for (auto _ : state) {
        MemorySource source(archive);
        c.in.source = &source;
        (void)OpenArchive(c);
        crcOk = DecodeNextEntry(c) && crcOk;
        CloseArchive(c);
    }
    if (!crcOk) state.SkipWithError("CRC mismatch");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(InputSize));
    state.counters["ratio%"] = 100.0 * static_cast<double>(archive.size()) / InputSize;
    state.SetLabel(kind == 0 ? "text" : "binary");
}

// Many tiny squeezed entries (100 to 300 bytes of text each, 2,000 of them): what an entry
// costs besides its bytes, the decode tree and its tables above all. MB/s of decoded output.
void DecodeTinySqueezed(benchmark::State& state) {
    static Bytes archive;
    static std::size_t total = 0;
    static int entries = 0;
    if (archive.empty()) {
        const auto text = bench_data::Text(2000 * 300);
        std::vector<ArcEntry> list;
        std::size_t at = 0;
        for (int i = 0; i < 2000; ++i) {
            const std::size_t size = 100 + static_cast<std::size_t>(i * 37 % 201);
            ArcEntry entry;
            if (!MakeEntry(4, "TINY.TXT", std::span(text).subspan(at, size), entry)) std::abort();
            list.push_back(entry);
            at += size;
        }
        total = at;
        entries = static_cast<int>(list.size());
        archive = WriteArchive(list);
    }
    BenchContext bench;
    DecodeContext& c = *bench.context;
    bool crcOk = true;
    for (auto _ : state) {
        MemorySource source(archive);
        c.in.source = &source;
        (void)OpenArchive(c);
        for (int i = 0; i < entries; ++i)
            crcOk = DecodeNextEntry(c) && crcOk;
        CloseArchive(c);
    }
    if (!crcOk) state.SkipWithError("CRC mismatch");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(total));
}

void PutCrcBytes(benchmark::State& state) {
    const auto& input = Input(0);
    BenchContext bench;
    DecodeContext& c = *bench.context;
    StartOutBuf(c);
    for (auto _ : state) {
        ResetRunningCrc(c);
        for (const std::uint8_t b : input)
            PutCrcByte(c, b);
        SyncRunningCrc(c);
        benchmark::DoNotOptimize(c.out.RunningCrc);
    }
    FlushOutBuf(c);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

// CrcBlock as the output buffer's flushes call it: one 8,192-byte block, just written and so
// in the cache, again and again; and one call over the whole 4 MB input, from memory.
void CrcOfBlock(benchmark::State& state) {
    const auto& input = Input(1);
    const auto block = static_cast<std::size_t>(state.range(0));
    std::uint16_t crc = 0;
    for (auto _ : state) {
        crc = CrcBlock(crc, input.data(), block);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block));
}

}  // namespace

BENCHMARK(DecodeMethod)
    ->ArgNames({"method", "binary"})
    ->ArgsProduct({{2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeTinySqueezed)->Unit(benchmark::kMillisecond);
BENCHMARK(PutCrcBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(CrcOfBlock)->ArgName("block")->Arg(8192)->Arg(InputSize)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
