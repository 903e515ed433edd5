#include "tools/arcx/entry_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "arc/arc_io.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

EntryOutputRecord EntryOutput;
bool UnnamedFilesUsable = true;
bool EmptyPathLinks = true;
thread_local bool SyncEveryFile = false;
thread_local bool DestinationWasEmpty = false;
bool ClosedPipeEndsRun = false;
int StandardOutputErrno = 0;

namespace {

constexpr int NameAttempts = 100;  // temporary names tried before giving up with EEXIST

[[nodiscard]] bool WriteFailure(int err) {
    return HostFailure("write error", err);
}

// The next temporary name of this process, in EntryOutput.temporaryName. The name fits a short
// string: handing it around allocates nothing.
void NextTemporaryName() {
    static unsigned serial = 0;
    static const auto pid = static_cast<unsigned>(::getpid());  // one call, not one per entry
    const unsigned tag = (pid << 12) + (serial++ & 0xFFF);
    std::snprintf(EntryOutput.temporaryName, sizeof EntryOutput.temporaryName, ".arcx%08x", tag);
}

void ForgetTemporaryName() {
    EntryOutput.temporaryNameInUse = 0;
    EntryOutput.temporaryName[0] = '\0';
}

// O_TMPFILE is refused by a file system without unnamed files (EOPNOTSUPP) and by a kernel that
// predates it, which reads the flag as O_DIRECTORY (EISDIR) or rejects it (EINVAL).
bool NoUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// The unnamed file gets the name at, which must be free. By its descriptor (AT_EMPTY_PATH)
// where the process may find files by descriptor (CAP_DAC_READ_SEARCH): one lookup of the new
// name only. Otherwise the kernel says ENOENT, once, and from then on the link goes through
// /proc, which any user may do but which costs a walk of /proc/self/fd per entry.
int LinkUnnamed(const char* at) {
    if (EmptyPathLinks) {
        if (HostCalls.linkat(EntryOutput.fd, "", AT_FDCWD, at, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
        EmptyPathLinks = false;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", EntryOutput.fd);
    return HostCalls.linkat(AT_FDCWD, self, AT_FDCWD, at, AT_SYMLINK_FOLLOW);
}

// The named temporary file takes name, which must be free: atomically where the file system
// can (RENAME_NOREPLACE), else by a second link, which fails on a taken name all the same.
int RenameNoReplace(const char* from, const char* name) {
    if (HostCalls.renameat2(AT_FDCWD, from, AT_FDCWD, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (HostCalls.linkat(AT_FDCWD, from, AT_FDCWD, name, 0) != 0) return -1;
    ::unlink(from);
    return 0;
}

// The unnamed file under a temporary name of ours, so that it can be closed before it takes the
// place of the old file.
int LinkUnderTemporaryName() {
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        NextTemporaryName();
        EntryOutput.temporaryNameInUse = 1;
        if (LinkUnnamed(EntryOutput.temporaryName) == 0) return 0;
        const int err = errno;
        ForgetTemporaryName();
        if (err != EEXIST) {
            errno = err;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The file is closed; a failure there (a network file system reports delayed write errors at
// close) is the file's failure.
int CloseEntryFd() {
    const int fd = EntryOutput.fd;
    EntryOutput.fd = -1;
    return HostCalls.close(fd);
}

// The complete file in place of whatever has name, in the order that keeps the old file
// whatever fails: flushed, closed under a temporary name, and only then renamed over the old
// one. Until the rename the old file is untouched; the rename itself is one step.
bool ReplaceName(const char* name) {
    if (HostCalls.fsync(EntryOutput.fd) != 0) return false;
    if (EntryOutput.unnamed && LinkUnderTemporaryName() != 0) return false;
    if (CloseEntryFd() != 0) return false;
    if (HostCalls.renameat2(AT_FDCWD, EntryOutput.temporaryName, AT_FDCWD, name, 0) != 0) {
        return false;
    }
    ForgetTemporaryName();  // the name is the entry's now: no handler may remove it
    return true;
}

// The complete file under a name that is free: nothing is replaced, so nothing is flushed
// unless --sync asks. A close that fails after the name was given takes the name away again.
bool TakeFreeName(const char* name) {
    if (SyncEveryFile && HostCalls.fsync(EntryOutput.fd) != 0) return false;
    const int named =
        EntryOutput.unnamed ? LinkUnnamed(name) : RenameNoReplace(EntryOutput.temporaryName, name);
    if (named != 0) return false;
    ForgetTemporaryName();
    if (CloseEntryFd() == 0) return true;
    const int err = errno;
    ::unlink(name);
    errno = err;
    return false;
}

// ---- The sinks -----------------------------------------------------------------------------
bool WriteAll(int fd, const std::uint8_t* data, std::size_t count, bool stream) {
    while (count > 0) {
        const ssize_t n = HostCalls.write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (stream) {
                if (StandardOutputErrno == 0) StandardOutputErrno = errno;
                if (errno == EPIPE) EndOnClosedPipe();
            }
            return WriteFailure(errno);
        }
        if (n == 0) return WriteFailure(ENOSPC);
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// The engine hands over 8,192 bytes at a time (stored data straight from the read-ahead block,
// its CRC folded there); the host is given them in blocks of HostBlockSize. The gathering copy
// stays although stored data could be written from the read-ahead block as it lies: that took
// 1.17 times as long in x, and in p 1.12 times into a file, 1.09 into a pipe (0.89 into
// /dev/null), paired runs on a 256 MB entry in the page cache. The bytes
// gathered count as given even when the write fails, so a failure is reported once.
class GatheringSink : public ArcSink {
  public:
    void Forget() { count_ = 0; }

  protected:
    ~GatheringSink() = default;

    bool WriteGathered(int fd, bool stream) {
        const std::size_t count = count_;
        count_ = 0;
        return WriteAll(fd, gathered_, count, stream);
    }

    // A block of at least directFrom bytes is written as it lies, after what is gathered.
    bool Gather(int fd, const std::uint8_t* data, std::uint32_t count, bool stream,
                std::size_t directFrom = HostBlockSize) {
        if (count_ + count > sizeof gathered_ && !WriteGathered(fd, stream)) return false;
        if (count >= directFrom) {
            return (count_ == 0 || WriteGathered(fd, stream)) && WriteAll(fd, data, count, stream);
        }
        std::memcpy(gathered_ + count_, data, count);
        count_ += count;
        return true;
    }

    // A stream gets what the engine had written of the unfinished entry, as without the
    // gathering; a failure there adds nothing to the failure that ended the entry.
    void WriteGatheredQuietly(int fd) {
        std::size_t at = 0;
        while (at < count_) {
            const ssize_t n = ::write(fd, gathered_ + at, count_ - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        count_ = 0;
    }

  private:
    // gathered_[0 .. count_ - 1] are bytes the engine has written and the file (or standard
    // output) has not been given yet.
    std::uint8_t gathered_[HostBlockSize];
    std::size_t count_ = 0;
};

class EntryFileSink final : public GatheringSink {
  public:
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        return Gather(EntryOutput.fd, data, count, false);
    }
    // Every byte is written, then the stored date set on the open file: naming it later
    // changes no time but its status change.
    bool Close(std::uint32_t stamp) override {
        if (!WriteGathered(EntryOutput.fd, false)) return false;
        std::int64_t seconds = 0;
        if (!dos::HostTimeOfStamp(stamp, seconds)) return true;  // the time of writing stays
        const auto when = static_cast<std::time_t>(seconds);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        // A date that cannot be set is said once the file has its name (status 1).
        if (HostCalls.futimens(EntryOutput.fd, times) != 0) EntryOutput.stampErrno = errno;
        return true;
    }
    void Discard() override { DropEntryFile(); }
};

// Into a character device (/dev/null, a terminal) a write costs the same wherever its bytes lie,
// so stored data is handed over whole, as the read-ahead block lent it, and written from there
// without the gathering copy (the engine folds the CRC over the whole block first); the
// engine's blocks of 8 KB are still gathered, to spare system calls. Into a file or a pipe the
// copy stays (see GatheringSink).
class StandardOutputSink final : public GatheringSink {
  public:
    void Start() {
        struct stat st {};
        device_ = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
    }
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        return Gather(STDOUT_FILENO, data, count, true, device_ ? DeviceDirectFrom : HostBlockSize);
    }
    bool TakesAnyBlock() const override { return device_; }
    // Standard output stays open for whoever owns it.
    bool Close(std::uint32_t) override { return WriteGathered(STDOUT_FILENO, true); }
    void Discard() override { WriteGatheredQuietly(STDOUT_FILENO); }

  private:
    static constexpr std::size_t DeviceDirectFrom = 64 * 1024;
    bool device_ = false;  // standard output is a character device
};

EntryFileSink EntryFileOutput;
StandardOutputSink StandardOutput;

// Damaged data often decodes to somewhat more than its header says (a few records of a CP/M
// file, a code misread near the end): that entry is kept and fails its size and CRC checks. What
// decodes to more than twice its stated size, and 1 MiB past it at least, is not such a slip
// but runaway data (33 KB that would decode to 5 GB): it is stopped there as damage.
constexpr std::uint64_t DamageSlack = 1u << 20;

class StatedSizeSink final : public ArcSink {
  public:
    void Start(ArcSink& sink, std::uint64_t statedSize) {
        sink_ = &sink;
        left_ = statedSize + std::max<std::uint64_t>(statedSize, DamageSlack);
        limit_ = left_;
        stated_ = statedSize;
    }
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        if (count <= left_) {
            left_ -= count;
            return sink_->Write(data, count);
        }
        const auto within = static_cast<std::uint32_t>(left_);
        if (within > 0 && !sink_->Write(data, within)) return false;
        left_ = 0;
        std::snprintf(HostFailureText, sizeof HostFailureText,
                      "decodes to more than %llu bytes, the header says %llu",
                      static_cast<unsigned long long>(limit_),
                      static_cast<unsigned long long>(stated_));
        return false;
    }
    bool Close(std::uint32_t stamp) override { return sink_->Close(stamp); }
    void Discard() override { sink_->Discard(); }
    bool TakesAnyBlock() const override { return sink_->TakesAnyBlock(); }

  private:
    ArcSink* sink_ = nullptr;
    std::uint64_t left_ = 0;    // bytes the entry may still decode to
    std::uint64_t limit_ = 0;   // what it may decode to in all
    std::uint64_t stated_ = 0;  // the header's original size
};

// One per thread: walks of several archives at once (--jobs) each wrap their own output.
thread_local StatedSizeSink StatedSizeOutput;

// ---- Signals --------------------------------------------------------------------------------
// Only async-signal-safe calls: the unnamed file needs nothing (it goes with the process), a
// temporary name is removed; then the signal, back at its default action, ends the process
// when the handler returns.
extern "C" void EndBySignal(int sig) {
    const int savedErrno = errno;
    if (EntryOutput.temporaryNameInUse != 0) ::unlink(EntryOutput.temporaryName);
    if (ProgressShown) {
        constexpr char ClearLine[] = "\r\033[K";  // the shell's prompt on a line of its own
        (void)!::write(STDERR_FILENO, ClearLine, sizeof ClearLine - 1);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    ::raise(sig);  // blocked while the handler runs, delivered as it returns
    errno = savedErrno;
}

}  // namespace

bool OpenEntryFile() {
    ForgetTemporaryName();
    EntryOutput.stampErrno = 0;
    if (UnnamedFilesUsable) {
        EntryOutput.fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (EntryOutput.fd >= 0) {
            EntryOutput.unnamed = true;
            return true;
        }
        if (!NoUnnamedFiles(errno)) return false;
        UnnamedFilesUsable = false;
    }
    EntryOutput.unnamed = false;
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        NextTemporaryName();
        EntryOutput.temporaryNameInUse = 1;
        EntryOutput.fd =
            ::open(EntryOutput.temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (EntryOutput.fd >= 0) return true;
        const int err = errno;
        ForgetTemporaryName();
        if (err != EEXIST) {
            errno = err;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

ArcSink& UseEntryFileOutput() {
    EntryFileOutput.Forget();
    return EntryFileOutput;
}

bool NameEntryFile(const char* name, bool replace) {
    if (EntryOutput.fd < 0) {
        errno = EBADF;
        return false;
    }
    if (replace ? ReplaceName(name) : TakeFreeName(name)) return true;
    const int err = errno;
    // A name taken meanwhile leaves the file open, to be named again or dropped.
    if (err != EEXIST || replace || EntryOutput.fd < 0) DropEntryFile();
    errno = err;
    return false;
}

void DropEntryFile() {
    EntryFileOutput.Forget();  // of a file about to go
    if (EntryOutput.fd >= 0) (void)HostCalls.close(EntryOutput.fd);
    EntryOutput.fd = -1;
    if (EntryOutput.temporaryNameInUse != 0) ::unlink(EntryOutput.temporaryName);
    ForgetTemporaryName();
}

void InstallArcxSignalHandlers() {
    ClosedPipeEndsRun = !ArrivedIgnored(SIGPIPE);
    const EndingSignalList& list = EndingSignals();
    for (int i = 0; i < list.count; ++i) {
        const int sig = list.signals[i];
        CatchSignal(sig, sig == SIGPIPE || sig == SIGXFSZ ? SIG_IGN : EndBySignal);
    }
    // A fault on an exhausted stack cannot run its handler there.
    static std::uint8_t signalStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    const bool ownStack = ::sigaltstack(&stack, nullptr) == 0;
    for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) {
        if (ArrivedIgnored(sig)) continue;
        struct sigaction action {};
        action.sa_handler = EndBySignal;
        action.sa_flags = ownStack ? SA_ONSTACK : 0;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

void EndOnClosedPipe() {
    if (!ClosedPipeEndsRun) return;
    DropEntryFile();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    ::raise(SIGPIPE);
}

bool WorkingDirectoryIsEmpty() {
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

ArcSink& WithinStatedSize(ArcSink& sink, std::uint64_t statedSize) {
    StatedSizeOutput.Start(sink, statedSize);
    return StatedSizeOutput;
}

ArcSink& UseStandardOutput() {
    StandardOutput.Forget();
    StandardOutput.Start();
    return StandardOutput;
}

void CheckStandardOutput(int result) {
    if (result >= 0) return;
    const int err = errno;
    if (StandardOutputErrno == 0) StandardOutputErrno = err;
    if (err == EPIPE) EndOnClosedPipe();
}
