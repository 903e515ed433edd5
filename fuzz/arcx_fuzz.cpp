// arcx on arbitrary bytes, as the program runs them (in process, standard output and standard
// error caught in files): list, list as JSON, test, extract into a directory or print an
// archive, read from a named file, through a pipe or a file on standard input, with or without
// --salvage and a NAME; or create an archive of files made from the input and extract it again.
//
// Input: the bytes, whose last one says what is run:
//   bits 0-1  l, l -j, t, x -o -d DIR
//   bit 2     --salvage
//   bits 3-4  the archive named; "-" with a pipe on standard input; "-" with the archive's file
//             on standard input; the archive named, with the NAME *.C*
//   bits 5-7  0-3 as said; 4 -v; 5 -q; 6 p in place of the command (its standard output is the
//             entries' data, kept apart); 7 c: the other bytes are files (a length byte and a
//             name, two length bytes and the contents, again), bits 0-2 the method (the
//             smallest, the smallest with --squash, or -m 1, 2, 3, 4, 8, 9)
//
// Invariants: nothing arcx writes carries a control character raw (names and the archive's own
// name, which holds an escape character, are shown escaped; p's data aside); extracted files
// lie in the destination only, as regular files, and no temporary file of an unfinished entry
// stays; no descriptor stays open; the working directory is given back; an archive arcx c made
// extracts to exactly the files it was made of.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string root;        // scratch/arcx: the archive and the destination
std::string startCwd;    // the working directory, which arcx must give back
std::string captureOut;  // where standard output goes during a run
std::string captureErr;  // where standard error goes during a run
const std::string ArchiveName = "in\x1b[31m.arc";
const std::string CreatedName = "new\x1b[31m.arc";  // what c writes, beside the files it takes

void SetUp() {
    root = fuzz::ScratchDirectory() + "/arcx";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/out").c_str(), 0755);
    ::mkdir((root + "/files").c_str(), 0755);
    captureOut = fuzz::ScratchDirectory() + "/arcx-stdout";
    captureErr = fuzz::ScratchDirectory() + "/arcx-stderr";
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

// What one run of arcx wrote.
struct Shown {
    std::string out;
    std::string err;
};

int RedirectTo(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Runs arcx with its standard output and standard error in the capture files; returns them.
Shown RunCaptured(const ArcxOptions& options) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved1 = ::dup(1);
    const int saved2 = ::dup(2);
    const int out = RedirectTo(captureOut);
    const int err = RedirectTo(captureErr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    (void)RunArcx(options);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved1, 1);
    ::dup2(saved2, 2);
    ::close(saved1);
    ::close(saved2);
    return {fuzz::ReadFile(captureOut), fuzz::ReadFile(captureErr)};
}

// Standard input for the run: a pipe that holds the whole input with its writer closed (so the
// run reads it to its end without another thread), or the archive's file. Gives the old one back.
class StandardInput {
  public:
    StandardInput(const std::string& bytes, const std::string& file, bool pipe) {
        saved = ::dup(0);
        int fds[2];
        if (pipe && ::pipe2(fds, O_CLOEXEC) == 0) {
            (void)::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(bytes.size()));
            if (::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
                ::close(fds[1]);
                ::dup2(fds[0], 0);
                ::close(fds[0]);
                return;
            }
            ::close(fds[0]);  // the pipe holds less than the input: the file stands in for it
            ::close(fds[1]);
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ::dup2(fd, 0);
        ::close(fd);
    }
    ~StandardInput() {
        ::dup2(saved, 0);
        ::close(saved);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

  private:
    int saved;
};

void CheckShown(const Shown& shown, bool printed) {
    FUZZ_CHECK(printed || RawControl(shown.out) == std::string::npos,
               "a raw control character in arcx's standard output: " + shown.out);
    FUZZ_CHECK(RawControl(shown.err) == std::string::npos,
               "a raw control character in arcx's standard error: " + shown.err);
}

// A file of a temporary name that the archive does not hold stayed from an unfinished entry;
// one that it holds may be an entry's own name (".arcx33333333" is a file name like any other).
void CheckDestination(const std::string& archive) {
    for (const std::string& name : fuzz::ListEntries(root + "/out")) {
        FUZZ_CHECK(name.back() != '/', "a directory in the destination: " + name);
        FUZZ_CHECK(!IsTemporaryName(name) || archive.find(name) != std::string::npos,
                   "an unfinished entry's file stayed: " + name);
    }
}

// The files c is given: records of a length byte (the name's, 1 to 16), the name, a length of
// two bytes (low first) and the contents, each cut where the input ends; four files at most. A
// name that is no file name's ('/', NUL, "." or "..") has those bytes made '_'; a name given
// before is passed over. Returns the contents made, one per file, in order of the records.
std::vector<std::string> MakeFiles(const std::uint8_t* input, std::size_t size,
                                   std::vector<std::string>& paths) {
    std::vector<std::string> contents;
    std::size_t at = 0;
    while (at < size && contents.size() < 4) {
        const std::size_t nameLength = std::min<std::size_t>(input[at] % 16 + 1, size - at - 1);
        ++at;
        std::string name(reinterpret_cast<const char*>(input + at), nameLength);
        at += nameLength;
        if (name.empty()) break;
        std::replace(name.begin(), name.end(), '/', '_');
        std::replace(name.begin(), name.end(), '\0', '_');
        if (name == "." || name == "..") name = "_";
        std::size_t length = 0;
        if (at < size) length = input[at++];
        if (at < size) length |= std::size_t{input[at++]} << 8;
        length = std::min(length, size - at);
        const std::string path = root + "/files/" + name;
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            fuzz::WriteFile(path, {reinterpret_cast<const char*>(input + at), length});
            paths.push_back(path);
            contents.emplace_back(reinterpret_cast<const char*>(input + at), length);
        }
        at += length;
    }
    return contents;
}

// c over files made from the input, then x of what it made: the same files come back.
void CreateAndExtract(const std::uint8_t* input, std::size_t size, std::uint8_t scene) {
    std::vector<std::string> paths;
    std::vector<std::string> contents = MakeFiles(input, size, paths);
    ArcxOptions create;
    create.command = ArcxCommand::Create;
    create.archives = {root + "/" + CreatedName};
    create.names = paths;
    constexpr int Methods[] = {0, 0, 1, 2, 3, 4, 8, 9};
    create.method = Methods[scene & 7];
    create.squash = (scene & 7) == 1;
    create.verbosity = (scene & 8) != 0 ? Verbosity::Verbose : Verbosity::Normal;
    const Shown made = RunCaptured(create);
    CheckShown(made, false);
    const bool written = fuzz::ReadFile(root + "/" + CreatedName).size() > 0;
    FUZZ_CHECK(written == !paths.empty(), "c wrote an archive of no file, or none of files");
    FUZZ_CHECK((fuzz::ListEntries(root) ==
                (written ? std::vector<std::string>{"files/", CreatedName, "out/"}
                         : std::vector<std::string>{"files/", "out/"})),
               "something appeared beside the archive c made");
    if (!written) return;

    ArcxOptions extract;
    extract.command = ArcxCommand::Extract;
    extract.directory = root + "/out";
    extract.overwrite = OverwritePolicy::Always;
    extract.archives = create.archives;
    const Shown extracted = RunCaptured(extract);
    CheckShown(extracted, false);
    CheckDestination(fuzz::ReadFile(root + "/" + CreatedName));
    std::vector<std::string> back;
    for (const std::string& name : fuzz::ListEntries(root + "/out"))
        back.push_back(fuzz::ReadFile(root + "/out/" + name));
    std::sort(back.begin(), back.end());
    std::sort(contents.begin(), contents.end());
    FUZZ_CHECK(back == contents,
               "the files extracted differ from those c stored: " + extracted.err + made.err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (root.empty()) SetUp();
    const std::uint8_t scene = size > 0 ? input[size - 1] : 0;
    fuzz::EmptyDirectory(root);
    ::mkdir((root + "/out").c_str(), 0755);
    const int variant = scene >> 5;
    const int descriptors = fuzz::OpenDescriptorCount();
    if (variant == 7) {
        ::mkdir((root + "/files").c_str(), 0755);
        CreateAndExtract(input, size > 0 ? size - 1 : 0, scene);
    } else {
        const std::string bytes(reinterpret_cast<const char*>(input), size);
        const std::string archive = root + "/" + ArchiveName;
        fuzz::WriteFile(archive, bytes);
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
        if (variant == 4) options.verbosity = Verbosity::Verbose;
        if (variant == 5) options.verbosity = Verbosity::Quiet;
        if (variant == 6) options.command = ArcxCommand::Print;
        options.salvage = (scene & 4) != 0;
        const int source = (scene >> 3) & 3;
        options.archives = {source == 1 || source == 2 ? "-" : archive};
        if (source == 3) options.names = {"*.C*"};
        {
            const StandardInput in(bytes, archive, source == 1);
            CheckShown(RunCaptured(options), options.command == ArcxCommand::Print);
        }
        FUZZ_CHECK((fuzz::ListEntries(root) == std::vector<std::string>{ArchiveName, "out/"}),
                   "something appeared beside the destination");
        CheckDestination(bytes);
    }
    FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a descriptor leaked");
    char cwd[4096];
    FUZZ_CHECK(::getcwd(cwd, sizeof cwd) != nullptr && startCwd == cwd,
               "the working directory moved");
    return 0;
}
