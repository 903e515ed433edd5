// Logical colours: ColorMap turns a logical colour (0-15, the PC's order) into the colour number
// used in the video mode found at start-up; SetTextColor sets the foreground of TextAttribute,
// emulating colours on the monochrome adapter.
#pragma once

#include <cstdint>

extern std::uint8_t ColorMap[16];            // logical colour -> colour used; chosen at start-up
extern const std::uint8_t FullColorMap[16];  // 0, 1, ..., 15
extern const std::uint8_t MonoColorMap[16];  // 0,1,2,2,4,4,4,7,8,9,10,11,12,12,15,15
extern std::uint8_t MonoForeground;          // logical foreground on the monochrome adapter
extern std::uint8_t MonoBackground;          // logical background on the monochrome adapter

// Always called with a ColorMap entry: SetTextColor(ColorMap[14]).
void SetTextColor(std::uint8_t colour);
// ColorMap := the map of VideoMode (unchanged in modes other than 0, 1, 2, 3, 7).
void ChooseColorMap();
