#include "installer/dos_seam.h"

#include <algorithm>
#include <cstdint>

#include "arc/arc_io.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"

namespace {

// Opening, positioning and closing are the program's own checks (CheckIoResult); reading is the
// run-time's (a failure is a run-time error).
void DosOpenArchive() {
    // Read-only: a read-write open would refuse an archive on read-only media for no reason.
    SetIoResult(dos::Open(ArcFile, ArcName.view(), dos::OpenMode::ReadOnly));
    CheckIoResult();
}

std::uint32_t DosReadArchive(std::uint8_t* buffer, std::uint32_t count) {
    std::uint32_t got = 0;
    CheckedByPlatform(dos::Read(ArcFile, buffer, count, got));
    return got;
}

void DosAdvanceArchive(std::uint64_t count) {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    CheckedByPlatform(dos::Position(ArcFile, position));
    CheckedByPlatform(dos::Size(ArcFile, size));
    // A damaged size must not wrap the 32-bit position back into the archive.
    const std::uint64_t target = std::min<std::uint64_t>(position + count, size);
    SetIoResult(dos::Seek(ArcFile, static_cast<std::uint32_t>(target)));
    CheckIoResult();
}

void DosCloseArchive() {
    SetIoResult(dos::Close(ArcFile));
    CheckIoResult();
}

void DosWriteOutput(const std::uint8_t* data, std::uint32_t count) {
    std::uint32_t written = 0;
    std::uint16_t code = dos::Write(OutFile, data, count, written);
    if (code == dos::Ok && written < count) code = dos::DiskWriteError;  // a short write
    SetIoResult(code);
    CheckIoResult();
}

void DosCloseOutput(std::uint32_t stamp) {
    // The bytes the stand-in still holds go to the host first: a failure there (a full disk)
    // leaves the file open, so that the exit chain deletes it as cut short.
    SetIoResult(dos::Commit(OutFile));
    CheckIoResult();
    (void)dos::SetFileTime(OutFile, stamp);  // a failure leaves the time of writing
    SetIoResult(dos::Close(OutFile));
    CheckIoResult();
}

void DosDiscardOutput() {
    if (!OutFile.isOpen()) return;
    dos::DropHeldWrites(OutFile);
    const std::uint16_t closed = dos::Close(OutFile);
    const std::uint16_t erased = dos::Erase(OutFile);  // by the host path of its creation
    CheckedByPlatform(closed);
    CheckedByPlatform(erased);
}

// Damaged data: the message, "Returning to DOS", the bell, the end of the run.
void InstallerFatal(const ArcFailure& failure) {
    FatalExit(ArcFailureText(failure));
}

// The method-8 width line ends the run at once, without the fatal exit's tail, exit code 0.
void InstallerStop(const ArcFailure& failure) {
    WriteLn(ArcFailureText(failure));
    Halt(0);
}

}  // namespace

void UseInstallerSeam() {
    ArcSeam = {{DosOpenArchive, DosReadArchive, DosAdvanceArchive, DosCloseArchive},
               {DosWriteOutput, DosCloseOutput, DosDiscardOutput},
               InstallerFatal,
               InstallerStop};
}
