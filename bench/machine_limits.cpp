// kav-limits: the machine's own limits, measured beside the whole-process figures of
// bench/arcx-vs-peers so that each figure shows its distance to them.
//   kav-limits memcpy MB                  one core copying MB megabytes: GB/s
//   kav-limits lzw13 FILE.Z SIZE [OUT]    a minimal whole-buffer decode of the LZW codes of
//                                         `compress -b13` (behind its 3-byte header) into
//                                         SIZE bytes of memory, no CRC and no I/O: MB/s of
//                                         output; OUT receives the bytes, for a check
//   kav-limits lzw12 FILE.Z SIZE [OUT]    the same for the codes of `compress -b12`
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
// of the width, up to MaxBits. Codes come in groups of eight (as many bytes as the width has
// bits), and a clear drops the rest of its group; a width grows only where a group ends, as
// the codes of a width always fill whole groups. The technique of the engine's fast kernel
// with nothing around it: a group is unpacked from two 64-bit words, every string is copied 16
// bytes at a time from where it was first written in the output, which is whole in memory
// (no history to move, no blocks to pass on, no CRC), and the data is taken as valid (no
// string walked, no stack). One code is one load of its record, a 16-byte copy and one store
// of the string it defines.
class Decoder {
  public:
    // The output is out[256 ..]: out[b] == b for the bytes, so that a byte is a string like any
    // other. out has room for 256 + size bytes and 64 behind them; in has 16 bytes of zeros
    // behind its codes.
    std::size_t Decode(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                       std::size_t size, unsigned maxBits) {
        const unsigned limit = 1u << maxBits;  // no code reaches it
        for (unsigned b = 0; b < 256; ++b) {
            out[b] = static_cast<std::uint8_t>(b);
            table_[b] = {b, 1};
        }
        const std::size_t outEnd = 256 + size;
        unsigned width = 9;
        unsigned maxCode = 511;
        unsigned freeCode = 257;  // the first code defines nothing
        std::size_t o = 256;
        std::size_t pos = 0;  // the group's first byte
        Str old{0, 0};
        bool first = true;
        std::uint16_t codes[8];
        while (pos < inSize && o < outEnd) {
            if (freeCode > maxCode) {
                ++width;
                maxCode = width == maxBits ? limit : (1u << width) - 1;
            }
            const std::size_t k = std::min<std::size_t>(width, inSize - pos);
            const unsigned n = k == width ? 8 : static_cast<unsigned>(8 * k / width);
            Unpack(in + pos, width, codes);
            pos += width;
            for (unsigned i = 0; i < n; ++i) {
                const unsigned code = codes[i];
                if (first) {
                    out[o] = static_cast<std::uint8_t>(code);
                    old = {static_cast<std::uint32_t>(o), 1};
                    ++o;
                    first = false;
                    continue;
                }
                if (code == 256) {  // the rest of the group goes; the next starts at 9 bits
                    width = 9;
                    maxCode = 511;
                    freeCode = 256;
                    break;
                }
                Str now;
                if (code < freeCode) {
                    now = table_[code];
                    Copy(out + o, out + now.at, now.len);
                } else {  // the string being defined: the old one and its own first byte
                    now = {old.at, old.len + 1};
                    Copy(out + o, out + old.at, old.len);
                    out[o + old.len] = out[old.at];
                }
                // The old string stands right before this one: it and this one's first byte.
                if (freeCode < limit) table_[freeCode++] = {old.at, old.len + 1};
                old = {static_cast<std::uint32_t>(o), now.len};
                o += now.len;
            }
        }
        return std::min(o, outEnd) - 256;
    }

  private:
    struct Str {
        std::uint32_t at;  // where its bytes were first written in the output
        std::uint32_t len;
    };

    // count bytes that lie wholly before dst, 16 at a time (the source may end just before
    // dst, so memmove; what a chunk writes past count is overwritten by the next string).
    static void Copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t count) {
        std::uint32_t i = 0;
        do {
            std::memmove(dst + i, src + i, 16);
            i += 16;
        } while (i < count);
    }

    template <unsigned Width>
    static void UnpackWidth(const std::uint8_t* group, std::uint16_t* codes) {
        std::uint64_t low, high;
        std::memcpy(&low, group, 8);
        std::memcpy(&high, group + 8, 8);
        constexpr std::uint64_t mask = (std::uint64_t{1} << Width) - 1;
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned bit = i * Width;
            std::uint64_t v;
            if (bit + Width <= 64) {
                v = low >> bit;
            } else if (bit >= 64) {
                v = high >> (bit - 64);
            } else {
                v = (low >> bit) | (high << (64 - bit));
            }
            codes[i] = static_cast<std::uint16_t>(v & mask);
        }
    }

    static void Unpack(const std::uint8_t* group, unsigned width, std::uint16_t* codes) {
        switch (width) {
            case 9:
                return UnpackWidth<9>(group, codes);
            case 10:
                return UnpackWidth<10>(group, codes);
            case 11:
                return UnpackWidth<11>(group, codes);
            case 12:
                return UnpackWidth<12>(group, codes);
            default:
                return UnpackWidth<13>(group, codes);
        }
    }

    Str table_[1 << 13] = {};
};

int DecodeLimit(const char* name, unsigned maxBits, const char* path, std::size_t size,
                const char* outPath) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    if (in.size() < 3) {
        std::fprintf(stderr, "kav-limits: %s is no compress output\n", path);
        return 1;
    }
    in.erase(in.begin(), in.begin() + 3);
    const std::size_t codeBytes = in.size();
    in.resize(codeBytes + 16, 0);
    std::vector<std::uint8_t> out(256 + size + 64);
    static Decoder decoder;
    std::size_t got = 0;
    const double seconds = MedianSeconds(
        [&] { got = decoder.Decode(in.data(), codeBytes, out.data(), size, maxBits); });
    if (outPath != nullptr) {
        std::ofstream(outPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data() + 256),
                   static_cast<std::streamsize>(got));
    }
    std::printf("%s %.1f MB/s\n", name, static_cast<double>(got) / seconds / 1e6);
    return got == size ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "memcpy" && argc == 3) return MemcpyBandwidth(std::stoul(argv[2]));
    if ((what == "lzw13" || what == "lzw12") && (argc == 4 || argc == 5)) {
        return DecodeLimit(argv[1], what == "lzw13" ? 13 : 12, argv[2], std::stoul(argv[3]),
                           argc == 5 ? argv[4] : nullptr);
    }
    std::fprintf(
        stderr,
        "usage: kav-limits memcpy MB | lzw13 FILE.Z SIZE [OUT] | lzw12 FILE.Z SIZE [OUT]\n");
    return 2;
}
