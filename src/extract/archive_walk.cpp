#include "extract/archive_walk.h"

#include <algorithm>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"
#include "extract/output_files.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"

namespace {

// A name is only ever a file name in the current directory: what follows the last drive or
// directory separator. "", "." and ".." name no file.
ShortStr LastComponent(const ShortStr& stored) {
    const std::string_view name = stored.view();
    const std::size_t cut = name.find_last_of(":\\/");
    return ShortStr(cut == std::string_view::npos ? name : name.substr(cut + 1), 100);
}

bool IsFileName(const ShortStr& name) {
    const std::string_view n = name.view();
    return !(n.empty() || n == "." || n == "..");
}

// Hands the entry's counted bytes to consume a buffer's worth at a time: the same bytes in the
// same order as GetCompressedByte until -1, and the reader left where that leaves it.
template <typename Consume>
void ForEachDataBlock(Consume consume) {
    while (BytesLeft != 0 && !InEof) {
        const std::uint32_t held = static_cast<std::uint32_t>(InCount - InPos + 1);
        const std::uint32_t n = std::min(BytesLeft, held);
        consume(InBuf + InPos - 1, n);
        BytesLeft -= n;
        if (n == held) {
            FillInBuf();
        } else {
            InPos = static_cast<std::uint16_t>(InPos + n);
        }
    }
}

// Methods 1 and 2: the data bytes are the file bytes.
void CopyStoredData() {
    ForEachDataBlock(PutCrcBlock);
}
// Method 3: the data bytes through the run-length stage.
void ExpandPackedData() {
    ForEachDataBlock(RleExpandBlock);
}

}  // namespace

bool ReadHeader(ArcHeader& header) {
    if (InEof) return false;          // the archive may end after an entry, without end marker
    if (AbortRequested) return true;  // the walk stops on the flag itself
    if (ReadArcByte() != ArcMarker) {
        // No later header is looked for.
        ArcFatal(ShortStr(std::string_view("Missing or invalid header in ") + ArcName, 100));
    }
    ArcMethod = ReadArcByte();
    if (ArcMethod == 0) return false;  // the end marker; what follows is never read
    if (ArcMethod == 1) {
        // The older stored header has no original size: it is the compressed size.
        ReadArcBlock(header.bytes, ArcOldHeaderSize);
        ArcMethod = 2;
        header.setOriginalSize(header.compressedSize());
    } else {
        ReadArcBlock(header.bytes, ArcHeaderSize);
    }
    return true;
}

ShortStr NameFromField(const std::uint8_t* field) {
    const std::uint8_t* end = std::find(field, field + ArcNameFieldSize, 0);
    return ShortStr(std::string_view(reinterpret_cast<const char*>(field),
                                     static_cast<std::size_t>(end - field)),
                    100);
}

bool CheckMethod(const ArcHeader& header) {
    OutName = LastComponent(NameFromField(header.nameField()));
    if (ArcMethod > ArcHighestMethod) {
        WriteLn("Skipping: ", OutName, " -- Try a newer version of TOLEX");
        return false;
    }
    if (!IsFileName(OutName)) {
        WriteLn("Skipping: ", OutName);
        return false;
    }
    return true;
}

void ExtractEntry(const ArcHeader& header) {
    WriteLn();
    WriteLn("Extracting: ", OutName);
    SetEntryStamp(header);
    if (CreateOutFile()) {
        if (!ReplaceExisting) CheckDiskSpace(header);
        if (!AbortRequested) DecodeEntry(header);
        CloseOutFile();
        return;
    }
    if (AbortRequested) return;  // ESC at the overwrite question: the walk ends next
    WriteLn("Skipping: ", OutName);
    SkipArcBytes(header.compressedSize());
}

bool DecodeEntryData(const ArcHeader& header) {
    ResetRunningCrc();
    BytesLeft = header.compressedSize();
    BeginRleEntry();
    switch (ArcMethod) {
        case 1:
        case 2:
            CopyStoredData();
            break;
        case 3:
            ExpandPackedData();
            break;
        case 4:
            BeginSqueezeEntry();
            DecodeSqueezedFast();
            break;
        case 5:
        case 6:
        case 7:
            BeginCrunchEntry(ArcMethod);
            DecodeCrunchedFast();
            break;
        case 8:
        case 9:
            BeginDynamicLzwEntry(ArcMethod);
            DecodeDynamicLzwFast();
            break;
        default:
            break;  // CheckMethod lets no other method through
    }
    SyncRunningCrc();
    return RunningCrc == header.crc();
}

void DecodeEntry(const ArcHeader& header) {
    if (!DecodeEntryData(header)) WriteLn("WARNING: File ", OutName, " fails CRC check");
    // The file stays as written; the walk goes on where the decoder stopped reading.
}

void ExtractArchive() {
    OpenArchive();
    ArcHeader header{};
    for (;;) {
        const bool entry = ReadHeader(header);
        if (AbortRequested || !entry) break;
        if (CheckMethod(header)) {
            ExtractEntry(header);
        } else {
            SkipArcBytes(header.compressedSize());
        }
    }
    CloseArchive();
}
