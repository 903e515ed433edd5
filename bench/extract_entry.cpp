// kav-extract-entry ARCHIVE OUTPUT: decodes the first entry of ARCHIVE into the host file
// OUTPUT through the same buffered input, decoders and CRC as the installer, and arcx's entry
// file (unnamed until complete, then named in place of OUTPUT),
// as one process the benchmark script can time side by side with another decompressor. Exit 0 when
// the CRC matches, 1 when it does not, 2 on a fatal condition or a usage error.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "extract/archive_walk.h"
#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/reports.h"

namespace {

struct Fatal {};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kav-extract-entry ARCHIVE OUTPUT\n");
        return 2;
    }
    ArcSeam.fatal = [](const ArcFailure& failure) {
        std::fprintf(stderr, "kav-extract-entry: %s\n", ArcFailureText(failure).str().c_str());
        throw Fatal{};
    };
    ArcSeam.stop = ArcSeam.fatal;
    try {
        AllocateCrunchTable();
        UseHostArchive(argv[1]);
        OpenArchive();
        ArcHeader header;
        if (!ReadHeader(header)) return 2;
        // arcx makes its entries' files in the working directory: OUTPUT's own.
        const std::string output = argv[2];
        const std::size_t slash = output.rfind('/');
        const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
        if (slash != std::string::npos && ::chdir(output.substr(0, slash + 1).c_str()) != 0) {
            std::perror(argv[2]);
            return 2;
        }
        if (!OpenEntryFile()) {
            std::perror(argv[2]);
            return 2;
        }
        UseEntryFileOutput();
        StartOutBuf();
        const bool crcOk = DecodeEntryData(header);
        CloseOutFile();
        CloseArchive();
        if (!NameEntryFile(name.c_str(), true)) {
            std::perror(argv[2]);
            return 2;
        }
        return crcOk ? 0 : 1;
    } catch (const Fatal&) {
        return 2;
    } catch (const ArchiveEnded&) {  // arcx's host files: a host call failed
        std::fprintf(stderr, "kav-extract-entry: %s\n", ArchiveFailureText);
        return 2;
    }
}
