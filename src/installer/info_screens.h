// The information screens that open and close a run, and the two line operations that lay out
// their body text at column 10 of the full-screen window.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

// The column every body line of the installer's screens starts in (window coordinates).
inline constexpr std::uint8_t TextColumn = 10;

// Saves and hides the cursor (hidden for the rest of the run), shows the greeting, waits for a
// key; ESC sets AbortRequested and clears the window.
void ShowGreeting();
// The closing screen; any key ends it.
void ShowThankYou();
// The cursor to column 10 of window row row.
void GotoTextRow(std::uint8_t row);
// text at column 10 of the row below the cursor's (the interior starts on screen row 2, so the
// cursor's screen row is the window row under it).
void WriteTextLine(const ShortStr& text);
