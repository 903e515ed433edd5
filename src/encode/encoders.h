// The encoders of mkarc, the ARC writer: for every storage method, the data bytes an entry of
// that method holds for a given file. Each is the exact inverse of the extractor's decoder, so
// tests, the demo, the fuzz seeds and the benchmarks build their archives from them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Run-length coding as the packed methods read it: a run of n equal bytes x (n up to 255) is
// x 0x90 n; a data byte 0x90 is 0x90 0x00.
Bytes RleEncode(std::span<const std::uint8_t> data);
// Huffman squeeze of already run-length coded data: the decode tree, then the bit stream.
Bytes SqueezeEncode(std::span<const std::uint8_t> rleData);
// Fixed 12-bit LZW with the hashed string table; newHash selects the newer hash function.
Bytes CrunchEncode(std::span<const std::uint8_t> data, bool newHash);
// Dynamic LZW of 9..maxBits bits in groups of width bytes. clearEvery > 0 makes the encoder emit
// a clear code after that many codes and at no other time; 0 leaves the clears to the encoder,
// which tries a few rules for when a full table is cleared and keeps the shortest output.
Bytes DynamicLzwEncode(std::span<const std::uint8_t> data, int maxBits, int clearEvery = 0);

// The data of an entry of a method (1 to 9) for the original file contents: stored (1, 2),
// packed (3), squeezed (4), crunched (5, 6, 7), crunched with the width byte 12 (8), squashed
// (9). Returns false for a method it cannot write.
bool EncodeMethod(int method, std::span<const std::uint8_t> original, Bytes& data,
                  int clearEvery = 0);
