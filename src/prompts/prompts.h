// The key prompt behind every question, and the two fatal exits every subsystem uses.
#pragma once

#include <bitset>
#include <cstdint>

#include "platform/short_str.h"

using KeySet = std::bitset<256>;  // characters (or scan codes) 0..255

// Keys from..to inclusive, as a set.
KeySet KeyRange(int from, int to);
// A set of the given characters.
KeySet Keys(std::initializer_list<int> keys);
inline const KeySet AllKeys = KeySet().set();
inline const KeySet NoKeys = KeySet();
inline constexpr char Escape = 27;  // the ordinary key ChooseKey gives for ESC
inline constexpr char Bell = 7;     // written, it sounds the bell

// Waits for an accepted key; any other key sounds the bell. Returns the key (an extended key's
// scan code when extended is true); raiseCase turns a..z into A..Z for ordinary keys only.
char ChooseKey(char& key, const KeySet& ordinary, const KeySet& extendedKeys, bool raiseCase,
               bool& extended);

// The exit code of FatalExit: damaged archive data ("Missing or invalid header", an invalid
// decode tree, "Stack overflow"). Chosen outside the DOS error codes CheckIoResult exits with
// (up to 88), the run-time's errors (100 to 106, 150 to 162, 200 to 217), 1 and 2 (a start that
// failed, a bad command line) and 128 + a signal's number.
inline constexpr int ExitDamagedArchive = 90;
// The exit code of a pending I/O result above 255, which no exit status can hold (the stand-in
// never reports one; DOS's own codes stay below 90).
inline constexpr int ExitIoCodeTooLarge = 254;

// The line the last fatal exit showed ("Disk Full", "Missing or invalid header in ..."), in
// CP437; empty when none did. The host's report after the run says why nothing was installed.
extern ShortStr FatalReport;

// Returns only when the pending I/O result is 0; otherwise reports it, says "Returning to DOS",
// rings, waits three seconds and ends the program with the code as its exit code (2 "File Not
// Found", 3, 5, 101, 152, or the number of "IO Error # N"), so that a caller sees the failure.
void CheckIoResult();
// Reports message (cut to 100 characters), "Returning to DOS", the bell, three seconds; ends
// with ExitDamagedArchive.
[[noreturn]] void FatalExit(const ShortStr& message);
