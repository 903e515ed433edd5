#include "tools/arcx/overwrite.h"

#include <unistd.h>

#include <cstdio>

#include "tools/arcx/arcx.h"
#include "tools/arcx/reports.h"

namespace {

// One line read from standard input; its first character other than a space is the answer.
bool AskToReplace() {
    for (;;) {
        std::fprintf(stderr, "arcx: %s: %s: exists; replace? [y]es, [n]o, [A]ll, [N]one: ",
                     ShownArchive.c_str(), ShownEntry.c_str());
        std::fflush(stderr);
        char answer = '\0';
        char c = '\0';
        bool first = true;
        ssize_t got = 0;
        while ((got = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') {
            if (first && c != ' ') {
                answer = c;
                first = false;
            }
        }
        if (got <= 0 && answer == '\0') {  // no more answers: keep this file and the rest
            std::fputc('\n', stderr);
            OverwriteNow = OverwritePolicy::Never;
            return false;
        }
        switch (answer) {
            case 'y':
            case 'Y':
                return true;
            case 'n':
                return false;
            case 'A':
            case 'a':
                OverwriteNow = OverwritePolicy::Always;
                return true;
            case 'N':
                OverwriteNow = OverwritePolicy::Never;
                return false;
            default:
                break;  // asked again
        }
    }
}

}  // namespace

bool MayReplace() {
    switch (OverwriteNow) {
        case OverwritePolicy::Always:
            return true;
        case OverwritePolicy::Never:
            return false;
        case OverwritePolicy::Ask:
            break;
    }
    if (!AskOnTerminal) {
        Report("exists, kept (-o overwrites, -n keeps without a word)");
        Note(ArcxEntryFailed);
        return false;
    }
    return AskToReplace();
}
