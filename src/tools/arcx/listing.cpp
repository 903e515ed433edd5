#include "tools/arcx/listing.h"

#include <algorithm>
#include <cstdio>

#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/progress.h"

namespace {

constexpr std::size_t LineRoom = 512;  // one listing line, JSON included
// The space saved, as a per cent of the original size, as other archivers list it: 100 % at
// best, negative for data that grew. The column holds six characters: what is worse than
// -999 % (data stated far larger than the file, as damage makes it) is shown as "<-999%".
constexpr std::int64_t SavedShownMin = -999;

std::string Line;  // one output line, built without allocating (room reserved)

void AppendFormatted(std::string& out, const char* format, auto... values) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, values...);
    out.append(text, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof text} - 1)));
}

// (original - packed) / original in hundredths of a per cent, rounded half away from zero.
std::int64_t SavedHundredths(std::uint64_t packed, std::uint64_t original) {
    const double saved = (static_cast<double>(original) - static_cast<double>(packed)) /
                         static_cast<double>(original) * 10000.0;
    return static_cast<std::int64_t>(saved < 0 ? saved - 0.5 : saved + 0.5);
}

// Text: a whole per cent in six columns; JSON: a number with two decimals, null for nothing.
void AppendSaved(std::string& out, std::uint64_t packed, std::uint64_t original, bool json) {
    if (original == 0) {
        out += json ? "null" : "     -";
        return;
    }
    const std::int64_t hundredths = SavedHundredths(packed, original);
    if (json) {
        const std::int64_t magnitude = hundredths < 0 ? -hundredths : hundredths;
        AppendFormatted(out, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                        static_cast<long long>(magnitude / 100),
                        static_cast<long long>(magnitude % 100));
        return;
    }
    const std::int64_t percent = (hundredths < 0 ? hundredths - 50 : hundredths + 50) / 100;
    if (percent < SavedShownMin) {
        out += "<-999%";
    } else {
        AppendFormatted(out, "%5lld%%", static_cast<long long>(percent));
    }
}

void AppendDate(std::string& out, std::uint16_t date) {
    AppendFormatted(out, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u);
}

void AppendTime(std::string& out, std::uint16_t time) {
    AppendFormatted(out, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
}

// The name comes last, so that a long or escaped name never pushes a column out of place.
void ListEntryText(const WalkEntry& e) {
    const ArcHeader& h = e.header;
    Line.clear();
    AppendFormatted(Line, "%10u %10u ", static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendSaved(Line, h.compressedSize(), h.originalSize(), false);
    char method[24];
    std::snprintf(method, sizeof method, "%s(%d)", MethodName(e.storedMethod), e.storedMethod);
    AppendFormatted(Line, " %-12s ", method);
    AppendDate(Line, h.date());
    Line += ' ';
    AppendTime(Line, h.time());
    AppendFormatted(Line, " %04X ", static_cast<unsigned>(h.crc()));
    Line += ShownEntry;
    Line += '\n';
    CheckStandardOutput(std::fputs(Line.c_str(), stdout));
}

void ListEntryJson(const WalkEntry& e, std::string_view stored) {
    const ArcHeader& h = e.header;
    Line.clear();
    Line += Counts.entries == 1 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    AppendJsonName(Line, stored, true);
    AppendFormatted(Line, ", \"method\": %d, \"method_name\": \"%s\"", e.storedMethod,
                    MethodName(e.storedMethod));
    AppendFormatted(Line, ", \"original_size\": %u, \"compressed_size\": %u, \"saved_percent\": ",
                    static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendSaved(Line, h.compressedSize(), h.originalSize(), true);
    Line += ", \"date\": \"";
    AppendDate(Line, h.date());
    Line += "\", \"time\": \"";
    AppendTime(Line, h.time());
    AppendFormatted(Line, "\", \"crc\": \"%04X\"}", static_cast<unsigned>(h.crc()));
    CheckStandardOutput(std::fputs(Line.c_str(), stdout));
}

}  // namespace

const char* MethodName(int method) {
    switch (method) {
        case 1:
        case 2:
            return "stored";
        case 3:
            return "packed";
        case 4:
            return "squeezed";
        case 5:
        case 6:
        case 7:
        case 8:
            return "crunched";
        case 9:
            return "squashed";
        default:
            return "unknown";
    }
}

void PrepareListing() {
    Line.reserve(LineRoom);
}

void ListHeading(const std::string& given) {
    Line.clear();
    if (Options.json) {
        Line += FirstArchive ? "[\n  {\"archive\": " : ",\n  {\"archive\": ";
        AppendJsonName(Line, given, false);
        Line += ", \"entries\": [";
    } else {
        if (!FirstArchive) Line += '\n';
        Line += "Archive: ";
        Line += ShownArchive;
        Line +=
            "\n  Original     Packed  Saved Method       Date       Time     CRC  Name\n"
            "---------- ---------- ------ ------------ ---------- -------- ---- ------------\n";
    }
    CheckStandardOutput(std::fputs(Line.c_str(), stdout));
    FirstArchive = false;
}

void ListEntry(const WalkEntry& entry, std::string_view stored) {
    ++Counts.entries;
    Counts.originalSize += entry.header.originalSize();
    Counts.compressedSize += entry.header.compressedSize();
    if (Options.json) {
        ListEntryJson(entry, stored);
    } else {
        ListEntryText(entry);
    }
}

void ListTotals() {
    const ArchiveCounts& t = Counts;
    Line.clear();
    if (Options.json) {
        Line += t.entries == 0 ? "]" : "\n  ]";
        if (ArchiveFailed) {
            Line += ", \"error\": ";
            AppendJsonName(Line, ArchiveFailureText, false);
        }
        AppendFormatted(Line, ", \"totals\": {\"entries\": %llu, \"original_size\": %llu",
                        static_cast<unsigned long long>(t.entries),
                        static_cast<unsigned long long>(t.originalSize));
        AppendFormatted(Line, ", \"compressed_size\": %llu, \"saved_percent\": ",
                        static_cast<unsigned long long>(t.compressedSize));
        AppendSaved(Line, t.compressedSize, t.originalSize, true);
        Line += "}}";
    } else {
        char count[32];
        std::snprintf(count, sizeof count, "%llu %s", static_cast<unsigned long long>(t.entries),
                      t.entries == 1 ? "entry" : "entries");
        Line += "---------- ---------- ------";
        Line.append(39, ' ');
        Line += "------------\n";
        // Totals wider than a column (ten digits, past 9.3 GiB) widen their own line only.
        AppendFormatted(Line, "%10llu %10llu ", static_cast<unsigned long long>(t.originalSize),
                        static_cast<unsigned long long>(t.compressedSize));
        AppendSaved(Line, t.compressedSize, t.originalSize, false);
        Line.append(39, ' ');  // to the name column
        Line += count;
        Line += '\n';
    }
    CheckStandardOutput(std::fputs(Line.c_str(), stdout));
}

void EndListing() {
    if (Options.json && !FirstArchive)
        CheckStandardOutput(std::fputs("\n]\n", stdout));  // an array was begun
}

void TestSummary() {
    const ArchiveCounts& t = Counts;
    const char* entries = t.entries == 1 ? "entry" : "entries";
    if (t.failed == 0 && !ArchiveFailed) {
        CheckStandardOutput(std::printf("%s: %llu %s tested, all OK\n", ShownArchive.c_str(),
                                        static_cast<unsigned long long>(t.entries), entries));
    } else {
        CheckStandardOutput(std::printf(
            "%s: %llu %s tested, %llu with problems%s\n", ShownArchive.c_str(),
            static_cast<unsigned long long>(t.entries), entries,
            static_cast<unsigned long long>(t.failed), ArchiveFailed ? ", archive damaged" : ""));
    }
}

// The names of -v share the terminal with the progress line: it goes before they come.
void ShowTested(bool clean) {
    ClearProgress();
    CheckStandardOutput(std::printf("%s: %s\n", ShownEntry.c_str(), clean ? "OK" : "FAILED"));
}

void ShowExtracted(const HostName& file) {
    ClearProgress();
    Line.clear();
    AppendShownName(Line, std::string_view(file.bytes, static_cast<std::size_t>(file.length)),
                    false);
    Line += '\n';
    CheckStandardOutput(std::fputs(Line.c_str(), stdout));
}
