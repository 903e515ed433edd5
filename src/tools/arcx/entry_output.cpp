#include "tools/arcx/entry_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
NamerRecord Namer;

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

// The unnamed file fd gets the name at, which must be free. By its descriptor (AT_EMPTY_PATH)
// where the process may find files by descriptor (CAP_DAC_READ_SEARCH): one lookup of the new
// name only. Otherwise the kernel says ENOENT, once, and from then on the link goes through
// /proc, which any user may do but which costs a walk of /proc/self/fd per entry. The namer
// calls it too, but only while the calling thread names nothing, so EmptyPathLinks is never
// read and written at once.
int LinkUnnamed(int fd, const char* at) {
    if (EmptyPathLinks) {
        if (HostCalls.linkat(fd, "", AT_FDCWD, at, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
        EmptyPathLinks = false;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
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
        if (LinkUnnamed(EntryOutput.fd, EntryOutput.temporaryName) == 0) return 0;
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
    const int named = EntryOutput.unnamed ? LinkUnnamed(EntryOutput.fd, name)
                                          : RenameNoReplace(EntryOutput.temporaryName, name);
    if (named != 0) return false;
    ForgetTemporaryName();
    if (CloseEntryFd() == 0) return true;
    const int err = errno;
    ::unlink(name);
    errno = err;
    return false;
}

// The entry's file closed and its temporary name removed; the sink's gathered bytes are left
// alone, for they may be the next entry's (the namer's returned file is named between its
// writes).
void DiscardEntryFile() {
    if (EntryOutput.fd >= 0) (void)HostCalls.close(EntryOutput.fd);
    EntryOutput.fd = -1;
    if (EntryOutput.temporaryNameInUse != 0) ::unlink(EntryOutput.temporaryName);
    ForgetTemporaryName();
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
    if (UnnamedFilesUsable && Namer.running) {
        if (const int spare = Namer.spare.exchange(-1); spare >= 0) {  // made in this directory
            EntryOutput.fd = spare;
            EntryOutput.unnamed = true;
            return true;
        }
    }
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
    if (err != EEXIST || replace || EntryOutput.fd < 0) DiscardEntryFile();
    errno = err;
    return false;
}

void DropEntryFile() {
    EntryFileOutput.Forget();  // of a file about to go
    DiscardEntryFile();
}

// ---- The namer ----------------------------------------------------------------------------
namespace {

// The namer's one job: the link, then the close; a close that fails after the link takes the
// name away again, as TakeFreeName does.
int NameAndClose(int& fd, const char* name) {
    if (LinkUnnamed(fd, name) != 0) return errno;
    const int closed = HostCalls.close(fd);
    fd = -1;
    if (closed == 0) return 0;
    const int err = errno;
    ::unlink(name);
    return err;
}

// Sleeping on the state word: libstdc++'s atomic wait lost a wake here (both threads asleep,
// each on the other's old state), so the futex is used as it is, with a flag saying who
// sleeps, and a wake is a system call only when someone sleeps.
static_assert(sizeof(std::atomic<NamerState>) == sizeof(int));

int* StateWord() {
    return reinterpret_cast<int*>(&Namer.state);
}

std::int64_t NowNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a thread waits awake before it sleeps. Waking a sleeping thread took longer than
// the link itself (in a virtual machine every wake is a cross-processor interrupt): sleeping
// on every entry made 20,000 tiny entries take 1.9 times as long as naming them on one
// thread. Tiny entries come some 25 us apart, so within a run of them neither thread sleeps;
// a namer left without work (a large entry being written, the end of the archive) sleeps
// after this long.
constexpr std::int64_t AwakeNs = 200 * 1000;
// About what opening an unnamed file takes: a namer idle that long per entry has room for it.
constexpr std::int64_t SpareWorthNs = 3 * 1000;
// A link takes some 10 us; a result that keeps the calling thread waiting ten times that long
// means the threads wait for processors (a machine with more runnable threads than cores:
// 20,000 tiny entries took twice as long on two threads as on one under a load of 21 on 15
// cores). After SlowTakesToGiveUp such waits the run names its files on one thread again.
constexpr std::int64_t SlowTakeNs = 100 * 1000;
constexpr int SlowTakesToGiveUp = 16;

// Waits until done(state) holds: awake for AwakeNs, then asleep with the thread's flag raised.
template <typename Done>
NamerState AwaitState(std::atomic<bool>& sleeps, Done done) {
    const std::int64_t since = NowNs();
    for (unsigned spins = 1;; ++spins) {
        const NamerState state = Namer.state.load();
        if (done(state)) return state;
        Pause();
        if (spins % 64 != 0) continue;
        if (NowNs() - since > AwakeNs) break;
        // On a machine with more threads than processors the other thread may be waiting for
        // this one's processor: it is given up now and then.
        ::sched_yield();
    }
    for (;;) {
        NamerState state = Namer.state.load();
        if (done(state)) return state;
        sleeps.store(true);
        state = Namer.state.load();
        if (!done(state)) {
            (void)::syscall(SYS_futex, StateWord(), FUTEX_WAIT_PRIVATE, static_cast<int>(state),
                            nullptr, nullptr, 0);
        }
        sleeps.store(false, std::memory_order_relaxed);
    }
}

void SetState(NamerState state, std::atomic<bool>& otherSleeps) {
    Namer.state.store(state);
    if (otherSleeps.load()) {
        (void)::syscall(SYS_futex, StateWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

// The namer's loop: it sleeps until the slot holds a job or it is asked to end. A result it
// leaves (Done) is taken by the calling thread, which sets the slot free (Idle) without waking
// it; the next job wakes it.
extern "C" void* NamerMain(void*) {
    for (;;) {
        const std::int64_t idleSince = NowNs();
        const NamerState state = AwaitState(Namer.namerSleeps, [](NamerState s) {
            return s == NamerState::Job || s == NamerState::Stopped;
        });
        if (state == NamerState::Stopped) return nullptr;
        const bool ahead = NowNs() - idleSince > SpareWorthNs;
        Namer.err = NameAndClose(Namer.fd, Namer.name);
        SetState(NamerState::Done, Namer.callerSleeps);
        // Ahead of the calling thread (it waited for this job longer than an open takes, as
        // in memory, where the link is quick): the next entry's file is made here. Behind it
        // (on a disk the link takes as long as the entry's writing), the open would only make
        // the calling thread wait for the next link.
        if (ahead && Namer.spare.load() < 0) {
            const int fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) Namer.spare.store(fd);
        }
    }
}

// The namer thread, with every signal blocked there, so that a signal is handled on the
// calling thread as before (its handler removes the calling thread's temporary name). Its stack
// is the default size: a thread's stack must also hold the program's thread-local records
// (264 KB of them, the walk's blocks), which a smaller one refuses with EINVAL.
// Both threads wait awake for each other, so the second pays only where it has a processor of
// its own: on a machine already busier than its processors (20,000 tiny entries into memory at
// a load of 15 on 15 processors) the two threads took 1.3 times as long as one.
bool ProcessorToSpare() {
    double load = 0;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return ::getloadavg(&load, 1) == 1 && processors > 1 &&
           load + 1 < static_cast<double>(processors);
}

bool StartNamer() {
    Namer.state.store(NamerState::Idle, std::memory_order_relaxed);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // pthread_create, not std::thread: the thread's start allocates nothing through operator
    // new, which the walk must not call.
    const bool started = ::pthread_create(&Namer.thread, nullptr, NamerMain, nullptr) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

}  // namespace

bool HandToNamer(const char* name) {
    if (!EntryOutput.unnamed || EntryOutput.fd < 0 || SyncEveryFile) return false;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof Namer.name) return false;
    if (Namer.givenUp) return false;
    if (!Namer.running) {
        if (++Namer.namedAlone < Namer.startsAt) return false;
        if ((Namer.checksLoad && !ProcessorToSpare()) || !StartNamer()) {
            Namer.startsAt = INT_MAX;  // not tried again for every entry
            return false;
        }
        Namer.running = true;
    }
    // The slot is free: the last result was taken before this entry could be named.
    std::memcpy(Namer.name, name, length + 1);
    Namer.fd = EntryOutput.fd;
    Namer.err = 0;
    EntryOutput.fd = -1;  // the namer's now: no drop of the next entry touches it
    Namer.pending = true;
    SetState(NamerState::Job, Namer.namerSleeps);
    return true;
}

int TakeNamedResult(int& fd) {
    if (Namer.state.load() == NamerState::Job) {
        const std::int64_t since = NowNs();
        (void)AwaitState(Namer.callerSleeps, [](NamerState s) { return s != NamerState::Job; });
        if (NowNs() - since > SlowTakeNs && ++Namer.slowTakes >= SlowTakesToGiveUp) {
            Namer.givenUp = true;
        }
    }
    Namer.pending = false;
    fd = Namer.fd;
    Namer.fd = -1;
    const int err = Namer.err;
    Namer.state.store(NamerState::Idle);  // the namer sleeps on, until the next job
    return err;
}

void StopNamer() {
    if (Namer.pending) {
        int fd = -1;
        if (TakeNamedResult(fd) != 0 && fd >= 0) DropReturnedFile(fd);
    }
    Namer.namedAlone = 0;
    Namer.slowTakes = 0;
    Namer.givenUp = false;
    if (!Namer.running) return;
    SetState(NamerState::Stopped, Namer.namerSleeps);
    ::pthread_join(Namer.thread, nullptr);
    if (const int spare = Namer.spare.exchange(-1); spare >= 0) ::close(spare);
    Namer.running = false;
    Namer.state.store(NamerState::Idle, std::memory_order_relaxed);
}

bool NameReturnedFile(int fd, const char* name) {
    // The file being written is set aside whole, its temporary name (if it has one) among it.
    const int writing = EntryOutput.fd;
    const bool writingUnnamed = EntryOutput.unnamed;
    const int writingStampErrno = EntryOutput.stampErrno;
    const bool writingNamed = EntryOutput.temporaryNameInUse != 0;
    char writingName[sizeof EntryOutput.temporaryName];
    std::memcpy(writingName, EntryOutput.temporaryName, sizeof writingName);
    ForgetTemporaryName();
    EntryOutput.fd = fd;
    EntryOutput.unnamed = true;
    const bool named = NameEntryFile(name, true);
    const int err = errno;
    DiscardEntryFile();  // nothing: named or dropped by now
    EntryOutput.fd = writing;
    EntryOutput.unnamed = writingUnnamed;
    EntryOutput.stampErrno = writingStampErrno;
    std::memcpy(EntryOutput.temporaryName, writingName, sizeof writingName);
    EntryOutput.temporaryNameInUse = writingNamed ? 1 : 0;
    errno = err;
    return named;
}

void DropReturnedFile(int fd) {
    (void)HostCalls.close(fd);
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
