// Drives one decoder over an entry's data held in memory, the way the archive walk does: the
// data (and any bytes after it, standing for the next header) as the archive, the entry's size
// as its compressed size, the output and the CRC collected. A failure of the data or method 8's
// width stop is given as the message the installer shows for it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/decode_context.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"
#include "plain_decode.h"

namespace decode_test {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    Bytes out;                    // the bytes written
    std::uint16_t crc = 0;        // RunningCrc after the last byte
    std::string fatal;            // the message of damaged data, if the decoder failed on it
    std::string stop;             // method 8's width line, if the entry has another width
    int next = -1;                // the archive byte after where the decoder stopped; -1: none left
    std::uint32_t bytesLeft = 0;  // BytesLeft at the end
};

inline Bytes Hex(std::string_view text) {
    Bytes out;
    int nibbles = 0, value = 0;
    for (const char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        value = value * 16 + v;
        if (++nibbles == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            nibbles = value = 0;
        }
    }
    return out;
}

// Block: the walk's fast kernel of the method; Plain: its plain decoder.
enum class Path { Block, Plain };

// Runs method (4 to 9) over data, the entry's counted bytes, followed in the archive by after.
// Each run starts from the same decoder state: the run-length stage as a program starts it and,
// since damaged LZW data can reach chain entries no code of its own defined, the same tables,
// so that the two paths see the same ones.
inline Decoded Decode(DecodeContext& c, int method, const Bytes& data, const Bytes& after = {},
                      Path path = Path::Block, std::string_view name = "TEST.DAT") {
    Bytes archive = data;
    archive.insert(archive.end(), after.begin(), after.end());
    Decoded result;
    MemorySource source(archive);
    MemorySink sink(&result.out);
    c.in.source = &source;
    c.out.sink = &sink;
    c.out.OutName = name;
    c.rle = RleStateRecord{};
    std::fill(std::begin(c.lzw.LzwPrefix), std::end(c.lzw.LzwPrefix), 0);
    std::fill(std::begin(c.lzw.LzwSuffix), std::end(c.lzw.LzwSuffix), 0);
    (void)OpenArchive(c);
    StartOutBuf(c);
    const ArcStatus status =
        DecodeCounted(c, method, static_cast<std::uint32_t>(data.size()),
                      path == Path::Plain ? DecodeKernel::Plain : DecodeKernel::Fast);
    if (!status.ok()) {
        const std::string message = ArcFailureText(status, ShortStr(""), c.out.OutName).str();
        (status.failure == ArcFailureKind::CodeWidth ? result.stop : result.fatal) = message;
    }
    FlushOutBuf(c);
    SyncRunningCrc(c);
    result.crc = c.out.RunningCrc;
    result.bytesLeft = c.in.BytesLeft;
    result.next = c.in.InEof ? -1 : ReadArcByte(c);
    c.in.source = nullptr;  // both end here
    c.out.sink = nullptr;
    return result;
}

// The tests of a decoder share one context (it is large): each suite derives its fixture from
// this one, whose Decode runs on that context.
class DecoderTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { context_ = NewDecodeContext(); }
    static void TearDownTestSuite() { context_.reset(); }
    static DecodeContext& Context() { return *context_; }
    static Decoded Decode(int method, const Bytes& data, const Bytes& after = {},
                          Path path = Path::Block, std::string_view name = "TEST.DAT") {
        return decode_test::Decode(*context_, method, data, after, path, name);
    }

  private:
    static inline std::unique_ptr<DecodeContext> context_;
};

}  // namespace decode_test
