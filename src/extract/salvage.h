// Reading on behind damage: a layer over the archive walk for a program that wants every intact
// entry of a damaged archive. Where the plain walk would end or lose its place (a header it
// cannot read, damaged data that ends the decoding, data that runs past the archive's end, an
// entry of an unknown method whose stated size leads nowhere), the salvaging walk searches
// forward for the next sound entry header, proves the entry there by decoding it (its size and
// CRC must match, and its data must end where its header says) and goes on from there. Every
// span it passes over is told to the program. Where nothing is damaged it is the plain walk,
// entry for entry.
//
// The installer never uses it: the walk itself knows nothing of this layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "arc/arc_format.h"
#include "arc/arc_io.h"
#include "extract/archive_walk.h"

// ---- Finding a sound header ---------------------------------------------------------------
// The bytes a sound header is judged by: marker, method, the 27 header bytes and method 8's
// code width byte.
inline constexpr std::size_t SoundHeaderLookahead = 2 + ArcHeaderSize + 1;

// Whether the 13-byte name field may hold a name, for the search: 1 to 13 bytes before the first
// zero byte (or all 13 without one), none a control character (below 0x20, or 0x7F). Blanks and
// bytes from 0x80 up (a code page's letters) are names' bytes like any other. Only the search
// asks this: the walk takes any name, and a header is never damage for its name alone.
bool IsSoundName(const std::uint8_t* field);

// Whether bytes, taken from a candidate marker on, begin a sound entry header: the marker, a
// method of 1 to 9, a sound name (IsSoundName), a data size that fits the restOfFile bytes from the
// marker to the end of the file, for stored data (method 2) an original size equal to it, and for
// method 8 the code width byte 12. bytes may end early only where the file does.
bool IsSoundHeader(std::span<const std::uint8_t> bytes, std::uint64_t restOfFile);

struct HeaderSearch {
    bool found;      // a sound header starts at bytes[at]
    std::size_t at;  // found: where; otherwise the first index not examined
};

// The first sound header at or after index from of bytes, a window of the archive;
// restOfFile: the file's bytes from bytes[0] to its end. A start with fewer than
// SoundHeaderLookahead bytes after it in the window is examined only when the window reaches
// the end of the file; otherwise the search stops there, so that the next window, beginning
// at that index, examines it.
HeaderSearch FindSoundHeader(std::span<const std::uint8_t> bytes, std::size_t from,
                             std::uint64_t restOfFile);

// ---- The salvaging walk -----------------------------------------------------------------
class SalvageProgram : public WalkProgram {
  public:
    // Every entry the walk takes up goes to BeginEntry and EndEntry, as in WalkEntries.
    // Damaged data ended the decoding of the entry the walk had handed to BeginEntry (failure:
    // what the engine found, CodeWidth included): the program drops the output it set up and
    // reports the entry. The walk then reads on.
    virtual void Damage(WalkContext& walk, const ArcStatus& failure) = 0;
    // The walk passed over length bytes from archive offset at to reach the next sound header
    // or the end of the archive.
    virtual void Skipped(WalkContext& walk, std::uint64_t at, std::uint64_t length) = 0;

  protected:
    ~SalvageProgram() = default;
};

inline constexpr std::size_t SalvageScanWindow = 8192;  // bytes examined per read while searching

// The salvaging walk's state, in the walk context beside the plain walk's.
struct SalvageStateRecord {
    SalvageProgram* program = nullptr;     // the program of the walk running
    std::uint64_t archiveSize = 0;         // bytes in the archive
    WalkEntry entry{};                     // the entry taken up last
    EntryData decision = EntryData::Skip;  // what its program made of it
    bool entryGood = false;     // it decoded to its size and CRC, its data ending as stated
    WalkEntry previous{};       // the entry before it (headerAt all ones: none)
    bool previousGood = false;  // entryGood of that one
    bool runsPastEnd = false;   // its stated data reaches beyond the archive's end
    bool lost = false;          // the watched walk refused the entry taken up last as damage
    ArcStatus failure;          // what the engine found when damage ended the decoding
    // A proof read the archive through the same source on a context of its own, so the
    // position the source had for this walk is gone: the next move opens the archive again.
    bool sourceMoved = false;
    // The walk has taken up a header the search found: it may be inside an archive stored in an
    // outer entry, so an end marker with bytes behind it no longer ends the walk.
    bool resynced = false;
    std::uint8_t window[SalvageScanWindow];  // the bytes searched for a sound header
};

// Like WalkEntries, from the reader's position to the end marker, the end of the archive (of
// archiveSize bytes) or the program's EndWalk, but reading on behind damage as above. The
// archive must be a source that can be opened again (it is reopened to move back). A candidate
// entry is proved on a context of its own (walk.proof, made at the first proof: NoMemory when it
// cannot be had). The program opens and closes the archive around it, as for WalkEntries;
// CodeWidth ends only the entry, as damaged data does (SalvageProgram::Damage). Returns a
// hook's failure (the program's to say) or NoMemory; damage in the data is no failure here.
ArcStatus SalvageEntries(WalkContext& walk, SalvageProgram& program, std::uint64_t archiveSize);
