// Many operands at once: -J N threads, each with its own walk context (PrepareWalker) and its
// own record of what it writes (Capture), the records written by the calling thread in operand
// order as each is complete. The output and the exit code are therefore those of one job,
// whatever the order in which the threads finish.
#pragma once

#include <cstddef>
#include <functional>

#include "tools/arcx/arcx.h"
#include "tools/arcx/reports.h"

// What one operand's walk left for the run.
struct ArchiveResult {
    CapturedOutput output;  // with threads: what it wrote, to be written in operand order
    int status = ArcxOk;    // the operand's exit code
    bool damaged = false;   // damaged, or could not be read
    ArchiveCounts counts{};
    bool done = false;  // with threads: complete, ready to be written
};

// The work of operand i on the calling thread, writing through PutOut and PutErr.
using OperandWork = std::function<void(std::size_t i, ArchiveResult& result)>;
// Called in operand order on the calling thread, after the operand's output is written.
using OperandDone = std::function<void(const ArchiveResult& result)>;

// Operands walked at once: -J N; by default one, or one per core for several archives. x, p and
// convert write into one directory or one stream, and walk one archive at a time.
std::size_t JobsOf(const ArcxOptions& options);
// work for every operand of options.archives, on jobs threads (1: on the calling thread, the
// output straight to the streams); done for each in operand order. With --jsonl, standard
// output is flushed after each operand.
void RunOperands(const ArcxOptions& options, std::size_t jobs, const OperandWork& work,
                 const OperandDone& done);
