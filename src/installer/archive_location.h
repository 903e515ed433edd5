// Archive location: the search for the three archives without a question (current directory,
// the installer's own directory, the PATH), the typed location when that fails, and the two
// inputs the destination dialog shares: the path line and the drive question.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

// The kind of path ReadPathLine asks for; any other value shows no heading line.
inline constexpr std::uint8_t PathKindArchives = 0;
inline constexpr std::uint8_t PathKindDestination = 1;

// Sets ArchivesFound and an absolute ArchiveDir, or AbortRequested.
void LocateArchives();
// The typed path, tidied: every '/' made a '\', a drive asked for a leading '\', a lone drive
// letter given its ':', a trailing '\', every component cut to 8.3. Empty: AbortRequested.
// Otherwise DestinationChosen := true, whatever the kind.
ShortStr ReadPathLine(std::uint8_t kind);
// The drive letter for a path without one; ESC sets AbortRequested and gives a space.
char AskDrive();

// A directory that still leads to the same place after the current directory changes: a name
// without "X:\" is completed with the current directory of its drive as DOS reports it now
// ("" -> C:\UTIL, "ARCS\" -> C:\UTIL\ARCS\, "b:" -> B:\OLD, "D:ARCS" -> D:\CUR\ARCS). A name
// already absolute, or on a drive DOS does not know, is returned unchanged, but for every '/'
// made a '\'.
ShortStr AbsoluteDirectory(const ShortStr& dir);
