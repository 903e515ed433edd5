#include "tools/arcx/reports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/arcx/arcx.h"
#include "tools/arcx/progress.h"

ArcFailure EngineFailure{};

void Note(int status) {
    if (status > ArcxStatus) ArcxStatus = status;
}

void Report(const char* what) {
    ClearProgress();  // a message stands on a line of its own
    if (ShownEntry.empty()) {
        std::fprintf(stderr, "arcx: %s: %s\n", ShownArchive.c_str(), what);
    } else {
        std::fprintf(stderr, "arcx: %s: %s: %s\n", ShownArchive.c_str(), ShownEntry.c_str(), what);
    }
}

void ReportFormatted(const char* format, ...) {
    char what[ShortStr::Capacity + 160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    Report(what);
}

void EndArchiveOnHostFailure(const char* what, int err) {
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "%s: %s", what,
                  std::strerror(err));
    throw ArchiveEnded{ArchiveEnded::Host};
}

const char* FailureWords(const ArcFailure& failure) {
    static char words[64];
    switch (failure.kind) {
        case ArcFailureKind::InvalidHeader:
            return "missing or invalid header";
        case ArcFailureKind::InvalidDecodeTree:
            return "has an invalid decode tree";
        case ArcFailureKind::StackOverflow:
            return "Stack overflow";
        case ArcFailureKind::CodeWidth:
            break;
    }
    std::snprintf(words, sizeof words, "packed with %d bits, I can only handle 12",
                  failure.codeWidth);
    return words;
}
