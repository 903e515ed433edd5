#include "platform/lifetime.h"

#include <cstdio>
#include <iterator>
#include <vector>

int ExitCode = 0;
int ErrorCode = 0;
volatile std::sig_atomic_t PendingSignal = 0;

namespace {

std::vector<ExitProc> exitChain;  // installation order; runs back to front
std::uint16_t pendingIoResult = 0;

// What each signal's disposition was when the program first asked (ArrivedIgnored).
constexpr std::int8_t DispositionUnknown = 0;
constexpr std::int8_t DispositionIgnored = 1;
constexpr std::int8_t DispositionNotIgnored = 2;
std::int8_t inheritedDisposition[NSIG] = {};

extern "C" void NoteTerminationSignal(int sig) {
    PendingSignal = sig;
}

constexpr int MaxCoreHooks = 8;
CoreSignalHook coreHooks[MaxCoreHooks] = {};
volatile std::sig_atomic_t coreHookCount = 0;
volatile std::sig_atomic_t coreSignalSeen = 0;  // the hooks run once, also when one faults
struct sigaction foundAction[NSIG] = {};        // what each core signal had before

extern "C" void OnCoreSignal(int sig, siginfo_t* info, void*) {
    if (coreSignalSeen == 0) {
        coreSignalSeen = 1;
        for (int i = 0; i < coreHookCount; ++i)
            coreHooks[i]();
    }
    sigaction(sig, &foundAction[sig], nullptr);
    // A fault (si_code above 0, from the kernel) comes again when the instruction is retried;
    // a sent signal (kill, raise, abort) would not: it is raised again, and acts once this
    // handler returns and unblocks it.
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT || sig == SIGTRAP ||
        sig == SIGSYS) {
        raise(sig);
    }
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

const EndingSignalList& EndingSignals() {
    static const EndingSignalList list = [] {
        EndingSignalList l{};
        for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                              SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR, SIGSTKFLT})
            l.signals[l.count++] = sig;
        // Their numbers are known at run time only: the C library keeps the first few for itself.
        for (int sig = SIGRTMIN; sig <= SIGRTMAX && l.count < int{std::size(l.signals)}; ++sig)
            l.signals[l.count++] = sig;
        return l;
    }();
    return list;
}

bool ArrivedIgnored(int sig) {
    if (sig <= 0 || sig >= int{std::size(inheritedDisposition)}) return false;
    std::int8_t& known = inheritedDisposition[static_cast<std::size_t>(sig)];
    if (known == DispositionUnknown) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        known = current.sa_handler == SIG_IGN ? DispositionIgnored : DispositionNotIgnored;
    }
    return known == DispositionIgnored;
}

bool CatchSignal(int sig, void (*handler)(int)) {
    if (ArrivedIgnored(sig)) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    return true;
}

void ReleaseSignal(int sig) {
    CatchSignal(sig, SIG_DFL);
}

void InstallTerminationHandlers() {
    const EndingSignalList& list = EndingSignals();
    for (int i = 0; i < list.count; ++i) {
        const int sig = list.signals[i];
        if (sig == SIGINT) continue;
        CatchSignal(sig, sig == SIGPIPE || sig == SIGXFSZ ? SIG_IGN : NoteTerminationSignal);
    }
}

void AddCoreSignalHook(CoreSignalHook hook) {
    if (coreHookCount >= MaxCoreHooks) return;
    coreHooks[coreHookCount] = hook;
    coreHookCount = coreHookCount + 1;
}

void InstallCoreSignalHandlers() {
    for (const int sig : CoreSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnCoreSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &foundAction[sig]);
        if (foundAction[sig].sa_sigaction == OnCoreSignal) {  // installed twice
            foundAction[sig] = {};
            foundAction[sig].sa_handler = SIG_DFL;
        }
    }
}
