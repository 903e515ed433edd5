// arcx convert: the entries of an ARC archive into a tar, zip or 7z archive, written by
// libarchive. Each entry goes in with the bytes x would write, in archive order, under its name
// in UTF-8, dated by its DOS stamp, mode 0644; what else its ARC header held (the stored name's
// bytes, the DOS date and time words, the method, the CRC, the packed size) goes with it: as
// extended attributes in the pax headers of tar (SCHILY.xattr.user.arc.*), as the entry's comment
// in the zip's central directory. 7z has no place for them.
//
// The output is written like an extracted entry (entry_output.h): without a name until it is
// complete, so that a run that fails leaves no partial OUTPUT, and with -o only then in place of
// an existing one. An entry is gathered whole before it is written (in memory up to a bound,
// behind it in an unnamed scratch file), since tar must state its size before its bytes and the
// entry's verdict is known only at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arc/arc_io.h"
#include "extract/archive_walk.h"
#include "tools/arcx/arcx.h"

// The output formats, by the name --format takes and the suffixes OUTPUT may end in.
enum class ConvertFormat { Tar, TarGzip, TarXz, TarZstd, Zip, SevenZip };

// The format --format names (tar, tar.gz, tgz, tar.xz, txz, tar.zst, tzst, zip, 7z), or the one
// OUTPUT's suffix says (any case); nullopt when neither does.
std::optional<ConvertFormat> ConvertFormatNamed(std::string_view name);
std::optional<ConvertFormat> ConvertFormatOfPath(std::string_view path);

// What goes with an entry beside its bytes: the header's fields as the entry's comment (zip) or
// its extended attributes (tar), one "key=value" each, in this order: name (the stored name's
// bytes in hex), date and time (the DOS words, 0xHHHH), method, crc (0xHHHH), packed (the
// stored data size); and, for an entry kept with --keep-damaged, what was wrong with it.
std::string ArcHeaderComment(const ArcHeader& header, std::uint8_t storedMethod,
                             std::string_view damage);

// Sets up the conversion of one archive into options.output: the format, the output file (or
// standard output) and the writer. False, said, when it cannot be done; nothing is left then.
bool BeginConversion(const ArcxOptions& options);
// The output of the entry about to be decoded: gathered until AddConvertedEntry.
ArcSink& UseConvertedEntryOutput();
// The gathered entry into the new archive under hostName, dated stamp (the DOS stamp); damage
// is "" for an entry kept whole and sound. False, said, when the writer fails: the run ends.
bool AddConvertedEntry(const WalkEntry& entry, const char* hostName, std::uint32_t stamp,
                       std::string_view damage);
// Ends the new archive: keep gives it its name (or has written it to standard output), else it
// goes. False, said, when it cannot be completed (and nothing is left).
bool FinishConversion(bool keep);
