// Buffered archive input and output: the 8,192-byte input buffer with the counted byte source
// of the decoders (GetCompressedByte), and the CRC sink with its 8,192-byte output buffer
// (PutCrcByte). Every byte the extractor moves passes through here.
//
// The per-byte operations are inline: the decoding loops call them once per byte and must pay
// no call for it. Only the refill and the flush are out of line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arc/arc_format.h"
#include "platform/dos.h"
#include "platform/short_str.h"

inline constexpr int InBufSize = 8192;   // fixed by the original's buffer
inline constexpr int OutBufSize = 8192;  // fixed by the original's buffer

// ---- Input side -------------------------------------------------------------------------------
extern dos::File ArcFile;          // the archive being walked
extern ShortStr ArcName;           // its full DOS name, at most 79 characters
extern std::uint8_t InBuf[InBufSize];
extern std::uint16_t InCount;      // bytes the last fill placed in InBuf (1..8192)
extern std::uint16_t InPos;        // 1-based position of the next byte to deliver
extern bool InEof;                 // a fill found no byte left; only OpenArchive clears it
extern std::uint32_t BytesLeft;    // compressed bytes of the entry not yet delivered

void OpenArchive();
void FillInBuf();
void ReadArcBlock(void* destination, std::uint16_t count);
void SkipArcBytes(std::uint32_t count);
void CloseArchive();

// The next archive byte; 0 once the archive is used up. Reading the last byte held refills at
// once, so reading the archive's last byte sets InEof immediately.
inline std::uint8_t ReadArcByte() {
    if (InEof) return 0;
    const std::uint8_t b = InBuf[InPos - 1];
    if (InPos == InCount) {
        FillInBuf();
    } else {
        ++InPos;
    }
    return b;
}

// The counted byte source of every decoder: 0..255, or -1 at the end of the entry's data.
// The end comes when BytesLeft runs out, or earlier when the archive itself has no byte left:
// a damaged header's size never makes up data that is not there.
inline std::int16_t GetCompressedByte() {
    if (BytesLeft == 0 || InEof) return -1;
    --BytesLeft;
    return ReadArcByte();
}

// ---- Output side ------------------------------------------------------------------------------
extern dos::File OutFile;          // the current entry's output file
extern std::uint8_t OutBuf[OutBufSize];
extern std::uint16_t OutPos;       // 1-based next free position; OutPos - 1 bytes held
extern ShortStr OutName;           // the entry's name, at most 100 characters
extern std::uint32_t OutStamp;     // DOS date in the high word, DOS time in the low word
extern std::uint16_t RunningCrc;   // CRC register of the entry (see CrcPending)
extern bool FlushInProgress;       // true only while FlushOutBuf writes

// RunningCrc is folded over OutBuf a block at a time rather than per byte: it covers every byte
// put so far except OutBuf[CrcPending - 1 .. OutPos - 2]. FlushOutBuf and SyncRunningCrc fold
// the rest, so whoever reads RunningCrc calls SyncRunningCrc first. The result is bit for bit the
// per-byte register of the format.
extern std::uint16_t CrcPending;   // 1-based first byte of OutBuf not yet in RunningCrc
void SyncRunningCrc();

void FlushOutBuf();
void SetEntryStamp(const ArcHeader& header);
void CloseOutFile();

inline void PutOutByte(std::uint8_t b) {
    OutBuf[OutPos - 1] = b;
    if (++OutPos > OutBufSize) FlushOutBuf();
}
// The sink of every decoder: only the low 8 bits of b count.
inline void PutCrcByte(std::uint16_t b) { PutOutByte(static_cast<std::uint8_t>(b)); }
// A run of decoded bytes at once (a whole LZW string), same effect as PutCrcByte per byte.
void PutCrcBlock(const std::uint8_t* data, std::size_t count);
