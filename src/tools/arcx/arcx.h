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
enum class ArcxCommand { List, Test, Extract, Print, Create, Identify, Convert, Help, Version };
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

enum class JsonOutput {
    None,
    Document,  // -j, --json: one array holding an object per archive
    Lines,     // --jsonl: one object per archive, each on a line of its own
};

struct ArcxOptions {
    ArcxCommand command = ArcxCommand::Help;
    bool json = false;                         // l, t, i: -j or --jsonl given
    JsonOutput jsonOutput = JsonOutput::None;  // which of them
    std::string directory;  // x -d DIR, -C DIR, --directory=DIR; empty: the working directory
    OverwritePolicy overwrite = OverwritePolicy::Ask;
    Verbosity verbosity = Verbosity::Normal;  // t, x and p
    bool salvage = false;                     // --salvage (l, t, x, p): read on behind damage
    std::vector<std::string> archives;        // host paths as given; "-" is standard input
    std::vector<std::string> names;           // NAME operands, as given; c: the FILEs
    bool squash = false;                      // c --squash: squashed (9) among the candidates
    int method = 0;                           // c -m N: the one method used; 0: the smallest
    int jobs = 0;                       // -J N, --jobs N: archives walked at once; 0: by default
    std::string filesFrom;              // -T FILE, --files-from FILE: a list of archives
    bool nullSeparated = false;         // --null: that list's names end in NUL bytes
    std::vector<std::string> excludes;  // --exclude PATTERN: entries not selected
    bool lowerCase = false;             // x -L: names written in lower case
    std::string zone;                   // --tz ZONE: the zone of the DOS stamps; "": local
    int codepage = 437;                 // --codepage 437|850: the names' character set
    std::optional<std::uint32_t> date;  // c --date STAMP: every entry's DOS stamp
    bool sort = false;                  // c --sort: the FILEs in the order of their names
    bool sync = false;                  // x --sync: every file flushed before its name
    std::string output;                 // convert: the new archive; "-" is standard output
    std::string format;                 // convert --format FMT; empty: by OUTPUT's suffix
    bool keepDamaged = false;  // convert --keep-damaged: entries that fail their checks too
};

// Whether an operand after the first is one more archive rather than the first NAME. byContent
// (x and p, which write what they select): an existing file counts only when its name or its
// first bytes say archive, so that a NAME that is also a file in the directory stays a NAME.
using ArchiveProbe = bool (*)(const std::string& operand, bool byContent);
// The probe the program uses: "-", a FIFO, an existing file (byContent: one whose name looks
// like an archive's or that begins as an ARC archive or a DOS program does), or a name that looks
// like an archive's (LooksLikeArchiveName), even when there is no such file.
bool NamesAnotherArchive(const std::string& operand, bool byContent);
// The operand holds a '/' or ends in .ARC, .ARK, .SDN or .EXE, in any case.
bool LooksLikeArchiveName(const std::string& operand);
// -T FILE: the archives it names, one a line (with --null, each ended by a NUL byte), empty
// lines left out, appended to options.archives; false with the message when it cannot be read.
bool ReadArchiveList(ArcxOptions& options, std::string& error);

// Parses argv[1..]. On failure returns nullopt and sets error to a one-line reason. The probe
// splits the operands of l, t, x and p into archives and NAMEs.
std::optional<ArcxOptions> ParseArcxCommandLine(const std::vector<std::string>& args,
                                                std::string& error,
                                                ArchiveProbe probe = NamesAnotherArchive);
std::string ArcxUsageText();    // --help, ending in a newline
std::string ArcxVersionText();  // --version, ending in a newline

// ---- State ----------------------------------------------------------------------------------
// Each archive is walked on one thread, and everything about the archive being walked is that
// thread's own (thread_local): with --jobs, threads walk archives side by side, each with its
// walk context, and share only what the command line set before they started.
// Counts of one archive, for the listing's totals and the test's summary.
struct ArchiveCounts {
    std::uint64_t entries;         // entries listed or tested
    std::uint64_t originalSize;    // sum of their original sizes
    std::uint64_t compressedSize;  // sum of their stated data sizes
    std::uint64_t failed;          // entries tested with a problem
};
extern thread_local std::vector<std::string> Excludes;  // Options.excludes as patterns

extern thread_local ArcxOptions Options;       // the command line being run
extern thread_local int ArcxStatus;            // worst exit code so far (ArcxOk..ArcxArchiveFailed)
extern OverwritePolicy OverwriteNow;           // Options.overwrite, until an answer A or N fixes it
extern thread_local std::string ShownArchive;  // the current archive's path, escaped for messages
extern thread_local std::string
    ShownEntry;  // the current entry's stored name, escaped; "" between entries
extern thread_local std::vector<std::string> Patterns;  // Options.names as code page 437 patterns
extern thread_local std::vector<bool> PatternUsed;  // some entry of the archive matched the pattern
extern thread_local std::uint64_t
    ArchiveSize;  // the archive's size when it was opened; 0: a pipe, not known
extern thread_local ArchiveCounts Counts;  // the current archive's counts
extern thread_local bool ArchiveFailed;    // the current archive's walk ended on a failure
extern thread_local bool
    ArchiveOpened;  // the current archive could be opened (it is listed, summed up)
extern thread_local bool
    FirstArchive;  // no archive listed yet (separators between tables, JSON commas)
extern thread_local char
    ArchiveFailureText[ShortStr::Capacity + 64];  // how the failed archive's walk ended

// Runs the parsed command over all its archives; returns the exit code.
int RunArcx(const ArcxOptions& options);
// c: writes the new archive of the FILEs (create.cpp); returns the exit code.
int RunCreate(const ArcxOptions& options);
// i: one line (or JSON object) per FILE saying what it is (identify.cpp); returns the exit code.
int RunIdentify(const ArcxOptions& options);
// The whole program: argv in, exit code out (messages on standard error).
int ArcxMain(int argc, char** argv);

// The steps of a run, apart for tests. PrepareArcx takes the walk context (false, said, when
// there is no memory for it), sets up the patterns and the destination; BeginArchive names one
// archive; WalkArchive opens, walks and closes it and allocates nothing for an archive of any size;
// EndArchive reports the NAME operands it left unmatched; FinishArcx returns to the working
// directory.
bool PrepareArcx(const ArcxOptions& options);
// What PrepareArcx does for each thread that walks archives: the options, the thread's walk
// context, the patterns. False, said, when there is no memory for the context.
bool PrepareWalker(const ArcxOptions& options);
void BeginArchive(const std::string& given, const std::string& hostPath);
void WalkArchive();
void EndArchive();
void FinishArcx();
// x: the result of the entry whose file the namer names (HandToNamer) is taken, and said if
// it failed, as the entry's own. Called before anything else is said, asked or named, so that
// every line comes in the order of one thread; nothing when no entry is handed over.
void SettleHandedEntry();
