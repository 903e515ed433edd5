// arcx c: a new ARC archive of host files, for DOS and CP/M machines and their emulators. Each
// file goes in under a unique 8.3 DOS name, dated by its modification time, in the smallest of
// the methods tried, through the ARC writer's encoders (those of mkarc). The archive is written
// into an unnamed file beside its place and named only when it is complete, so a run that
// fails or is interrupted leaves no archive, and an existing one is replaced only with -o.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encode/encoders.h"

// The DOS name of each host path's last component: code page 437 (a character it lacks becomes
// '_'), upper case, 8.3, and unique among them, as the DOS stand-in names these files were they
// in one directory: a name that fits 8.3 and clashes with none keeps itself, long or clashing
// names become BASE~1.EXT, BASE~2.EXT in byte order of the names.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostPaths);

// The DOS date (high word) and time (low word) of a host time, in local time, the seconds
// halved as the format keeps them. Before 1980 it is 1 January 1980, 00:00:00; after 2107 the
// last second DOS can say.
std::uint32_t DosStampOf(std::time_t when);

// Whether a host name (its part before the first dot, in any case) names a DOS device: CON, PRN,
// AUX, NUL, CLOCK$, COM1 to COM9, LPT1 to LPT9. DOS opens the device for such a name, whatever the
// extension, so such a file is stored under a name of its own.
bool IsDosDeviceName(std::string_view hostName);

// --date STAMP: "@SECONDS" (since the epoch, in local time), or "YYYY-MM-DD" with " HH:MM[:SS]"
// or "THH:MM[:SS]" after it, a DOS date of 1980 to 2107; the DOS stamp, or false.
bool ParseDosStamp(std::string_view text, std::uint32_t& stamp);

// The methods tried when no method is forced, in the order preferred when sizes tie: stored
// first, so that an entry is never larger than stored.
inline constexpr int CreateMethods[] = {2, 3, 4, 8};
inline constexpr int SquashMethod = 9;  // tried besides them with --squash

// Encodes contents in each method tried (and method 9 when squash) and keeps the smallest
// data in data; returns its method.
int SmallestMethod(std::span<const std::uint8_t> contents, bool squash, Bytes& data);
