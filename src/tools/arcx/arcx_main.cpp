// The whole program behind main: the command line, help and version, the signals, the run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/overwrite.h"
#include "tools/arcx/progress.h"

namespace {

// The help or the version, checked as GNU programs check it: a failed write is an I/O failure,
// said on standard error.
int WriteOwnOutput(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    CheckStandardOutput(std::fflush(stdout));
    if (std::ferror(stdout) == 0) return ArcxOk;
    std::fprintf(stderr, "arcx: write error on standard output: %s\n",
                 std::strerror(StandardOutputErrno != 0 ? StandardOutputErrno : EIO));
    return ArcxArchiveFailed;
}

// A descriptor of 0, 1 or 2 that the run began without is given /dev/null, so that no file
// arcx opens becomes standard input, output or error: the -v lines or a message would be
// written into an archive or an entry.
void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) std::_Exit(ArcxArchiveFailed);  // nothing can be said safely
        if (null != fd) {  // the lowest free descriptor, which is fd unless a lower one was
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

int RunCommand(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<ArcxOptions> options = ParseArcxCommandLine(args, error);
    if (!options) {
        std::fprintf(stderr, "arcx: %s\nTry 'arcx --help' for more information.\n", error.c_str());
        return ArcxArchiveFailed;
    }
    if (options->command == ArcxCommand::Help) return WriteOwnOutput(ArcxUsageText());
    if (options->command == ArcxCommand::Version) return WriteOwnOutput(ArcxVersionText());
    // The progress line is for the one watching a terminal; a file or a pipe gets none.
    ProgressWanted =
        ::isatty(STDERR_FILENO) == 1 && options->verbosity != Verbosity::Quiet &&
        (options->command == ArcxCommand::Extract || options->command == ArcxCommand::Test);
    if (options->command == ArcxCommand::Extract && options->overwrite == OverwritePolicy::Ask) {
        OpenQuestionTerminal();
    }
    InstallArcxSignalHandlers();
    return RunArcx(*options);
}

}  // namespace

int ArcxMain(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    try {
        return RunCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        // An unfinished entry's file (or new archive) goes, as after any other failure.
        DropEntryFile();
        ClearProgress();
        FinishArcx();  // the working directory given back
        static constexpr char Words[] = "arcx: out of memory\n";
        (void)!::write(STDERR_FILENO, Words, sizeof Words - 1);
        return ArcxArchiveFailed;
    }
}
