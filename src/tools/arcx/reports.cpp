#include "tools/arcx/reports.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/progress.h"

char HostFailureText[ShortStr::Capacity + 64];
ArcStatus EngineFailure;

void Note(int status) {
    if (status > ArcxStatus) ArcxStatus = status;
}

void Report(const char* what) {
    ClearProgress();  // a message stands on a line of its own
    const int written = ShownEntry.empty()
                            ? std::fprintf(stderr, "arcx: %s: %s\n", ShownArchive.c_str(), what)
                            : std::fprintf(stderr, "arcx: %s: %s: %s\n", ShownArchive.c_str(),
                                           ShownEntry.c_str(), what);
    // Messages nobody reads any more end the run, as a closed pipe would have; other failures
    // of standard error cannot be told anywhere.
    if (written < 0 && errno == EPIPE) EndOnClosedPipe();
}

void ReportFormatted(const char* format, ...) {
    char what[ShortStr::Capacity + 160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    Report(what);
}

bool HostFailure(const char* what, int err) {
    std::snprintf(HostFailureText, sizeof HostFailureText, "%s: %s", what, std::strerror(err));
    return false;
}

const char* FailureWords(const ArcStatus& failure) {
    static char words[64];
    switch (failure.failure) {
        case ArcFailureKind::InvalidHeader:
            return "missing or invalid header";
        case ArcFailureKind::InvalidDecodeTree:
            return "has an invalid decode tree";
        case ArcFailureKind::StackOverflow:
            return "Stack overflow";
        case ArcFailureKind::InputFailed:
        case ArcFailureKind::OutputFailed:
            return HostFailureText;
        case ArcFailureKind::NoMemory:
            return "out of memory";
        case ArcFailureKind::None:
        case ArcFailureKind::CodeWidth:
            break;
    }
    std::snprintf(words, sizeof words, "packed with %d bits, I can only handle 12",
                  failure.codeWidth);
    return words;
}
