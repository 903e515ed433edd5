// The archive walk: every entry of the open archive, one after the other, each handed to the
// program that drives the walk, which says what becomes of its data: decoded into the output it
// has set up, decoded with the bytes dropped, passed over by its stated size, or the end of the
// walk. The walk decides nothing else and writes no message; it reads and writes only through
// the buffered input and output (arc_io.h).
//
// The next header is read wherever the decoder stopped reading, never realigned by the stated
// size, and the run-length stage carries its last byte from one entry to the next: an entry
// decodes to the same bytes whichever entries before it the program keeps, because the walk
// decodes the ones it drops as well.
#pragma once

#include <cstdint>

#include "arc/arc_format.h"
#include "arc/arc_io.h"
#include "platform/short_str.h"

// What becomes of one entry's data.
enum class EntryData {
    Decode,   // decoded into the output the program has just set up; then its endEntry
    Discard,  // decoded the same way into no output: it moves the reader and the run-length
              // stage exactly as Decode would
    Skip,     // passed over by the size its header gives, not decoded
    EndWalk,  // nothing more is read: the walk returns at once
};

// One entry as the walk meets it.
struct WalkEntry {
    ArcHeader header;           // method 1's older header with its original size filled in
    std::uint8_t storedMethod;  // the method byte as stored (ArcMethod reads 1 as 2)
    bool decodable;             // a method of 1 to 9: Decode and Discard act, others skip
    bool fileName;              // OutName is a file name (not "", "." or "..")
    bool headerCut;             // the archive ended inside the header; its rest reads as zeros
    std::uint64_t headerAt;     // archive offset of the marker byte
    std::uint64_t dataAt;       // archive offset of the first data byte
};

// How the decoding of an entry ended.
struct EntryOutcome {
    bool crcMatches;            // the bytes written have the header's CRC
    std::uint64_t bytesOut;     // bytes the decoder wrote
    bool cutShort;              // the archive ended before the data its header gives
    std::uint64_t dataRead;     // archive bytes from the data's start to where the decoder stopped
    std::int64_t dataEndShift;  // where the decoder stopped, less where the header says the data
                                // ends: below 0 it stopped before, above 0 after
};

// The program's side of the walk.
struct WalkProgram {
    // An entry's header has been read and OutName set (CheckMethod): the program reports it
    // and, for Decode, sets up the output and its stamp.
    EntryData (*beginEntry)(const WalkEntry& entry);
    // After an entry given Decode: the program checks the outcome and closes the output.
    void (*endEntry)(const WalkEntry& entry, const EntryOutcome& outcome);
};

extern std::uint64_t HeaderAt;  // archive offset of the header the walk reads or last read
// The output a dropped entry decodes into: nothing is kept, nothing is closed.
extern const ArcOutputHooks DropOutput;

// Every entry from the reader's position on, until the end marker, the archive's end or the
// program's EndWalk. The program opens and closes the archive around it. A fatal condition
// (a bad marker, damaged data) leaves through ArcFatal; ArcStop ends the entry being decoded,
// and a program whose stop hook returns to it may go on with SkipArcBytes(BytesLeft) and
// another WalkEntries.
void WalkEntries(const WalkProgram& program);

// The marker, the method (into ArcMethod; 1 is read as 2) and the header bytes; false at the end
// marker or where the archive is used up. A first byte other than 0x1A is fatal.
bool ReadHeader(ArcHeader& header);
// The bytes of the 13-byte field before its first zero byte, taken unchanged; all 13 bytes when
// it holds no zero.
ShortStr NameFromField(const std::uint8_t* field);
// Sets OutName to the stored name's last component (what follows the last ':', '\' or '/'),
// so that no entry is ever written outside the current directory; true when ArcMethod can be
// decoded and OutName is a file name ("", "." and ".." are none).
bool CheckMethod(const ArcHeader& header);
// Resets the per-entry state and runs the decoder of ArcMethod into the current output: true
// when the CRC of the bytes written matches the header's.
bool DecodeEntryData(const ArcHeader& header);
