// The commands over the engine's archive walk. One archive at a time on each thread (jobs.h
// runs several threads): BeginArchive gives the host source its path, WalkArchive drives the walk
// with the command's side of it and says how it ended, EndArchive reports what is left to say.
// Every command walks the archive as the installer does, so an entry decodes to the same bytes
// whatever the command and whichever entries are selected: l passes over each entry by its stated
// size, t decodes every entry, and p and x decode the entries they do not write with the output
// dropped, and say their damage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "arc/arc_io.h"
#include "extract/archive_walk.h"
#include "extract/salvage.h"
#include "extract/walk_context.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/convert.h"
#include "tools/arcx/entry_names.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/jobs.h"
#include "tools/arcx/listing.h"
#include "tools/arcx/overwrite.h"
#include "tools/arcx/reports.h"

// ---- State ------------------------------------------------------------------------------------
thread_local ArcxOptions Options;
thread_local int ArcxStatus = ArcxOk;
OverwritePolicy OverwriteNow = OverwritePolicy::Ask;
thread_local std::string ShownArchive;
thread_local std::string ShownEntry;
thread_local std::vector<std::string> Patterns;
thread_local std::vector<std::string> Excludes;
thread_local std::vector<bool> PatternUsed;
thread_local std::uint64_t ArchiveSize = 0;
thread_local ArchiveCounts Counts{};
thread_local bool ArchiveFailed = false;
thread_local bool FirstArchive = true;
thread_local bool ArchiveOpened = false;
thread_local char ArchiveFailureText[ShortStr::Capacity + 64];

namespace {

constexpr std::size_t ShownEntryRoom = 64;  // 13 stored bytes escaped take at most 52
constexpr std::uint64_t NoEntry = UINT64_MAX;

constexpr std::size_t DamageRoom = 16;  // damage records held without allocating

int SavedDirectory = -1;  // the working directory while -d DIR is current; -1: not moved
thread_local std::uint64_t EntryAt = NoEntry;  // header offset of the entry taken up last
thread_local bool EntryActedOn = false;  // the command acts on that entry (more than decoding)
thread_local ShortStr StoredName(ShortStr::Capacity);  // that entry's stored name
thread_local WalkEntry TakenEntry{};                   // that entry
thread_local HostName EntryFile;                       // x: its host file name
thread_local bool SaidUnsalvageable = false;           // --salvage on a pipe: said once per archive
thread_local const std::string* GivenArchive = nullptr;  // the archive as given, for the listing
thread_local bool ReplaceEntryFile = false;              // x: a file of that name is to be replaced
// The thread's walk context (PrepareWalker): its source is HostArchive, its output the
// command's sink.
thread_local std::unique_ptr<WalkContext> Context;
thread_local ArcSink* CommandSink = nullptr;  // t and p: where decoded entries go (x: per entry)
// x: the entry whose file the namer names (HandToNamer), as its messages show it should the
// naming fail: its ShownEntry, room reserved by PrepareWalker so that keeping it allocates
// nothing.
struct HandedEntryRecord {
    std::string shown;
};
thread_local HandedEntryRecord HandedEntry;

// ---- Verdicts ------------------------------------------------------------------------------
// What became of an entry, the same words in every command (the JSON's "verdict").
constexpr char SoundVerdict[] = "sound";
constexpr char UncheckedVerdict[] = "unchecked";  // l decodes nothing
constexpr char CrcVerdict[] = "CRC failure";
constexpr char UnknownMethodVerdict[] = "unknown method";
constexpr char NoFileNameVerdict[] = "no file name";
constexpr char DamagedVerdict[] = "damaged";
constexpr char CutShortVerdict[] = "cut short";

// Damage found in the archive: kept for the JSON's "errors", its text as "error" has it, and
// the archive marked damaged. The text is ArchiveFailureText, set by the caller.
void NoteDamage(std::uint64_t offset, std::uint64_t length, bool lengthKnown) {
    ArchiveFailed = true;
    DamageRecord record{offset, length, lengthKnown, {}};
    std::snprintf(record.text, sizeof record.text, "%s", ArchiveFailureText);
    Damages.push_back(record);
}

// The entry's data runs past the archive's end (l, and an entry passed over by its size):
// damage, named with the entry.
void DataCutShort() {
    static constexpr char What[] = "the archive ends inside this entry's data";
    Report(What);
    Note(ArcxArchiveFailed);
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "%s: %s", ShownEntry.c_str(),
                  What);
    NoteDamage(EntryAt, ArchiveSize - std::min(ArchiveSize, EntryAt), true);
}

bool RunsPastEnd(const WalkEntry& entry) {
    return ArchiveSeekable && entry.dataAt + entry.header.compressedSize() > ArchiveSize;
}

// t -j: the tested entry's object with its verdict.
void TestedJson(const char* verdict) {
    if (Options.json && Options.command == ArcxCommand::Test) {
        EntryJson(TakenEntry, StoredName.view(), verdict);
    }
}

// ---- What every command does first -------------------------------------------------------
// Names the entry in the messages that follow; false for a header that the end of the archive
// cuts short, which is damage, not an entry (the engine completes it with zeros).
// Fill behind the last entry (a header cut short, or one of no method, made of 0x1A and 0x00
// bytes up to a block's end) is no entry and no damage: the walk ends there.
bool TakeUp(const WalkEntry& entry) {
    ShownEntry.clear();
    EntryAt = entry.headerAt;
    EntryActedOn = false;
    TakenEntry = entry;
    if ((entry.headerCut || !entry.decodable) && HostArchive.FillFrom(entry.headerAt)) {
        return false;
    }
    if (entry.headerCut) {
        std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText,
                      "the archive ends inside the entry header at offset %llu",
                      static_cast<unsigned long long>(entry.headerAt));
        Report(ArchiveFailureText);
        Note(ArcxArchiveFailed);
        NoteDamage(entry.headerAt, ArchiveSize - std::min(ArchiveSize, entry.headerAt),
                   ArchiveSeekable);
        return false;
    }
    StoredName = NameFromField(entry.header.nameField());
    AppendShownName(ShownEntry, StoredName.view(), true);
    return true;
}

// NAMEs and --exclude patterns match the last component of the stored name as it is, so that
// "..", which names no file, is still selected by "..".
bool Selected() {
    const std::string_view name = LastNameComponent(StoredName.view());
    for (const std::string& exclude : Excludes)
        if (MatchesDosPattern(exclude, name)) return false;
    if (Patterns.empty()) return true;
    bool any = false;
    for (std::size_t i = 0; i < Patterns.size(); ++i) {
        if (MatchesDosPattern(Patterns[i], name)) {
            PatternUsed[i] = true;
            any = true;
        }
    }
    return any;
}

// The checks every command makes before it decodes, in this order and with the same words: an
// entry whose data runs past the archive's end passed over by its size (damage, whether
// selected or not), then for a selected entry a method that cannot be decoded and a name that
// names no file (skipped). Nothing (nullptr) when the entry may be decoded; otherwise its
// verdict, said and counted.
const char* VerdictBefore(const WalkEntry& entry, bool selected) {
    if (!entry.decodable && RunsPastEnd(entry)) {
        DataCutShort();
        return CutShortVerdict;
    }
    if (!selected) return nullptr;
    if (!entry.decodable) {
        ReportFormatted("unknown method %d, skipped", entry.storedMethod);
        Note(ArcxEntryFailed);
        return UnknownMethodVerdict;
    }
    if (!entry.fileName) {
        Report("not a usable file name, skipped");
        Note(ArcxEntryFailed);
        return NoFileNameVerdict;
    }
    return nullptr;
}

// t: the entry given a verdict before decoding is counted, shown with -v, and in the JSON.
void TestedBefore(const char* verdict) {
    ++Counts.failed;
    if (Options.verbosity == Verbosity::Verbose) ShowTested(false);
    TestedJson(verdict);
}

// The output is set up (sink): the entry is decoded into it.
EntryData DecodeInto(WalkContext& walk, ArcSink& sink, const WalkEntry& entry) {
    EntryActedOn = true;
    walk.out.sink = &WithinStatedSize(sink, entry.header.originalSize());
    StartOutBuf(walk);
    SetEntryStamp(walk, entry.header);
    return EntryData::Decode;
}

// An entry the command does not act on (not selected, or skipped for its name) is decoded all
// the same, into nothing, so that damage in it is found and said as in any other.
EntryData DecodeUnselected(WalkContext& walk, const WalkEntry& entry) {
    if (!entry.decodable) return EntryData::Skip;
    walk.out.sink = &walk.drop;
    StartOutBuf(walk);
    return EntryData::Decode;
}

// ---- l ------------------------------------------------------------------------------------
EntryData BeginListed(const WalkEntry& entry) {
    if (!TakeUp(entry)) return EntryData::EndWalk;
    const bool selected = Selected();
    // A file's size tells at once; a pipe tells when the skip runs dry (WalkArchive).
    const bool pastEnd = RunsPastEnd(entry);
    if (selected) {
        EntryActedOn = true;
        const char* verdict = pastEnd            ? CutShortVerdict
                              : !entry.decodable ? UnknownMethodVerdict
                              : !entry.fileName  ? NoFileNameVerdict
                                                 : UncheckedVerdict;
        ListEntry(entry, StoredName.view(), verdict);
        if (!entry.fileName && !pastEnd) {
            Report("not a usable file name");
            Note(ArcxEntryFailed);
            ++Counts.failed;
        }
    }
    if (pastEnd) {
        DataCutShort();
        if (selected) ++Counts.failed;
    }
    return EntryData::Skip;  // nothing is decoded: the stated size leads to the next header
}

// ---- t and p ------------------------------------------------------------------------------
EntryData BeginTested(WalkContext& walk, const WalkEntry& entry) {
    if (!TakeUp(entry)) return EntryData::EndWalk;
    const bool selected = Selected();
    if (selected) ++Counts.entries;
    if (const char* verdict = VerdictBefore(entry, selected); verdict != nullptr) {
        if (selected) TestedBefore(verdict);
        return verdict == NoFileNameVerdict ? DecodeUnselected(walk, entry) : EntryData::Skip;
    }
    if (!selected) return DecodeUnselected(walk, entry);
    return DecodeInto(walk, *CommandSink, entry);
}

EntryData BeginPrinted(WalkContext& walk, const WalkEntry& entry) {
    if (!TakeUp(entry)) return EntryData::EndWalk;
    const bool selected = Selected();
    if (const char* verdict = VerdictBefore(entry, selected); verdict != nullptr) {
        return verdict == NoFileNameVerdict ? DecodeUnselected(walk, entry) : EntryData::Skip;
    }
    if (!selected) return DecodeUnselected(walk, entry);
    return DecodeInto(walk, *CommandSink, entry);
}

// ---- x ------------------------------------------------------------------------------------
// -L: the letters A to Z of the host name in lower case.
void LowerCase(HostName& name) {
    for (int i = 0; i < name.length; ++i)
        if (name.bytes[i] >= 'A' && name.bytes[i] <= 'Z') name.bytes[i] += 'a' - 'A';
}

EntryData BeginExtracted(WalkContext& walk, const WalkEntry& entry) {
    if (!TakeUp(entry)) return EntryData::EndWalk;
    const bool selected = Selected();
    if (const char* verdict = VerdictBefore(entry, selected); verdict != nullptr) {
        return verdict == NoFileNameVerdict ? DecodeUnselected(walk, entry) : EntryData::Skip;
    }
    if (!selected) return DecodeUnselected(walk, entry);
    MakeHostName(StoredName.view(), EntryFile);
    if (Options.lowerCase) LowerCase(EntryFile);
    ReplaceEntryFile = false;
    // Into a directory that was empty, a name is found taken only when the entry is named.
    // Otherwise the entry before stands named first: it may have had this name.
    struct stat existing {};
    if (!DestinationWasEmpty) SettleHandedEntry();
    if (!DestinationWasEmpty && ::lstat(EntryFile.bytes, &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            Report("a directory of that name is in the way, skipped");
            Note(ArcxEntryFailed);
            return DecodeUnselected(walk, entry);
        }
        if (!MayReplace()) return DecodeUnselected(walk, entry);
        ReplaceEntryFile = true;
    }
    if (!OpenEntryFile()) {
        ReportFormatted("cannot create a file: %s", std::strerror(errno));
        Note(ArcxArchiveFailed);
        return DecodeUnselected(walk, entry);
    }
    return DecodeInto(walk, UseEntryFileOutput(), entry);
}

// ---- convert ------------------------------------------------------------------------------
// As x takes entries up, but into the new archive: the same names, the same bytes.
EntryData BeginConverted(WalkContext& walk, const WalkEntry& entry) {
    if (!TakeUp(entry)) return EntryData::EndWalk;
    ++Counts.entries;
    if (const char* verdict = VerdictBefore(entry, true); verdict != nullptr) {
        return verdict == NoFileNameVerdict ? DecodeUnselected(walk, entry) : EntryData::Skip;
    }
    MakeHostName(StoredName.view(), EntryFile);
    return DecodeInto(walk, UseConvertedEntryOutput(), entry);
}

// ---- After decoding -----------------------------------------------------------------------
// Reports a size or CRC that does not match, data that ends elsewhere than its header says and
// data that the end of the archive cuts short; true when there was none of them.
// The verdict of the entry just checked.
thread_local const char* CheckedVerdict = SoundVerdict;

// Data that the archive's end cuts short: damage, said whether the entry is selected or not.
void DecodedDataCutShort(const WalkEntry& entry, const EntryOutcome& outcome) {
    char what[96];
    std::snprintf(what, sizeof what,
                  "the archive ends inside this entry (%llu of %u bytes of data)",
                  static_cast<unsigned long long>(outcome.dataRead),
                  static_cast<unsigned>(entry.header.compressedSize()));
    Report(what);
    Note(ArcxArchiveFailed);
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "%s: %s", ShownEntry.c_str(),
                  what);
    NoteDamage(entry.headerAt, ArchiveSize - std::min(ArchiveSize, entry.headerAt),
               ArchiveSeekable);
}

bool CheckOutcome(const WalkEntry& entry, const EntryOutcome& outcome) {
    const ArcHeader& h = entry.header;
    bool problem = false;
    CheckedVerdict = SoundVerdict;
    if (outcome.cutShort) {
        DecodedDataCutShort(entry, outcome);
        CheckedVerdict = CutShortVerdict;
        problem = true;
    } else {
        if (outcome.dataEndShift != 0) {
            const auto shift = static_cast<unsigned long long>(
                outcome.dataEndShift < 0 ? -outcome.dataEndShift : outcome.dataEndShift);
            ReportFormatted("its data ends %llu byte%s %s the size its header gives", shift,
                            shift == 1 ? "" : "s", outcome.dataEndShift < 0 ? "before" : "after");
            Note(ArcxEntryFailed);
            CheckedVerdict = DamagedVerdict;
            problem = true;
        }
        if (outcome.bytesOut != h.originalSize()) {
            ReportFormatted("decodes to %llu bytes, the header says %u",
                            static_cast<unsigned long long>(outcome.bytesOut),
                            static_cast<unsigned>(h.originalSize()));
            Note(ArcxEntryFailed);
            CheckedVerdict = DamagedVerdict;
            problem = true;
        }
    }
    if (!outcome.crcMatches) {
        Report("fails CRC check");
        Note(ArcxEntryFailed);
        if (!problem) CheckedVerdict = CrcVerdict;
        problem = true;
    }
    if (problem) ++Counts.failed;
    return !problem;
}

// A hook that failed while the entry was decoded, or fails as its output closes, ends the walk
// before anything is said about the entry: WalkArchive says what failed.
bool EndDecoded(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) {
    if (!CloseOutFile(walk).ok()) return false;
    (void)CheckOutcome(entry, outcome);
    return true;
}

bool EndTested(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) {
    if (!CloseOutFile(walk).ok()) return false;
    const bool clean = CheckOutcome(entry, outcome);
    if (Options.verbosity == Verbosity::Verbose) ShowTested(clean);
    TestedJson(CheckedVerdict);
    return true;
}

// An entry decoded only to move the reader: only damage is said about it.
bool EndUnselected(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) {
    if (!CloseOutFile(walk).ok()) return false;
    if (outcome.cutShort) DecodedDataCutShort(entry, outcome);
    return true;
}

// The complete file gets its name; a name that was free when the entry began and is taken now
// is never replaced unless the overwrite rules say so, asked again. False when the file is not
// kept.
bool NameExtracted() {
    if (NameEntryFile(EntryFile.bytes, ReplaceEntryFile)) return true;
    if (errno == EEXIST && !ReplaceEntryFile) {
        if (!MayReplace()) {
            DropEntryFile();
            return false;
        }
        if (NameEntryFile(EntryFile.bytes, true)) return true;
    }
    ReportFormatted("cannot create the file: %s", std::strerror(errno));
    Note(ArcxArchiveFailed);
    return false;
}

// What NameExtracted does after the first naming failed, for the file the namer gave back (fd,
// -1 when the failure closed it): a name taken meanwhile is asked about, then replaced or kept;
// any other failure is said.
void NameReturnedExtracted(int fd, int err, const char* name) {
    if (err == EEXIST && fd >= 0) {
        if (!MayReplace()) {
            DropReturnedFile(fd);
            return;
        }
        if (NameReturnedFile(fd, name)) return;
        err = errno;
    } else if (fd >= 0) {
        DropReturnedFile(fd);
    }
    ReportFormatted("cannot create the file: %s", std::strerror(err));
    Note(ArcxArchiveFailed);
}

// The entry's outcome leaves nothing to say once its file has its name (CheckOutcome is
// silent, the date set, no -v line): only such an entry's naming may go to the namer, whose
// success then says nothing at all.
bool NothingToSayWhenNamed(const WalkEntry& entry, const EntryOutcome& outcome) {
    return !outcome.cutShort && outcome.dataEndShift == 0 &&
           outcome.bytesOut == entry.header.originalSize() && outcome.crcMatches &&
           EntryOutput.stampErrno == 0 && Options.verbosity != Verbosity::Verbose;
}

// A file that fails only its checks stays, as in the installer; one that the archive's end cut
// short is not finished and never gets its name (a file it was to replace stays). Every message
// about a kept entry comes after its file is in place, so that a message that cannot be written
// (its reader gone) ends the run with the entry complete under its name.
bool EndExtracted(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) {
    // Stamped; the file stays open, without its name, until NameExtracted.
    if (!CloseOutFile(walk).ok()) return false;
    if (outcome.cutShort) {
        DropEntryFile();
        (void)CheckOutcome(entry, outcome);
        return true;
    }
    SettleHandedEntry();  // the entry before stands named, or is said, before this one is named
    if (!ReplaceEntryFile && NothingToSayWhenNamed(entry, outcome) &&
        HandToNamer(EntryFile.bytes)) {
        HandedEntry.shown.assign(ShownEntry);
        (void)CheckOutcome(entry, outcome);  // silent: the verdict only
        return true;
    }
    if (!NameExtracted()) return true;
    (void)CheckOutcome(entry, outcome);
    if (EntryOutput.stampErrno != 0) {
        ReportFormatted("cannot set its date: %s", std::strerror(EntryOutput.stampErrno));
        Note(ArcxEntryFailed);
    }
    if (Options.verbosity == Verbosity::Verbose) {
        if (EntryFile.controlBytes) Report("control characters of its name written as '_'");
        ShowExtracted(EntryFile);
    }
    return true;
}

// An entry that fails its checks is said (CheckOutcome) and left out, unless --keep-damaged
// keeps it with what was wrong beside its header's fields. False when the new archive cannot be
// written: nothing more is read.
bool EndConverted(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) {
    if (!CloseOutFile(walk).ok()) return false;
    const bool sound = CheckOutcome(entry, outcome);
    if (!sound && !Options.keepDamaged) {
        Report("left out of the new archive (--keep-damaged keeps it)");
        return true;
    }
    const char* damage = "";
    if (!sound) damage = outcome.cutShort ? "cut-short" : outcome.crcMatches ? "size" : "crc";
    if (!AddConvertedEntry(entry, EntryFile.bytes, walk.out.OutStamp, damage)) return false;
    if (Options.verbosity == Verbosity::Verbose) Report("converted");
    return true;
}

// ---- Ends of an entry or of the archive --------------------------------------------------
// The engine ended the entry, not the archive (a variant it cannot decode): reported and
// dropped. The decoder took only the bytes it counted, so SkipStoppedEntry goes on behind the
// rest of the entry's data.
void ReportStoppedEntry(WalkContext& walk) {
    DiscardOutFile(walk);
    if (EntryActedOn) {
        ReportFormatted("%s, skipped", FailureWords(EngineFailure));
        Note(ArcxEntryFailed);
        ++Counts.failed;
        // A variant of its method that cannot be decoded: its verdict is an unknown method's.
        if (Options.verbosity == Verbosity::Verbose && Options.command == ArcxCommand::Test) {
            ShowTested(false);
        }
        TestedJson(UnknownMethodVerdict);
    }
}

void SkipStoppedEntry(WalkContext& walk) {
    ReportStoppedEntry(walk);
    SkipArcBytes(walk, walk.in.BytesLeft);
}

// ---- --salvage: what the salvaging walk tells ------------------------------------------
// Damaged data ended the entry being decoded; the walk reads on behind it.
void DamagedEntry(WalkContext& walk, const ArcStatus& failure) {
    EngineFailure = failure;
    if (failure.failure == ArcFailureKind::CodeWidth) {  // not damage: a variant, as without
        ReportStoppedEntry(walk);  // salvage; the salvaging walk goes on where the size leads
        return;
    }
    DiscardOutFile(walk);  // the entry cut off leaves no file behind
    ArchiveFailed = true;
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "%s", FailureWords(failure));
    if (!EntryActedOn) return;  // only decoded to move the reader: the span tells the rest
    NoteDamage(EntryAt, 0, false);
    Report(ArchiveFailureText);
    Note(ArcxArchiveFailed);
    ++Counts.failed;
    if (Options.verbosity == Verbosity::Verbose && Options.command == ArcxCommand::Test) {
        ShowTested(false);
    }
    TestedJson(DamagedVerdict);
}

void SkippedDamage(std::uint64_t at, std::uint64_t length) {
    ShownEntry.clear();
    std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText,
                  "skipped %llu bytes of damage at offset %llu",
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(at));
    Report(ArchiveFailureText);
    Note(ArcxArchiveFailed);
    NoteDamage(at, length, true);
}

// The commands as the walk's program: BeginEntry and EndEntry by the command, and with
// --salvage what the salvaging walk tells.
class CommandProgram final : public SalvageProgram {
  public:
    EntryData BeginEntry(WalkContext& walk, const WalkEntry& entry) override {
        switch (Options.command) {
            case ArcxCommand::Test:
                return BeginTested(walk, entry);
            case ArcxCommand::Print:
                return BeginPrinted(walk, entry);
            case ArcxCommand::Extract:
                return BeginExtracted(walk, entry);
            case ArcxCommand::Convert:
                return BeginConverted(walk, entry);
            case ArcxCommand::List:
            case ArcxCommand::Create:  // RunCreate, no walk
            case ArcxCommand::Identify:
            case ArcxCommand::Help:
            case ArcxCommand::Version:
                break;
        }
        return BeginListed(entry);
    }
    bool EndEntry(WalkContext& walk, const WalkEntry& entry, const EntryOutcome& outcome) override {
        if (!EntryActedOn) return EndUnselected(walk, entry, outcome);
        switch (Options.command) {
            case ArcxCommand::Test:
                return EndTested(walk, entry, outcome);
            case ArcxCommand::Extract:
                return EndExtracted(walk, entry, outcome);
            case ArcxCommand::Convert:
                return EndConverted(walk, entry, outcome);
            case ArcxCommand::List:  // decodes nothing
            case ArcxCommand::Print:
            case ArcxCommand::Create:
            case ArcxCommand::Identify:
            case ArcxCommand::Help:
            case ArcxCommand::Version:
                break;
        }
        return EndDecoded(walk, entry, outcome);
    }
    void Damage(WalkContext& walk, const ArcStatus& failure) override {
        DamagedEntry(walk, failure);
    }
    void Skipped(WalkContext&, std::uint64_t at, std::uint64_t length) override {
        SkippedDamage(at, length);
    }
};

// What ended the walk of the archive (status: not CodeWidth, which ends only the entry).
void ReportArchiveFailure(const WalkContext& walk, const ArcStatus& status) {
    EngineFailure = status;
    const std::uint64_t headerAt = walk.walk.HeaderAt;
    // The walk had gone on to the next header when it failed.
    const bool inHeader = EntryAt != headerAt;
    if (inHeader) ShownEntry.clear();
    if (status.failure != ArcFailureKind::InvalidHeader) {
        // A hook's failure (HostFailureText), no memory, or damaged data.
        std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText, "%s", FailureWords(status));
    } else if (headerAt == 0) {
        std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText,
                      "not an ARC archive (no entry header at its start)");
    } else {
        std::snprintf(ArchiveFailureText, sizeof ArchiveFailureText,
                      "missing or invalid header at offset %llu",
                      static_cast<unsigned long long>(headerAt));
    }
    Report(ArchiveFailureText);
    if (status.failure == ArcFailureKind::InputFailed ||
        status.failure == ArcFailureKind::NoMemory) {
        ArchiveFailed = true;  // no damage: the host failed
    } else {
        NoteDamage(inHeader ? headerAt : EntryAt, 0, false);
    }
    if (!inHeader && EntryActedOn) {  // the entry whose data ended the archive
        ++Counts.failed;
        if (Options.verbosity == Verbosity::Verbose && Options.command == ArcxCommand::Test) {
            ShowTested(false);
        }
        TestedJson(DamagedVerdict);
    }
}

}  // namespace

bool PrepareWalker(const ArcxOptions& options) {
    Options = options;
    ArcxStatus = ArcxOk;
    SyncEveryFile = options.sync;
    // The decoders' tables and buffers, taken before any walk: nothing is allocated after
    // (--salvage proves entries on a context of its own, taken here too).
    // A run before on this thread (tests, the fuzz target) leaves its context, which goes
    // back to the state of a fresh one in the memory it has.
    if (Context != nullptr) {
        ResetWalkContext(*Context);
    } else {
        Context = NewWalkContext();
    }
    if (Context != nullptr && options.salvage && Context->proof == nullptr) {
        Context->proof = NewWalkContext();
    }
    if (Context == nullptr || (options.salvage && Context->proof == nullptr)) {
        PutErr("arcx: out of memory\n");
        Note(ArcxArchiveFailed);
        return false;
    }
    Context->in.source = &HostArchive;
    Context->out.sink = &Context->drop;
    Patterns.clear();
    for (const std::string& name : options.names)
        Patterns.push_back(DosPattern(name));
    Excludes.clear();
    for (const std::string& name : options.excludes)
        Excludes.push_back(DosPattern(name));
    PatternUsed.assign(Patterns.size(), false);
    ShownEntry.reserve(ShownEntryRoom);
    HandedEntry.shown.reserve(ShownEntryRoom);
    Damages.reserve(DamageRoom);
    PrepareListing();
    CommandSink = &Context->drop;  // t: decoded and checked, never kept
    return true;
}

bool PrepareArcx(const ArcxOptions& options) {
    OverwriteNow = options.overwrite;
    FirstArchive = true;
    ArchiveIndex = 0;
    if (!PrepareWalker(options)) return false;
    if (options.command == ArcxCommand::Print) {
        CommandSink = &UseStandardOutput();  // a stream: neither stamped, closed nor deleted
    }
    if (options.command == ArcxCommand::Extract && !options.directory.empty()) {
        // Made like mkdir -p, then entered: entries are created by their bare names there.
        std::string path;
        std::size_t at = 0;
        int mkdirErrno = 0;  // why the directory could not be made, when it could not
        while (at != std::string::npos) {
            at = options.directory.find('/', at + 1);
            path = options.directory.substr(0, at);
            if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
                mkdirErrno = errno;
                break;
            }
        }
        SavedDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::chdir(options.directory.c_str()) != 0) {
            // A directory that is missing because it could not be made: the cause is why not
            // (a read-only file system, no permission), not that it is missing.
            const bool notMade = errno == ENOENT && mkdirErrno != 0;
            std::fprintf(stderr, "arcx: %s: cannot %s the directory: %s\n",
                         ShownName(options.directory, false).c_str(), notMade ? "make" : "enter",
                         std::strerror(notMade ? mkdirErrno : errno));
            if (SavedDirectory >= 0) ::close(SavedDirectory);
            SavedDirectory = -1;
            Note(ArcxArchiveFailed);
            return false;
        }
    }
    DestinationWasEmpty = options.command == ArcxCommand::Extract && WorkingDirectoryIsEmpty();
    return true;
}

void BeginArchive(const std::string& given, const std::string& hostPath) {
    ShownArchive = ShownName(given, false);
    ShownEntry.clear();
    HostArchive.SetPath(hostPath);
    ArchiveSize = 0;
    ArchiveOpened = false;
    std::fill(PatternUsed.begin(), PatternUsed.end(), false);
    Counts = {};
    ArchiveFailed = false;
    ArchiveFailureText[0] = '\0';
    EntryAt = NoEntry;
    EntryActedOn = false;
    SaidUnsalvageable = false;
    GivenArchive = &given;
    ArchiveStatus = ArcxOk;
    Damages.clear();
}

void WalkArchive() {
    WalkContext& walk = *Context;
    CommandProgram program;
    ArcStatus status = OpenArchive(walk);
    // In JSON every archive has its object; otherwise only an archive that opened is listed:
    // one that cannot be read gives its one line on standard error and nothing on standard
    // output.
    ArchiveOpened = status.ok();
    if (Options.json) ListHeading(*GivenArchive);
    if (status.ok()) {
        if (Options.command == ArcxCommand::List && !Options.json) ListHeading(*GivenArchive);
        for (;;) {
            if (Options.salvage && ArchiveSeekable) {
                status = SalvageEntries(walk, program, ArchiveSize);
            } else {
                // Salvage moves back in the archive, which a pipe cannot do.
                if (Options.salvage && !SaidUnsalvageable) {
                    Report("--salvage needs a regular file; a pipe is read without it");
                    SaidUnsalvageable = true;
                }
                status = WalkEntries(walk, program);
            }
            if (status.failure != ArcFailureKind::CodeWidth) break;
            // Only the entry ended: the walk goes on behind the rest of its data.
            EngineFailure = status;
            SkipStoppedEntry(walk);
            status = walk.failure;  // the skip's own failure, if any
            if (!status.ok()) break;
        }
        if (status.ok() && Options.command == ArcxCommand::List && ArchiveSkipFellShort &&
            !ArchiveFailed) {
            DataCutShort();  // the last entry listed, whose data the pipe did not hold
        }
        // Zero bytes of fill where the next header would be: the end, not damage.
        if (status.failure == ArcFailureKind::InvalidHeader && walk.walk.HeaderAt > 0 &&
            HostArchive.FillFrom(walk.walk.HeaderAt)) {
            status = ArcStatus{};
        }
    }
    SettleHandedEntry();                     // the last entry's result belongs to this archive
    if (!status.ok()) DiscardOutFile(walk);  // the entry cut off leaves no file behind
    CloseArchive(walk);
    if (!status.ok()) {
        ReportArchiveFailure(walk, status);
        Note(ArcxArchiveFailed);
        ArchiveFailed = true;
    }
    ShownEntry.clear();
}

void EndArchive() {
    if (ArchiveOpened && !ArchiveFailed) {
        for (std::size_t i = 0; i < Patterns.size(); ++i) {
            if (PatternUsed[i]) continue;
            ShownEntry = ShownName(Options.names[i], false);
            Report("no entry matches");
            Note(ArcxEntryFailed);
        }
        ShownEntry.clear();
    }
    if (Options.json) return ListTotals();  // the object's end, for every archive
    if (!ArchiveOpened) return;             // said on standard error, and nothing more
    if (Options.command == ArcxCommand::List) {
        ListTotals();
    } else if (Options.command == ArcxCommand::Test && Options.verbosity != Verbosity::Quiet) {
        TestSummary();
    }
}

void SettleHandedEntry() {
    if (!Namer.pending) return;
    int fd = -1;
    const int err = TakeNamedResult(fd);
    if (err == 0) return;
    // Said and asked as that entry's own, whatever entry is current now.
    std::swap(ShownEntry, HandedEntry.shown);
    NameReturnedExtracted(fd, err, Namer.name);
    std::swap(ShownEntry, HandedEntry.shown);
}

void FinishArcx() {
    SettleHandedEntry();
    StopNamer();  // before the directory changes: the namer names relative to it
    if (SavedDirectory >= 0) {
        (void)!::fchdir(SavedDirectory);
        ::close(SavedDirectory);
        SavedDirectory = -1;
    }
}

namespace {

void Tally(RunCounts& run, const ArchiveCounts& counts, bool damaged) {
    ++run.archives;
    run.entries += counts.entries;
    run.failed += counts.failed;
    if (damaged) ++run.damaged;
}

// One archive on the calling thread, its outcome into result.
void WalkOne(std::size_t index, const std::string& given, const std::string& hostPath,
             ArchiveResult& result) {
    ArchiveIndex = index;
    BeginArchive(given, hostPath);
    WalkArchive();
    EndArchive();
    result.status = ArchiveStatus;
    result.damaged = ArchiveFailed || !ArchiveOpened;
    result.counts = Counts;
}

}  // namespace

int RunArcx(const ArcxOptions& options) {
    if (options.command == ArcxCommand::Create) return RunCreate(options);
    if (options.command == ArcxCommand::Identify) return RunIdentify(options);
    // Archives named relative to the working directory stay reachable after -d moves into DIR.
    std::vector<std::string> hostPaths;
    std::string cwd;
    if (!options.directory.empty()) {
        char buffer[PATH_MAX];
        if (::getcwd(buffer, sizeof buffer) != nullptr) cwd = buffer;
    }
    for (const std::string& archive : options.archives) {
        hostPaths.push_back(!cwd.empty() && !archive.empty() && archive[0] != '/' && archive != "-"
                                ? cwd + "/" + archive
                                : archive);
    }
    if (!PrepareArcx(options)) return ArcxStatus;
    const bool converting = options.command == ArcxCommand::Convert;
    if (converting && !BeginConversion(options)) {
        FinishArcx();
        return ArcxStatus;
    }
    BeginListing();
    RunCounts run;
    RunOperands(
        options, JobsOf(options),
        [&](std::size_t i, ArchiveResult& result) {
            WalkOne(i, options.archives[i], hostPaths[i], result);
        },
        [&](const ArchiveResult& result) {
            Note(result.status);
            Tally(run, result.counts, result.damaged);
        });
    EndListing();
    const bool summed =
        options.command == ArcxCommand::List || options.command == ArcxCommand::Test;
    if (summed && options.archives.size() > 1 && !options.json &&
        options.verbosity != Verbosity::Quiet) {
        RunTotals(run);
    }
    // The new archive holds every sound entry of an archive that could be read, damaged or not;
    // of one that could not be opened, or that is no ARC archive at all, there is none.
    if (converting) (void)FinishConversion(ArchiveOpened && (!ArchiveFailed || Counts.entries > 0));
    FinishArcx();
    CheckStandardOutput(std::fflush(stdout));
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "arcx: write error on standard output: %s\n",
                     std::strerror(StandardOutputErrno != 0 ? StandardOutputErrno : EIO));
        Note(ArcxArchiveFailed);
    }
    return ArcxStatus;
}
