#include "installer/extraction.h"

#include <exception>

#include "arc/arc_io.h"
#include "extract/archive_walk.h"
#include "extract/walk_context.h"
#include "installer/dos_seam.h"
#include "installer/installer_state.h"
#include "installer/output_files.h"
#include "platform/lifetime.h"
#include "platform/text_file.h"

namespace {

// The installer's side of the walk. Its lines and questions may end the run (a full disk, ESC
// at the request for another disk, a pending signal at the console): what unwinds is caught
// here, the walk ends, and ExtractArchive sends it on its way once the engine has returned.
class InstallerEntries final : public WalkProgram {
  public:
    std::exception_ptr thrown;  // the end of the run a hook met, still to be rethrown

    // An entry of a method above 9 or without a file name is skipped with its line; any other
    // is reported, created (the overwrite question may skip it or end the walk) and decoded.
    EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) override {
        try {
            return Begin(walk, entry);
        } catch (...) {
            thrown = std::current_exception();
            return EntryData::EndWalk;
        }
    }

    // The file stays as written, whatever its CRC; the walk goes on where the decoder stopped.
    bool EndEntry(WalkContext& walk, const WalkEntry&, const EntryOutcome& outcome) override {
        try {
            if (!outcome.crcMatches)
                WriteLn("WARNING: File ", walk.out.OutName, " fails CRC check");
            const bool closed = CloseOutFile(walk).ok();
            if (closed) ++FilesWritten;
            return closed;
        } catch (...) {
            thrown = std::current_exception();
            return false;
        }
    }

  private:
    static EntryData Begin(WalkContext& walk, const WalkEntry& entry) {
        const ShortStr& name = walk.out.OutName;
        if (!entry.decodable) {
            WriteLn("Skipping: ", name, " -- Try a newer version of TOLEX");
            return EntryData::Skip;
        }
        if (!entry.fileName) {
            WriteLn("Skipping: ", name);
            return EntryData::Skip;
        }
        WriteLn();
        WriteLn("Extracting: ", name);
        SetEntryStamp(walk, entry.header);
        if (CreateOutFile(walk)) {
            if (!ReplaceExisting) CheckDiskSpace(walk, entry.header);
            return EntryData::Decode;
        }
        if (AbortRequested) return EntryData::EndWalk;  // ESC at the overwrite question
        WriteLn("Skipping: ", name);
        return EntryData::Skip;
    }
};

}  // namespace

void ExtractArchive() {
    WalkContext& walk = *InstallerWalk;
    if (!OpenArchive(walk).ok()) ActOnHookFailure();
    InstallerEntries entries;
    const ArcStatus status = WalkEntries(walk, entries);
    if (entries.thrown) std::rethrow_exception(entries.thrown);
    switch (status.failure) {
        case ArcFailureKind::None:
            break;
        case ArcFailureKind::InputFailed:
        case ArcFailureKind::OutputFailed:
            ActOnHookFailure();
            break;
        case ArcFailureKind::InvalidHeader:
        case ArcFailureKind::InvalidDecodeTree:
        case ArcFailureKind::StackOverflow:
            // Damaged data: the message, "Returning to DOS", the bell, the end of the run.
            FatalExit(ArcFailureText(status, ArcName, walk.out.OutName));
        case ArcFailureKind::CodeWidth:
            // The method-8 width line ends the run at once, without the fatal exit's tail, but
            // with a code of its own; the file begun for the entry is left to the exit chain,
            // which deletes it.
            FatalReport = ArcFailureText(status, ArcName, walk.out.OutName);
            WriteLn(FatalReport);
            Halt(ExitCodeWidth);
        case ArcFailureKind::NoMemory:
            RunError(203);  // heap overflow, as the start-up's allocation says it
    }
    CloseArchive(walk);
    ActOnHookFailure();
}
