// The walk context: everything one walk over one archive needs, in records, as the decoders and
// the walk name them. A program owns one (the installer exactly one, arcx one per archive it walks
// at a time), sets its source (in.source) and, per entry, its sink (out.sink); contexts that share
// nothing walk side by side in threads of one process. The engine keeps no state anywhere else.
#pragma once

#include <memory>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "extract/archive_walk.h"
#include "extract/salvage.h"

struct WalkContext : DecodeContext {
    WalkRecord walk;                     // the walk's position and the current method
    SalvageStateRecord salvage;          // the salvaging walk, when it runs
    MemorySink drop;                     // the output of an entry decoded into nothing
    std::unique_ptr<WalkContext> proof;  // salvage: where a candidate entry is proved
};

// A new context, as a freshly started program has it; null when the memory cannot be had.
std::unique_ptr<WalkContext> NewWalkContext();
// The context (and the proof's, when it has one) as NewWalkContext gives it, in the memory it
// has: for a program that runs again in one process (tests, fuzz targets), so that a run
// depends on nothing an earlier one left, without the cost of mapping megabytes anew.
void ResetWalkContext(WalkContext& walk);
