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

// Returns only when the pending I/O result is 0; otherwise reports it, says "Returning to DOS",
// rings, waits three seconds and ends the program with exit code 0.
void CheckIoResult();
// Reports message (cut to 100 characters), "Returning to DOS", the bell, three seconds; exit 0.
[[noreturn]] void FatalExit(const ShortStr& message);
