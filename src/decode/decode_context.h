// The decoding context: the buffered input and output (ArcIo) and the state record of every
// decoder, the run-length stage's carry included. Every decoder routine takes it; a walk owns
// one (extract/walk_context.h builds on it), and contexts that share nothing decode side by side
// in threads of one process.
//
// It is large (the fast kernels' tables and histories, about 2.6 MB) and is taken from the heap
// once, by NewDecodeContext or NewWalkContext, then reused for every entry.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "arc/arc_format.h"
#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"

struct DecodeContext : ArcIo {
    RleStateRecord rle;          // the run-length stage; its last byte carries across entries
    SqueezeStateRecord squeeze;  // method 4
    CrunchStateRecord crunch;    // methods 5 to 7
    LzwStateRecord lzw;          // methods 8 and 9
};

// A new context, as a freshly started program has it; null when the memory cannot be had.
std::unique_ptr<DecodeContext> NewDecodeContext();

// Which of the two decoders of a method runs: the fast kernel (what the programs run) or the
// plain decoder (the behaviour, which the tests and fuzz targets hold the kernel against).
enum class DecodeKernel : std::uint8_t { Fast, Plain };

// ---- One entry through the context's input and output -----------------------------------------
// Resets the per-entry state (RunningCrc, BytesLeft from the header, the run-length stage's
// repeat) and runs the decoder of method (1 to 9; method 1 is decoded as 2) into the current
// output; RunningCrc is synced at the end. A failure of the data (an invalid tree, a stack
// overflow, method 8's code width) or of a hook (c's failure) is returned; the bytes decoded
// before it have gone to the output.
ArcStatus DecodeEntryData(DecodeContext& c, int method, const ArcHeader& header,
                          DecodeKernel kernel = DecodeKernel::Fast);

// ---- One entry held in memory, into memory ----------------------------------------------------
// In the spirit of a one-call inflate: source is the entry's data (for method 4 its tree too,
// as the archive holds it), all of it counted as the compressed size; the decoded bytes are
// appended to dest. rleLast is the run-length stage's last byte carried in from the entry
// before (0 for the first), and carried out for the next.
struct MemoryDecodeResult {
    ArcStatus status;        // the failure that ended the decoding, if any
    std::uint16_t crc;       // CRC-16 of the bytes appended to dest
    std::size_t sourceRead;  // bytes of source the decoder read (it may stop before the end)
};
MemoryDecodeResult DecodeMemory(DecodeContext& c, int method, std::span<const std::uint8_t> source,
                                std::vector<std::uint8_t>& dest, std::uint16_t& rleLast,
                                DecodeKernel kernel = DecodeKernel::Fast);
// The same with a context of its own, for a test or a tool that decodes one entry: without a
// carry, and a NoMemory status when no context can be had.
MemoryDecodeResult DecodeMemory(int method, std::span<const std::uint8_t> source,
                                std::vector<std::uint8_t>& dest,
                                DecodeKernel kernel = DecodeKernel::Fast);
