// What arcx says on standard error, and how a failure ends the walk of one archive.
//
// Every message is one line, "arcx: ARCHIVE: ENTRY: what happened", or without the entry
// between entries; the exit code is the worst outcome noted.
#pragma once

#include "arc/arc_io.h"

// Thrown by arcx's hooks of the engine's seam and by its host files; caught by the walk of the
// archive (WalkArchive), which then goes on behind the entry or ends the archive.
struct ArchiveEnded {
    enum Kind {
        Host,        // arcx's own reading or writing failed; ArchiveFailureText says how
        Damaged,     // the engine found damaged data (EngineFailure)
        EntryEnded,  // the engine ended only the entry being decoded (EngineFailure)
    } kind;
};

extern ArcFailure EngineFailure;  // what the engine found when it ended the archive or the entry

// Raises the exit code to status when it is worse than the one noted so far.
void Note(int status);
// One message about the current archive and, while one is current, its entry.
void Report(const char* what);
// Report with a printf format.
void ReportFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A host call failed: what, and the host's reason for errno err, ends the archive.
[[noreturn]] void EndArchiveOnHostFailure(const char* what, int err);
// What the engine found inside an entry, in arcx's words (the report names the entry).
const char* FailureWords(const ArcFailure& failure);
