// kav-extract-entry ARCHIVE OUTPUT: decodes the first entry of ARCHIVE into the host file
// OUTPUT through the same buffered input, decoders and CRC as the installer, and arcx's entry
// file (unnamed until complete, then named in place of OUTPUT),
// as one process the benchmark script can time side by side with another decompressor. Exit 0 when
// the CRC matches, 1 when it does not, 2 on a fatal condition or a usage error.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "arc/arc_io.h"
#include "decode/decode_context.h"
#include "extract/archive_walk.h"
#include "extract/walk_context.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/host_files.h"
#include "tools/arcx/reports.h"

namespace {

// What ended the decoding: a host call's failure in arcx's words, damage in the engine's.
int Failed(const WalkContext& walk, const ArcStatus& status) {
    if (status.failure == ArcFailureKind::InputFailed ||
        status.failure == ArcFailureKind::OutputFailed) {
        std::fprintf(stderr, "kav-extract-entry: %s\n", HostFailureText);
    } else {
        const ShortStr arcName(HostArchive.Path(), 79);
        std::fprintf(stderr, "kav-extract-entry: %s\n",
                     ArcFailureText(status, arcName, walk.out.OutName).str().c_str());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kav-extract-entry ARCHIVE OUTPUT\n");
        return 2;
    }
    const std::unique_ptr<WalkContext> walk = NewWalkContext();
    if (walk == nullptr) {
        std::fprintf(stderr, "kav-extract-entry: out of memory\n");
        return 2;
    }
    HostArchive.SetPath(argv[1]);
    walk->in.source = &HostArchive;
    ArcStatus status = OpenArchive(*walk);
    if (!status.ok()) return Failed(*walk, status);
    ArcHeader header;
    if (!ReadHeader(*walk, header, status)) return status.ok() ? 2 : Failed(*walk, status);
    (void)CheckMethod(*walk, header);  // OutName, for the messages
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
    walk->out.sink = &UseEntryFileOutput();
    StartOutBuf(*walk);
    status = DecodeEntryData(*walk, walk->walk.ArcMethod, header);
    const bool crcOk = walk->out.RunningCrc == header.crc();
    if (status.ok()) status = CloseOutFile(*walk);
    if (!status.ok()) {
        DiscardOutFile(*walk);
        CloseArchive(*walk);
        return Failed(*walk, status);
    }
    CloseArchive(*walk);
    if (!NameEntryFile(name.c_str(), true)) {
        std::perror(argv[2]);
        return 2;
    }
    return crcOk ? 0 : 1;
}
