// What arcx writes on standard output besides the entries' bytes: l's table or JSON document,
// and t's summary line of each archive. Lines are built in one string whose room is reserved
// before the walk, so that nothing allocates while an archive is walked.
#pragma once

#include <string>
#include <string_view>

#include "extract/archive_walk.h"
#include "tools/arcx/entry_names.h"

// The word l shows for a storage method ("stored", "squeezed", ..., "unknown" above 9).
const char* MethodName(int method);
// Reserves the room of the line buffer; before the first archive.
void PrepareListing();
// l: the table's heading, or the archive's opening in the JSON document.
void ListHeading(const std::string& given);
// l: one entry's line (its name as stored; the method as stored, so 1 stays 1).
void ListEntry(const WalkEntry& entry, std::string_view stored);
// l: the table's totals, or the end of the archive's JSON object (with its error).
void ListTotals();
// l -j: the end of the JSON document, after the last archive.
void EndListing();
// t: "ARCHIVE: N entries tested, all OK", or how many had problems.
void TestSummary();
// t -v: "ENTRY: OK" or "ENTRY: FAILED" for the entry just tested.
void ShowTested(bool clean);
// x -v: the name of the file just written, as it lies in the destination.
void ShowExtracted(const HostName& file);
