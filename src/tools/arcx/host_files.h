// arcx's host files behind the engine's seam: the archive read from a host path, the decoded
// bytes written into a file of the destination under a temporary name or into a stream such as
// standard output. A failure of any host call ends the archive (EndArchiveOnHostFailure).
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
// Output to an open host descriptor: a created file with its host path, which close stamps and
// closes and discard deletes; or, with an empty path, a stream such as standard output, which is
// neither stamped, closed nor deleted.
void UseHostOutput(int fd, const std::string& hostPath);

// A new file in the destination under a name of arcx's own (TemporaryName: ".arcx" and 8 hex
// digits), so that an entry that cannot be finished never leaves a file behind and never harms
// the file it was to replace. Its descriptor, or -1 with errno set.
int CreateTemporary();
// Gives the finished temporary file its name; false, with errno set and the file removed, when
// that fails. rename replaces a symbolic link of that name itself, never the file it points to.
bool RenameTemporary(const char* name);
// Removes the temporary file of an entry that was not finished, if there is one.
void RemoveTemporary();
