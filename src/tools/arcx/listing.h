// What arcx writes on standard output besides the entries' bytes: l's table or JSON document,
// and t's summary line of each archive. Lines are built in one string whose room is reserved
// before the walk, so that nothing allocates while an archive is walked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/archive_walk.h"
#include "tools/arcx/entry_names.h"

// The version of the JSON that -j and --jsonl write (the array without it was the first).
inline constexpr char ArcxJsonFormat[] = "arcx/2";
// The zone the DOS stamps are read in: --tz ZONE, TZ, the system's zone, or "local".
extern std::string ZoneName;
// The archive's place among the operands (0 for the first), for the JSON array's commas.
extern thread_local std::size_t ArchiveIndex;

// One damage found in the archive, for the JSON's "errors".
struct DamageRecord {
    std::uint64_t offset;  // where it begins in the archive
    std::uint64_t length;  // how many bytes it spans, when lengthKnown
    bool lengthKnown;
    char text[ShortStr::Capacity + 64];
};
extern thread_local std::vector<DamageRecord> Damages;  // the current archive's, in order

// What the totals line of a run over several archives counts.
struct RunCounts {
    std::uint64_t archives = 0;
    std::uint64_t entries = 0;
    std::uint64_t damaged = 0;  // archives damaged or that could not be read
    std::uint64_t failed = 0;   // entries with a problem
};

// The word l shows for a storage method ("stored", "squeezed", ..., "unknown" above 9).
const char* MethodName(int method);
// Reserves the room of the line buffer; before the first archive.
void PrepareListing();
// l: the table's heading, or the archive's opening in the JSON document.
void ListHeading(const std::string& given);
// l: one entry's line (its name as stored; the method as stored, so 1 stays 1); with JSON (l and
// t) its object, with its verdict.
void ListEntry(const WalkEntry& entry, std::string_view stored, const char* verdict);
// t -j: the object of an entry just tested, with its verdict (counted already).
void EntryJson(const WalkEntry& entry, std::string_view stored, const char* verdict);
// l: the table's totals; with JSON (l and t) the end of the archive's object (its errors).
void ListTotals();
// -j: the JSON array's beginning and end, around the archives.
void BeginListing();
void EndListing();
// The line after several archives: how many, their entries, the damaged, the entries failed.
void RunTotals(const RunCounts& run);
// t: "ARCHIVE: N entries tested, all OK", or how many had problems.
void TestSummary();
// t -v: "ENTRY: OK" or "ENTRY: FAILED" for the entry just tested.
void ShowTested(bool clean);
// x -v: the name of the file just written, as it lies in the destination.
void ShowExtracted(const HostName& file);
