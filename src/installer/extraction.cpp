#include "installer/extraction.h"

#include "arc/arc_io.h"
#include "extract/archive_walk.h"
#include "installer/installer_state.h"
#include "installer/output_files.h"
#include "platform/text_file.h"

namespace {

// An entry of a method above 9 or without a file name is skipped with its line; any other is
// reported, created (the overwrite question may skip it or end the walk) and decoded.
EntryData BeginEntry(const WalkEntry& entry) {
    if (!entry.decodable) {
        WriteLn("Skipping: ", OutName, " -- Try a newer version of TOLEX");
        return EntryData::Skip;
    }
    if (!entry.fileName) {
        WriteLn("Skipping: ", OutName);
        return EntryData::Skip;
    }
    WriteLn();
    WriteLn("Extracting: ", OutName);
    SetEntryStamp(entry.header);
    if (CreateOutFile()) {
        if (!ReplaceExisting) CheckDiskSpace(entry.header);
        return EntryData::Decode;
    }
    if (AbortRequested) return EntryData::EndWalk;  // ESC at the overwrite question
    WriteLn("Skipping: ", OutName);
    return EntryData::Skip;
}

// The file stays as written, whatever its CRC; the walk goes on where the decoder stopped.
void EndEntry(const WalkEntry&, const EntryOutcome& outcome) {
    if (!outcome.crcMatches) WriteLn("WARNING: File ", OutName, " fails CRC check");
    CloseOutFile();
}

constexpr WalkProgram InstallerWalk = {BeginEntry, EndEntry};

}  // namespace

void ExtractArchive() {
    OpenArchive();
    WalkEntries(InstallerWalk);
    CloseArchive();
}
