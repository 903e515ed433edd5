#include "platform/pc/screen_dump.h"

#include <cerrno>

#include "platform/cp437.h"
#include "platform/pc/pc.h"

namespace screendump {

std::array<std::string, Rows> ScreenLines() {
    std::array<std::string, Rows> lines{};
    const FarPtr base = pc::DisplayedPageBase();
    const bool mono = pc::Peek(pc::Bios(pc::BiosVideoMode)) == 7;
    for (int row = 0; row < Rows; ++row) {
        std::string& line = lines[row];
        std::size_t shown = 0;  // the length up to the last cell that is not blank
        for (int column = 0; column < Columns; ++column) {
            const FarPtr cell = base + static_cast<std::uint16_t>(2 * (row * Columns + column));
            std::uint8_t ch = pc::Peek(cell);
            if (mono && pc::MonoCellBlank(pc::Peek(cell + 1))) ch = ' ';
            line += Cp437GlyphUtf8(ch);
            if (Cp437ToUnicode[ch] != U' ') shown = line.size();
        }
        line.resize(shown);
    }
    return lines;
}

std::string ScreenText() {
    std::string text;
    for (const std::string& line : ScreenLines()) {
        text += line;
        text += '\n';
    }
    return text;
}

void ScreenRecord::WaitBegins() {
    std::string text = screens_ > 0 ? Separator : "";
    text += ScreenText();
    errno = 0;
    // Each screen reaches the file at once: a reader following the record (or a run that ends
    // by a signal) sees every screen up to the wait that is going on.
    const bool written =
        std::fwrite(text.data(), 1, text.size(), out_) == text.size() && std::fflush(out_) == 0;
    if (!written && error_ == 0) error_ = errno != 0 ? errno : EIO;
    ++screens_;
}

}  // namespace screendump
