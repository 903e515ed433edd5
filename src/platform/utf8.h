// UTF-8, the host's text encoding: the one decoder and the one encoder of the system. Well-formed
// is Unicode's rule and nothing laxer: the shortest form only (no overlong sequence), no
// surrogate (U+D800 to U+DFFF), nothing past U+10FFFF, no sequence cut short. Whatever a caller
// does with a byte that is not part of a character (skip it, escape it, refuse the text), it
// learns so from here, so that every part of the system agrees on what is a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Utf8Char {
    char32_t codePoint = 0;  // when length > 0
    std::size_t length = 0;  // the character's bytes, 1 to 4; 0 when no character begins here
    // With length 0: the bytes from here to the end of the text are well-formed as far as they
    // go and only too few (a reader of a stream may wait for the rest).
    bool cutShort = false;
};

// The character that begins at text[at] (at < text.size()).
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

// Writes the UTF-8 form of a code point (1 to 4 bytes) to out and returns its length. A code
// point that is no Unicode scalar value (a surrogate, past U+10FFFF) is written as U+FFFD, so
// that the output is always well-formed.
std::size_t EncodeUtf8(char32_t codePoint, char* out);
void AppendUtf8(std::string& out, char32_t codePoint);
