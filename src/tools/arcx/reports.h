// What arcx says on standard error, and how a failure is kept until the walk of the archive
// has returned and can say it.
//
// Every message is one line, "arcx: ARCHIVE: ENTRY: what happened", or without the entry
// between entries; the exit code is the worst outcome noted.
#pragma once

#include "arc/arc_io.h"
#include "platform/short_str.h"

// Why arcx's own reading or writing failed, kept by the hook that failed (the engine hears only
// that it did, InputFailed or OutputFailed); the walk of the archive (WalkArchive) says it.
extern char HostFailureText[ShortStr::Capacity + 64];
// What the engine found when it ended the archive or the entry.
extern ArcStatus EngineFailure;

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
