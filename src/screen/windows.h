// Framed windows: cells written straight into the text screen's video memory, one window with
// its own cursor, framed and titled dialogs, clearing, placed and centred strings.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/pc.h"

struct ScreenRecord {
    std::uint8_t width;         // columns of the cell buffer
    std::uint8_t height;        // rows of the cell buffer
    std::uint8_t windowLeft;    // first window column, 0-based
    std::uint8_t windowTop;     // first window row, 0-based
    std::uint8_t windowRight;   // last window column, 1-based
    std::uint8_t windowBottom;  // last window row, 1-based
    std::uint8_t cursorColumn;  // 0-based, screen coordinates
    std::uint8_t cursorRow;     // 0-based, screen coordinates
    FarPtr buffer;              // height rows of width cells: character, attribute
};

inline constexpr int ScreenCount = 11;  // screens 0 (the display) to 10
extern ScreenRecord ScreenTable[ScreenCount];
extern std::uint8_t CurrentScreen;  // the screen every operation acts on
extern bool OnVideoScreen;          // CurrentScreen is 0: the hardware cursor is the cursor
extern std::uint8_t ActivePage;     // BIOS page that screen 0 addresses
extern bool WindowsActive;          // the window text driver is bound to the standard output
extern char ClearChar;              // fill of ClearWindow: a space

void DefineScreen(FarPtr buffer, std::uint8_t index, std::uint8_t width, std::uint8_t height);
void SelectScreen(std::uint8_t index);
void SetVideoPage(std::uint8_t page);
void SyncWithVideo();
void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
void ClearWindow();
void FillWindow(char ch);
void GotoScreenXY(std::uint8_t x, std::uint8_t y);
void GotoWindowXY(std::uint8_t x, std::uint8_t y);
std::uint16_t ScreenCursor();  // row * 256 + column, screen coordinates
std::uint8_t CursorScreenRow();
std::uint8_t WindowCursorX();
std::uint8_t WindowCursorY();
void PutString(std::string_view text);
void PutCentred(std::string_view text);
void OpenFramedWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t frameAttribute, std::uint8_t titleAttribute,
                      std::string_view title);
void FillCells(std::uint8_t row, std::uint8_t column, std::uint16_t count, char ch,
               std::uint8_t attribute);
void ScrollWindowUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                    std::uint8_t lines);
void WriteCellRun(FarPtr destination, std::uint16_t count, char ch, std::uint8_t attribute);
void WriteTextCells(std::string_view text, FarPtr destination, std::uint8_t attribute);
