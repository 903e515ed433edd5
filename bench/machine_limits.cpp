// kav-limits: the machine's own limits, measured beside the whole-process figures of
// bench/arcx-vs-peers so that each figure shows its distance to them.
//   kav-limits memcpy MB                  one core copying MB megabytes: GB/s
//   kav-limits lzw13 FILE.Z SIZE [OUT]    a minimal whole-buffer decode of the LZW codes of
//                                         `compress -b13` (behind its 3-byte header) into
//                                         SIZE bytes of memory, no CRC and no I/O: MB/s of
//                                         output; OUT receives the bytes, for a check
// Each figure is the median of seven runs, printed as "NAME VALUE UNIT".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianSeconds(F run) {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int MemcpyBandwidth(std::size_t megabytes) {
    const std::size_t size = megabytes << 20;
    std::vector<std::uint8_t> from(size, 1);
    std::vector<std::uint8_t> to(size, 2);
    const double seconds = MedianSeconds([&] {
        std::memcpy(to.data(), from.data(), size);
        asm volatile("" : : "r"(to.data()) : "memory");
    });
    std::printf("memcpy %.1f GB/s\n", static_cast<double>(size) / seconds / 1e9);
    return 0;
}

// The codes as `compress` writes them: least significant bit first, 9 bits wide at the start
// and after a clear (code 256), one bit wider once the next free code passes the widest code
// of the width, up to 13 bits. Codes come in groups of eight (as many bytes as the width has
// bits), and a change of width or a clear drops the rest of the group. Every string is copied
// from the table when it has at most 8 bytes (kept there as a word), else from where it was last
// written in the output, which is whole in memory. One code is one load of the input, one of
// the table, one store of the output and one of the table.
class Decoder {
  public:
    // The decoded size; the output has room for size bytes and 8,192 + 16 behind them.
    std::size_t Decode(const std::vector<std::uint8_t>& in, std::uint8_t* out, std::size_t size) {
        constexpr unsigned MaxBits = 13;
        constexpr unsigned Limit = 1u << MaxBits;          // no code beyond
        const std::uint64_t endBit = (in.size() - 8) * 8;  // the last 8 bytes are padding
        unsigned bits = 9;
        unsigned maxCode = 511;
        // The first code (and the first after a clear) fills slot 256, which no code reads,
        // as compress fills it; so every code defines one string.
        unsigned freeCode = 256;
        std::uint64_t bit = 0;
        unsigned inPhase = 0;  // codes read at this width since it began
        std::size_t o = 0;
        Str last{0, 0, 0};
        while (o < size) {
            if (freeCode > maxCode) {
                bit += ((8 - inPhase % 8) % 8) * std::uint64_t{bits};  // the rest of the group
                inPhase = 0;
                ++bits;
                maxCode = bits == MaxBits ? Limit : (1u << bits) - 1;
            }
            if (bit + bits > endBit) break;
            std::uint64_t word;
            std::memcpy(&word, in.data() + bit / 8, 8);
            const auto code = static_cast<unsigned>(word >> (bit % 8)) & ((1u << bits) - 1);
            bit += bits;
            ++inPhase;
            if (code == 256) {
                bit += ((8 - inPhase % 8) % 8) * std::uint64_t{bits};
                inPhase = 0;
                bits = 9;
                maxCode = 511;
                freeCode = 256;
                continue;
            }
            Str now{0, static_cast<std::uint32_t>(o), 1};
            if (code < 256) {
                now.bytes = code;
            } else if (code < freeCode) {
                now = table_[code];
                now.pos = static_cast<std::uint32_t>(o);
                if (now.len > 8) std::memcpy(out + o, out + table_[code].pos, now.len);
            } else {  // the string being defined: the last one and its first byte
                now = Extended(last, static_cast<std::uint8_t>(last.bytes));
                now.pos = static_cast<std::uint32_t>(o);
                if (now.len > 8) {
                    std::memcpy(out + o, out + last.pos, last.len);
                    out[o + last.len] = out[last.pos];
                }
            }
            if (now.len <= 8) std::memcpy(out + o, &now.bytes, 8);  // the output has room behind
            table_[freeCode] = Extended(last, static_cast<std::uint8_t>(now.bytes));
            freeCode += freeCode < Limit ? 1 : 0;
            last = now;
            o += now.len;
        }
        return std::min(o, size);
    }

  private:
    struct Str {
        std::uint64_t bytes;  // the string itself when it has at most 8 bytes, else its first 8
        std::uint32_t pos;    // where its bytes were last written
        std::uint32_t len;
    };

    // The string s and one byte more, written where s was.
    static Str Extended(const Str& s, std::uint8_t next) {
        Str longer = s;
        if (s.len < 8) longer.bytes |= std::uint64_t{next} << (8 * s.len);
        ++longer.len;
        return longer;
    }

    Str table_[(1 << 13) + 1] = {};
};

int DecodeLimit(const char* path, std::size_t size, const char* outPath) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    if (in.size() < 3) {
        std::fprintf(stderr, "kav-limits: %s is no compress output\n", path);
        return 1;
    }
    in.erase(in.begin(), in.begin() + 3);
    in.resize(in.size() + 8, 0);
    std::vector<std::uint8_t> out(size + 8192 + 64);
    static Decoder decoder;
    std::size_t got = 0;
    const double seconds = MedianSeconds([&] { got = decoder.Decode(in, out.data(), size); });
    if (outPath != nullptr) {
        std::ofstream(outPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(got));
    }
    std::printf("lzw13 %.1f MB/s\n", static_cast<double>(got) / seconds / 1e6);
    return got == size ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "memcpy" && argc == 3) return MemcpyBandwidth(std::stoul(argv[2]));
    if (what == "lzw13" && (argc == 4 || argc == 5))
        return DecodeLimit(argv[2], std::stoul(argv[3]), argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: kav-limits memcpy MB | lzw13 FILE.Z SIZE [OUT]\n");
    return 2;
}
