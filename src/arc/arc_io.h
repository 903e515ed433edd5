// Buffered archive input and output: the 8,192-byte input buffer with the counted byte source
// of the decoders (GetCompressedByte), and the CRC sink with its 8,192-byte output buffer
// (PutCrcByte). Every byte the extractor moves passes through here.
//
// The per-byte operations are inline: the decoding loops call them once per byte and must pay
// no call for it. Only the refill and the flush are out of line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arc/arc_format.h"
#include "platform/dos/dos.h"
#include "platform/short_str.h"

inline constexpr int InBufSize = 8192;   // fixed by the original's buffer
inline constexpr int OutBufSize = 8192;  // fixed by the original's buffer

// ---- Input side -------------------------------------------------------------------------------
extern dos::File ArcFile;  // the archive being walked
extern ShortStr ArcName;   // its full name as its program gives it (the installer: DOS), at most 79
extern std::uint8_t InBuf[InBufSize];
extern std::uint16_t InCount;    // bytes the last fill placed in InBuf (1..8192)
extern std::uint16_t InPos;      // 1-based position of the next byte to deliver
extern bool InEof;               // a fill found no byte left; only OpenArchive clears it
extern std::uint32_t BytesLeft;  // compressed bytes of the entry not yet delivered
extern std::uint64_t InBufAt;    // archive offset of InBuf[0]
// Archive offset of the file position: every byte read and every byte advanced over since
// OpenArchive. Once InEof is set it is the archive's size, unless a skip aimed past the end.
extern std::uint64_t InFileAt;

void OpenArchive();
void FillInBuf();
// Returns how many of the count bytes were the archive's own; the rest are zeros.
std::uint16_t ReadArcBlock(void* destination, std::uint16_t count);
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

// Archive offset of the next byte ReadArcByte delivers (the archive's size once it is used up).
inline std::uint64_t ArcOffset() {
    return InEof ? InFileAt : InBufAt + InPos - 1;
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
extern dos::File OutFile;  // the current entry's output file
extern std::uint8_t OutBuf[OutBufSize];
extern std::uint16_t OutPos;      // 1-based next free position; OutPos - 1 bytes held
extern ShortStr OutName;          // the entry's name, at most 100 characters
extern std::uint32_t OutStamp;    // DOS date in the high word, DOS time in the low word
extern std::uint16_t RunningCrc;  // CRC register of the entry (see CrcPending)
extern bool FlushInProgress;      // true only while FlushOutBuf writes
extern std::uint64_t OutFlushed;  // bytes FlushOutBuf has handed to the output since start-up

// RunningCrc is folded over OutBuf a block at a time rather than per byte: it covers every byte
// put so far except OutBuf[CrcPending - 1 .. OutPos - 2]. FlushOutBuf and SyncRunningCrc fold
// the rest, so whoever reads RunningCrc calls SyncRunningCrc first. The result is bit for bit the
// per-byte register of the format.
extern std::uint16_t CrcPending;  // 1-based first byte of OutBuf not yet in RunningCrc
void SyncRunningCrc();

// OutPos := 1 for a new output (the buffer empty); every creation of an output calls it.
void StartOutBuf();
// RunningCrc := 0 for a new entry; the bytes already in OutBuf stay outside it.
void ResetRunningCrc();

void FlushOutBuf();
void SetEntryStamp(const ArcHeader& header);
void CloseOutFile();
// An output file still open is incomplete: closes it and deletes it by the host path recorded
// at its creation (a later change of directory cannot make it delete another file). Does
// nothing when no output file is open, so a file already deleted is not deleted twice. Every
// end of the program calls it first.
void DiscardOutFile();

inline void PutOutByte(std::uint8_t b) {
    OutBuf[OutPos - 1] = b;
    if (++OutPos > OutBufSize) FlushOutBuf();
}
// The sink of every decoder: only the low 8 bits of b count.
inline void PutCrcByte(std::uint16_t b) {
    PutOutByte(static_cast<std::uint8_t>(b));
}
// A run of decoded bytes at once (a whole LZW string), same effect as PutCrcByte per byte.
void PutCrcBlock(const std::uint8_t* data, std::size_t count);
// count copies of b, same effect as count calls of PutCrcByte(b) (a run-length repeat).
void PutCrcRun(std::uint8_t b, std::size_t count);

// ---- The seam: what differs between the programs built on this engine -------------------------
// Where the archive's bytes come from, where the decoded bytes go, and how a failure the engine
// finds ends the run: each program installs its own hooks at start-up (the installer: DOS files
// with its own I/O checks and fatal exit; arcx: host files, and a failure ends one archive),
// tests and fuzzers read and write memory. Until a program installs them, the hooks stop the
// process (a program that forgot its hooks), except that closing the archive and discarding the
// output do nothing, as nothing can be open. Each hook keeps its own failures to itself: it
// either succeeds or ends the run its program's way, never returns an error. The fatal and stop
// hooks never return (a hook may throw its program's own object to end one archive; the program
// then calls DiscardOutFile and CloseArchive before it goes on with the next).
//
// One entry into an output, as a program decodes it:
//     <set ArcSeam.output>; StartOutBuf(); SetEntryStamp(header);
//     const bool crcMatches = DecodeEntryData(header); CloseOutFile();
struct ArcInputHooks {
    void (*open)();  // makes the archive readable from its first byte
    // One read of up to count bytes at the current position; 0: no byte left there.
    std::uint32_t (*read)(std::uint8_t* buffer, std::uint32_t count);
    // Moves the position count bytes further on; past the end it stays at the end.
    void (*advance)(std::uint64_t count);
    void (*close)();
};
struct ArcOutputHooks {
    void (*write)(const std::uint8_t* data, std::uint32_t count);  // all of it, or ends the run
    void (*close)(std::uint32_t stamp);  // stamps (a failure there is ignored), then closes
    void (*discard)();                   // DiscardOutFile's work; nothing when nothing is open
};

// What the engine found, as a kind: the entry concerned is OutName, the archive ArcName. Each
// program says it in its own words.
enum class ArcFailureKind : std::uint8_t {
    InvalidHeader,      // fatal: the byte where an entry's header belongs is not 0x1A
    InvalidDecodeTree,  // fatal: a squeezed entry's tree is damaged
    StackOverflow,      // fatal: an LZW string whose chain does not end (damaged data)
    CodeWidth,          // stop: method 8 data made for another code width than 12
};
struct ArcFailure {
    ArcFailureKind kind;
    int codeWidth;  // CodeWidth: the width the entry's first data byte gives (-1: no byte)
};

struct ArcSeamRecord {
    ArcInputHooks input;
    ArcOutputHooks output;
    // Damaged data: the walk cannot go on (the installer's FatalExit).
    void (*fatal)(const ArcFailure& failure);
    // An entry the engine cannot decode, whose rest of data it has not read: the installer ends
    // the run without the fatal exit's tail; a program may go on behind it.
    void (*stop)(const ArcFailure& failure);
};
extern ArcSeamRecord ArcSeam;

// Every decoder and the walk end through these two.
[[noreturn]] void ArcFatal(ArcFailureKind kind);
[[noreturn]] void ArcStop(const ArcFailure& failure);

// The failure in the words of the format's own extractor, which the installer shows as they
// stand: "Missing or invalid header in " + ArcName (at most 100 characters), OutName + " has an
// invalid decode tree", "Stack overflow", OutName + " packed with N bits, I can only handle 12".
ShortStr ArcFailureText(const ArcFailure& failure);

// Input from memory (tests, fuzzers): the archive is the size bytes at data, which must stay
// valid while it is read. The output and the fatal hooks stay as they are.
void UseMemoryArchive(const std::uint8_t* data, std::size_t size);
// Output into memory (tests, fuzzers): every flushed byte is appended to *sink; a null sink
// drops the bytes (the CRC is still computed). The last stamp is kept in MemoryOutputStamp.
void UseMemoryOutput(std::vector<std::uint8_t>* sink);
extern std::uint32_t MemoryOutputStamp;  // stamp of the last CloseOutFile on memory output
// The state of a freshly started program (tests): buffers empty, flags clear, no hooks
// installed.
void ResetArcIo();
