#include "tools/arcx/listing.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/dos/dos.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

std::string ZoneName = "local";
thread_local std::size_t ArchiveIndex = 0;
thread_local std::vector<DamageRecord> Damages;

namespace {

constexpr std::size_t LineRoom = 512;  // one listing line, JSON included
// The space saved, as a per cent of the original size, as other archivers list it: 100 % at
// best, negative for data that grew. The column holds six characters: what is worse than
// -999 % (data stated far larger than the file, as damage makes it) is shown as "<-999%".
constexpr std::int64_t SavedShownMin = -999;

thread_local std::size_t JsonEntries = 0;  // entries in the archive's JSON object so far
thread_local std::string Line;  // one output line, built without allocating (room reserved)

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
    PutOut(Line);
}

bool JsonLines() {
    return Options.jsonOutput == JsonOutput::Lines;
}

// The instant a DOS stamp gives in the zone of the run, as ISO 8601 with the zone's offset
// then; null for a stamp that names no time (month 0, 30 February, hour 25).
void AppendInstant(std::string& out, std::uint16_t date, std::uint16_t time) {
    std::int64_t seconds = 0;
    if (!dos::HostTimeOfStamp((std::uint32_t{date} << 16) | time, seconds)) {
        out += "null";
        return;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        out += "null";
        return;
    }
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    AppendFormatted(out, "\"%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld\"", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
}

void ListEntryJson(const WalkEntry& e, std::string_view stored, const char* verdict) {
    const ArcHeader& h = e.header;
    static constexpr char Hex[] = "0123456789abcdef";
    Line.clear();
    if (JsonEntries++ > 0) Line += ',';
    Line += JsonLines() ? "{\"name\": " : "\n    {\"name\": ";
    AppendJsonName(Line, stored, true);
    Line += ", \"name_bytes\": \"";
    for (const char c : stored) {
        Line += Hex[static_cast<unsigned char>(c) >> 4];
        Line += Hex[static_cast<unsigned char>(c) & 15];
    }
    AppendFormatted(Line, "\", \"offset\": %llu, \"method\": %d, \"method_name\": \"%s\"",
                    static_cast<unsigned long long>(e.headerAt), e.storedMethod,
                    MethodName(e.storedMethod));
    AppendFormatted(Line, ", \"original_size\": %u, \"compressed_size\": %u, \"saved_percent\": ",
                    static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendSaved(Line, h.compressedSize(), h.originalSize(), true);
    Line += ", \"date\": \"";
    AppendDate(Line, h.date());
    Line += "\", \"time\": \"";
    AppendTime(Line, h.time());
    AppendFormatted(Line, "\", \"dos_date\": %u, \"dos_time\": %u, \"timestamp\": ",
                    static_cast<unsigned>(h.date()), static_cast<unsigned>(h.time()));
    AppendInstant(Line, h.date(), h.time());
    AppendFormatted(Line, ", \"crc\": \"%04X\", \"verdict\": \"%s\"}",
                    static_cast<unsigned>(h.crc()), verdict);
    PutOut(Line);
}

// The object's members up to its entries: the format's version, the archive, the zone.
void JsonHeading(const std::string& given) {
    JsonEntries = 0;
    Line.clear();
    if (!JsonLines()) Line += ArchiveIndex == 0 ? "  " : ",\n  ";
    Line += "{\"format\": \"";
    Line += ArcxJsonFormat;
    Line += "\", \"archive\": ";
    AppendJsonName(Line, given, false);
    AppendFormatted(Line, ", \"command\": \"%s\", \"offset\": %llu, \"zone\": ",
                    Options.command == ArcxCommand::List ? "list" : "test",
                    static_cast<unsigned long long>(ArchiveBase));
    AppendJsonName(Line, ZoneName, false);
    Line += ", \"entries\": [";
    PutOut(Line);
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
    if (Options.json) return JsonHeading(given);
    if (Options.verbosity == Verbosity::Quiet) return;  // l -q: the entries' lines only
    PutTableBreak();
    FirstArchive = false;
    Line.clear();
    Line += "Archive: ";
    Line += ShownArchive;
    Line +=
        "\n  Original     Packed  Saved Method       Date       Time     CRC  Name\n"
        "---------- ---------- ------ ------------ ---------- -------- ---- ------------\n";
    PutOut(Line);
}

void ListEntry(const WalkEntry& entry, std::string_view stored, const char* verdict) {
    ++Counts.entries;
    Counts.originalSize += entry.header.originalSize();
    Counts.compressedSize += entry.header.compressedSize();
    if (Options.json) {
        ListEntryJson(entry, stored, verdict);
    } else if (Options.command == ArcxCommand::List) {
        ListEntryText(entry);
    }
}

void EntryJson(const WalkEntry& entry, std::string_view stored, const char* verdict) {
    ListEntryJson(entry, stored, verdict);
}

void ListTotals() {
    const ArchiveCounts& t = Counts;
    Line.clear();
    if (Options.json) {
        Line += JsonEntries == 0 || JsonLines() ? "]" : "\n  ]";
        Line += ", \"errors\": [";
        for (std::size_t i = 0; i < Damages.size(); ++i) {
            const DamageRecord& d = Damages[i];
            AppendFormatted(Line, "%s{\"offset\": %llu, \"length\": ", i == 0 ? "" : ", ",
                            static_cast<unsigned long long>(d.offset));
            if (d.lengthKnown) {
                AppendFormatted(Line, "%llu", static_cast<unsigned long long>(d.length));
            } else {
                Line += "null";
            }
            Line += ", \"text\": ";
            AppendJsonName(Line, d.text, false);
            Line += '}';
        }
        Line += ']';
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
        AppendFormatted(Line, ", \"failed\": %llu}, \"status\": %d}",
                        static_cast<unsigned long long>(t.failed), ArchiveStatus);
        if (JsonLines()) Line += '\n';
    } else {
        if (Options.verbosity == Verbosity::Quiet) return;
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
    PutOut(Line);
}

void BeginListing() {
    if (Options.jsonOutput == JsonOutput::Document) PutOut(Options.archives.empty() ? "[" : "[\n");
}

void EndListing() {
    if (Options.jsonOutput == JsonOutput::Document)
        PutOut(Options.archives.empty() ? "]\n" : "\n]\n");
}

void TestSummary() {
    const ArchiveCounts& t = Counts;
    const char* entries = t.entries == 1 ? "entry" : "entries";
    Line.clear();
    Line += ShownArchive;
    if (t.failed == 0 && !ArchiveFailed && ArchiveStatus != ArcxArchiveFailed) {
        AppendFormatted(Line, ": %llu %s tested, all OK\n",
                        static_cast<unsigned long long>(t.entries), entries);
    } else {
        AppendFormatted(
            Line, ": %llu %s tested, %llu with problems%s\n",
            static_cast<unsigned long long>(t.entries), entries,
            static_cast<unsigned long long>(t.failed),
            ArchiveFailed || ArchiveStatus == ArcxArchiveFailed ? ", archive damaged" : "");
    }
    PutOut(Line);
}

void RunTotals(const RunCounts& run) {
    Line.clear();
    AppendFormatted(
        Line, "Total: %llu archives, %llu entries, %llu damaged, %llu failed\n",
        static_cast<unsigned long long>(run.archives), static_cast<unsigned long long>(run.entries),
        static_cast<unsigned long long>(run.damaged), static_cast<unsigned long long>(run.failed));
    PutOut(Line);
}

// The names of -v share the terminal with the progress line: it goes before they come.
void ShowTested(bool clean) {
    if (Options.json) return;
    ClearProgress();
    Line.clear();
    Line += ShownEntry;
    Line += clean ? ": OK\n" : ": FAILED\n";
    PutOut(Line);
}

void ShowExtracted(const HostName& file) {
    ClearProgress();
    Line.clear();
    AppendShownName(Line, std::string_view(file.bytes, static_cast<std::size_t>(file.length)),
                    false);
    Line += '\n';
    PutOut(Line);
}
