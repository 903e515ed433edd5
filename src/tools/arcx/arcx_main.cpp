// The whole program behind main: the command line, help and version, the signals, the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/listing.h"
#include "tools/arcx/overwrite.h"
#include "tools/arcx/progress.h"

namespace {

// The help or the version, checked as GNU programs check it: a failed write is an I/O failure,
// said on standard error.
int WriteOwnOutput(const std::string& text) {
    CheckStandardOutput(std::fputs(text.c_str(), stdout));
    CheckStandardOutput(std::fflush(stdout));
    if (std::ferror(stdout) == 0) return ArcxOk;
    std::fprintf(stderr, "arcx: write error on standard output: %s\n",
                 std::strerror(StandardOutputErrno != 0 ? StandardOutputErrno : EIO));
    return ArcxArchiveFailed;
}

// The name of the zone DOS stamps are read in, for the JSON: --tz ZONE (which becomes TZ),
// TZ, the zone the system's /etc/localtime links to, or "local".
std::string ZoneOfRun(const std::string& given) {
    if (!given.empty()) {
        ::setenv("TZ", given.c_str(), 1);
        return given;
    }
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') return tz;
    char target[512];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        const std::string link(target, static_cast<std::size_t>(n));
        const std::size_t at = link.find("zoneinfo/");
        if (at != std::string::npos) return link.substr(at + 9);
    }
    return "local";
}

// --tz ZONE: a zone of the system's database, or a rule as TZ spells one (with its offset's
// digits, "EST5EDT", or ':' and a path). A name of neither would read as UTC without a word.
bool KnownZone(const std::string& zone) {
    if (zone.empty() || zone[0] == ':') return true;
    if (zone.find_first_of("0123456789") != std::string::npos) return true;
    if (zone.find("..") != std::string::npos) return false;
    struct stat st {};
    return ::stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
    std::optional<ArcxOptions> options = ParseArcxCommandLine(args, error);
    if (options && !ReadArchiveList(*options, error)) options.reset();
    if (options && !KnownZone(options->zone)) {
        error = "unknown time zone '" + options->zone + "'";
        options.reset();
    }
    if (!options) {
        std::fprintf(stderr, "arcx: %s\nTry 'arcx --help' for more information.\n", error.c_str());
        return ArcxArchiveFailed;
    }
    if (options->command == ArcxCommand::Help) return WriteOwnOutput(ArcxUsageText());
    if (options->command == ArcxCommand::Version) return WriteOwnOutput(ArcxVersionText());
    // The progress line is for the one watching a terminal; a file or a pipe gets none.
    ProgressWanted =
        ::isatty(STDERR_FILENO) == 1 && options->verbosity != Verbosity::Quiet &&
        (options->command == ArcxCommand::Extract || options->command == ArcxCommand::Test ||
         options->command == ArcxCommand::Create);
    if (options->command == ArcxCommand::Extract && options->overwrite == OverwritePolicy::Ask) {
        OpenQuestionTerminal();
    }
    // Read once, before any thread starts: the zone (every stamp is read in it) and the code
    // page of the names.
    ZoneName = ZoneOfRun(options->zone);
    ::tzset();
    NameCodePage = options->codepage;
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
