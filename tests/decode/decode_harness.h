// Drives one decoder over an entry's data held in memory, the way the archive walk does: the
// data (and any bytes after it, standing for the next header) as the archive, BytesLeft loaded
// with the entry's size, the per-entry state reset, the output and the CRC collected. A fatal
// condition or method 8's width stop ends the decoding with its message instead of the program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"
#include "plain_decode.h"

namespace decode_test {

using Bytes = std::vector<std::uint8_t>;

struct DecoderEnd {
    std::string message;
    bool stop;  // true: the width stop (no fatal tail); false: the fatal exit
};

struct Decoded {
    Bytes out;                    // the bytes written
    std::uint16_t crc = 0;        // RunningCrc after the last byte
    std::string fatal;            // the fatal message, if the decoder ended the run
    std::string stop;             // the width stop's line, if any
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
inline Decoded Decode(int method, const Bytes& data, const Bytes& after = {},
                      Path path = Path::Block, std::string_view name = "TEST.DAT") {
    static Bytes archive;
    archive = data;
    archive.insert(archive.end(), after.begin(), after.end());
    Decoded result;
    ResetArcIo();
    AllocateCrunchTable();
    UseMemoryArchive(archive.data(), archive.size());
    UseMemoryOutput(&result.out);
    ArcSeam.fatal = [](const ArcFailure& f) { throw DecoderEnd{ArcFailureText(f).str(), false}; };
    ArcSeam.stop = [](const ArcFailure& f) { throw DecoderEnd{ArcFailureText(f).str(), true}; };
    OutName = name;
    OpenArchive();
    StartOutBuf();
    ResetRunningCrc();
    BytesLeft = static_cast<std::uint32_t>(data.size());
    // Damaged LZW data can reach chain entries no code of its own defined: each run starts
    // from the same tables, so that the two paths see the same ones.
    std::fill(std::begin(LzwPrefix), std::end(LzwPrefix), 0);
    std::fill(std::begin(LzwSuffix), std::end(LzwSuffix), 0);
    try {
        if (path == Path::Plain) {
            DecodePlain(method);
        } else {
            BeginRleEntry();
            switch (method) {
                case 4:
                    BeginSqueezeEntry();
                    DecodeSqueezedFast();
                    break;
                case 5:
                case 6:
                case 7:
                    BeginCrunchEntry(method);
                    DecodeCrunchedFast();
                    break;
                default:
                    BeginDynamicLzwEntry(method);
                    DecodeDynamicLzwFast();
                    break;
            }
        }
    } catch (const DecoderEnd& end) {
        (end.stop ? result.stop : result.fatal) = end.message;
    }
    FlushOutBuf();
    SyncRunningCrc();
    result.crc = RunningCrc;
    result.bytesLeft = BytesLeft;
    result.next = InEof ? -1 : ReadArcByte();
    ResetArcIo();
    return result;
}

}  // namespace decode_test
