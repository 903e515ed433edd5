#include "extract/archive_walk.h"

#include <algorithm>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"

std::uint64_t HeaderAt = 0;

namespace {

void DropBytes(const std::uint8_t*, std::uint32_t) {}
void DropClose(std::uint32_t) {}
void DropDiscard() {}

}  // namespace

const ArcOutputHooks DropOutput = {DropBytes, DropClose, DropDiscard};

namespace {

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

// ReadHeader, noting what the program needs to know beyond the header: the stored method, and
// whether the archive ended inside the header.
bool ReadEntryHeader(WalkEntry& entry) {
    HeaderAt = ArcOffset();
    entry.headerAt = HeaderAt;
    if (InEof) return false;  // the archive may end after an entry, without end marker
    if (ReadArcByte() != ArcMarker) {
        // No later header is looked for.
        ArcFatal(ArcFailureKind::InvalidHeader);
    }
    ArcMethod = ReadArcByte();
    entry.storedMethod = ArcMethod;
    if (ArcMethod == 0) return false;  // the end marker; what follows is never read
    std::uint16_t real = 0;
    if (ArcMethod == 1) {
        // The older stored header has no original size: it is the compressed size.
        real = ReadArcBlock(entry.header.bytes, ArcOldHeaderSize);
        entry.headerCut = real < ArcOldHeaderSize;
        ArcMethod = 2;
        entry.header.setOriginalSize(entry.header.compressedSize());
    } else {
        real = ReadArcBlock(entry.header.bytes, ArcHeaderSize);
        entry.headerCut = real < ArcHeaderSize;
    }
    entry.decodable = ArcMethod <= ArcHighestMethod;
    entry.dataAt = ArcOffset();
    return true;
}

EntryOutcome DecodeWithOutcome(const WalkEntry& entry) {
    EntryOutcome outcome{};
    const std::uint64_t before = OutFlushed + (OutPos - 1u);
    outcome.crcMatches = DecodeEntryData(entry.header);
    outcome.bytesOut = OutFlushed + (OutPos - 1u) - before;
    const std::uint64_t end = ArcOffset();
    const std::uint64_t statedEnd = entry.dataAt + entry.header.compressedSize();
    outcome.cutShort = InEof && end < statedEnd;
    outcome.dataRead = end - entry.dataAt;
    outcome.dataEndShift = static_cast<std::int64_t>(end) - static_cast<std::int64_t>(statedEnd);
    return outcome;
}

// Puts the program's output back however the decoding of a dropped entry ends.
struct KeepOutput {
    ArcOutputHooks kept = ArcSeam.output;
    ~KeepOutput() { ArcSeam.output = kept; }
};

void DecodeIntoNothing(const WalkEntry& entry) {
    const KeepOutput keep;
    ArcSeam.output = DropOutput;
    StartOutBuf();
    (void)DecodeEntryData(entry.header);
    StartOutBuf();  // the bytes still held are dropped too
}

}  // namespace

void WalkEntries(const WalkProgram& program) {
    WalkEntry entry{};
    for (;;) {
        entry = WalkEntry{};
        if (!ReadEntryHeader(entry)) return;
        (void)CheckMethod(entry.header);
        entry.fileName = IsFileName(OutName);
        const EntryData what = program.beginEntry(entry);
        if (what == EntryData::EndWalk) return;
        if (what == EntryData::Skip || !entry.decodable) {
            SkipArcBytes(entry.header.compressedSize());
        } else if (what == EntryData::Discard) {
            DecodeIntoNothing(entry);
        } else {
            const EntryOutcome outcome = DecodeWithOutcome(entry);
            program.endEntry(entry, outcome);
        }
    }
}

bool ReadHeader(ArcHeader& header) {
    WalkEntry entry{};
    const bool found = ReadEntryHeader(entry);
    std::copy(std::begin(entry.header.bytes), std::end(entry.header.bytes), header.bytes);
    return found;
}

ShortStr NameFromField(const std::uint8_t* field) {
    const std::uint8_t* end = std::find(field, field + ArcNameFieldSize, 0);
    return ShortStr(std::string_view(reinterpret_cast<const char*>(field),
                                     static_cast<std::size_t>(end - field)),
                    100);
}

bool CheckMethod(const ArcHeader& header) {
    OutName = LastComponent(NameFromField(header.nameField()));
    return ArcMethod <= ArcHighestMethod && IsFileName(OutName);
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
            break;  // the walk lets no other method through
    }
    SyncRunningCrc();
    return RunningCrc == header.crc();
}
