#include "reference_decoders.h"

#include <string>
#include <vector>

#include "arc/arc_format.h"

namespace fuzz {
namespace {

struct Stop {};  // the decoding ended with a message (in the result)

struct Reference {
    const std::uint8_t* archive = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::uint32_t counted = 0;
    Decoded result;
    // The run-length stage.
    bool inRepeat = false;
    std::uint16_t last = 0;

    // The sink: CRC and output.
    void Put(std::uint16_t value) {
        const auto b = static_cast<std::uint8_t>(value);
        result.crc = CrcUpdate(result.crc, b);
        result.out.add(b);
        if (result.out.length == OutputLimit) {
            result.cut = true;
            throw Stop{};
        }
    }
    void Rle(std::uint16_t b) {
        if (!inRepeat) {
            if (b == 0x90) {
                inRepeat = true;
            } else {
                last = b;
                Put(b);
            }
            return;
        }
        inRepeat = false;
        if (b == 0) {
            Put(0x90);
        } else {
            for (unsigned n = 1; n < b; ++n)
                Put(last);
        }
    }
    int Counted() {
        if (counted == 0 || pos >= size) return -1;
        --counted;
        return archive[pos++];
    }
    int Uncounted() { return pos < size ? archive[pos++] : 0; }
    [[noreturn]] void Fatal(const std::string& message) {
        result.fatal = message;
        throw Stop{};
    }

    // ---- Method 3 ----
    void Packed() {
        for (int b; (b = Counted()) != -1;)
            Rle(static_cast<std::uint16_t>(b));
    }

    // ---- Method 4: one tree step per bit ----
    void Squeezed() {
        const auto value = [this] {
            const int lo = Uncounted();
            const int hi = Uncounted();
            return static_cast<std::int16_t>(lo | (hi << 8));
        };
        const int n = value();
        if (n > 256 || n < 0) Fatal("FUZZ.DAT has an invalid decode tree");
        std::vector<int> child(2 * 257, 0);
        child[0] = child[1] = -257;
        for (int k = 0; k < n; ++k) {
            child[2 * k] = value();
            child[2 * k + 1] = value();
        }
        for (int k = 0; k < 2 * n; ++k) {
            if (child[k] >= n) Fatal("FUZZ.DAT has an invalid decode tree");
        }
        int bitPosition = 99;
        int current = 0;
        for (;;) {
            int i = 0;
            while (i >= 0) {
                ++bitPosition;
                if (bitPosition > 7) {
                    current = Counted();
                    if (current == -1) return;
                    bitPosition = 0;
                } else {
                    current >>= 1;
                }
                i = child[2 * i + (current & 1)];
            }
            const int v = -(i + 1);
            if (v == 256) return;
            Rle(static_cast<std::uint16_t>(v));
        }
    }

    // ---- Methods 5, 6, 7: the hashed string table, slot for slot ----
    struct Slot {
        bool used = false;
        std::uint16_t next = 0;
        std::int16_t predecessor = 0;
        std::uint8_t suffix = 0;
    };
    static inline std::vector<Slot> table;  // reused: a fresh block per input costs page faults
    bool newHash = false;

    std::uint16_t Hash(std::int16_t predecessor, std::uint8_t suffix) const {
        const std::uint32_t key =
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(predecessor) + suffix);
        if (newHash) return static_cast<std::uint16_t>((key * 15073u) & 0x0FFF);
        const std::uint32_t t = key | 0x0800;
        return static_cast<std::uint16_t>(((t * t) >> 6) & 0x0FFF);
    }
    void Add(std::int16_t predecessor, std::uint8_t suffix) {
        std::uint16_t s = Hash(predecessor, suffix);
        if (table[s].used) {
            std::uint16_t e = s;
            while (table[e].next != 0)
                e = table[e].next;
            s = static_cast<std::uint16_t>((e + 101) & 0x0FFF);
            while (table[s].used)
                s = static_cast<std::uint16_t>((s + 1) & 0x0FFF);
            table[e].next = s;
        }
        table[s] = {true, 0, predecessor, suffix};
    }
    int nibble = -1;
    int Code12() {
        if (nibble == -1) {
            const int a = Counted();
            if (a == -1) return -1;
            const int b = Counted();
            if (b == -1) return -1;
            nibble = b & 0x0F;
            return a * 16 + (b >> 4);
        }
        const int c = Counted();
        if (c == -1) return -1;
        const int code = nibble * 256 + c;
        nibble = -1;
        return code;
    }
    void Crunched(int method) {
        newHash = method == 7;
        table.assign(4096, Slot{});
        for (int c = 0; c < 256; ++c)
            Add(-1, static_cast<std::uint8_t>(c));
        int freeCount = 3840;
        static std::vector<std::uint8_t> stack;
        stack.clear();
        const auto emit = [&](std::uint8_t b) {
            if (method == 5) {
                Put(b);
            } else {
                Rle(b);
            }
        };
        const auto push = [&](std::uint8_t b) {
            stack.push_back(b);
            if (stack.size() >= 4096) Fatal("Stack overflow");
        };
        int oldCode = Code12();
        if (oldCode == -1) return;
        int finalByte = table[oldCode].suffix;
        emit(static_cast<std::uint8_t>(finalByte));
        for (;;) {
            const int code = Code12();
            if (code == -1) return;
            int cur = code;
            if (!table[code].used) {
                cur = oldCode;
                push(static_cast<std::uint8_t>(finalByte));
            }
            while (table[cur].predecessor != -1) {
                push(table[cur].suffix);
                cur = table[cur].predecessor;
            }
            finalByte = table[cur].suffix;
            push(static_cast<std::uint8_t>(finalByte));
            if (freeCount != 0) {
                Add(static_cast<std::int16_t>(oldCode), static_cast<std::uint8_t>(finalByte));
                --freeCount;
            }
            oldCode = code;
            while (!stack.empty()) {
                emit(stack.back());
                stack.pop_back();
            }
        }
    }

    // ---- Methods 8, 9: codes read bit by bit from groups ----
    void Dynamic(bool squashed) {
        const int maxWidth = squashed ? 13 : 12;
        const int limit = 1 << maxWidth;
        if (!squashed) {
            const int m = Counted();
            if (m != 12) {
                result.stop =
                    "FUZZ.DAT packed with " + std::to_string(m) + " bits, I can only handle 12";
                throw Stop{};
            }
        }
        static std::vector<std::uint16_t> prefix;
        static std::vector<std::uint8_t> suffix;
        prefix.assign(8192, 0);
        suffix.assign(8192, 0);
        for (int c = 0; c < 256; ++c)
            suffix[c] = static_cast<std::uint8_t>(c);
        int clearFlag = 0, width = 9, maxCode = 511, freeCode = 257;
        std::uint8_t group[13] = {};
        int bitOffset = 0, bitSize = 0;
        const auto readCode = [&]() -> int {
            if (clearFlag > 0 || bitOffset >= bitSize || freeCode > maxCode) {
                if (freeCode > maxCode) {
                    ++width;
                    maxCode = width == maxWidth ? limit : (1 << width) - 1;
                }
                if (clearFlag > 0) {
                    width = 9;
                    maxCode = 511;
                    clearFlag = 0;
                }
                int k = 0;
                while (k < width) {
                    const int b = Counted();
                    if (b == -1) break;
                    group[k++] = static_cast<std::uint8_t>(b);
                }
                if (k == 0) return -1;
                bitOffset = 0;
                bitSize = 8 * k - (width - 1);
            }
            int code = 0;
            for (int j = 0; j < width; ++j) {
                const int bit = bitOffset + j;
                code |= ((group[bit / 8] >> (bit % 8)) & 1) << j;
            }
            bitOffset += width;
            return code;
        };
        const auto emit = [&](std::uint8_t b) {
            if (squashed) {
                Put(b);
            } else {
                Rle(b);
            }
        };
        int code = readCode();
        if (code < 0) return;
        int oldCode = code;
        int finalByte = code;
        // The first code goes out as it stands, even above 255: the run-length stage compares
        // the whole value (0x190 is no marker), the sink keeps its low byte.
        if (squashed) {
            Put(static_cast<std::uint16_t>(code));
        } else {
            Rle(static_cast<std::uint16_t>(code));
        }
        static std::vector<std::uint8_t> stack;
        stack.clear();
        const auto push = [&](std::uint8_t b) {
            if (stack.size() >= 8192) Fatal("Stack overflow");
            stack.push_back(b);
        };
        code = readCode();
        while (code >= 0) {
            if (code == 256) {
                clearFlag = 1;
                freeCode = 256;
                code = readCode();
                if (code < 0) return;
            }
            const int in = code;
            if (code >= freeCode) {
                push(static_cast<std::uint8_t>(finalByte));
                code = oldCode;
            }
            while (code >= 256) {
                push(suffix[code]);
                code = prefix[code];
            }
            finalByte = suffix[code];
            push(static_cast<std::uint8_t>(finalByte));
            while (!stack.empty()) {
                emit(stack.back());
                stack.pop_back();
            }
            if (freeCode < limit) {
                prefix[freeCode] = static_cast<std::uint16_t>(oldCode);
                suffix[freeCode] = static_cast<std::uint8_t>(finalByte);
                ++freeCode;
            }
            oldCode = in;
            code = readCode();
        }
    }
};

}  // namespace

Decoded ReferenceDecode(int method, const std::uint8_t* archive, std::size_t archiveSize,
                        std::uint32_t counted, std::uint8_t rleLast) {
    Reference r;
    r.archive = archive;
    r.size = archiveSize;
    r.counted = counted;
    r.last = rleLast;
    try {
        switch (method) {
            case 3:
                r.Packed();
                break;
            case 4:
                r.Squeezed();
                break;
            case 5:
            case 6:
            case 7:
                r.Crunched(method);
                break;
            case 8:
            case 9:
                r.Dynamic(method == 9);
                break;
            default:
                break;
        }
    } catch (const Stop&) {
    }
    r.result.consumed = r.pos;
    r.result.bytesLeft = r.counted;
    return r.result;
}

}  // namespace fuzz
