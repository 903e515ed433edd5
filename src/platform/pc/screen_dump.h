// The screen as text, as the user sees it, and the record of it at every key wait and every
// pause (kavinstall --screens): the screens a user is given to read: 25 lines of UTF-8 per screen,
// screens separated by a line holding a form feed alone.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "platform/pc/key_source.h"

namespace screendump {

inline constexpr int Rows = 25;
inline constexpr int Columns = 80;
inline constexpr const char* Separator = "\f\n";  // between two screens of the record

// The displayed page as 25 lines: each cell's CP437 glyph as UTF-8, the blanks at the end of a
// line left out (a terminal's copy of its screen keeps none either, so the two compare as they
// are). On the monochrome adapter a cell it does not show is a blank.
std::array<std::string, Rows> ScreenLines();
// The 25 lines, each ended by '\n'.
std::string ScreenText();

// Writes the screen to out at every wait. The stream stays the caller's; a failed write
// is kept as its errno, for the caller to report once the run is over (a full disk under the
// record does not cut an installation short).
class ScreenRecord final : public WaitWatcher {
  public:
    explicit ScreenRecord(std::FILE* out) : out_(out) {}
    void WaitBegins() override;
    int screens() const { return screens_; }
    int writeError() const { return error_; }  // the first failed write's errno; 0: none

  private:
    std::FILE* out_;
    int screens_ = 0;
    int error_ = 0;
};

}  // namespace screendump
