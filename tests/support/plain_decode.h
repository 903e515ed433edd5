// The current entry's counted bytes through the one dispatch of the methods (DecodeEntryData),
// by either kernel: the plain decoders are the documented behaviour that the tests and the fuzz
// targets hold the fast kernels against. The archive and the output are set up by the caller,
// as the walk sets them up; only the compressed size of the entry's header counts here.
#pragma once

#include <cstdint>

#include "arc/arc_format.h"
#include "arc/arc_io.h"
#include "decode/decode_context.h"

// A header whose compressed size is counted and whose other fields are zero.
inline ArcHeader CountedHeader(std::uint32_t counted) {
    ArcHeader header{};
    for (int i = 0; i < 4; ++i)
        header.bytes[13 + i] = static_cast<std::uint8_t>(counted >> (8 * i));
    return header;
}

inline ArcStatus DecodeCounted(DecodeContext& c, int method, std::uint32_t counted,
                               DecodeKernel kernel) {
    return DecodeEntryData(c, method, CountedHeader(counted), kernel);
}
