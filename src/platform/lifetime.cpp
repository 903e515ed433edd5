#include "platform/lifetime.h"

#include <cstdio>
#include <vector>

int ExitCode = 0;
int ErrorCode = 0;
volatile std::sig_atomic_t PendingSignal = 0;

namespace {

std::vector<ExitProc> exitChain;  // installation order; runs back to front
std::uint16_t pendingIoResult = 0;

extern "C" void NoteTerminationSignal(int sig) {
    PendingSignal = sig;
}

}  // namespace

void Halt(int code) {
    ExitCode = code;
    throw HaltSignal{code};
}

void RunError(int code) {
    ErrorCode = code;
    ExitCode = code;
    throw HaltSignal{code};
}

void PushExitProc(ExitProc proc) {
    exitChain.push_back(proc);
}

int RunProgram(void (*body)()) {
    ExitCode = 0;
    ErrorCode = 0;
    try {
        body();
    } catch (const HaltSignal&) {
        // ExitCode and ErrorCode already say how the program ended.
    }
    while (!exitChain.empty()) {
        const ExitProc proc = exitChain.back();
        exitChain.pop_back();
        try {
            proc();
        } catch (const HaltSignal&) {
            // A failing exit procedure ends itself only; the rest of the chain still runs.
        }
    }
    if (ErrorCode != 0) std::fprintf(stderr, "Runtime error %d\n", ErrorCode);
    return ExitCode;
}

void SetIoResult(std::uint16_t code) {
    pendingIoResult = code;
}

std::uint16_t IoResult() {
    const std::uint16_t code = pendingIoResult;
    pendingIoResult = 0;
    return code;
}

void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A write past the host's file size limit (ulimit -f) would otherwise kill the process on
    // the spot, terminal and half-written file as they are; ignored, the write fails with
    // EFBIG, which the DOS stand-in reports as a full disk.
    signal(SIGXFSZ, SIG_IGN);
}
