// Run-length expansion of the packed methods: one coded byte in, zero or more bytes out to
// PutCrcByte.
#pragma once

#include <cstdint>

#include "arc/arc_io.h"

inline constexpr std::uint16_t RepeatMarker = 0x90;  // fixed by the format

struct RleStateRecord {
    std::uint8_t inRepeat;  // 1: the previous byte was RepeatMarker, its count not yet seen
    std::uint16_t last;     // the last byte passed on as data (not a literal marker); 0 at start
};
extern RleStateRecord RleState;

void RleExpandByte(std::uint16_t b);
