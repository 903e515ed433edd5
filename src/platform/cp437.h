// Code page 437, the PC's character set, and its Unicode equivalents. Text-screen cells show
// every byte as a glyph: 0x01-0x1F and 0x7F have pictures (faces, suits, arrows, a house), byte 0
// shows blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern const char32_t Cp437ToUnicode[256];  // the glyph of each byte; 0x00 maps to U+0020

// The glyph of a byte as UTF-8.
std::string Cp437GlyphUtf8(std::uint8_t byte);
// The byte whose glyph is the code point, or -1 when the code page has none. ASCII maps to
// itself (control characters included).
int UnicodeToCp437(char32_t codePoint);

// Text, as in file names, rather than screen cells: below 0x80 a byte is ASCII (the pictures
// the screen shows for control codes are no part of a name), above it the code page's
// character.
char32_t Cp437TextChar(std::uint8_t byte);
// CP437 text to UTF-8, and back; the way back fails for text that is not well-formed UTF-8
// (platform/utf8.h) or holds a character the code page lacks.
std::string Cp437ToUtf8(std::string_view cp437);
std::optional<std::string> Utf8ToCp437(std::string_view utf8);
