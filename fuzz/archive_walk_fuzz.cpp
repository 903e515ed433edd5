// The archive walk on arbitrary archive bytes, into a real destination directory on a temporary
// drive, with the real screen on a scripted keyboard and the installer's exit procedure.
//
// Input: the archive itself. Its last byte also sets the scene (for a real archive that is the
// end marker's 0, the plain scene): bits 0-1 the drive's capacity (none, 64 KB, 4 KB, 600
// bytes), bits 2-3 the keys answered at the overwrite and disk-space questions, bit 4 a disk
// that fills after 3,000 bytes, bit 5 a failing close, bit 6 the archive read as a DOS file
// from the drive instead of from memory.
//
// Invariants: nothing outside the destination changes; no file the walk was writing when the
// run ended stays behind (files completed before stay); no output file and no descriptor is
// left open; the start-up directory is current again and no run-time error report is pending.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "arc/arc_io.h"
#include "extract/walk_context.h"
#include "fuzz_support.h"
#include "installer/dos_seam.h"
#include "installer/driver.h"
#include "installer/extraction.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"

namespace {

std::string driveC;  // host directory of C:
std::string dest;    // C:\DEST, the destination

std::set<std::string> created;    // host files the walk created in this run
std::set<std::string> completed;  // those it closed after writing them in full

void NoteCreate(const std::string& hostPath) {
    created.insert(hostPath);
}

// The installer's own sink, with every close of an output file noted.
class NotingSink final : public ArcSink {
  public:
    ArcSink* installer = nullptr;
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        return installer->Write(data, count);
    }
    bool Close(std::uint32_t stamp) override {
        completed.insert(OutFile.hostPath);
        return installer->Close(stamp);
    }
    void Discard() override { installer->Discard(); }
};

void SetUp() {
    driveC = fuzz::ScratchDirectory() + "/walk";
    dest = driveC + "/DEST";
    ::mkdir(driveC.c_str(), 0755);
    ::mkdir(dest.c_str(), 0755);
    ::mkdir((driveC + "/ARCS").c_str(), 0755);
    fuzz::WriteFile(driveC + "/KEEP.TXT", "keep");
}

// They outlive the run: the exit chain may still reach the archive and the output.
std::optional<MemorySource> memoryArchive;
NotingSink notingSink;
bool dosInput = false;

// The walk as the installer runs one archive: its exit procedure first in the chain, on the
// fresh walk context ResetInstallerState took.
void RunWalk() {
    PushExitProc(InstallerExitProc);
    AbortRequested = false;
    OverwriteAll = false;
    SaveStartDir();
    WalkContext& walk = *InstallerWalk;
    UseInstallerSeam(walk);
    if (!dosInput) walk.in.source = &*memoryArchive;
    notingSink.installer = walk.out.sink;
    walk.out.sink = &notingSink;
    ArcName = "C:\\ARCS\\FUZZ.ARC";
    ExtractArchive();
    Halt(0);
}

constexpr std::uint64_t Capacities[4] = {0, 64 * 1024, 4 * 1024, 600};
const char* const KeyScripts[4] = {"yyyyyy", "nn{F1}nYn", "a{Esc}", "{F2}x{Enter}{Esc}"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (driveC.empty()) SetUp();
    const std::uint8_t scene = size > 0 ? input[size - 1] : 0;
    memoryArchive.emplace(std::span(input, size));
    dosInput = (scene & 0x40) != 0;

    fuzz::EmptyDirectory(dest);
    fuzz::EmptyDirectory(driveC + "/ARCS");
    fuzz::WriteFile(dest + "/KAV.EXE", "old program");
    if (dosInput) {
        fuzz::WriteFile(driveC + "/ARCS/FUZZ.ARC", {reinterpret_cast<const char*>(input), size});
    }

    dos::ResetDos();
    ResetInstallerState();
    std::string error;
    dos::DriveSpec mapping{'C', driveC, std::nullopt};
    if (Capacities[scene & 3] != 0) mapping.capacity = Capacities[scene & 3];
    FUZZ_CHECK(dos::MapDrive(mapping, error), error);
    FUZZ_CHECK(dos::StartIn(dest, error), error);
    if ((scene & 0x10) != 0) dos::HostFaults.hostSpaceLeft = 3000;
    if ((scene & 0x20) != 0) dos::HostFaults.closeErrno = EIO;
    dos::HostFaults.beforeCreate = NoteCreate;
    created.clear();
    completed.clear();

    const int descriptors = fuzz::OpenDescriptorCount();
    const int code = fuzz::RunOnScriptedMachine(KeyScripts[(scene >> 2) & 3], RunWalk);
    dos::HostFaults = dos::Faults{};
    // The end of the process closes what the program left open (the archive, after a fatal end
    // in the middle of the walk), as DOS closes a program's files when it ends.
    if (ArcFile.isOpen()) (void)dos::Close(ArcFile);

    FUZZ_CHECK(!OutFile.isOpen(), "an output file is left open");
    FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a descriptor leaked");
    // A failing close may hit the exit procedure's own closing of a file cut short, which the
    // platform checks: a run-time error that ends the exit procedure there. Otherwise every end
    // is orderly (0), the end of the scripted keys (253) or a fatal exit with the code of what
    // it showed, and the start-up directory is back.
    if ((scene & 0x20) == 0) {
        FUZZ_CHECK(ErrorCode == 0, "a run-time error report is pending");
        const bool fatal = !FatalReport.empty() && code != 0;
        FUZZ_CHECK(code == 0 || code == 253 || fatal,
                   "unexpected exit code " + std::to_string(code));
        std::string dir;
        FUZZ_CHECK(dos::GetCurDir(0, dir) == dos::Ok && dir == "DEST",
                   "the start-up directory is not current: " + dir);
    }

    const std::vector<std::string> root = fuzz::ListEntries(driveC);
    FUZZ_CHECK((root == std::vector<std::string>{"ARCS/", "DEST/", "KEEP.TXT"}),
               "something changed beside the destination");
    FUZZ_CHECK(fuzz::ReadFile(driveC + "/KEEP.TXT") == "keep", "a file outside was written");
    const std::vector<std::string> arcs = fuzz::ListEntries(driveC + "/ARCS");
    FUZZ_CHECK(arcs.size() == (dosInput ? 1u : 0u), "the archive directory changed");
    if (dosInput) {
        FUZZ_CHECK(fuzz::ReadFile(driveC + "/ARCS/FUZZ.ARC") ==
                       std::string(reinterpret_cast<const char*>(input), size),
                   "the archive was written");
    }
    for (const std::string& name : fuzz::ListEntries(dest)) {
        FUZZ_CHECK(name.back() != '/', "a directory in the destination: " + name);
    }
    for (const std::string& path : created) {
        FUZZ_CHECK(path.rfind(dest + "/", 0) == 0, "created outside the destination: " + path);
        if (completed.count(path) == 0) {
            struct stat st {};
            FUZZ_CHECK(::lstat(path.c_str(), &st) != 0, "an incomplete file stayed: " + path);
        }
    }
    return 0;
}
