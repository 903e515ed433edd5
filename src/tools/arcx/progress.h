// The progress line on a terminal. x and t of a large archive show one line on standard error while
// they run, when standard error is a terminal and -q is not given: bytes of the archive read, the
// percentage when its size is known, the rate. It first shows after ProgressDelayMs (a small
// archive never shows it), is redrawn every ProgressIntervalMs at most, and is cleared before any
// message and at the end, so that messages stand on lines of their own.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int ProgressDelayMs = 500;
inline constexpr int ProgressIntervalMs = 200;
extern thread_local bool ProgressWanted;  // this run may show the line (terminal, x or t, no -q)
extern thread_local bool ProgressShown;   // the line stands on standard error now
extern thread_local std::uint64_t ProgressTotal;     // the archive's size; 0: not known (a pipe)
extern thread_local std::int64_t ProgressStartedMs;  // monotonic clock at the archive's start
extern thread_local std::int64_t ProgressDrawnMs;    // when the line was last drawn

// "12.3 MiB of 40.0 MiB  30%  5.1 MiB/s"; without " of ..." and the percentage when total is 0.
std::string FormatProgress(std::uint64_t done, std::uint64_t total, std::int64_t elapsedMs);
void StartProgress(std::uint64_t total);  // a new archive
void UpdateProgress(std::uint64_t done);  // cheap: draws only when the time has come
void ClearProgress();                     // before a message, and at the archive's end
