// kav-extract-entry ARCHIVE OUTPUT: decodes the first entry of ARCHIVE into the host file
// OUTPUT through the same buffered input, decoders and CRC as the installer and arcx's host files,
// as one process the benchmark script can time side by side with another decompressor. Exit 0 when
// the CRC matches, 1 when it does not, 2 on a fatal condition or a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "extract/archive_walk.h"
#include "tools/arcx/arcx.h"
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
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(argv[2]);
            return 2;
        }
        UseHostOutput(fd, argv[2]);
        StartOutBuf();
        const bool crcOk = DecodeEntryData(header);
        CloseOutFile();
        CloseArchive();
        return crcOk ? 0 : 1;
    } catch (const Fatal&) {
        return 2;
    } catch (const ArchiveEnded&) {  // arcx's host files: a host call failed
        std::fprintf(stderr, "kav-extract-entry: %s\n", ArchiveFailureText);
        return 2;
    }
}
