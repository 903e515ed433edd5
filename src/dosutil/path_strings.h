// Path strings: pure text operations on DOS path names. Nothing here touches the disk or
// changes letter case. Positions in the comments are 1-based, as DOS texts count them.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

// NUL, ':' and '\' end a drive or directory component. The slash is not a separator here.
inline bool IsPathSeparator(char c) {
    return c == '\0' || c == ':' || c == '\\';
}

ShortStr DirectoryPart(const ShortStr& path);
// Every '/' made a '\': DOS's own services take both, and the installer's steps and screens go
// by the backslash alone.
ShortStr WithBackslashes(const ShortStr& path);
ShortStr AddBackslash(const ShortStr& path);
ShortStr ShortenPath83(const ShortStr& path);
ShortStr ShortenName83(const ShortStr& name);
bool HasExtension(const ShortStr& path, std::uint16_t& dotPosition);
