#include "extract/salvage.h"

#include <algorithm>
#include <cstring>

#include "arc/arc_io.h"
#include "decode/rle.h"

SalvageStateRecord SalvageState{};

namespace {

constexpr std::uint64_t NoOffset = UINT64_MAX;
constexpr std::size_t ScanWindow = 8192;  // bytes examined per read while searching

// Thrown by the salvaging walk's fatal hook: damaged data, which it reads on behind.
struct DamageMet {};

// The header fields of raw bytes (marker and method first), headerSize of them, read through
// the format's own record.
ArcHeader HeaderOf(const std::uint8_t* bytes, std::size_t headerSize) {
    ArcHeader header{};
    std::memcpy(header.bytes, bytes + 2, headerSize - 2);
    return header;
}

[[noreturn]] void NoteDamage(const ArcFailure& failure) {
    SalvageState.failure = failure;
    throw DamageMet{};
}

// The seam's fatal and stop hooks while the salvaging walk runs, put back however it ends.
struct DamageHooks {
    void (*fatal)(const ArcFailure&) = ArcSeam.fatal;
    void (*stop)(const ArcFailure&) = ArcSeam.stop;
    explicit DamageHooks(bool stopsToo) {
        ArcSeam.fatal = NoteDamage;
        if (stopsToo) ArcSeam.stop = NoteDamage;
    }
    DamageHooks(const DamageHooks&) = delete;
    DamageHooks& operator=(const DamageHooks&) = delete;
    ~DamageHooks() {
        ArcSeam.fatal = fatal;
        ArcSeam.stop = stop;
    }
};

// Makes the byte at offset the next the reader delivers: forward by skipping, back by opening
// the archive again.
void MoveTo(std::uint64_t offset) {
    if (InEof || offset < ArcOffset()) {
        CloseArchive();
        OpenArchive();
    }
    while (!InEof && ArcOffset() < offset) {
        const std::uint64_t gap = offset - ArcOffset();
        SkipArcBytes(static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, UINT32_MAX)));
    }
}

// Up to count bytes from offset on; the number that were the archive's own.
std::size_t ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    MoveTo(offset);
    return ReadArcBlock(bytes, static_cast<std::uint16_t>(count));
}

// Whether the walk may go on at offset as it stands: the archive's exact end, an end marker
// (or a marker the end of the file cuts off, which reads as one) or a header as the plain walk
// takes one: any method, a sound name and data that fits the file. (The search asks more, as
// it must tell headers from data; here a method or code width of the future is no damage.)
bool SoundContinuationAt(std::uint64_t offset) {
    const std::uint64_t size = SalvageState.archiveSize;
    if (offset >= size) return offset == size;
    std::uint8_t bytes[SoundHeaderLookahead];
    const std::size_t got = ReadAt(offset, bytes, sizeof bytes);
    if (got == 0 || bytes[0] != ArcMarker) return false;
    if (got == 1 || bytes[1] == 0) return true;
    const std::size_t headerSize = 2 + (bytes[1] == 1 ? ArcOldHeaderSize : ArcHeaderSize);
    if (got < headerSize || !IsSoundName(bytes + 2)) return false;
    return HeaderOf(bytes, headerSize).compressedSize() <= size - offset - headerSize;
}

// The first sound header at or after offset from, or the archive's size when there is none.
std::uint64_t NextSoundHeader(std::uint64_t from) {
    const std::uint64_t size = SalvageState.archiveSize;
    static std::uint8_t window[ScanWindow];
    std::uint64_t windowAt = from;
    std::size_t held = 0;
    MoveTo(from);
    while (windowAt < size) {
        held += ReadArcBlock(window + held, static_cast<std::uint16_t>(ScanWindow - held));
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

bool ProvenEntry = false;   // the entry proved so far has passed every check
bool ProvingBegun = false;  // the walk has handed over the entry to prove

EntryData BeginProof(const WalkEntry& entry) {
    if (ProvingBegun) return EntryData::EndWalk;  // only the first entry is proved
    ProvingBegun = true;
    if (!entry.decodable || entry.headerCut) return EntryData::EndWalk;
    StartOutBuf();
    return EntryData::Decode;
}

void EndProof(const WalkEntry& entry, const EntryOutcome& outcome) {
    ProvenEntry = DecodedAsStated(entry, outcome);
    StartOutBuf();  // nothing of it is kept
}

// Whether the entry at offset decodes to exactly its original size and CRC, its data ending
// where its header says. Whatever state it leaves is put back: the program's output and the
// run-length stage's last byte, so the entry decodes for the program as if never proved.
bool ProvesSound(std::uint64_t offset) {
    const ArcOutputHooks output = ArcSeam.output;
    const RleStateRecord rle = RleState;
    const DamageHooks hooks(true);
    ArcSeam.output = DropOutput;
    ProvenEntry = false;
    ProvingBegun = false;
    MoveTo(offset);
    try {
        WalkEntries({BeginProof, EndProof});
    } catch (const DamageMet&) {
        // The proved entry's verdict stands: the damage came after it, or ended it unproved.
    }
    StartOutBuf();
    ArcSeam.output = output;
    RleState = rle;
    return ProvenEntry;
}

// The first sound header at or after from whose entry proves sound; the archive's size when
// there is none.
std::uint64_t NextProvenEntry(std::uint64_t from) {
    const std::uint64_t size = SalvageState.archiveSize;
    for (std::uint64_t at = NextSoundHeader(from); at < size; at = NextSoundHeader(at + 1)) {
        if (ProvesSound(at)) return at;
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

EntryData BeginWatched(const WalkEntry& entry) {
    SalvageState.previous = SalvageState.entry;
    SalvageState.previousGood = SalvageState.entryGood;
    SalvageState.entry = entry;
    SalvageState.entryGood = false;
    SalvageState.decision = EntryData::Skip;
    SalvageState.runsPastEnd = false;
    const std::uint64_t statedEnd = entry.dataAt + entry.header.compressedSize();
    if (!entry.headerCut) {
        // A header whose name no archiver writes, or an unknown method whose stated size leads
        // to no header, is damage, not an entry.
        bool lost = !IsSoundName(entry.header.nameField());
        if (!lost && !entry.decodable) {
            lost = !SoundContinuationAt(statedEnd);
            MoveTo(entry.dataAt);
        }
        if (lost) throw DamageMet{};
    }
    SalvageState.decision = SalvageState.program->walk.beginEntry(entry);
    SalvageState.runsPastEnd =
        SalvageState.decision != EntryData::EndWalk && statedEnd > SalvageState.archiveSize;
    return SalvageState.decision;
}

void EndWatched(const WalkEntry& entry, const EntryOutcome& outcome) {
    SalvageState.entryGood = DecodedAsStated(entry, outcome);
    SalvageState.program->walk.endEntry(entry, outcome);
}

// Where to search when no header stands at lostAt, right behind the entry behind: a stated
// size that is itself damaged may have led past the next header, so unless that entry proves
// sound the search begins at its data.
std::uint64_t SearchStart(std::uint64_t lostAt, const WalkEntry& behind, bool behindGood) {
    if (behind.headerAt == NoOffset || behindGood || ProvesSound(behind.headerAt)) {
        return lostAt + 1;
    }
    return behind.dataAt;
}

// Reads on as the plain walk does from the reader's position, until the walk ends where it
// should or loses its place.
LostPlace WalkUntilLost() {
    for (;;) {
        SalvageState.entry = WalkEntry{};
        SalvageState.entry.headerAt = NoOffset;
        SalvageState.entryGood = false;
        SalvageState.runsPastEnd = false;
        try {
            WalkEntries({BeginWatched, EndWatched});
        } catch (const DamageMet&) {
            const WalkEntry& entry = SalvageState.entry;
            if (entry.headerAt != HeaderAt) {  // no header where one was due
                return {HeaderAt, SearchStart(HeaderAt, entry, SalvageState.entryGood), false};
            }
            if (SalvageState.decision == EntryData::Skip) {  // refused in BeginWatched
                return {
                    entry.headerAt,
                    SearchStart(entry.headerAt, SalvageState.previous, SalvageState.previousGood),
                    false};
            }
            // Damaged data (or a code width the engine cannot decode) ended the decoding; its
            // stated size may still lead to a header.
            SalvageState.program->damage(SalvageState.failure);
            const std::uint64_t statedEnd = entry.dataAt + entry.header.compressedSize();
            if (!SoundContinuationAt(statedEnd)) return {entry.dataAt, entry.dataAt, false};
            MoveTo(statedEnd);
            continue;
        }
        if (SalvageState.runsPastEnd) {
            const std::uint64_t dataAt = SalvageState.entry.dataAt;
            return {dataAt, dataAt, true};
        }
        return {NoOffset, NoOffset, false};
    }
}

}  // namespace

bool IsSoundName(const std::uint8_t* field) {
    const std::uint8_t* end = std::find(field, field + ArcNameFieldSize, 0);
    if (end == field || end == field + ArcNameFieldSize) return false;
    return std::all_of(field, end, [](std::uint8_t c) { return c > 0x20 && c < 0x7F; });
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
        return compressed >= 1 && bytes.size() > headerSize && bytes[headerSize] == CrunchWidthByte;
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

void SalvageEntries(const SalvageProgram& program, std::uint64_t archiveSize) {
    SalvageState.program = &program;
    SalvageState.archiveSize = archiveSize;
    // An entry the engine stops (method 8 of another code width) is read on behind like
    // damaged data: its stated size, which the plain walk would skip by, may itself be damage.
    const DamageHooks hooks(true);
    for (;;) {
        const LostPlace lost = WalkUntilLost();
        if (lost.at == NoOffset) return;
        const std::uint64_t found = NextProvenEntry(lost.searchFrom);
        if (found > lost.at && !(lost.quiet && found >= archiveSize)) {
            program.skipped(lost.at, found - lost.at);
        } else if (found < lost.at) {
            // Found inside the data of the entry behind: its stated size was damage, and so are
            // the bytes it claimed before the header found.
            program.skipped(lost.searchFrom, found - lost.searchFrom);
        }
        if (found >= archiveSize) return;
        MoveTo(found);
    }
}
