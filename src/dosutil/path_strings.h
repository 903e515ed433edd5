// Path strings: pure text operations on DOS path names. Nothing here touches the disk or
// changes letter case. Positions in the comments are 1-based, as DOS texts count them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/short_str.h"

// NUL, ':' and '\' end a drive or directory component. The slash is not a separator here.
inline bool IsPathSeparator(char c) {
    return c == '\0' || c == ':' || c == '\\';
}

// "X:" at the start: the path names its drive. Any byte before the colon counts, as DOS reads
// it; whether that is a drive letter is for whoever maps it to a drive.
inline bool HasDriveDesignation(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}
// The path after its drive designation ("C:\KAV" gives "\KAV", "C:" gives ""); a path without
// one as it is.
std::string_view WithoutDrive(std::string_view path);
// A drive as a command line or a configuration names it: "c", "C", "c:" or "C:". Its upper-case
// letter, or nullopt for anything else.
std::optional<char> DriveLetterOf(std::string_view text);

ShortStr DirectoryPart(const ShortStr& path);
// Every '/' made a '\': DOS's own services take both, and the installer's steps and screens go
// by the backslash alone.
ShortStr WithBackslashes(const ShortStr& path);
ShortStr AddBackslash(const ShortStr& path);
ShortStr ShortenPath83(const ShortStr& path);
ShortStr ShortenName83(const ShortStr& name);
bool HasExtension(const ShortStr& path, std::uint16_t& dotPosition);
