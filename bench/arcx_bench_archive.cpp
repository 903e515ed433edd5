// kav-bench-archive: the large archives of the arcx whole-process benchmarks, written entry by
// entry so that a gigabyte archive never has to be held in memory.
//   kav-bench-archive tiny COUNT OUT             COUNT entries of 8 to 70 bytes, methods 2, 3, 4,
//                                                8, 9 in turn, names F0000000.DAT on
//   kav-bench-archive large TOTAL ENTRY METHOD OUT
//                                                entries of ENTRY bytes of mixed data (the last
//                                                one shorter) until TOTAL bytes, one method
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_data.h"
#include "encode/arc_writer.h"

namespace {

bool Append(std::FILE* out, const ArcEntry& entry) {
    Bytes bytes;
    AppendEntry(bytes, entry);
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

bool EndMarker(std::FILE* out) {
    const std::uint8_t end[2] = {0x1A, 0x00};
    return std::fwrite(end, 1, 2, out) == 2;
}

int Tiny(unsigned long count, std::FILE* out) {
    static constexpr int Methods[] = {2, 3, 4, 8, 9};
    const auto text = bench_data::Text(70 * 64);
    for (unsigned long i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07lu.DAT", i % 10000000);
        const std::size_t size = 8 + i % 63;
        const std::size_t at = (i * 70) % (text.size() - size);
        ArcEntry entry;
        if (!MakeEntry(Methods[i % 5], name, std::span(text).subspan(at, size), entry) ||
            !Append(out, entry)) {
            return 1;
        }
    }
    return EndMarker(out) ? 0 : 1;
}

int Large(unsigned long long total, unsigned long long entrySize, int method, std::FILE* out) {
    const auto data = bench_data::Mixed(static_cast<std::size_t>(entrySize));
    int n = 0;
    for (unsigned long long done = 0; done < total; done += entrySize, ++n) {
        const auto size = static_cast<std::size_t>(std::min(entrySize, total - done));
        ArcEntry entry;
        const std::string name = "PART" + std::to_string(n) + ".DAT";
        if (!MakeEntry(method, name, std::span(data).first(size), entry) || !Append(out, entry)) {
            return 1;
        }
    }
    return EndMarker(out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    std::FILE* out = nullptr;
    int status = 2;
    if (kind == "tiny" && argc == 4 && (out = std::fopen(argv[3], "wb")) != nullptr) {
        status = Tiny(std::strtoul(argv[2], nullptr, 10), out);
    } else if (kind == "large" && argc == 6 && (out = std::fopen(argv[5], "wb")) != nullptr) {
        status = Large(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                       std::atoi(argv[4]), out);
    } else {
        std::fprintf(stderr,
                     "usage: kav-bench-archive tiny COUNT OUT\n"
                     "       kav-bench-archive large TOTAL ENTRY METHOD OUT\n");
        return 2;
    }
    if (std::fclose(out) != 0) status = 1;
    if (status == 1) std::fprintf(stderr, "kav-bench-archive: cannot write %s\n", argv[argc - 1]);
    return status;
}
