// Logical colours: the map chosen by video mode, and SetTextColor with the monochrome
// adapter's emulation of colours.
#include "screen/colors.h"

#include <gtest/gtest.h>

#include <vector>

#include "console_run.h"
#include "platform/pc/console.h"

namespace {

std::vector<std::uint8_t> Map() {
    return {std::begin(ColorMap), std::end(ColorMap)};
}

TEST(ColorMap, ChosenByVideoModeAtStartUp) {
    struct Case {
        const char* name;
        int mode;
        const std::uint8_t* expected;
    };
    const Case cases[] = {
        {"colour text", 3, FullColorMap},
        {"monochrome adapter", 7, MonoColorMap},
        {"80 columns black and white", 2, MonoColorMap},
        {"40 columns colour", 1, FullColorMap},
        {"a graphics mode keeps the map the program started with", 0x12, FullColorMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> map;
        ConsoleRunOptions options;
        options.videoMode = c.mode;
        RunScripted(
            "", [&] { map = Map(); }, options);
        EXPECT_EQ(map, std::vector<std::uint8_t>(c.expected, c.expected + 16));
    }
    // The installer's logical colours on the monochrome adapter.
    EXPECT_EQ(MonoColorMap[3], 2);
    EXPECT_EQ(MonoColorMap[14], 15);
    EXPECT_EQ(MonoColorMap[12], 12);
}

struct ColourCase {
    const char* name;
    bool mono;
    std::uint8_t startAttribute;
    std::uint8_t attributeBefore;  // TextAttribute just before the call (0: as started)
    int logical;                   // SetTextColor(ColorMap[logical]); -1: the raw colour below
    std::uint8_t raw;
    std::uint8_t expected;
};

TEST(SetTextColor, AttributeCases) {
    const ColourCase cases[] = {
        {"mode 3: foreground 14, background kept, blink cleared", false, 0x07, 0xA3, 14, 0, 0x2E},
        {"mode 3: 16 or more gives the blink bit", false, 0x17, 0, -1, 20, 0x94},
        {"mode 7, started 0x07: yellow is bright", true, 0x07, 0, 14, 0, 0x0F},
        {"mode 7, started 0x07: black is black", true, 0x07, 0, -1, 0, 0x00},
        {"mode 7, started 0x70: grey on grey shows grey on black", true, 0x70, 0, 7, 0, 0x07},
        {"mode 7, started 0x70: black is reverse video", true, 0x70, 0, -1, 0, 0x70},
        {"mode 7, started 0x70: bright text stays bright", true, 0x70, 0, 14, 0, 0x0F},
        {"mode 7, black background: 18 blinks", true, 0x07, 0, -1, 18, 0x82},
        {"mode 7, cyan folds to green", true, 0x07, 0, 3, 0, 0x02},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t result = 0;
        ConsoleRunOptions options;
        options.mono = c.mono;
        options.startAttribute = c.startAttribute;
        RunScripted(
            "",
            [&] {
                if (c.attributeBefore != 0) TextAttribute = c.attributeBefore;
                SetTextColor(c.logical >= 0 ? ColorMap[c.logical] : c.raw);
                result = TextAttribute;
            },
            options);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(SetTextColor, GraphicsModePassesTheNumberThrough) {
    std::uint8_t result = 0;
    ConsoleRunOptions options;
    options.videoMode = 0x12;
    RunScripted(
        "",
        [&] {
            SetTextColor(ColorMap[14]);
            result = TextAttribute;
        },
        options);
    EXPECT_EQ(result, 0x0E);
}

}  // namespace
