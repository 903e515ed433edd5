// Running code on the scripted console: the one way tests drive the screen, the keyboard and
// the exit chain without a terminal.
//
//     ConsoleRun run = RunScripted("y{Esc}C:\\KAV{Enter}", [] { ...the code under test... });
//     EXPECT_EQ(run.exitCode, 0);
//     EXPECT_EQ(run.screen.Line(1), "╒═══ ... ═══╕");   // 80 glyphs, UTF-8
//     EXPECT_EQ(run.screen.Attribute(2, 2), 0x07);      // column, row; 1-based
//     EXPECT_EQ(run.bells, 1);
//     EXPECT_EQ(run.delays, std::vector<unsigned>{3000});
//
// RunScripted switches a fresh machine on (80 x 25, mode 3 or 7), selects a scripted console
// with the keys, starts the console layer and (unless told not to) the window layer, runs body
// as the program through RunProgram, and collects what happened. A key read after the script's
// last key ends the run with scripted::ScriptEndedExitCode and scriptEnded set, so no test can
// hang. Key syntax: see src/platform/pc/scripted_console.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/scripted_console.h"

struct ConsoleRunOptions {
    bool mono = false;                   // the monochrome adapter (video mode 7) instead of mode 3
    int videoMode = -1;                  // another BIOS mode (a graphics mode); -1: by mono
    std::uint8_t adapterClass = 4;       // 0 MDA, 1 CGA, 2 MCGA, 3 EGA, 4 VGA
    std::uint8_t startAttribute = 0x07;  // the attribute of every cell when the machine starts
    bool startWindows = true;            // InitWindowLayer after ConsoleInit, as the installer does
    // Runs on the switched-on machine before the console layer starts (to place the cursor,
    // poke the BIOS data area or a ROM signature).
    std::function<void()> beforeStart;
};

struct ConsoleRun {
    int exitCode = -1;               // what RunProgram returned
    bool scriptEnded = false;        // a key was wanted after the last scripted one
    int keysLeft = 0;                // scripted keys never read
    int bells = 0;                   // BEL sounded, through the window driver or the console
    std::vector<unsigned> delays;    // every ConsoleDelay, in milliseconds, in order
    std::string output;              // every character written to the standard output
    scripted::ScreenShot screen;     // when the body ended (normally or not), before the exit chain
    scripted::ScreenShot afterExit;  // after the exit procedures ran
    std::vector<scripted::ScriptedConsole::Wait> waits;  // each key wait and delay, with its screen

    // The screen while the n-th key (0-based) was awaited.
    const scripted::ScreenShot& ScreenAtKey(int n) const;
    // The output split at each CR LF (the DOS line end); text after the last one is a line too.
    std::vector<std::string> Lines() const;
};

ConsoleRun RunScripted(std::string_view keys, const std::function<void()>& body,
                       const ConsoleRunOptions& options = {});
