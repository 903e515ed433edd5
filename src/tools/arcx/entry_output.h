// Where arcx's output goes and how nothing half-written stays anywhere: each extracted entry is
// written into a file without a name (O_TMPFILE) and named only when it is complete, so that no
// signal, not even SIGKILL, nor a crash leaves a partial file under any name. Where the file
// system has no unnamed files, the entry is written under a temporary name of ours, which every
// end of the run that can still act removes. Standard output (arcx p) and the messages end the
// run when their reader has gone, as SIGPIPE would have ended it.
//
//     if (!OpenEntryFile()) report errno;            // in the working directory
//     walk.out.sink = &UseEntryFileOutput(); ...decode...; CloseOutFile(walk);  // stamped, open
//     if (!NameEntryFile(name, replace)) report errno;     // EEXIST: name taken, not replaced
//     (on any failure the sink's discard, DropEntryFile, leaves nothing)
#pragma once

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "arc/arc_io.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/host_files.h"

// ---- State ---------------------------------------------------------------------------------
struct EntryOutputRecord {
    int fd = -1;                  // the entry's file while it is written; -1: none open
    bool unnamed = false;         // made by O_TMPFILE: it has no name in the directory yet
    char temporaryName[16] = {};  // its name of ours while it has one ("" when none)
    // temporaryName holds a name that may exist: the signal handler removes it (set only after
    // the name is complete, cleared before the name is).
    volatile std::sig_atomic_t temporaryNameInUse = 0;
    int stampErrno = 0;  // why the stored date could not be set on the file; 0: it was set
};
extern EntryOutputRecord EntryOutput;
// The file system took O_TMPFILE, or has not been asked yet; false after it refused once (tests
// clear it to take the temporary-name path).
extern bool UnnamedFilesUsable;
// Links by descriptor (AT_EMPTY_PATH) are allowed, or have not been tried yet; false after the
// kernel refused one: /proc/self/fd is used from then on.
extern bool EmptyPathLinks;
// --sync: every file is flushed to the disk before it is named, not only one that replaces
// another.
extern thread_local bool SyncEveryFile;
// x: the destination held nothing when the run began, so no name there is looked up before its
// entry is decoded; one the run itself made (a name twice in the archive) or that appeared
// meanwhile shows as taken when the entry is named, and is asked about then.
extern thread_local bool DestinationWasEmpty;
// The errno of the first failed write to standard output; 0 while none failed.
extern int StandardOutputErrno;
// SIGPIPE had its default action when arcx started, so a reader that goes away ends the run as
// that signal would have; false when it arrived ignored: a closed pipe is then a write error.
extern bool ClosedPipeEndsRun;

// ---- The entry's file ----------------------------------------------------------------------
// A new file for an entry in the working directory, without a name where the file system
// allows it. False with errno when none can be made.
bool OpenEntryFile();
// The output into the entry's file, nothing gathered yet: writes (a failure fails the sink,
// HostFailureText "write error: ..."), stamps the stored date at CloseOutFile and keeps the file
// open for NameEntryFile; the discard is DropEntryFile.
ArcSink& UseEntryFileOutput();
// Gives the complete file its name and closes it. replace false: an existing name is never
// replaced, not even one that appeared while the entry was written (false, errno EEXIST, the
// file still open to be named again or dropped); replace true: the complete file is flushed
// (fsync), closed, and only then takes the place of what has the name in one rename (a
// symbolic link is replaced itself, never followed). False with errno on any other failure,
// after which the file is dropped and what had the name is as it was.
bool NameEntryFile(const char* name, bool replace);
// The file of an entry that is not to be kept: closed, its temporary name removed. Nothing when
// none is open.
void DropEntryFile();

// ---- The namer ----------------------------------------------------------------------------
// Naming a new file is the kernel's slowest step for a tiny entry (linkat, then close), so x
// hands the finished, stamped unnamed file of a new name to a thread of its own, which names
// and closes it while the next entry is decoded and written. The pipeline is one entry deep:
// the job slot holds one file, and its result is taken (TakeNamedResult) before anything of
// the next entry is said or named, so every line, question and status comes as without the
// thread. Only the plain case goes there: an unnamed file, a name that was free, no --sync;
// replacing a file and the temporary-name path stay on the calling thread. A namer that has
// no job waiting after a link also opens the unnamed file of an entry to come (spare), which
// takes that open off the calling thread too; where that open fails, the calling thread opens
// its own and says why.
enum class NamerState : int {
    Idle,     // the slot is free; the calling thread may fill it
    Job,      // the slot holds a file to name; the namer owns it
    Done,     // the namer left its result in the slot for the calling thread
    Stopped,  // the namer is asked to end
};
struct NamerRecord {
    std::atomic<NamerState> state{NamerState::Idle};  // also the futex both threads sleep on
    // The namer, or the calling thread, is about to sleep or sleeps on state: whoever changes
    // state then wakes it. Set before state is read a last time, so that a change is either seen
    // or followed by a wake (every access in one total order).
    std::atomic<bool> namerSleeps{false};
    std::atomic<bool> callerSleeps{false};
    // An unnamed file the namer opened for a later entry while it had no job, taken by
    // OpenEntryFile; -1: none. Only the namer fills it (when empty), only the caller empties it.
    std::atomic<int> spare{-1};
    // The slot, written by whoever owns it (see state): the file, its name, and the result.
    int fd = -1;                           // the unnamed file; after a failed link, still open
    char name[HostNameCapacity + 1] = {};  // the name it is to take in the working directory
    int err = 0;                           // 0: named and closed; else why not (fd: -1 if closed)
    // The calling thread's own: a file handed over whose result it has not taken yet, whether
    // the thread runs, and how many new files were named before it (it starts at startsAt, so
    // that a run of a few entries, and every fuzz input, pays no thread start).
    bool pending = false;
    bool running = false;
    int namedAlone = 0;
    int slowTakes = 0;     // results that kept the calling thread waiting far past a link
    bool givenUp = false;  // too many of them: the rest of the run names on one thread
    int startsAt = 16;     // tests set it out of reach to compare with naming on one thread
    // The thread starts only where a processor is to spare (the load average under the count
    // of processors online); tests turn the check off to run the thread on any machine.
    bool checksLoad = true;
    pthread_t thread{};
};
extern NamerRecord Namer;

// Hands the finished entry file (stamped, open, unnamed, its name free when the entry began)
// to the namer, which is started on the startsAt-th such file; EntryOutput has no file after
// it. False, nothing done, where the file is to be named on the calling thread: not unnamed,
// --sync, or the thread not started (yet, or it could not be).
bool HandToNamer(const char* name);
// Waits for the handed file's result: 0 when it stands named and closed; otherwise the errno
// of the link, fd the file still open and unnamed (EEXIST: the name was taken meanwhile), or of
// the close, fd -1 (the name was taken away again, no file is left).
int TakeNamedResult(int& fd);
// The file a failed link gave back, named as NameEntryFile(name, true) names the entry's file
// (the entry's file being written meanwhile is set aside and put back); false with errno, the
// returned file gone. DropReturnedFile closes one that is not to be kept.
bool NameReturnedFile(int fd, const char* name);
void DropReturnedFile(int fd);
// The namer ends (its last result must have been taken); the next run starts it again.
void StopNamer();

// The working directory holds no entry but "." and "..". False where it cannot be read.
bool WorkingDirectoryIsEmpty();

// The command's output for one entry, failing once the entry decodes to more than twice its
// header's original size and 1 MiB past it: such data is damage, and no more of it is written
// (HostFailureText says "decodes to more than N bytes, the header says M"). Close and Discard
// go to sink.
ArcSink& WithinStatedSize(ArcSink& sink, std::uint64_t statedSize);

// ---- How the run ends ----------------------------------------------------------------------
// Handlers for every signal that ends a process by default and did not arrive ignored, the
// ones that dump core (ABRT, SEGV, BUS, ILL, FPE, TRAP, SYS) among them, on a stack of their
// own so that a stack overflow still reaches them: the progress line and the temporary name
// go, then the signal ends arcx as it would have (the shell sees 128 + its number; a core is
// dumped where one would have been). SIGXFSZ is ignored, so that a write past the file size limit
// fails as on a full disk; SIGPIPE too, so that a closed pipe comes back as EPIPE (see
// EndOnClosedPipe).
void InstallArcxSignalHandlers();
// A write to standard output or standard error found its reader gone (EPIPE): with
// ClosedPipeEndsRun the entry's file is dropped and SIGPIPE ends the run as it would have;
// otherwise it returns, and the caller reports the failure like any other.
void EndOnClosedPipe();
// After a write to standard output through stdio (fputs, printf, fflush) that returned result:
// a failure keeps its errno in StandardOutputErrno, and a closed pipe goes to EndOnClosedPipe.
void CheckStandardOutput(int result);
// The output into standard output (arcx p), nothing gathered yet: a stream, neither stamped,
// closed nor deleted; a closed pipe goes to EndOnClosedPipe, another failure fails the sink.
ArcSink& UseStandardOutput();
