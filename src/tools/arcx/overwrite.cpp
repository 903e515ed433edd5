#include "tools/arcx/overwrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/arcx/arcx.h"
#include "tools/arcx/progress.h"
#include "tools/arcx/reports.h"

int QuestionInput = -1;
int QuestionOutput = -1;

void OpenQuestionTerminal() {
    // A run with every stream redirected is a script's: no one is there to answer, even when
    // the process still has a controlling terminal (a test suite started from a shell).
    const bool interactive =
        ::isatty(STDIN_FILENO) == 1 || ::isatty(STDOUT_FILENO) == 1 || ::isatty(STDERR_FILENO) == 1;
    if (!interactive) return;
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    QuestionInput = fd;
    QuestionOutput = fd;
}

namespace {

std::string QuestionText;  // the question and the note after it; room reserved by the first

void WriteAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that cannot be written: the answer is still read
        at += static_cast<std::size_t>(n);
    }
}

}  // namespace

ReplaceAnswer AskQuestion(const std::string& question) {
    for (;;) {
        WriteAll(QuestionOutput, question);
        char answer = '\0';
        char c = '\0';
        ssize_t got = 0;
        bool any = false;  // some byte of this line was read
        for (;;) {
            got = ::read(QuestionInput, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || c == '\n') break;
            any = true;
            if (answer == '\0' && c != ' ') answer = c;
        }
        if (got != 1 && !any) {
            WriteAll(QuestionOutput, "\n");  // the question's line ends, as an answer would end it
            return ReplaceAnswer::NoMoreInput;
        }
        switch (answer) {
            case 'y':
            case 'Y':
                return ReplaceAnswer::Yes;
            case 'n':
                return ReplaceAnswer::No;
            case 'A':
            case 'a':
                return ReplaceAnswer::All;
            case 'N':
                return ReplaceAnswer::None;
            default:
                break;  // asked again
        }
    }
}

namespace {

bool AskToReplace() {
    std::string& question = QuestionText;
    question.clear();
    question += "arcx: ";
    question += ShownArchive;
    question += ": ";
    question += ShownEntry;
    question += ": exists; replace? [y]es, [n]o, [A]ll, [N]one: ";
    ClearProgress();
    switch (AskQuestion(question)) {
        case ReplaceAnswer::Yes:
            return true;
        case ReplaceAnswer::No:
            return false;
        case ReplaceAnswer::All:
            OverwriteNow = OverwritePolicy::Always;
            return true;
        case ReplaceAnswer::None:
            OverwriteNow = OverwritePolicy::Never;
            return false;
        case ReplaceAnswer::NoMoreInput:
            break;
    }
    // No one answers any more: this file and every later one stay, which is said once, on the
    // terminal too when standard error goes elsewhere.
    OverwriteNow = OverwritePolicy::Never;
    static constexpr char Kept[] =
        "exists, kept; end of input at the question: every later existing file is kept too";
    Report(Kept);
    if (::isatty(STDERR_FILENO) != 1) {
        question = "arcx: ";
        question += Kept;
        question += '\n';
        WriteAll(QuestionOutput, question);
    }
    Note(ArcxEntryFailed);
    return false;
}

}  // namespace

bool MayReplace() {
    SettleHandedEntry();  // a question about the entry before comes before this one's
    switch (OverwriteNow) {
        case OverwritePolicy::Always:
            return true;
        case OverwritePolicy::Never:
            return false;
        case OverwritePolicy::Ask:
            break;
    }
    if (QuestionInput < 0) {
        Report("exists, kept (-o overwrites, -n keeps without a word)");
        Note(ArcxEntryFailed);
        return false;
    }
    return AskToReplace();
}
