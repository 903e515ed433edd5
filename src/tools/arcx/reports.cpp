#include "tools/arcx/reports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "arc/arc_io.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/progress.h"

ShortStr FailureMessage(ShortStr::Capacity);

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

const char* EngineWords() {
    const std::string_view m = FailureMessage.view();
    const std::string_view name = OutName.view();
    static char words[ShortStr::Capacity + 1];
    std::string_view rest = m;
    if (!name.empty() && m.size() > name.size() && m.substr(0, name.size()) == name &&
        m[name.size()] == ' ') {
        rest = m.substr(name.size() + 1);
    }
    std::memcpy(words, rest.data(), rest.size());
    words[rest.size()] = '\0';
    return words;
}
