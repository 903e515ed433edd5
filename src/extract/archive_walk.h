// The archive walk: every entry of the archive named by ArcName, reported on the screen,
// created through the output files, decoded by its method and checked against its CRC, or
// skipped. It reads and writes only through the buffered input and output (arc_io.h).
#pragma once

#include "arc/arc_format.h"
#include "platform/short_str.h"

// The whole walk of one archive into the current directory.
void ExtractArchive();
// The marker, the method (into ArcMethod; 1 is read as 2) and the header bytes; false at the end
// marker or where the archive is used up. A first byte other than 0x1A is fatal.
bool ReadHeader(ArcHeader& header);
// The bytes of the 13-byte field before its first zero byte, taken unchanged; all 13 bytes when
// it holds no zero.
ShortStr NameFromField(const std::uint8_t* field);
// Sets OutName (the stored name's last component); false, with its line, for a method above 9
// or a name that is no file name.
bool CheckMethod(const ArcHeader& header);
// One entry: report, create, check the space, decode, close; or skip.
void ExtractEntry(const ArcHeader& header);
// Resets the per-entry state, runs the decoder of ArcMethod into the current output and writes
// the CRC warning when the bytes written do not match.
void DecodeEntry(const ArcHeader& header);
// DecodeEntry without the warning line (for programs that report in their own way): true when
// the CRC of the bytes written matches the header's.
bool DecodeEntryData(const ArcHeader& header);
