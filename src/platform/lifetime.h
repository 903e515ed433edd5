// The program's lifetime as the original run-time gave it: Halt with an exit code, run-time
// errors, a chain of exit procedures, and the pending I/O result of unchecked file operations.
//
// Halt and RunError throw a HaltSignal that RunProgram catches; after the catch the exit
// procedures run from the last installed to the first. That is exactly the order of the
// original's kept-and-reinstated chain, in which each layer "keeps the exit procedure installed
// at this moment and installs its own in its place" and hands over to the kept one when it has
// run. Nothing but the host's main ever calls std::exit.
#pragma once

#include <csignal>
#include <cstdint>

// Thrown by Halt and RunError; only RunProgram (and test harnesses built on it) catch it.
struct HaltSignal {
    int exitCode;  // the code the process will end with
};

using ExitProc = void (*)();

// ---- Program-wide state of the run-time --------------------------------------------------
extern int ExitCode;   // code the process ends with; set by Halt and RunError
extern int ErrorCode;  // pending run-time error (0: none); exit procs may clear it
extern volatile std::sig_atomic_t PendingSignal;  // SIGTERM/SIGHUP seen, not yet acted on (0: none)

// Ends the program with an exit code; the exit procedures run. Never returns.
[[noreturn]] void Halt(int code);
// Ends the program with a run-time error: ErrorCode and ExitCode := code; the exit procedures
// run, and unless one of them clears ErrorCode, "Runtime error N" is printed to standard error.
[[noreturn]] void RunError(int code);

// Installs an exit procedure in front of those installed so far (it will run before them).
void PushExitProc(ExitProc proc);

// Runs body as the program: catches its end, runs the exit chain (a failure inside one
// procedure ends that one only), reports a run-time error still pending, returns the exit code.
// Leaves the chain empty, so tests can run several programs in one process.
int RunProgram(void (*body)());

// ---- The pending I/O result ----------------------------------------------------------------
// Operations whose failure the program reports itself ({$I-} in the original) record their DOS
// error code here; IoResult reads and clears it. 0 means success.
void SetIoResult(std::uint16_t code);
std::uint16_t IoResult();
// The run-time's automatic check ({$I+}): a non-zero code becomes a run-time error.
inline void CheckedByPlatform(std::uint16_t code) {
    if (code != 0) RunError(code);
}

// ---- Termination signals -------------------------------------------------------------------
// SIGTERM and SIGHUP only set PendingSignal (async-signal-safe); the program acts on it at its
// next key wait, console output or output-buffer flush by calling ActOnPendingSignal, which ends
// the run like a run-time error with exit code 128 + the signal's number. SIGXFSZ is ignored,
// so that a write past the host's file size limit fails (as a full disk) instead of killing.
void InstallTerminationHandlers();
inline void ActOnPendingSignal() {
    if (PendingSignal != 0) {
        const int sig = PendingSignal;
        PendingSignal = 0;
        RunError(128 + sig);
    }
}
