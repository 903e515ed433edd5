#include "extract/salvage.h"

#include <algorithm>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/dynamic_lzw.h"
#include "extract/walk_context.h"

namespace {

constexpr std::uint64_t NoOffset = UINT64_MAX;

// The header fields of raw bytes (marker and method first), headerSize of them, read through
// the format's own record.
ArcHeader HeaderOf(const std::uint8_t* bytes, std::size_t headerSize) {
    ArcHeader header{};
    std::memcpy(header.bytes, bytes + 2, headerSize - 2);
    return header;
}

// What ends the salvaging walk beyond its hooks' failures (no memory for the proof's context,
// a hook that failed on the proof's side) is kept as the walk's failure too, and cuts its input
// as a hook's failure does: every loop of the search ends at its next read.
void NoteFailure(WalkContext& walk, const ArcStatus& failure) {
    if (walk.failure.ok()) walk.failure = failure;
    walk.in.InEof = true;
    walk.in.BytesLeft = 0;
}

// The kinds the data gives: the salvaging walk reads on behind them.
bool IsDamage(const ArcStatus& status) {
    switch (status.failure) {
        case ArcFailureKind::InvalidHeader:
        case ArcFailureKind::InvalidDecodeTree:
        case ArcFailureKind::StackOverflow:
        case ArcFailureKind::CodeWidth:
            return true;
        default:
            return false;
    }
}

// Forward from the reader's position to the byte at offset (the archive's end at the latest).
void SkipTo(WalkContext& walk, std::uint64_t offset) {
    while (!walk.in.InEof && ArcOffset(walk) < offset) {
        const std::uint64_t gap = offset - ArcOffset(walk);
        SkipArcBytes(walk, static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, UINT32_MAX)));
    }
}

// Makes the byte at offset the next the reader delivers: forward by skipping, back by opening
// the archive again, and so too after a proof has moved the shared source. Once a hook has
// failed nothing moves: opening again would clear the failure the walk is to return.
void MoveTo(WalkContext& walk, std::uint64_t offset) {
    if (!walk.failure.ok()) return;
    if (walk.salvage.sourceMoved || walk.in.InEof || offset < ArcOffset(walk)) {
        walk.salvage.sourceMoved = false;
        CloseArchive(walk);
        if (!OpenArchive(walk).ok()) return;
    }
    SkipTo(walk, offset);
}

// Up to count bytes from offset on; the number that were the archive's own.
std::size_t ReadAt(WalkContext& walk, std::uint64_t offset, std::uint8_t* bytes,
                   std::size_t count) {
    MoveTo(walk, offset);
    return ReadArcBlock(walk, bytes, static_cast<std::uint16_t>(count));
}

// Whether the walk may go on at offset as it stands: the archive's exact end, an end marker
// (or a marker the end of the file cuts off, which reads as one) or a header as the plain walk
// takes one: any method, any name, and data that fits the file. (The search asks more, as it
// must tell headers from data; here a method or code width of the future is no damage, and
// neither is a name whose bytes no archiver of the time would write.)
bool SoundContinuationAt(WalkContext& walk, std::uint64_t offset) {
    const std::uint64_t size = walk.salvage.archiveSize;
    if (offset >= size) return offset == size;
    std::uint8_t bytes[SoundHeaderLookahead];
    const std::size_t got = ReadAt(walk, offset, bytes, sizeof bytes);
    if (got == 0 || bytes[0] != ArcMarker) return false;
    if (got == 1 || bytes[1] == 0) return true;
    const std::size_t headerSize = 2 + (bytes[1] == 1 ? ArcOldHeaderSize : ArcHeaderSize);
    if (got < headerSize) return false;
    return HeaderOf(bytes, headerSize).compressedSize() <= size - offset - headerSize;
}

// The first sound header at or after offset from, or the archive's size when there is none.
std::uint64_t NextSoundHeader(WalkContext& walk, std::uint64_t from) {
    const std::uint64_t size = walk.salvage.archiveSize;
    std::uint8_t* const window = walk.salvage.window;
    std::uint64_t windowAt = from;
    std::size_t held = 0;
    MoveTo(walk, from);
    while (windowAt < size) {
        held +=
            ReadArcBlock(walk, window + held, static_cast<std::uint16_t>(SalvageScanWindow - held));
        const HeaderSearch search = FindSoundHeader(std::span(window, held), 0, size - windowAt);
        if (search.found) return windowAt + search.at;
        if (windowAt + held >= size || search.at == 0) break;
        // The starts not yet examined move to the front; the reader is past them already.
        std::memmove(window, window + search.at, held - search.at);
        held -= search.at;
        windowAt += search.at;
    }
    return size;
}

// ---- Proving an entry: decoded into nothing, it must be exactly what its header says -----
// The entry's bytes are exactly what its header says: its CRC and original size, its data
// ending where the stated size ends it, none of it cut off by the archive's end.
bool DecodedAsStated(const WalkEntry& entry, const EntryOutcome& outcome) {
    return outcome.crcMatches && !outcome.cutShort && outcome.dataEndShift == 0 &&
           outcome.bytesOut == entry.header.originalSize();
}

// The walk of a proof: the first entry it meets, decoded, and nothing after it.
class ProofProgram final : public WalkProgram {
  public:
    bool proven() const { return provenEntry_; }

    EntryData BeginEntry(WalkContext& proof, const WalkEntry& entry) override {
        if (provingBegun_) return EntryData::EndWalk;  // only the first entry is proved
        provingBegun_ = true;
        if (!entry.decodable || entry.headerCut) return EntryData::EndWalk;
        StartOutBuf(proof);
        return EntryData::Decode;
    }
    bool EndEntry(WalkContext& proof, const WalkEntry& entry,
                  const EntryOutcome& outcome) override {
        provenEntry_ = DecodedAsStated(entry, outcome);
        StartOutBuf(proof);  // nothing of it is kept
        return false;        // the verdict is in: no further header is read
    }

  private:
    bool provenEntry_ = false;   // the entry proved has passed every check
    bool provingBegun_ = false;  // the walk has handed over the entry to prove
};

// Whether the entry at offset decodes to exactly its original size and CRC, its data ending
// where its header says. The proof runs on a context of its own over the same source, its
// run-length stage carrying the walk's last byte, so the entry decodes as it would for the
// program and nothing of the walk's own state changes; only the source's position does, which
// the walk's next move makes good. Damage in the data is the verdict (unproved), a hook's
// failure the walk's.
bool ProvesSound(WalkContext& walk, std::uint64_t offset) {
    if (!walk.failure.ok()) return false;
    if (walk.proof == nullptr) {
        walk.proof = NewWalkContext();
        if (walk.proof == nullptr) {
            NoteFailure(walk, ArcStatus::Failed(ArcFailureKind::NoMemory));
            return false;
        }
    }
    WalkContext& proof = *walk.proof;
    proof.in.source = walk.in.source;
    proof.out.sink = &proof.drop;
    proof.rle = walk.rle;
    walk.salvage.sourceMoved = true;
    ProofProgram program;
    // Whatever the source's position is, the walk's reading has moved it since the last proof.
    CloseArchive(proof);
    if (OpenArchive(proof).ok()) {
        SkipTo(proof, offset);
        (void)WalkEntries(proof, program);
    }
    if (!proof.failure.ok()) {
        NoteFailure(walk, proof.failure);
        return false;
    }
    return program.proven();
}

// The first sound header at or after from whose entry proves sound; the archive's size when
// there is none.
std::uint64_t NextProvenEntry(WalkContext& walk, std::uint64_t from) {
    const std::uint64_t size = walk.salvage.archiveSize;
    for (std::uint64_t at = NextSoundHeader(walk, from); at < size && walk.failure.ok();
         at = NextSoundHeader(walk, at + 1)) {
        if (ProvesSound(walk, at)) return at;
    }
    return size;
}

// ---- The program's side, watched ---------------------------------------------------------
// Where the walk lost its place.
struct LostPlace {
    std::uint64_t at;          // the first byte no entry accounts for; NoOffset: not lost
    std::uint64_t searchFrom;  // where the search for the next sound header begins
    bool quiet;  // the bytes from at belong to an entry already reported: a span is told only
                 // when a sound header is found behind them
};
constexpr LostPlace NotLost{NoOffset, NoOffset, false};

// The plain walk's program while the salvaging walk runs: it notes every entry in the walk's
// salvage record and hands it on to the salvaging program, unless it is damage rather than an
// entry.
class WatchedWalk final : public WalkProgram {
  public:
    bool programEnded = false;  // the program's EndEntry ended the walk

    EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) override {
        SalvageStateRecord& s = walk.salvage;
        s.previous = s.entry;
        s.previousGood = s.entryGood;
        s.entry = entry;
        s.entryGood = false;
        s.decision = EntryData::Skip;
        s.runsPastEnd = false;
        const std::uint64_t statedEnd = entry.dataAt + entry.header.compressedSize();
        if (!entry.headerCut && !entry.decodable) {
            // A header is damage only where the walk cannot go on from it: an unknown method
            // whose stated size leads to no header. Its name's bytes never make it so: the plain
            // walk takes any name, and a sound archive must read as the plain walk reads it.
            const bool lost = !SoundContinuationAt(walk, statedEnd);
            MoveTo(walk, entry.dataAt);
            if (lost) {
                s.lost = true;
                return EntryData::EndWalk;
            }
        }
        s.decision = s.program->BeginEntry(walk, entry);
        s.runsPastEnd = s.decision != EntryData::EndWalk && statedEnd > s.archiveSize;
        return s.decision;
    }

    bool EndEntry(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) override {
        walk.salvage.entryGood = DecodedAsStated(entry, outcome);
        programEnded = !walk.salvage.program->EndEntry(walk, entry, outcome);
        return !programEnded;
    }
};

// Where to search when no header stands at lostAt, right behind the entry behind: a stated
// size that is itself damaged may have led past the next header, so unless that entry proves
// sound the search begins at its data.
std::uint64_t SearchStart(WalkContext& walk, std::uint64_t lostAt, const WalkEntry& behind,
                          bool behindGood) {
    if (behind.headerAt == NoOffset || behindGood || ProvesSound(walk, behind.headerAt)) {
        return lostAt + 1;
    }
    return behind.dataAt;
}

// Reads on as the plain walk does from the reader's position, until the walk ends where it
// should or loses its place. A failure that is no damage (a hook's, the walk's own) ends it
// as not lost, with the failure in walk.failure.
LostPlace WalkUntilLost(WalkContext& walk, WatchedWalk& watched) {
    SalvageStateRecord& s = walk.salvage;
    for (;;) {
        s.entry = WalkEntry{};
        s.entry.headerAt = NoOffset;
        s.entryGood = false;
        s.runsPastEnd = false;
        s.lost = false;
        const ArcStatus status = WalkEntries(walk, watched);
        if (!walk.failure.ok()) return NotLost;
        if (!status.ok() && !IsDamage(status)) {
            NoteFailure(walk, status);
            return NotLost;
        }
        if (watched.programEnded) return NotLost;
        const WalkEntry entry = s.entry;
        if (status.failure == ArcFailureKind::InvalidHeader) {  // no header where one was due
            const std::uint64_t at = walk.walk.HeaderAt;
            return {at, SearchStart(walk, at, entry, s.entryGood), false};
        }
        if (s.lost) {  // refused by the watch before its program saw it
            return {entry.headerAt, SearchStart(walk, entry.headerAt, s.previous, s.previousGood),
                    false};
        }
        if (!status.ok()) {
            // Damaged data (or a code width the engine cannot decode) ended the decoding; its
            // stated size may still lead to a header.
            s.failure = status;
            s.program->Damage(walk, status);
            const std::uint64_t statedEnd = entry.dataAt + entry.header.compressedSize();
            if (!SoundContinuationAt(walk, statedEnd)) return {entry.dataAt, entry.dataAt, false};
            MoveTo(walk, statedEnd);
            continue;
        }
        if (s.runsPastEnd) return {entry.dataAt, entry.dataAt, true};
        // An end marker met after the walk took up a found header may be that of an archive
        // stored inside an outer entry whose own header was lost: the outer archive's entries
        // may follow. The search goes on behind it, quietly: where it finds nothing, the marker
        // was the archive's own and the bytes behind it are no damage. A walk that never lost
        // its place ends at its end marker, as the plain walk does.
        const std::uint64_t markerAt = walk.walk.HeaderAt;
        if (s.resynced && walk.walk.ArcMethod == 0 && markerAt + 2 < s.archiveSize) {
            return {markerAt + 2, markerAt + 2, true};
        }
        return NotLost;
    }
}

}  // namespace

bool IsSoundName(const std::uint8_t* field) {
    const std::uint8_t* end = std::find(field, field + ArcNameFieldSize, 0);
    if (end == field) return false;
    return std::all_of(field, end, [](std::uint8_t c) { return c >= 0x20 && c != 0x7F; });
}

bool IsSoundHeader(std::span<const std::uint8_t> bytes, std::uint64_t restOfFile) {
    if (bytes.size() < 2 || bytes[0] != ArcMarker) return false;
    const int method = bytes[1];
    if (method < 1 || method > ArcHighestMethod) return false;
    const std::size_t headerSize = 2 + (method == 1 ? ArcOldHeaderSize : ArcHeaderSize);
    if (bytes.size() < headerSize || !IsSoundName(bytes.data() + 2)) return false;
    const ArcHeader header = HeaderOf(bytes.data(), headerSize);
    const std::uint32_t compressed = header.compressedSize();
    if (compressed > restOfFile - std::min<std::uint64_t>(restOfFile, headerSize) ||
        restOfFile < headerSize) {
        return false;
    }
    if (method == 2 && header.originalSize() != compressed) return false;
    if (method == 8) {
        return compressed >= 1 && bytes.size() > headerSize && bytes[headerSize] == LzwMethod8Bits;
    }
    return true;
}

HeaderSearch FindSoundHeader(std::span<const std::uint8_t> bytes, std::size_t from,
                             std::uint64_t restOfFile) {
    const bool reachesEnd = restOfFile <= bytes.size();
    const std::size_t last = reachesEnd ? bytes.size()
                             : bytes.size() >= SoundHeaderLookahead
                                 ? bytes.size() - SoundHeaderLookahead + 1
                                 : 0;
    for (std::size_t i = from; i < last; ++i) {
        const void* marker = std::memchr(bytes.data() + i, ArcMarker, last - i);
        if (marker == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - bytes.data());
        const std::size_t room = std::min(bytes.size() - i, SoundHeaderLookahead);
        if (IsSoundHeader(bytes.subspan(i, room), restOfFile - i)) return {true, i};
    }
    return {false, std::max(from, last)};
}

ArcStatus SalvageEntries(WalkContext& walk, SalvageProgram& program, std::uint64_t archiveSize) {
    SalvageStateRecord& s = walk.salvage;
    s.program = &program;
    s.archiveSize = archiveSize;
    s.lost = false;
    s.sourceMoved = false;  // the program has just set the reader where the walk begins
    s.resynced = false;
    // An entry the engine stops (method 8 of another code width) is read on behind like
    // damaged data: its stated size, which the plain walk would skip by, may itself be damage.
    WatchedWalk watched;
    for (;;) {
        const LostPlace lost = WalkUntilLost(walk, watched);
        if (lost.at == NoOffset) return walk.failure;
        const std::uint64_t found = NextProvenEntry(walk, lost.searchFrom);
        if (!walk.failure.ok()) return walk.failure;  // no span is told on a failed search
        if (found > lost.at && !(lost.quiet && found >= archiveSize)) {
            program.Skipped(walk, lost.at, found - lost.at);
        } else if (found < lost.at && found > lost.searchFrom) {
            // Found inside the data of the entry behind: its stated size was damage, and so are
            // the bytes it claimed before the header found.
            program.Skipped(walk, lost.searchFrom, found - lost.searchFrom);
        }
        if (found >= archiveSize) return walk.failure;
        s.resynced = true;
        MoveTo(walk, found);
    }
}
