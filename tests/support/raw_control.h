// What "never raw on the terminal" means for the tests and the fuzz target of arcx: no C0
// control but the line end, no DEL, and no C1 control in its UTF-8 form (0xC2 0x80..0x9F), all of
// which a terminal acts on instead of showing.
#pragma once

#include <cstddef>
#include <string>

// The position of the first raw control character in text, or npos.
inline std::size_t RawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return i;
        }
    }
    return std::string::npos;
}
