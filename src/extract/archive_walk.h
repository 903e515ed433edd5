// The archive walk: every entry of the open archive, one after the other, each handed to the
// program that drives the walk, which says what becomes of its data: decoded into the output it
// has set up, decoded with the bytes dropped, passed over by its stated size, or the end of the
// walk. The walk decides nothing else and writes no message; it reads and writes only through
// the buffered input and output (arc_io.h) of its walk context (walk_context.h).
//
// The next header is read wherever the decoder stopped reading, never realigned by the stated
// size, and the run-length stage carries its last byte from one entry to the next: an entry
// decodes to the same bytes whichever entries before it the program keeps, because the walk
// decodes the ones it drops as well.
#pragma once

#include <cstdint>
#include <string_view>

#include "arc/arc_format.h"
#include "arc/arc_io.h"
#include "platform/short_str.h"

struct WalkContext;

// What becomes of one entry's data.
enum class EntryData {
    Decode,   // decoded into the output the program has just set up; then its EndEntry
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

// The program's side of the walk. Its hooks return; they never throw through the walk (a
// program whose own code unwinds catches it in the hook, ends the walk, and goes on after it).
class WalkProgram {
  public:
    // An entry's header has been read and walk.out.OutName set (CheckMethod): the program
    // reports it and, for Decode, sets up the output (walk.out.sink, StartOutBuf) and its stamp.
    virtual EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) = 0;
    // After an entry given Decode: the program checks the outcome and closes the output (a
    // failing close is walk's failure, which the walk returns). False ends the walk.
    virtual bool EndEntry(WalkContext& walk, const WalkEntry& entry,
                          const EntryOutcome& outcome) = 0;

  protected:
    ~WalkProgram() = default;
};

// The walk's own position, beside the decoders' records in the walk context.
struct WalkRecord {
    std::uint64_t HeaderAt = 0;  // archive offset of the header the walk reads or last read
    std::uint8_t ArcMethod = 0;  // method byte of the current entry; method 1 is read as 2
};

// Every entry from the reader's position on, until the end marker, the archive's end or the
// program's EndWalk (or a false EndEntry). The program opens and closes the archive around it.
// Returns what ended the walk early: a bad marker (InvalidHeader) or damaged data, a hook's
// failure, or CodeWidth, which ends only the entry being decoded: a program may go on with
// SkipArcBytes(walk, walk.in.BytesLeft) and another WalkEntries.
ArcStatus WalkEntries(WalkContext& walk, WalkProgram& program);

// The marker, the method (into ArcMethod; 1 is read as 2) and the header bytes; false at the end
// marker or where the archive is used up, and with status InvalidHeader where the first byte is
// not 0x1A.
bool ReadHeader(WalkContext& walk, ArcHeader& header, ArcStatus& status);
// The bytes of the 13-byte field before its first zero byte, taken unchanged; all 13 bytes when
// it holds no zero.
ShortStr NameFromField(const std::uint8_t* field);
// A stored name's last component: what follows its last ':', '\' or '/', so that no entry is
// ever written outside the current directory.
std::string_view LastNameComponent(std::string_view stored);
// Sets OutName to the stored name's last component; true when ArcMethod can be decoded and
// OutName is a file name ("", "." and ".." are none).
bool CheckMethod(WalkContext& walk, const ArcHeader& header);
