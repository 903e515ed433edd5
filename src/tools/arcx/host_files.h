// arcx's archive source: read from a host path or standard input. A host call that fails keeps
// why in HostFailureText (reports.h) and fails the engine's hook, which ends the archive. The
// decoded bytes go where entry_output.h says.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "arc/arc_io.h"

// The host is read and written in blocks of this size, which take a system call's cost off
// every 8 KB the engine moves: the archive is read ahead (HostSource), the output gathered
// (entry_output.cpp).
inline constexpr std::size_t HostBlockSize = 256 * 1024;

// The archive at a host path, or standard input for "-": a regular file, or a pipe or FIFO read
// from front to back (what is passed over is read, never sought past). Anything else, or a file
// that cannot be opened or read, fails the hook with a reason ("cannot open: no permission to
// read it"). Open may be called again: it reads the archive from its start anew (the proof of
// salvage does).
class HostSource final : public ArcSource {
  public:
    HostSource() = default;
    explicit HostSource(const std::string& hostPath) : path_(hostPath) {}
    HostSource(const HostSource&) = delete;
    HostSource& operator=(const HostSource&) = delete;
    ~HostSource() { CloseFile(); }

    void SetPath(const std::string& hostPath) { path_ = hostPath; }
    const std::string& Path() const { return path_; }
    // The archive's bytes from offset at (counted from ArchiveBase) to its end are fill; false
    // for a pipe, which cannot look ahead.
    bool FillFrom(std::uint64_t at) const;

    bool Open() override;
    // As a read of a regular file: count bytes, fewer only at the end of the file.
    bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
    // Past the end, the position stays at the end, in a file as in a pipe.
    bool Advance(std::uint64_t count) override;
    void Close() override;
    // The read-ahead block's bytes, then the next block read into it.
    bool CanLend() const override { return true; }
    bool Lend(std::uint32_t count, const std::uint8_t*& data, std::uint32_t& got) override;

  private:
    bool ReadAheadBlock(bool& more);
    void CloseFile();
    void ForgetReadAhead() {
        aheadPos_ = 0;
        aheadEnd_ = 0;
    }

    std::string path_ = "-";  // "-": standard input
    int fd_ = -1;
    // The archive read ahead: ahead_[aheadPos_ .. aheadEnd_ - 1] are the archive's next bytes,
    // already read from the host file, whose position lies just behind them.
    std::uint8_t ahead_[HostBlockSize];
    std::size_t aheadPos_ = 0;
    std::size_t aheadEnd_ = 0;
};

extern thread_local HostSource HostArchive;  // the archive walked (BeginArchive sets its path)
extern thread_local bool ArchiveSeekable;    // the archive is a regular file: ArchiveSize holds
extern thread_local std::uint64_t ArchiveBytesRead;  // its bytes read (or sought past) so far
extern thread_local bool ArchiveSkipFellShort;  // a pipe ended inside bytes the walk passed over
// Where the archive begins in its file: 0, or behind the program of a self-extracting one. The
// archive's offsets (ArchiveSize, the walk's) count from there.
extern thread_local std::uint64_t ArchiveBase;

// How far behind the end of a DOS program's image an archive is looked for: self-extracting
// programs put their archive right there, some behind a few bytes of their own.
inline constexpr std::uint64_t ProgramSearchLimit = 64 * 1024;
// The archive inside a DOS program (a file that begins "MZ") of size bytes open at fd: at the end
// of the program's image as its header gives it, or the first sound entry header within
// ProgramSearchLimit bytes behind that end. False when there is none.
bool ArchiveInProgram(int fd, std::uint64_t size, std::uint64_t& at);
// Whether bytes from..size of the file at fd are fill as a transfer in blocks leaves it: only
// 0x1A and 0x00 bytes, up to the file's end at a multiple of 128 bytes less than 128 bytes
// away, or of 1,024 bytes less than 1,024 away.
bool IsFill(int fd, std::uint64_t from, std::uint64_t size);

// ---- The host calls that put a file in place -----------------------------------------------
// Every call by which an entry's file (or a new archive) is written, flushed, stamped, closed and
// named goes through this table, so that a test can make any one of them fail and see what
// stays; the program never changes it.
struct HostFileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t count);
    int (*fsync)(int fd);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*close)(int fd);
    int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
    int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
};
extern HostFileCalls HostCalls;
