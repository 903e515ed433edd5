#include "extract/archive_walk.h"

#include <algorithm>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "extract/walk_context.h"

namespace {

bool IsFileName(const ShortStr& name) {
    const std::string_view n = name.view();
    return !(n.empty() || n == "." || n == "..");
}

// ReadHeader, noting what the program needs to know beyond the header: the stored method, and
// whether the archive ended inside the header. A first byte other than the marker gives
// InvalidHeader; no later header is looked for.
bool ReadEntryHeader(WalkContext& walk, WalkEntry& entry, ArcStatus& status) {
    status = ArcStatus::Ok();
    walk.walk.HeaderAt = ArcOffset(walk);
    entry.headerAt = walk.walk.HeaderAt;
    if (walk.in.InEof) return false;  // the archive may end after an entry, without end marker
    if (ReadArcByte(walk) != ArcMarker) {
        status = ArcStatus::Failed(ArcFailureKind::InvalidHeader);
        return false;
    }
    std::uint8_t& method = walk.walk.ArcMethod;
    method = ReadArcByte(walk);
    entry.storedMethod = method;
    if (method == 0) return false;  // the end marker; what follows is never read
    std::uint16_t real = 0;
    if (method == 1) {
        // The older stored header has no original size: it is the compressed size.
        real = ReadArcBlock(walk, entry.header.bytes, ArcOldHeaderSize);
        entry.headerCut = real < ArcOldHeaderSize;
        method = 2;
        entry.header.setOriginalSize(entry.header.compressedSize());
    } else {
        real = ReadArcBlock(walk, entry.header.bytes, ArcHeaderSize);
        entry.headerCut = real < ArcHeaderSize;
    }
    entry.decodable = method <= ArcHighestMethod;
    entry.dataAt = ArcOffset(walk);
    return true;
}

// A hook's failure comes first: it cuts the input, so whatever the decoder made of the bytes
// that were not there is no finding about the data.
ArcStatus DecodeFailure(const WalkContext& walk, const ArcStatus& decoded) {
    return walk.failure.ok() ? decoded : walk.failure;
}

ArcStatus DecodeWithOutcome(WalkContext& walk, const WalkEntry& entry, EntryOutcome& outcome) {
    const std::uint64_t before = walk.out.OutFlushed + (walk.out.OutPos - 1u);
    const ArcStatus status =
        DecodeFailure(walk, DecodeEntryData(walk, walk.walk.ArcMethod, entry.header));
    if (!status.ok()) return status;
    outcome.crcMatches = walk.out.RunningCrc == entry.header.crc();
    outcome.bytesOut = walk.out.OutFlushed + (walk.out.OutPos - 1u) - before;
    const std::uint64_t end = ArcOffset(walk);
    const std::uint64_t statedEnd = entry.dataAt + entry.header.compressedSize();
    outcome.cutShort = walk.in.InEof && end < statedEnd;
    outcome.dataRead = end - entry.dataAt;
    outcome.dataEndShift = static_cast<std::int64_t>(end) - static_cast<std::int64_t>(statedEnd);
    return status;
}

// The entry decoded into the walk's own drop, the program's output put back however it ends.
ArcStatus DecodeIntoNothing(WalkContext& walk, const WalkEntry& entry) {
    ArcSink* const programSink = walk.out.sink;
    walk.out.sink = &walk.drop;
    StartOutBuf(walk);
    const ArcStatus status = DecodeEntryData(walk, walk.walk.ArcMethod, entry.header);
    StartOutBuf(walk);  // the bytes still held are dropped too
    walk.out.sink = programSink;
    return DecodeFailure(walk, status);
}

}  // namespace

ArcStatus WalkEntries(WalkContext& walk, WalkProgram& program) {
    for (;;) {
        WalkEntry entry{};
        ArcStatus status;
        const bool found = ReadEntryHeader(walk, entry, status);
        // A source that failed inside the header leaves no entry to hand over.
        if (!walk.failure.ok()) return walk.failure;
        if (!found) return status;
        (void)CheckMethod(walk, entry.header);
        entry.fileName = IsFileName(walk.out.OutName);
        const EntryData what = program.BeginEntry(walk, entry);
        if (what == EntryData::EndWalk) return walk.failure;
        if (what == EntryData::Skip || !entry.decodable) {
            SkipArcBytes(walk, entry.header.compressedSize());
        } else if (what == EntryData::Discard) {
            status = DecodeIntoNothing(walk, entry);
            if (!status.ok()) return status;
        } else {
            // Damaged data ends the walk before EndEntry: the program has no outcome to check,
            // and the output it set up is its own to drop.
            EntryOutcome outcome{};
            status = DecodeWithOutcome(walk, entry, outcome);
            if (!status.ok()) return status;
            if (!program.EndEntry(walk, entry, outcome)) return walk.failure;
        }
        // A failing close in EndEntry, or a source failing while the walk skipped.
        if (!walk.failure.ok()) return walk.failure;
    }
}

bool ReadHeader(WalkContext& walk, ArcHeader& header, ArcStatus& status) {
    WalkEntry entry{};
    const bool found = ReadEntryHeader(walk, entry, status);
    std::copy(std::begin(entry.header.bytes), std::end(entry.header.bytes), header.bytes);
    return found;
}

ShortStr NameFromField(const std::uint8_t* field) {
    const std::uint8_t* end = std::find(field, field + ArcNameFieldSize, 0);
    return ShortStr(std::string_view(reinterpret_cast<const char*>(field),
                                     static_cast<std::size_t>(end - field)),
                    100);
}

std::string_view LastNameComponent(std::string_view stored) {
    const std::size_t cut = stored.find_last_of(":\\/");
    return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

bool CheckMethod(WalkContext& walk, const ArcHeader& header) {
    const ShortStr stored = NameFromField(header.nameField());
    walk.out.OutName = ShortStr(LastNameComponent(stored.view()), 100);
    return walk.walk.ArcMethod <= ArcHighestMethod && IsFileName(walk.out.OutName);
}
