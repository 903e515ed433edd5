// The current entry through the plain decoders, the documented behaviour that the tests and the
// fuzz targets hold the walk's fast kernels against. The archive, the output buffer and
// BytesLeft are set up by the caller, as the walk sets them.
#pragma once

#include <cstdint>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"

inline void DecodePlain(int method) {
    BeginRleEntry();
    switch (method) {
        case 3:
            for (std::int16_t v; (v = GetCompressedByte()) != -1;)
                RleExpandByte(static_cast<std::uint16_t>(v));
            break;
        case 4:
            BeginSqueezeEntry();
            DecodeSqueezedPlain();
            break;
        case 5:
        case 6:
        case 7:
            BeginCrunchEntry(method);
            DecodeCrunchedPlain();
            break;
        case 8:
        case 9:
            BeginDynamicLzwEntry(method);
            DecodeDynamicLzwPlain();
            break;
        default:
            break;
    }
}
