#include "tools/arcx/listing.h"

#include <algorithm>
#include <cstdio>

#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"

namespace {

constexpr std::size_t LineRoom = 512;  // one listing line, JSON included
// The ratio column holds four characters and the per cent sign: a ratio above 999 % (data
// stated far larger than the file, as damage makes it) is shown as more than 999 %.
constexpr std::uint64_t RatioShownMax = 999;

std::string Line;  // one output line, built without allocating (room reserved)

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

int DisplayWidth(std::string_view utf8) {
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void AppendFormatted(std::string& out, const char* format, auto... values) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, values...);
    out.append(text, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof text} - 1)));
}

void AppendRatio(std::string& out, std::uint64_t packed, std::uint64_t original, bool json) {
    if (original == 0) {
        out += json ? "null" : "    -";
    } else if (json) {
        AppendFormatted(out, "%.4f", static_cast<double>(packed) / static_cast<double>(original));
    } else {
        const std::uint64_t percent = (packed * 100 + original / 2) / original;
        if (percent > RatioShownMax) {
            out += ">999%";
        } else {
            AppendFormatted(out, "%4llu%%", static_cast<unsigned long long>(percent));
        }
    }
}

void AppendDate(std::string& out, std::uint16_t date) {
    AppendFormatted(out, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u);
}

void AppendTime(std::string& out, std::uint16_t time) {
    AppendFormatted(out, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
}

void ListEntryText(const WalkEntry& e) {
    const ArcHeader& h = e.header;
    Line.clear();
    Line += ShownEntry;
    Line.append(static_cast<std::size_t>(std::max(1, 14 - DisplayWidth(ShownEntry))), ' ');
    char method[24];
    std::snprintf(method, sizeof method, "%s(%d)", MethodName(e.storedMethod), e.storedMethod);
    AppendFormatted(Line, "%-12s", method);
    AppendFormatted(Line, " %10u %10u ", static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendRatio(Line, h.compressedSize(), h.originalSize(), false);
    Line += ' ';
    AppendDate(Line, h.date());
    Line += ' ';
    AppendTime(Line, h.time());
    AppendFormatted(Line, " %04X\n", static_cast<unsigned>(h.crc()));
    std::fputs(Line.c_str(), stdout);
}

void ListEntryJson(const WalkEntry& e, std::string_view stored) {
    const ArcHeader& h = e.header;
    Line.clear();
    Line += Counts.entries == 1 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    AppendJsonName(Line, stored, true);
    AppendFormatted(Line, ", \"method\": %d, \"method_name\": \"%s\"", e.storedMethod,
                    MethodName(e.storedMethod));
    AppendFormatted(Line, ", \"original_size\": %u, \"compressed_size\": %u, \"ratio\": ",
                    static_cast<unsigned>(h.originalSize()),
                    static_cast<unsigned>(h.compressedSize()));
    AppendRatio(Line, h.compressedSize(), h.originalSize(), true);
    Line += ", \"date\": \"";
    AppendDate(Line, h.date());
    Line += "\", \"time\": \"";
    AppendTime(Line, h.time());
    AppendFormatted(Line, "\", \"crc\": \"%04x\"}", static_cast<unsigned>(h.crc()));
    std::fputs(Line.c_str(), stdout);
}

}  // namespace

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
            "\nName          Method         Original     Packed Ratio Date       Time     CRC\n"
            "------------- ------------ ---------- ---------- ----- ---------- -------- ----\n";
    }
    std::fputs(Line.c_str(), stdout);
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
        AppendFormatted(Line, ", \"compressed_size\": %llu, \"ratio\": ",
                        static_cast<unsigned long long>(t.compressedSize));
        AppendRatio(Line, t.compressedSize, t.originalSize, true);
        Line += "}}";
    } else {
        char count[32];
        std::snprintf(count, sizeof count, "%llu %s", static_cast<unsigned long long>(t.entries),
                      t.entries == 1 ? "entry" : "entries");
        Line += "------------- ------------ ---------- ---------- -----\n";
        AppendFormatted(Line, "%-26s %10llu %10llu ", count,
                        static_cast<unsigned long long>(t.originalSize),
                        static_cast<unsigned long long>(t.compressedSize));
        AppendRatio(Line, t.compressedSize, t.originalSize, false);
        Line += '\n';
    }
    std::fputs(Line.c_str(), stdout);
}

void EndListing() {
    if (Options.json && !FirstArchive) std::fputs("\n]\n", stdout);  // an array was begun
}

void TestSummary() {
    const ArchiveCounts& t = Counts;
    const char* entries = t.entries == 1 ? "entry" : "entries";
    if (t.failed == 0 && !ArchiveFailed) {
        std::printf("%s: %llu %s tested, all OK\n", ShownArchive.c_str(),
                    static_cast<unsigned long long>(t.entries), entries);
    } else {
        std::printf("%s: %llu %s tested, %llu with problems%s\n", ShownArchive.c_str(),
                    static_cast<unsigned long long>(t.entries), entries,
                    static_cast<unsigned long long>(t.failed),
                    ArchiveFailed ? ", archive damaged" : "");
    }
}

void ShowTested(bool clean) {
    std::printf("%s: %s\n", ShownEntry.c_str(), clean ? "OK" : "FAILED");
}

void ShowExtracted(const HostName& file) {
    Line.clear();
    AppendShownName(Line, std::string_view(file.bytes, static_cast<std::size_t>(file.length)),
                    false);
    Line += '\n';
    std::fputs(Line.c_str(), stdout);
}
