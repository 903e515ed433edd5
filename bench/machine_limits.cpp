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
// bits); a change of width or a clear drops the rest of the group. Every string is copied from
// where it was last written in the output, which is whole in memory.
class Decoder {
  public:
    // The decoded size, or 0 when the output would pass capacity.
    std::size_t Decode(const std::vector<std::uint8_t>& in, std::uint8_t* out,
                       std::size_t capacity) {
        constexpr unsigned MaxBits = 13;
        constexpr unsigned Limit = 1u << MaxBits;  // no code beyond
        const std::size_t inSize = in.size() - 8;  // the last 8 bytes are padding
        bits_ = 9;
        maxCode_ = 511;
        freeCode_ = 257;
        next_ = 0;
        inGroup_ = groupCodes_ = 0;
        clearPending_ = false;
        std::size_t o = 0;
        std::uint32_t lastPos = 0;
        std::uint32_t lastLen = 0;
        bool first = true;
        for (;;) {
            int code = NextCode(in.data(), inSize);
            if (code < 0) break;
            if (code == 256) {
                clearPending_ = true;
                freeCode_ = 256;  // the next code fills the clear's own slot, never used
                continue;
            }
            if (o + 16 + lastLen + 1 > capacity) return 0;
            const auto at = static_cast<std::uint32_t>(o);
            std::uint32_t len = 1;
            const auto c = static_cast<unsigned>(code);
            if (c < 256) {
                out[o++] = static_cast<std::uint8_t>(c);
            } else if (c < freeCode_) {
                len = table_[c].len;
                Copy(out + o, out + table_[c].pos, len);
                o += len;
            } else if (!first) {  // the string being defined: the last one and its first byte
                len = lastLen + 1;
                Copy(out + o, out + lastPos, lastLen);
                out[o + lastLen] = out[lastPos];
                o += len;
            } else {
                return o;  // damaged: nothing defined yet
            }
            if (!first && freeCode_ < Limit) {
                if (freeCode_ != 256) table_[freeCode_] = {lastPos, lastLen + 1};
                ++freeCode_;
            }
            first = false;
            lastPos = at;
            lastLen = len;
        }
        return o;
    }

  private:
    struct Str {
        std::uint32_t pos;  // where its bytes were last written
        std::uint32_t len;
    };

    static void Copy(std::uint8_t* to, const std::uint8_t* from, std::uint32_t len) {
        if (len <= 16) {
            std::uint8_t block[16];  // one load, one store: the output has room behind
            std::memcpy(block, from, 16);
            std::memcpy(to, block, 16);
        } else {
            std::memcpy(to, from, len);
        }
    }

    int NextCode(const std::uint8_t* in, std::size_t inSize) {
        if (clearPending_ || inGroup_ == groupCodes_ || freeCode_ > maxCode_) {
            if (freeCode_ > maxCode_) {
                ++bits_;
                maxCode_ = bits_ == 13 ? (1u << 13) : (1u << bits_) - 1;
            }
            if (clearPending_) {
                bits_ = 9;
                maxCode_ = 511;
                clearPending_ = false;
            }
            if (next_ >= inSize) return -1;
            groupStart_ = next_;
            const std::size_t bytes = std::min<std::size_t>(bits_, inSize - next_);
            next_ += bits_;
            groupCodes_ = static_cast<unsigned>(bytes * 8 / bits_);
            inGroup_ = 0;
            if (groupCodes_ == 0) return -1;
        }
        const std::size_t bit = groupStart_ * 8 + std::size_t{inGroup_} * bits_;
        ++inGroup_;
        std::uint64_t word = 0;
        std::memcpy(&word, in + bit / 8, 8);
        return static_cast<int>((word >> (bit % 8)) & ((1u << bits_) - 1));
    }

    Str table_[1 << 13] = {};
    unsigned bits_ = 9;
    unsigned maxCode_ = 511;
    unsigned freeCode_ = 257;
    std::size_t next_ = 0;        // byte where the next group begins
    std::size_t groupStart_ = 0;  // byte where the current group begins
    unsigned inGroup_ = 0;        // codes taken from it
    unsigned groupCodes_ = 0;     // codes it holds
    bool clearPending_ = false;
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
    const double seconds = MedianSeconds([&] { got = decoder.Decode(in, out.data(), out.size()); });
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
