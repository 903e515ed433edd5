// The console device of an unattended run (kavinstall --keys): the keys come from a script
// given on the command line, nothing is drawn, the bell is silent and pauses are not waited
// for. No terminal is needed: standard input is never read and TERM is not looked at.
//
// Script: words separated by blanks (spaces, tabs, line ends). A word of one character is
// that key (UTF-8, typed as its code page 437 byte, as the terminal types it); the names
// Enter, Esc, Tab, Backspace, Space, F1..F12, Up, Down, Left, Right, Home, End, PgUp, PgDn,
// Ins, Del and Ctrl-C (upper or lower case alike) are those keys; "text" in double quotes
// types its characters, \" and \\ inside standing for " and \ (any other backslash is itself,
// so "C:\KAV" types C:\KAV). Ctrl-C is Ctrl-Break, as the terminal's Ctrl-C (SIGINT) is.
//
// Keys are handed out only when the program waits for one, one a wait, as a person types them
// looking at the screen: nothing is ever "typed ahead". A wait after the last key ends the run
// through the exit chain with RanOutExitCode and one line on standard error naming the prompt
// (its line and its window's title, read from the screen).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/key_source.h"

namespace unattended {

inline constexpr int RanOutExitCode = 1;

// The keys of a script; nullopt for a malformed one, with error: the reason and the 1-based
// character position where it was found ("unknown key 'yes' at character 7 ...").
std::optional<std::vector<PcKey>> ParseKeyWords(std::string_view script, std::string& error);

// The prompt the screen shows, for the line that says where the keys ran out: the last lines
// of text (up to three, up to a blank line) with its window's title ("\"Is this the correct
// destination? (Y/N/ESC)\" in the window \"GATHERING INFORMATION\"").
std::string DescribePrompt();

// Switches the PC stand-in on (mode 7 for mono, 3 otherwise), installs the handlers (SIGINT
// is Ctrl-Break, the other ending signals end the run through the exit chain, as on the
// terminal) and selects the device with these keys. programName starts the line written when
// the keys run out.
void Start(std::vector<PcKey> keys, bool mono, const std::string& programName);
// The device deselected and SIGINT given back; safe to call twice.
void Stop();

}  // namespace unattended
