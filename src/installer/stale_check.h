// The stale program check: old KAV.COM and KAVARM.COM on the search path would run in place of
// the new EXE programs, since DOS prefers COM to EXE. They are reported, never removed.
#pragma once

inline constexpr const char* StaleProgramMain = "KAV.COM";
inline constexpr const char* StaleProgramAlarm = "KAVARM.COM";

// Searches both; when either is found, continues the extraction log with the caution and waits
// for any key. No effect on the installer's flags.
void CheckStaleComPrograms();
