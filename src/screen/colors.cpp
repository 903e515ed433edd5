// Logical colours and the monochrome adapter's emulation of them.
#include "screen/colors.h"

#include <algorithm>
#include <iterator>

#include "platform/pc/console.h"

const std::uint8_t FullColorMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The monochrome adapter knows black, normal, bright, underline and reverse: colours that
// would show alike there are folded onto one number.
const std::uint8_t MonoColorMap[16] = {0, 1, 2, 2, 4, 4, 4, 7, 8, 9, 10, 11, 12, 12, 15, 15};
std::uint8_t ColorMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
std::uint8_t MonoForeground = 7;
std::uint8_t MonoBackground = 0;

namespace {
constexpr std::uint8_t BlinkBit = 0x80;
constexpr std::uint8_t ReverseVideo = 0x70;
constexpr std::uint8_t MonoVideoMode = 7;
}  // namespace

void ChooseColorMap() {
    const std::uint8_t* map = nullptr;
    switch (VideoMode) {
        case 0:
        case 2:
        case MonoVideoMode:
            map = MonoColorMap;
            break;
        case 1:
        case 3:
            map = FullColorMap;
            break;
        default:
            return;  // a graphics mode keeps the map it has
    }
    std::copy(map, map + 16, std::begin(ColorMap));
}

void SetTextColor(std::uint8_t colour) {
    if (VideoMode != MonoVideoMode) {
        ConsoleTextColor(colour);
        return;
    }
    // The monochrome adapter has no background colours: the pair of logical colours becomes
    // black, reverse video, or normal/bright text on black.
    MonoForeground = colour & 15;
    std::uint8_t attribute = 0;
    if (MonoForeground == 0 && MonoBackground == 0) {
        attribute = 0x00;
    } else if (MonoForeground == 0) {
        attribute = ReverseVideo;
    } else if (MonoBackground == 0) {
        attribute = MonoForeground;
    } else {
        attribute = static_cast<std::uint8_t>(MonoForeground | 7);
    }
    if ((colour & 0x10) != 0) attribute |= BlinkBit;
    TextAttribute = attribute;
}
