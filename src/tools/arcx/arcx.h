// arcx: list, test, extract and print ARC archives from the shell, on the installer's own engine
// (the same buffered input, CRC and decoders). What differs from the installer is arcx's side of
// the engine's hooks: archives are host paths, output is a host file or standard output, and
// what ends a walk ends one archive with a message instead of the whole program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/short_str.h"

// ---- Exit codes: the worst outcome of the run -----------------------------------------------
inline constexpr int ArcxOk = 0;
inline constexpr int ArcxEntryFailed = 1;  // an entry failed its CRC or size check, or was skipped
inline constexpr int ArcxArchiveFailed = 2;  // a damaged archive, a usage error, an I/O failure

// ---- The command line -------------------------------------------------------------------------
enum class ArcxCommand { List, Test, Extract, Print, Create, Convert, Help, Version };
enum class OverwritePolicy {
    Ask,     // ask on the terminal; elsewhere keep the existing file and say so
    Always,  // -o, --overwrite (x: existing files; c: an existing archive)
    Never,   // -n, --no-overwrite
};
enum class Verbosity {
    Quiet,    // -q, --quiet: errors only (no progress, no summary line)
    Normal,   // messages about what went wrong, and t's summary line
    Verbose,  // -v, --verbose: also each entry's name as it is tested or extracted
};

struct ArcxOptions {
    ArcxCommand command = ArcxCommand::Help;
    bool json = false;      // l -j, --json
    std::string directory;  // x -d DIR, --directory=DIR; empty: the working directory
    OverwritePolicy overwrite = OverwritePolicy::Ask;
    Verbosity verbosity = Verbosity::Normal;  // t, x and p
    bool salvage = false;                     // --salvage (l, t, x, p): read on behind damage
    std::vector<std::string> archives;        // host paths as given; "-" is standard input
    std::vector<std::string> names;           // NAME operands, as given; c: the FILEs
    bool squash = false;                      // c --squash: squashed (9) among the candidates
    int method = 0;                           // c -m N: the one method used; 0: the smallest
    bool sync = false;                        // x --sync: every file flushed before its name
    std::string output;                       // convert: the new archive; "-" is standard output
    std::string format;                       // convert --format FMT; empty: by OUTPUT's suffix
    bool keepDamaged = false;  // convert --keep-damaged: entries that fail their checks too
};

// Whether an operand of l or t after the first is one more archive rather than the first NAME.
using ArchiveProbe = bool (*)(const std::string& operand);
// The probe the program uses: a FIFO, or a regular file whose first byte is the ARC marker.
bool NamesAnotherArchive(const std::string& operand);

// Parses argv[1..]. On failure returns nullopt and sets error to a one-line reason. The probe
// splits the operands of l and t into archives and NAMEs.
std::optional<ArcxOptions> ParseArcxCommandLine(const std::vector<std::string>& args,
                                                std::string& error,
                                                ArchiveProbe probe = NamesAnotherArchive);
std::string ArcxUsageText();    // --help, ending in a newline
std::string ArcxVersionText();  // --version, ending in a newline

// ---- Program-wide state ---------------------------------------------------------------------
// Counts of one archive, for the listing's totals and the test's summary.
struct ArchiveCounts {
    std::uint64_t entries;         // entries listed or tested
    std::uint64_t originalSize;    // sum of their original sizes
    std::uint64_t compressedSize;  // sum of their stated data sizes
    std::uint64_t failed;          // entries tested with a problem
};

extern ArcxOptions Options;           // the command line being run
extern int ArcxStatus;                // worst exit code so far (ArcxOk..ArcxArchiveFailed)
extern OverwritePolicy OverwriteNow;  // Options.overwrite, until an answer A or N fixes it
extern std::string ShownArchive;      // the current archive's path, escaped for messages
extern std::string ShownEntry;  // the current entry's stored name, escaped; "" between entries
extern std::vector<std::string> Patterns;  // Options.names as code page 437 patterns
extern std::vector<bool> PatternUsed;      // some entry of the archive matched the pattern
extern std::uint64_t ArchiveSize;  // the archive's size when it was opened; 0: a pipe, not known
extern ArchiveCounts Counts;       // the current archive's counts
extern bool ArchiveFailed;         // the current archive's walk ended on a failure
extern bool ArchiveOpened;         // the current archive could be opened (it is listed, summed up)
extern bool FirstArchive;          // no archive listed yet (separators between tables, JSON commas)
extern char ArchiveFailureText[ShortStr::Capacity + 64];  // how the failed archive's walk ended

// Runs the parsed command over all its archives; returns the exit code.
int RunArcx(const ArcxOptions& options);
// c: writes the new archive of the FILEs (create.cpp); returns the exit code.
int RunCreate(const ArcxOptions& options);
// The whole program: argv in, exit code out (messages on standard error).
int ArcxMain(int argc, char** argv);

// The steps of a run, apart for tests. PrepareArcx takes the walk context (false, said, when
// there is no memory for it), sets up the patterns and the destination; BeginArchive names one
// archive; WalkArchive opens, walks and closes it and allocates nothing for an archive of any size;
// EndArchive reports the NAME operands it left unmatched; FinishArcx returns to the working
// directory.
bool PrepareArcx(const ArcxOptions& options);
void BeginArchive(const std::string& given, const std::string& hostPath);
void WalkArchive();
void EndArchive();
void FinishArcx();
