// The real terminal as the console device: the displayed page of the emulated video memory
// drawn with ncursesw in the alternate screen, and the keyboard read as PC keys. This is the
// only part of the program that knows about the host terminal; only terminal.cpp includes
// ncurses.
//
// Start-up of a program on the terminal (kavinstall, screendemo):
//   1. terminal::Start(mono, reason): false -> print "kavinstall: <reason>" and exit 1.
//   2. RunProgram(body), where body begins with ConsoleInit() and InitWindowLayer()
//      (screen/window_text.h), as the installer's driver does.
//   3. terminal::Stop() after RunProgram returns. Start also installs it as the first exit
//      procedure (so it runs last in the chain, before a run-time error is reported) and with
//      atexit; it is safe to call twice, so the user's screen comes back however the run ends.
#pragma once

#include <string>

namespace terminal {

inline constexpr int MinColumns = 80;
inline constexpr int MinRows = 25;

// Standard input and output are terminals of at least 80 x 25, of a type (TERM) the terminfo
// database knows and that can place the cursor; otherwise false and a one-line reason
// (without the program's name).
bool CheckTerminal(std::string& reason);

// Checks the terminal, chooses the video mode (7, the monochrome adapter, when mono is asked
// for, NO_COLOR is set to a non-empty value or the terminal has no colours; 3 otherwise),
// switches the PC stand-in on in it, starts ncurses in the alternate screen, installs the
// handlers (SIGINT is Ctrl-Break, SIGWINCH redraws, the other ending signals of lifetime.h end
// the run through the exit chain; one that arrived ignored stays so; SIGTSTP gives the terminal
// back until SIGCONT redraws) and selects the terminal as the console device.
bool Start(bool monoRequested, std::string& reason);

// Restores the terminal: the cursor, the normal screen and the modes the user had.
void Stop();

}  // namespace terminal
