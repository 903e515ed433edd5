// Output file creation: the existence test, the overwrite question (with its special warning
// before the product's "KAV.EXE" is replaced), the creation of OutFile in the current directory
// and the free-space check with its request for another disk.
#pragma once

#include "arc/arc_format.h"
#include "arc/arc_io.h"

extern bool ReplaceExisting;  // this entry's file existed and is being replaced (per entry)

// io.out.OutName created: true when OutFile has been created empty and is to be written behind
// io's output buffer (started empty); false for N or ESC.
bool CreateOutFile(ArcIo& io);
// Returns when the current drive has more free bytes than the entry's original size; while it
// has not, asks for another disk; ESC deletes the file and ends the program with exit code 0.
void CheckDiskSpace(ArcIo& io, const ArcHeader& header);
