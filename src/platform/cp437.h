// Code page 437, the PC's character set, and its Unicode equivalents. Text-screen cells show
// every byte as a glyph: 0x01-0x1F and 0x7F have pictures (faces, suits, arrows, a house), byte 0
// shows blank.
#pragma once

#include <cstdint>
#include <string>

extern const char32_t Cp437ToUnicode[256];  // the glyph of each byte; 0x00 maps to U+0020

// The glyph of a byte as UTF-8.
std::string Cp437GlyphUtf8(std::uint8_t byte);
// The byte whose glyph is the code point, or -1 when the code page has none. ASCII maps to
// itself (control characters included).
int UnicodeToCp437(char32_t codePoint);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);
