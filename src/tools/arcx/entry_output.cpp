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
#include "platform/dos.h"
#include "platform/lifetime.h"

EntryFileRecord EntryFile;
bool UnnamedFilesUsable = true;
bool ClosedPipeEndsRun = false;

namespace {

constexpr int NameAttempts = 100;  // temporary names tried before giving up with EEXIST

[[noreturn]] void WriteFailure(int err) {
    char what[96];
    std::snprintf(what, sizeof what, "write error: %s", std::strerror(err));
    ArcFatal(ShortStr(what));
}

// The next temporary name of this process, in EntryFile.temporaryName. The name fits a short
// string: handing it around allocates nothing.
void NextTemporaryName() {
    static unsigned serial = 0;
    static const auto pid = static_cast<unsigned>(::getpid());  // one call, not one per entry
    const unsigned tag = (pid << 12) + (serial++ & 0xFFF);
    std::snprintf(EntryFile.temporaryName, sizeof EntryFile.temporaryName, ".arcx%08x", tag);
}

void ForgetTemporaryName() {
    EntryFile.temporaryNameInUse = 0;
    EntryFile.temporaryName[0] = '\0';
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
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", EntryFile.fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, at, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return ::linkat(EntryFile.fd, "", AT_FDCWD, at, AT_EMPTY_PATH);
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
        EntryFile.temporaryNameInUse = 1;
        if (LinkUnnamed(EntryFile.temporaryName) == 0) {
            if (::rename(EntryFile.temporaryName, name) == 0) {
                ForgetTemporaryName();
                return 0;
            }
            const int err = errno;
            ::unlink(EntryFile.temporaryName);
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

// ---- The seam's hooks -----------------------------------------------------------------------
void WriteAll(int fd, const std::uint8_t* data, std::uint32_t count, bool stream) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (stream && errno == EPIPE) EndOnClosedPipe();
            WriteFailure(errno);
        }
        if (n == 0) WriteFailure(ENOSPC);
        data += n;
        count -= static_cast<std::uint32_t>(n);
    }
}

void EntryFileWrite(const std::uint8_t* data, std::uint32_t count) {
    WriteAll(EntryFile.fd, data, count, false);
}

// The stored date, set on the open file: naming it later changes no time but its status change.
void EntryFileStamp(std::uint32_t stamp) {
    std::int64_t seconds = 0;
    if (!dos::HostTimeOfStamp(stamp, seconds)) return;  // a failure leaves the time of writing
    const auto when = static_cast<std::time_t>(seconds);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    (void)::futimens(EntryFile.fd, times);
}

void StandardOutputWrite(const std::uint8_t* data, std::uint32_t count) {
    WriteAll(STDOUT_FILENO, data, count, true);
}

void StreamClose(std::uint32_t) {}  // standard output stays open for whoever owns it
void StreamDiscard() {}

// ---- Signals --------------------------------------------------------------------------------
// Only async-signal-safe calls: the unnamed file needs nothing (it goes with the process), a
// temporary name is removed; then the signal, back at its default action, ends the process
// when the handler returns.
extern "C" void EndBySignal(int sig) {
    const int savedErrno = errno;
    if (EntryFile.temporaryNameInUse != 0) ::unlink(EntryFile.temporaryName);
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
        EntryFile.fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (EntryFile.fd >= 0) {
            EntryFile.unnamed = true;
            return true;
        }
        if (!NoUnnamedFiles(errno)) return false;
        UnnamedFilesUsable = false;
    }
    EntryFile.unnamed = false;
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        NextTemporaryName();
        EntryFile.temporaryNameInUse = 1;
        EntryFile.fd =
            ::open(EntryFile.temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (EntryFile.fd >= 0) return true;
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

void UseEntryFileOutput() {
    ArcSeam.output = {EntryFileWrite, EntryFileStamp, DropEntryFile};
}

bool NameEntryFile(const char* name, bool replace) {
    if (EntryFile.fd < 0) {
        errno = EBADF;
        return false;
    }
    int named = 0;
    if (EntryFile.unnamed) {
        named = replace ? ReplaceByUnnamed(name) : LinkUnnamed(name);
    } else {
        named = replace ? ::rename(EntryFile.temporaryName, name)
                        : RenameNoReplace(EntryFile.temporaryName, name);
    }
    if (named != 0) {
        const int err = errno;
        if (err != EEXIST || replace) DropEntryFile();
        errno = err;
        return false;
    }
    ForgetTemporaryName();
    const int fd = EntryFile.fd;
    EntryFile.fd = -1;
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
    if (EntryFile.fd >= 0) ::close(EntryFile.fd);
    EntryFile.fd = -1;
    if (EntryFile.temporaryNameInUse != 0) ::unlink(EntryFile.temporaryName);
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

void UseStandardOutput() {
    ArcSeam.output = {StandardOutputWrite, StreamClose, StreamDiscard};
}
