// Run-length expansion of the packed methods: one coded byte in, zero or more bytes out to
// PutCrcByte. RleExpandByte is the plain decoder; RleExpandBlock (rle.cpp) the fast one.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodeContext;

inline constexpr std::uint16_t RepeatMarker = 0x90;  // fixed by the format

struct RleStateRecord {
    std::uint8_t inRepeat = 0;  // 1: the previous byte was RepeatMarker, its count not yet seen
    std::uint16_t last = 0;  // the last byte passed on as data (not a literal marker); 0 at start
};

// Every entry starts outside a repeat; the last byte stays (see below).
void BeginRleEntry(DecodeContext& c);

// Format notes: a run of n equal bytes x (n up to 255) is x 0x90 n; a data byte 0x90 is 0x90 0x00.
// The count includes the copy already passed on, and a repeat copies the last byte that passed
// as data, never a literal marker. Only inRepeat is reset per entry: a repeat at the very start
// of an entry copies the previous packed entry's last byte. Tests compare the whole 16-bit value
// (0x190 is no marker); PutCrcByte keeps its low 8 bits.
void RleExpandByte(DecodeContext& c, std::uint16_t b);

// The same as RleExpandByte for each of the count bytes in turn, a block at a time: for a
// decoder that has a run of coded bytes at hand (a stored packed entry, a whole LZW string).
void RleExpandBlock(DecodeContext& c, const std::uint8_t* data, std::size_t count);
