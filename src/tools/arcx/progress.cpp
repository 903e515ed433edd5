// The progress line of x and t on a terminal: drawn over itself with a carriage return, so it
// never scrolls, and short enough never to wrap on an 80-column terminal (a wrapped line could
// not be drawn over).
#include "tools/arcx/progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

bool ProgressWanted = false;
bool ProgressShown = false;
std::uint64_t ProgressTotal = 0;
std::int64_t ProgressStartedMs = 0;
std::int64_t ProgressDrawnMs = 0;

namespace {

std::int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Bytes in the largest binary unit that keeps the number under 1024: "512 B", "12.3 MiB".
void AppendSize(std::string& out, double bytes) {
    static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, Units[unit]);
    out += text;
}

}  // namespace

std::string FormatProgress(std::uint64_t done, std::uint64_t total, std::int64_t elapsedMs) {
    std::string line;
    AppendSize(line, static_cast<double>(done));
    if (total != 0) {
        line += " of ";
        AppendSize(line, static_cast<double>(total));
        const std::uint64_t percent = done >= total ? 100 : done * 100 / total;
        char text[16];
        std::snprintf(text, sizeof text, "  %3u%%", static_cast<unsigned>(percent));
        line += text;
    }
    line += "  ";
    AppendSize(line, elapsedMs > 0
                         ? static_cast<double>(done) * 1000.0 / static_cast<double>(elapsedMs)
                         : 0.0);
    line += "/s";
    return line;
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
    const std::string line = FormatProgress(done, ProgressTotal, now - ProgressStartedMs);
    // \033[K clears what a longer earlier line left to the right.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    ProgressShown = true;
}

void ClearProgress() {
    if (!ProgressShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    ProgressShown = false;
}
