#include "console_run.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/key_source.h"
#include "platform/pc/pc.h"
#include "platform/text_file.h"
#include "screen/colors.h"
#include "screen/window_text.h"
#include "screen/windows.h"

namespace {

const std::function<void()>* runBody = nullptr;  // what the trampoline runs

void Trampoline() {
    (*runBody)();
}

void PaintAttribute(std::uint8_t attribute) {
    for (std::uint16_t segment : {pc::MonoVideoSegment, pc::ColourVideoSegment}) {
        for (std::uint32_t cell = 0; cell < 0x8000; cell += 2) {
            pc::Poke({segment, static_cast<std::uint16_t>(cell + 1)}, attribute);
        }
    }
}

}  // namespace

const scripted::ScreenShot& ConsoleRun::ScreenAtKey(int n) const {
    int seen = 0;
    for (const auto& wait : waits) {
        if (wait.forKey && seen++ == n) return wait.screen;
    }
    throw std::out_of_range("no such key wait in the run");
}

std::vector<std::string> ConsoleRun::Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(output.substr(start, end - start));
    }
    if (start < output.size()) lines.push_back(output.substr(start));
    return lines;
}

ConsoleRun RunScripted(std::string_view keys, const std::function<void()>& body,
                       const ConsoleRunOptions& options) {
    ConsoleRun run;
    const int mode = options.videoMode >= 0 ? options.videoMode : options.mono ? 7 : 3;
    pc::PowerOn(static_cast<std::uint8_t>(mode), options.adapterClass);
    PaintAttribute(options.startAttribute);
    // A fresh program: the colour map as the program starts with it, no screen defined.
    std::copy(std::begin(FullColorMap), std::end(FullColorMap), std::begin(ColorMap));
    for (ScreenRecord& s : ScreenTable)
        s = {};
    WindowsActive = false;
    if (options.beforeStart) options.beforeStart();
    scripted::ScriptedConsole console(keys);
    UseConsoleDevice(&console);
    BreakPressed = false;
    PendingSignal = 0;
    IoResult();  // a result left over from an earlier run must not leak into this one
    std::string transcript;
    OutputTranscript = &transcript;

    const std::function<void()> program = [&] {
        ConsoleInit();
        if (options.startWindows) InitWindowLayer();
        try {
            body();
        } catch (const HaltSignal&) {
            run.screen = scripted::CaptureScreen();
            throw;
        }
        run.screen = scripted::CaptureScreen();
    };
    runBody = &program;
    run.exitCode = RunProgram(Trampoline);
    runBody = nullptr;
    run.afterExit = scripted::CaptureScreen();

    OutputTranscript = nullptr;
    UseConsoleDevice(nullptr);
    run.output = std::move(transcript);
    run.scriptEnded = console.scriptEnded;
    run.keysLeft = static_cast<int>(scripted::ParseKeyScript(keys).size()) - console.keysRead;
    run.bells = console.bells;
    run.delays = console.delays;
    run.waits = std::move(console.waits);
    return run;
}
