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
extern volatile std::sig_atomic_t
    PendingSignal;  // an ending signal seen, not yet acted on (0: none)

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

// ---- Signals that end the process -------------------------------------------------------
// The signals whose default action ends the process and that come from outside the program:
// the terminal (HUP, INT, QUIT), other processes, timers and the host's limits (PIPE, ALRM,
// TERM, USR1, USR2, POLL, PROF, VTALRM, XCPU, XFSZ, PWR, STKFLT and the real-time signals). The
// faults of the program itself (SEGV, BUS, FPE, ILL, TRAP, ABRT, SYS) are not among them: they
// cannot wait for a safe point to end the run.
struct EndingSignalList {
    int signals[80];  // the signal numbers, in no particular order
    int count;        // how many of them there are
};
const EndingSignalList& EndingSignals();

// The signal's disposition was SIG_IGN when the program first asked (nohup, a background job).
// Such a signal stays ignored: CatchSignal and ReleaseSignal leave it alone.
bool ArrivedIgnored(int sig);
// Installs handler for sig (no SA_RESTART: a waiting call returns EINTR, so the wait looks at
// the signal), unless sig arrived ignored; true when installed.
bool CatchSignal(int sig, void (*handler)(int));
// The default action back, unless sig arrived ignored.
void ReleaseSignal(int sig);

// Every ending signal but SIGINT (the terminal's Ctrl-Break, which the console device takes)
// only sets PendingSignal (async-signal-safe); the program acts on it at its next key wait,
// console output or output-buffer flush by calling ActOnPendingSignal, which ends the run like a
// run-time error with exit code 128 + the signal's number, so the exit chain deletes the file
// being written and gives the terminal back. SIGPIPE and SIGXFSZ are ignored instead: a write to
// a closed pipe or past the host's file size limit (ulimit -f) then fails like a full disk,
// where the signal would kill the process with its terminal and its half-written file as they
// are. A signal that arrived ignored stays ignored.
void InstallTerminationHandlers();
// ---- The program's own faults -----------------------------------------------------------------
// ABRT (abort, and what service watchdogs send), SEGV, BUS, ILL, FPE, TRAP and SYS cannot wait
// for a safe point: their handler runs the hooks at once (each async-signal-safe: the terminal
// given back, the file being written deleted), puts back the disposition the program found
// (the default action, or a sanitizer's handler) and lets the signal act: a fault returns to
// the instruction, which faults again; a signal that was sent is raised again. Core dumps and
// sanitizer reports still happen.
using CoreSignalHook = void (*)();
// Adds a hook (run in the order added; at most 8, further ones are not kept).
void AddCoreSignalHook(CoreSignalHook hook);
void InstallCoreSignalHandlers();
// The signals InstallCoreSignalHandlers takes, for tests.
inline constexpr int CoreSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

inline void ActOnPendingSignal() {
    if (PendingSignal != 0) {
        const int sig = PendingSignal;
        PendingSignal = 0;
        RunError(128 + sig);
    }
}
