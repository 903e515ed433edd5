// Names in arcx: the stored name of an entry as a host file name, as it is shown, and as NAME
// operands select it.
//
// Stored names are code page 437 bytes, at most 13 of them. On the host they become the same
// characters in UTF-8, exactly as the installer's DOS stand-in creates them. Everything here works
// in fixed buffers: it runs once per entry while extracting, where nothing may allocate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "arc/arc_format.h"
#include "extract/archive_walk.h"

// The code page stored names are read in: 437 (the default) or 850 (--codepage), set before the
// first archive is walked.
extern int NameCodePage;

// 13 stored bytes, each at most 3 bytes of UTF-8.
inline constexpr int HostNameCapacity = ArcNameFieldSize * 3;

struct HostName {
    char bytes[HostNameCapacity + 1];  // zero-terminated, for the host's calls
    int length;                        // 0: the stored name names no file
    bool controlBytes;                 // control bytes of the stored name were written as '_'
};

// The stored name's last component as a file name: the engine's LastNameComponent (what follows
// the last ':', '\' or '/'), so that no entry is ever written outside the destination; "", "."
// and ".." give an empty result.
inline std::string_view LastFileName(std::string_view stored) {
    const std::string_view last = LastNameComponent(stored);
    // Empty, yet pointing into the name: some callers copy the bytes, and a copy from a null
    // pointer is undefined even when it copies nothing.
    return last == "." || last == ".." ? last.substr(last.size()) : last;
}
// The host file name of an entry: the last component in UTF-8; length 0 when it is unusable.
void MakeHostName(std::string_view stored, HostName& out);

// Text as it is shown on a terminal, escaped as ls -b does: \a \b \t \n \v \f \r, other control
// characters and DEL as \ooo, the backslash itself as \\. Stored names (cp437 true) show their
// bytes 0x80 to 0xFF as the code page's characters; host paths keep their UTF-8 characters as
// they are and show a byte that is not part of UTF-8, and a C1 control, as \ooo. Appends to out
// without allocating as long as out has room reserved.
void AppendShownName(std::string& out, std::string_view bytes, bool cp437);
std::string ShownName(std::string_view bytes, bool cp437);

// The same text as a JSON string literal (quotes included), always valid UTF-8: control
// characters (C0, DEL, C1) as \u00XX; in host bytes, a byte that is not part of UTF-8 as the
// text \xHH (lower-case hex, written "\\xHH" in the JSON), as Python's backslashreplace has it.
void AppendJsonName(std::string& out, std::string_view bytes, bool cp437);

// A NAME operand prepared for matching stored names: the host's UTF-8 turned into code page 437
// (a character the code page lacks becomes a byte no stored name can hold, so only a wildcard
// stands for it).
std::string DosPattern(std::string_view hostPattern);
// DOS wildcards: * any run of characters, ? exactly one, letters in any case. As on DOS, "*.*"
// takes every name and "*." the names without extension: a name without a dot is matched as if
// it ended in one.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
