// Plain reference decoders for the fuzz targets: every method's algorithm written once more in
// its simplest form, one bit or one byte per step, with tables of its own. The program's
// decoders resolve codes through lookup tables, move whole strings and blocks, and keep their
// state between calls; a difference between the two on any input is a finding.
//
// The byte source behaves as the program's counted source: -1 when the entry's counted bytes
// are used up or the archive itself has no byte left; the squeeze tree is read uncounted, with
// zeros past the end of the archive. Damaged-data ends use the program's messages for the
// entry name "FUZZ.DAT".
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

namespace fuzz {

Decoded ReferenceDecode(int method, const std::uint8_t* archive, std::size_t archiveSize,
                        std::uint32_t counted, std::uint8_t rleLast = 0);

}  // namespace fuzz
