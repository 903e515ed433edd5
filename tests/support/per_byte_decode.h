// The current entry decoded through the decoders' per-byte operations (one call per output
// byte), the path beside the block decoders that the tests and the fuzz targets hold the block
// decoders against. The archive, the output buffer and BytesLeft are set up by the caller;
// method 8 and 9 have one path only, so they run as the walk runs them.
#pragma once

#include <cstdint>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"

inline void DecodePerByte(int method) {
    switch (method) {
        case 3:
            for (std::int16_t v; (v = GetCompressedByte()) != -1;) {
                RleExpandByte(static_cast<std::uint16_t>(v));
            }
            break;
        case 4:
            ReadSqueezeTree();
            for (std::int16_t v; (v = DecodeSqueezedByte()) != -1;) {
                RleExpandByte(static_cast<std::uint16_t>(v));
            }
            break;
        case 5:
        case 6:
        case 7:
            // Method 5 stores the codes' bytes as they are; 6 and 7 run them through the
            // run-length stage.
            CrunchInit(method == 7 ? 1 : 0);
            for (std::int16_t v; (v = CrunchNextByte()) != -1;) {
                if (method == 5) {
                    PutCrcByte(static_cast<std::uint16_t>(v));
                } else {
                    RleExpandByte(static_cast<std::uint16_t>(v));
                }
            }
            break;
        case 8:
        case 9:
            DecodeDynamicLzw(method == 9);
            break;
        default:
            break;
    }
}
