// The console layer: the PC's text screen, keyboard and cursor service that the window layer
// and the installer stand on. This header is its interface; src/platform/console.cpp provides
// it on the PC stand-in (video memory, BIOS data area) and a key source (the terminal, or the
// scripted console of the tests).
//
// Coordinates are 1-based; a packed position is row * 256 + column, in screen coordinates.
#pragma once

#include <cstdint>

#include "platform/text_file.h"

// ---- State the window layer and the installer read ---------------------------------------
extern std::uint8_t TextAttribute;  // bits 0-3 foreground, 4-6 background, 7 blink
extern std::uint8_t VideoMode;      // BIOS video mode: 3 colour text, 7 monochrome
extern std::uint8_t DisplayPage;    // the BIOS page shown
extern std::uint8_t ScreenRows;     // number of the last row, 0-based (24 on a 25-row screen)
extern std::uint8_t ScreenColumns;  // columns of the mode (80)
extern std::uint8_t AdapterClass;   // 0 monochrome, 1 CGA, 2 MCGA, 3 EGA, 4 VGA
extern bool InTextMode;             // modes 0-3 and 7
extern bool SnowCheck;              // CGA retrace synchronisation for direct video writes
extern bool BreakCheck;             // Ctrl-Break ends the program at output and key reads
extern volatile bool BreakPressed;  // Ctrl-Break seen and not yet acted on
// upper-left, lower-left, upper-right, lower-right, horizontal, vertical
extern std::uint8_t FrameChars[6];
// The console window, inclusive, 0-based: row * 256 + column of its corners.
extern std::uint16_t ConsoleWindowMin;
extern std::uint16_t ConsoleWindowMax;

// ---- Services ------------------------------------------------------------------------------
// Start-up, on the machine as the device found it: BreakCheck on, TextAttribute := the attribute
// under the cursor without blink, SnowCheck for a CGA that is not a COMPAQ or Zenith machine,
// the BIOS cursor shape word corrected, the console window the whole screen, the standard
// input and output bound to the console driver and opened.
void ConsoleInit();
char ConsoleReadKey();     // waits; an extended key gives 0 then its scan code; break gives 3
bool ConsoleKeyPressed();  // a key is waiting; nothing consumed
void ConsoleDelay(unsigned milliseconds);
void ConsoleHideCursor();  // shape start line 0x20
void ConsoleGetCursor(std::uint16_t& position, std::uint16_t& shape);
void ConsoleRestoreCursor(std::uint16_t position, std::uint16_t shape);  // shape, then position
// Arguments in the original's order; stored as upper-left, lower-left, upper-right,
// lower-right, horizontal, vertical.
void ConsoleSetFrameChars(char vertical, char horizontal, char lowerRight, char upperRight,
                          char lowerLeft, char upperLeft);
void ConsoleTextColor(std::uint8_t colour);
void ConsoleTextBackground(std::uint8_t colour);
void ConsoleGotoXY(std::uint8_t x, std::uint8_t y);        // relative to the console window
void ConsoleGotoScreenXY(std::uint8_t x, std::uint8_t y);  // unchecked
std::uint16_t ConsoleWhereScreenXY();
void ConsoleWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
void ConsoleClear();
void ConsoleScrollUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                     std::uint8_t lines);
void ConsoleAssign(TextFile& f);  // binds f to the console driver
void ConsoleRefreshVideo();       // re-reads the video state; console window := whole screen
