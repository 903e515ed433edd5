#include "tools/arcx/entry_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The unnamed file gets the name at, which must be free. Through /proc, which any user may do;
// without /proc, AT_EMPTY_PATH, which needs the privilege to find files by descriptor.
int LinkUnnamed(const char* at) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", EntryOutput.fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, at, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return ::linkat(EntryOutput.fd, "", AT_FDCWD, at, AT_EMPTY_PATH);
}

// The named temporary file takes name, which must be free: atomically where the file system
// can (RENAME_NOREPLACE), else by a second link, which fails on a taken name all the same.
int RenameNoReplace(const char* from, const char* name) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, name) != 0) return -1;
    ::unlink(from);
    return 0;
}

// The unnamed file in place of whatever has name: linked under a temporary name first, which
// then replaces the old name in one rename.
int ReplaceByUnnamed(const char* name) {
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        NextTemporaryName();
        EntryOutput.temporaryNameInUse = 1;
        if (LinkUnnamed(EntryOutput.temporaryName) == 0) {
            if (::rename(EntryOutput.temporaryName, name) == 0) {
                ForgetTemporaryName();
                return 0;
            }
            const int err = errno;
            ::unlink(EntryOutput.temporaryName);
            ForgetTemporaryName();
            errno = err;
            return -1;
        }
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

// ---- The sinks -----------------------------------------------------------------------------
bool WriteAll(int fd, const std::uint8_t* data, std::size_t count, bool stream) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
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

// The engine hands over 8,192 bytes at a time; the host is given them in blocks of
// HostBlockSize. The bytes gathered count as given even when the write fails, so a failure is
// reported once.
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

    bool Gather(int fd, const std::uint8_t* data, std::uint32_t count, bool stream) {
        if (count_ + count > sizeof gathered_ && !WriteGathered(fd, stream)) return false;
        if (count >= sizeof gathered_) return WriteAll(fd, data, count, stream);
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
        (void)::futimens(EntryOutput.fd, times);
        return true;
    }
    void Discard() override { DropEntryFile(); }
};

class StandardOutputSink final : public GatheringSink {
  public:
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        return Gather(STDOUT_FILENO, data, count, true);
    }
    // Standard output stays open for whoever owns it.
    bool Close(std::uint32_t) override { return WriteGathered(STDOUT_FILENO, true); }
    void Discard() override { WriteGatheredQuietly(STDOUT_FILENO); }
};

EntryFileSink EntryFileOutput;
StandardOutputSink StandardOutput;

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
    int named = 0;
    if (EntryOutput.unnamed) {
        named = replace ? ReplaceByUnnamed(name) : LinkUnnamed(name);
    } else {
        named = replace ? ::rename(EntryOutput.temporaryName, name)
                        : RenameNoReplace(EntryOutput.temporaryName, name);
    }
    if (named != 0) {
        const int err = errno;
        if (err != EEXIST || replace) DropEntryFile();
        errno = err;
        return false;
    }
    ForgetTemporaryName();
    const int fd = EntryOutput.fd;
    EntryOutput.fd = -1;
    if (::close(fd) != 0) {
        // Data a network file system could not write shows only here: the name goes with it.
        const int err = errno;
        ::unlink(name);
        errno = err;
        return false;
    }
    return true;
}

void DropEntryFile() {
    EntryFileOutput.Forget();  // of a file about to go
    if (EntryOutput.fd >= 0) ::close(EntryOutput.fd);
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

ArcSink& UseStandardOutput() {
    StandardOutput.Forget();
    return StandardOutput;
}

void CheckStandardOutput(int result) {
    if (result >= 0) return;
    const int err = errno;
    if (StandardOutputErrno == 0) StandardOutputErrno = err;
    if (err == EPIPE) EndOnClosedPipe();
}
