// The progress line of x and t on a terminal: drawn over itself with a carriage return, so it
// never scrolls, and short enough never to wrap on an 80-column terminal (a wrapped line could
// not be drawn over).
#include "tools/arcx/progress.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "tools/arcx/arcx.h"

thread_local bool ProgressWanted = false;
thread_local bool ProgressShown = false;
thread_local std::uint64_t ProgressTotal = 0;
thread_local std::int64_t ProgressStartedMs = 0;
thread_local std::int64_t ProgressDrawnMs = 0;

namespace {

std::int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Appends to text[0 .. room - 1] at used, as snprintf does; used stops at room - 1. A C variadic
// function, so that the compilers check each call's format against its arguments.
__attribute__((format(printf, 4, 5))) void Put(char* text, std::size_t room, std::size_t& used,
                                               const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    const int n = std::vsnprintf(text + used, room - used, format, values);
    va_end(values);
    if (n > 0) used = std::min(room - 1, used + static_cast<std::size_t>(n));
}

// Bytes in the largest binary unit that keeps the number under 1024: "512 B", "12.3 MiB".
void PutSize(char* text, std::size_t room, std::size_t& used, double bytes) {
    static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    Put(text, room, used, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, Units[unit]);
}

// The line into a fixed buffer: drawing it allocates nothing while the archive is walked.
void FormatInto(char* text, std::size_t room, std::uint64_t done, std::uint64_t total,
                std::int64_t elapsedMs) {
    std::size_t used = 0;
    text[0] = '\0';
    PutSize(text, room, used, static_cast<double>(done));
    if (total != 0) {
        Put(text, room, used, " of ");
        PutSize(text, room, used, static_cast<double>(total));
        const std::uint64_t percent = done >= total ? 100 : done * 100 / total;
        Put(text, room, used, "  %3u%%", static_cast<unsigned>(percent));
    }
    Put(text, room, used, "  ");
    PutSize(
        text, room, used,
        elapsedMs > 0 ? static_cast<double>(done) * 1000.0 / static_cast<double>(elapsedMs) : 0.0);
    Put(text, room, used, "/s");
}

constexpr std::size_t LineRoom = 96;  // the longest line takes about 50 characters

}  // namespace

std::string FormatProgress(std::uint64_t done, std::uint64_t total, std::int64_t elapsedMs) {
    char text[LineRoom];
    FormatInto(text, sizeof text, done, total, elapsedMs);
    return text;
}

void StartProgress(std::uint64_t total) {
    ProgressTotal = total;
    ProgressStartedMs = NowMs();
    ProgressDrawnMs = ProgressStartedMs;
}

void UpdateProgress(std::uint64_t done) {
    if (!ProgressWanted) return;
    const std::int64_t now = NowMs();
    if (now - ProgressStartedMs < ProgressDelayMs || now - ProgressDrawnMs < ProgressIntervalMs) {
        return;
    }
    ProgressDrawnMs = now;
    SettleHandedEntry();  // a message of the entry before stands above the line
    char line[LineRoom];
    FormatInto(line, sizeof line, done, ProgressTotal, now - ProgressStartedMs);
    // \033[K clears what a longer earlier line left to the right.
    std::fprintf(stderr, "\r%s\033[K", line);
    std::fflush(stderr);
    ProgressShown = true;
}

void ClearProgress() {
    if (!ProgressShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    ProgressShown = false;
}
