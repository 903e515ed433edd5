// screendemo: shows the text screen on the terminal the way the installer uses it. It opens a
// framed, titled window, writes a paragraph that wraps at the window's edge, reads a typed
// line with echo, waits for a key, and after the end reports both on the normal screen.
//
//     screendemo [--mono]
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/terminal.h"
#include "platform/short_str.h"
#include "platform/text_file.h"
#include "prompts/prompts.h"
#include "screen/colors.h"
#include "screen/window_text.h"
#include "screen/windows.h"

namespace {

ShortStr typedLine(79);
char pressedKey = 0;
bool pressedExtended = false;

void ClearScreenAtExit() {
    // Like the installer: the screen is left blank behind the program.
    SetWindow(1, 1, 80, 25);
    ClearWindow();
}

void Demo() {
    ConsoleInit();
    InitWindowLayer();
    PushExitProc(ClearScreenAtExit);

    OpenFramedWindow(1, 1, 80, 25, TextAttribute, TextAttribute, "  SCREEN DEMO  ");
    ClearWindow();
    SetTextColor(ColorMap[14]);
    GotoWindowXY(1, 2);
    PutCentred("The text screen of the installer");
    SetTextColor(ColorMap[7]);
    GotoWindowXY(1, 4);
    WriteLn(
        "This paragraph is written through the standard output, one write-line statement "
        "that is longer than the window, so the window driver wraps it at the frame and "
        "goes on at the start of the next row.");
    WriteLn();
    SetTextColor(ColorMap[10]);
    Write("Type a line and press Enter: ");
    SetTextColor(ColorMap[15]);
    ReadLn(typedLine);
    SetTextColor(ColorMap[7]);
    WriteLn("You typed: [", typedLine, "]");
    WriteLn();
    SetTextColor(ColorMap[12]);
    Write("Press any key to end.");
    ChooseKey(pressedKey, AllKeys, AllKeys, false, pressedExtended);
}

// The typed line is code page 437; the normal screen after the end speaks UTF-8.
std::string TypedLineUtf8() {
    std::string text;
    for (const char c : typedLine.view())
        text += Cp437GlyphUtf8(static_cast<std::uint8_t>(c));
    return text;
}

std::string KeyName() {
    const auto code = static_cast<unsigned char>(pressedKey);
    if (pressedExtended) return "extended " + std::to_string(code);
    if (code >= 32 && code < 127) return std::string("'") + pressedKey + "'";
    return std::to_string(code);
}

}  // namespace

int main(int argc, char** argv) {
    bool mono = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mono") == 0) {
            mono = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::puts("Usage: screendemo [--mono]\nShows a framed window, reads a line and a key.");
            return 0;
        } else {
            std::fprintf(stderr, "screendemo: unknown option '%s' (try 'screendemo --help')\n",
                         argv[i]);
            return 2;
        }
    }
    std::string reason;
    if (!terminal::Start(mono, reason)) {
        std::fprintf(stderr, "screendemo: %s\n", reason.c_str());
        return 1;
    }
    const int code = RunProgram(Demo);
    terminal::Stop();
    if (code == 0) {
        std::printf("screendemo: typed [%s], key %s\n", TypedLineUtf8().c_str(), KeyName().c_str());
    }
    return code;
}
