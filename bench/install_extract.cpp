// kav-install-extract [-s SIZE] DEST ARCHIVE: the installer's extraction of one archive, as it
// runs inside kavinstall (the DOS stand-in's files, the installer's hooks of the seam, its lines
// on the emulated screen), without a terminal: C: is the host directory DEST, with the capacity
// SIZE when given (suffixes K, M, G, as `-d C=DEST,size=SIZE`), and D: the archive's directory.
// Every entry goes into C:\ and replaces a file already there. Exit 0 when the walk ran to the
// end, 1 when the installer ended it (a fatal message, a full disk), 2 on a usage error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/dos_seam.h"
#include "installer/driver.h"
#include "installer/extraction.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/key_source.h"
#include "platform/pc/pc.h"
#include "platform/pc/scripted_console.h"

namespace {

bool walkEnded = false;  // the walk returned, not the installer's fatal exit

void Body() {
    ConsoleInit();
    ExtractArchive();
    walkEnded = true;
}

std::string Absolute(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

}  // namespace

int main(int argc, char** argv) {
    std::string size;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "-s") {
        size = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: kav-install-extract [-s SIZE] DEST ARCHIVE\n");
        return 2;
    }
    const std::string dest = Absolute(argv[first]);
    const std::string archive = Absolute(argv[first + 1]);
    const std::size_t slash = archive.rfind('/');
    const std::string archiveDir = slash == 0 ? "/" : archive.substr(0, slash);
    std::string error;
    std::string mapping = "C=" + dest + (size.empty() ? "" : ",size=" + size);
    const auto c = dos::ParseDriveSpec(mapping, error);
    const auto d = dos::ParseDriveSpec("D=" + archiveDir, error);
    if (!c || !d || !dos::MapDrive(*c, error) || !dos::MapDrive(*d, error) ||
        !dos::StartIn(dest, error)) {
        std::fprintf(stderr, "kav-install-extract: %s\n", error.c_str());
        return 2;
    }
    pc::PowerOn(3);
    scripted::ScriptedConsole console;
    UseConsoleDevice(&console);
    InitInstaller();
    OverwriteAll = true;  // as after the answer A
    ArcName = "D:\\" + archive.substr(slash + 1);
    RunProgram(Body);
    return walkEnded ? 0 : 1;
}
