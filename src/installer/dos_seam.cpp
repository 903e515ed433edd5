#include "installer/dos_seam.h"

#include <algorithm>
#include <cstdint>

#include "arc/arc_io.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "prompts/prompts.h"

dos::File ArcFile;
ShortStr ArcName(79);
dos::File OutFile;
std::unique_ptr<WalkContext> InstallerWalk;

namespace {

// How the failed operation is checked, and so how its failure ends the run.
enum class HookCheck : std::uint8_t {
    None,
    IoResult,  // the program's own check: CheckIoResult's message, then "Returning to DOS"
    RunTime,   // the run-time's: a run-time error of that code
    Signal,    // a termination signal was pending: 128 + its number
};

// The first failure since the installer last acted on one; the engine stops calling the hooks
// after it, so a later one would only hide it.
struct KeptFailure {
    HookCheck check = HookCheck::None;
    std::uint16_t code = 0;  // the DOS error, the run-time error or the signal's number
};
KeptFailure kept;

bool Keep(HookCheck check, std::uint16_t code) {
    if (kept.check == HookCheck::None) kept = {check, code};
    return false;
}

// A termination signal ends the run at the next write or close of the output, before it.
bool SignalPending() {
    const int sig = PendingSignal;
    if (sig == 0) return false;
    (void)Keep(HookCheck::Signal, static_cast<std::uint16_t>(sig));
    return true;
}

// Opening, positioning and closing are the program's own checks; reading is the run-time's.
class DosArchiveSource final : public ArcSource {
  public:
    bool Open() override {
        // Read-only: a read-write open would refuse an archive on read-only media for no reason.
        const std::uint16_t code = dos::Open(ArcFile, ArcName.view(), dos::OpenMode::ReadOnly);
        return code == dos::Ok || Keep(HookCheck::IoResult, code);
    }

    bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
        got = 0;
        const std::uint16_t code = dos::Read(ArcFile, buffer, count, got);
        return code == dos::Ok || Keep(HookCheck::RunTime, code);
    }

    bool Advance(std::uint64_t count) override {
        std::uint32_t position = 0;
        std::uint32_t size = 0;
        std::uint16_t code = dos::Position(ArcFile, position);
        if (code == dos::Ok) code = dos::Size(ArcFile, size);
        if (code != dos::Ok) return Keep(HookCheck::RunTime, code);
        // A damaged size must not wrap the 32-bit position back into the archive.
        const std::uint64_t target = std::min<std::uint64_t>(position + count, size);
        code = dos::Seek(ArcFile, static_cast<std::uint32_t>(target));
        return code == dos::Ok || Keep(HookCheck::IoResult, code);
    }

    // The engine takes no answer here: the failure waits for ExtractArchive's act after it.
    void Close() override {
        const std::uint16_t code = dos::Close(ArcFile);
        if (code != dos::Ok) (void)Keep(HookCheck::IoResult, code);
    }
};

class DosOutputSink final : public ArcSink {
  public:
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        if (SignalPending()) return false;
        std::uint32_t written = 0;
        std::uint16_t code = dos::Write(OutFile, data, count, written);
        if (code == dos::Ok && written < count) code = dos::DiskWriteError;  // a short write
        return code == dos::Ok || Keep(HookCheck::IoResult, code);
    }

    bool Close(std::uint32_t stamp) override {
        if (SignalPending()) return false;
        // The bytes the stand-in still holds go to the host first: a failure there (a full
        // disk) leaves the file open, so that the exit chain deletes it as cut short.
        std::uint16_t code = dos::Commit(OutFile);
        if (code != dos::Ok) return Keep(HookCheck::IoResult, code);
        (void)dos::SetFileTime(OutFile, stamp);  // a failure leaves the time of writing
        code = dos::Close(OutFile);
        return code == dos::Ok || Keep(HookCheck::IoResult, code);
    }

    void Discard() override {
        if (!OutFile.isOpen()) return;
        dos::DropHeldWrites(OutFile);
        const std::uint16_t closed = dos::Close(OutFile);
        const std::uint16_t erased = dos::Erase(OutFile);  // by the host path of its creation
        if (closed != dos::Ok) {
            (void)Keep(HookCheck::RunTime, closed);
        } else if (erased != dos::Ok) {
            (void)Keep(HookCheck::RunTime, erased);
        }
    }
};

// They hold nothing of their own: the files they reach are the installer's globals.
DosArchiveSource archiveSource;
DosOutputSink outputSink;

}  // namespace

void UseInstallerSeam(WalkContext& walk) {
    walk.in.source = &archiveSource;
    walk.out.sink = &outputSink;
    kept = {};
}

void ActOnHookFailure() {
    const KeptFailure failure = kept;
    kept = {};
    switch (failure.check) {
        case HookCheck::None:
            return;
        case HookCheck::IoResult:
            SetIoResult(failure.code);
            CheckIoResult();
            return;
        case HookCheck::RunTime:
            RunError(failure.code);
        case HookCheck::Signal:
            // Nothing but this acts on it between the refused write and here; should the
            // signal have been taken all the same, the kept number still ends the run.
            ActOnPendingSignal();
            RunError(128 + failure.code);
    }
}

void DiscardInstallerOutput(ArcIo& io) {
    kept = {};  // only a failure of this discard is said here
    DiscardOutFile(io);
    ActOnHookFailure();
}
