// arcx on arbitrary archive bytes: list, list as JSON, test, or extract into a directory, as the
// program runs them (in process, standard output and standard error caught in a file).
//
// Input: the archive. Its last byte picks the command (bits 0-1: l, l -j, t, x -o -d DIR) and bit 2
// --salvage.
//
// Invariants: nothing arcx writes carries a control character raw (names and the archive's own
// name, which holds an escape character, are shown escaped); extracted files lie in the
// destination only, as regular files, and no temporary file of an unfinished entry stays; no
// descriptor stays open; the working directory is given back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "raw_control.h"
#include "tools/arcx/arcx.h"

// Where the sanitizers write their reports; only a sanitizer runtime defines it.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

std::string root;      // scratch/arcx: the archive and the destination
std::string startCwd;  // the working directory, which arcx must give back
std::string capture;   // where standard output and standard error go during a run
const std::string ArchiveName = "in\x1b[31m.arc";

void SetUp() {
    root = fuzz::ScratchDirectory() + "/arcx";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/out").c_str(), 0755);
    capture = fuzz::ScratchDirectory() + "/arcx-output";
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) startCwd = cwd;
    // A report made while arcx's output is caught would end in the capture file and be lost
    // with the next run: the reports go to a copy of the real standard error.
    if (__sanitizer_set_report_fd != nullptr) {
        const int fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    }
}

// The name of the file arcx writes an entry into before it is complete: ".arcx" and 8 hex
// digits (an entry may well be called ".arcxNF.COM").
bool IsTemporaryName(const std::string& name) {
    if (name.size() != 13 || name.rfind(".arcx", 0) != 0) return false;
    return name.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
}

// Runs arcx with its standard output and standard error in the capture file; returns them.
std::string RunCaptured(const ArcxOptions& options) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved1 = ::dup(1);
    const int saved2 = ::dup(2);
    const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    (void)RunArcx(options);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved1, 1);
    ::dup2(saved2, 2);
    ::close(saved1);
    ::close(saved2);
    return fuzz::ReadFile(capture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (root.empty()) SetUp();
    const std::uint8_t scene = size > 0 ? input[size - 1] : 0;
    fuzz::EmptyDirectory(root + "/out");
    fuzz::WriteFile(root + "/" + ArchiveName, {reinterpret_cast<const char*>(input), size});
    ArcxOptions options;
    switch (scene & 3) {
        case 0:
            options.command = ArcxCommand::List;
            break;
        case 1:
            options.command = ArcxCommand::List;
            options.json = true;
            break;
        case 2:
            options.command = ArcxCommand::Test;
            break;
        default:
            options.command = ArcxCommand::Extract;
            options.directory = root + "/out";
            options.overwrite = OverwritePolicy::Always;
            break;
    }
    options.salvage = (scene & 4) != 0;  // reading on behind damage, for every command
    options.archives = {root + "/" + ArchiveName};

    const int descriptors = fuzz::OpenDescriptorCount();
    const std::string shown = RunCaptured(options);
    FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a descriptor leaked");
    const std::size_t at = RawControl(shown);
    FUZZ_CHECK(at == std::string::npos, "a raw control character in what arcx wrote: " + shown);
    char cwd[4096];
    FUZZ_CHECK(::getcwd(cwd, sizeof cwd) != nullptr && startCwd == cwd,
               "the working directory moved");
    FUZZ_CHECK((fuzz::ListEntries(root) == std::vector<std::string>{ArchiveName, "out/"}),
               "something appeared beside the destination");
    for (const std::string& name : fuzz::ListEntries(root + "/out")) {
        FUZZ_CHECK(name.back() != '/', "a directory in the destination: " + name);
        FUZZ_CHECK(!IsTemporaryName(name), "an unfinished entry's file stayed: " + name);
    }
    return 0;
}
