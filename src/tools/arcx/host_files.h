// arcx's archive behind the engine's seam: read from a host path or standard input. A failure of
// any host call ends the archive (EndArchiveOnHostFailure). The decoded bytes go where
// entry_output.h says.
#pragma once

#include <cstdint>
#include <string>

// Input from the host file at hostPath, or from standard input for "-": a regular file, or a
// pipe or FIFO read from front to back (what is passed over is read, never sought past).
// Anything else, or a file that cannot be opened or read, ends the archive with a reason
// ("cannot open: no permission to read it").
void UseHostArchive(const std::string& hostPath);
extern bool ArchiveSeekable;            // the archive is a regular file: ArchiveSize holds
extern std::uint64_t ArchiveBytesRead;  // the archive's bytes read (or sought past) so far
extern bool ArchiveSkipFellShort;       // a pipe ended inside bytes the walk passed over
