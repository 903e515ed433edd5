#include "installer/output_files.h"

#include <cstdint>

#include "arc/arc_io.h"
#include "dosutil/dos_services.h"
#include "installer/dos_seam.h"
#include "installer/installer_state.h"
#include "platform/lifetime.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"
#include "screen/colors.h"
#include "screen/windows.h"

bool ReplaceExisting = false;

namespace {

constexpr std::string_view AsteriskLine =
    "***********************************************************";  // 59 asterisks
static_assert(AsteriskLine.size() == 59);
// The product's main program may hold the user's configuration; the name test is exact.
constexpr std::string_view ProgramFileName = "KAV.EXE";

void WarnBeforeReplacingProgram(const ShortStr& OutName) {
    WriteLn(AsteriskLine);
    WriteLn(OutName, " may contain info which you previously cloned.");
    WriteLn("If so, you should save the information with \"KAV SAVEIMAGE\"");
    WriteLn("before overwriting your old ", OutName, ".  Then, come back");
    WriteLn("to this installation program, overwrite ", OutName, " and");
    WriteLn("then use \"KAV READIMAGE\" to get your old clone info into");
    WriteLn("the new version of ", OutName, ".");
    WriteLn(AsteriskLine);
    Write(Bell);
}

// The overwrite question; true when the file is to be replaced.
bool AskOverwrite(const ShortStr& OutName) {
    if (OutName == ProgramFileName) WarnBeforeReplacingProgram(OutName);
    SetTextColor(ColorMap[14]);
    Write("WARNING: ", OutName, " exists. Overwrite(Y/N/All/ESC)? ");
    SetTextColor(ColorMap[7]);
    char key = 0;
    bool extended = false;
    ChooseKey(key, Keys({'y', 'n', 'a', 'Y', 'N', 'A', Escape}), NoKeys, true, extended);
    if (key == Escape) {
        WriteLn("Aborted");
        AbortRequested = true;
        ClearWindow();
        return false;
    }
    WriteLn(key);
    if (key == 'Y') ReplaceExisting = true;
    if (key == 'A') OverwriteAll = true;
    return key != 'N';
}

// Free bytes of the current drive: free clusters times the cluster size. The DOS figures keep
// the product inside a signed 32-bit number; it is formed wider all the same.
std::int64_t FreeBytes() {
    std::uint16_t freeClusters = 0, totalClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
    (void)DiskFree(0, freeClusters, totalClusters, bytesPerSector, sectorsPerCluster);
    const std::int64_t clusterSize = std::int64_t{bytesPerSector} * sectorsPerCluster;
    return std::int64_t{freeClusters} * clusterSize;
}

}  // namespace

bool CreateOutFile(ArcIo& io) {
    const ShortStr& OutName = io.out.OutName;
    ReplaceExisting = false;
    // The existence test is an open in the program's read-write mode: a read-only file counts
    // as absent, and its creation then fails with 5.
    const bool exists = dos::Open(OutFile, OutName.view(), dos::OpenMode::ReadWrite) == dos::Ok;
    if (exists) {
        CheckedByPlatform(dos::Close(OutFile));
        if (OverwriteAll) {
            ReplaceExisting = true;
        } else if (!AskOverwrite(OutName)) {
            return false;
        }
    }
    SetIoResult(dos::Create(OutFile, OutName.view()));
    CheckIoResult();
    StartOutBuf(io);
    return true;
}

void CheckDiskSpace(ArcIo& io, const ArcHeader& header) {
    // Signed 32-bit, as the original compares: equal counts as too little.
    const std::int32_t needed = static_cast<std::int32_t>(header.originalSize());
    std::int64_t free = FreeBytes();
    while (free <= needed) {
        WriteLn();
        WriteLn("You don't have enough space to extract the file.");
        WriteLn("The extracted size will be ", needed, " bytes and you only have ", free,
                " bytes free.");
        SetTextColor(ColorMap[14]);
        WriteLn("Insert a new disk with sufficient space and then hit any key,");
        WriteLn("or else hit ESC to abort.");
        SetTextColor(ColorMap[7]);
        Write(Bell);
        char key = 0;
        bool extended = false;
        ChooseKey(key, KeyRange(0, 127), NoKeys, true, extended);
        if (key == Escape) {
            DiscardInstallerOutput(io);  // closed and deleted; the exit chain finds nothing left
            ClearWindow();
            Halt(0);
        }
        free = FreeBytes();
    }
}
