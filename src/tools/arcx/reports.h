// What arcx says on standard error, and how a failure is kept until the walk of the archive
// has returned and can say it.
//
// Every message is one line, "arcx: ARCHIVE: ENTRY: what happened", or without the entry
// between entries; the exit code is the worst outcome noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arc/arc_io.h"
#include "platform/short_str.h"

// Why arcx's own reading or writing failed, kept by the hook that failed (the engine hears only
// that it did, InputFailed or OutputFailed); the walk of the archive (WalkArchive) says it.
extern thread_local char HostFailureText[ShortStr::Capacity + 64];
// What the engine found when it ended the archive or the entry.
extern thread_local ArcStatus EngineFailure;
// The worst outcome of the archive being walked (ArcxStatus is the run's).
extern thread_local int ArchiveStatus;

// ---- Where the output goes ----------------------------------------------------------------
// Straight to standard output and standard error, or, while an archive is walked on a thread of
// --jobs, into that archive's record, written later in operand order by the main thread: the
// two streams' pieces in the order they were made, so that a terminal showing both sees what
// one job would have shown.
enum class OutputStream : std::uint8_t {
    Out,
    Err,
    TableBreak,  // a blank line on standard output, unless no table was written before
};
struct OutputPiece {
    OutputStream stream;
    std::size_t end;  // where the piece ends in the record's bytes
};
struct CapturedOutput {
    std::string bytes;
    std::vector<OutputPiece> pieces;
};
// The record this thread writes into; null: straight to the streams.
extern thread_local CapturedOutput* Capture;

// Text for standard output; a failed write keeps its errno (CheckStandardOutput).
void PutOut(std::string_view text);
// Text for standard error; a reader gone ends the run as SIGPIPE would (EndOnClosedPipe).
void PutErr(std::string_view text);
// The blank line between two tables of l.
void PutTableBreak();
// Writes a record made on another thread, in its order; tableWritten: a table came before it.
void WriteCaptured(const CapturedOutput& record, bool& tableWritten);

// Raises the exit code to status when it is worse than the one noted so far.
void Note(int status);
// One message about the current archive and, while one is current, its entry.
void Report(const char* what);
// Report with a printf format.
void ReportFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A host call failed: keeps what, and the host's reason for errno err, in HostFailureText;
// returns false, for the hook to return.
bool HostFailure(const char* what, int err);
// What the engine found inside an entry, in arcx's words (the report names the entry).
const char* FailureWords(const ArcStatus& failure);
