// --dosbox reading on arbitrary configuration texts: ParseDosboxConfig over one to three files in
// turn, as DOSBox runs several -conf files, with the mount lines' directories and images lying in
// a small tree where each exists or not.
//
// Input: a selector byte, then the configuration text. The selector's low three bits pick one of
// eight working directories (relative mount operands are read from it), each holding its own
// choice of the names the seeds mount: bit 0 the directories c and floppy, bit 1 "kav cd" as a
// directory (else a regular file, which mount takes for a disk image), bit 2 the image files
// disk.img, game.iso and boot.ima. Bits 3 and 4 split the text at its first NUL bytes into up
// to three files.
//
// Invariants: every drive read names a letter A-Z, once, in letter order, and either a directory
// or (read-only, of a kind) a regular file that exists; the image lines are those of the image
// drives exactly; every warning names the file it came from; a refusal says where ("FILE:N: ..."
// with a line of that file) and why; reading the same files again gives the same result.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "installer/dosbox_config.h"
#include "platform/dos/dos.h"

namespace {

constexpr int WorkingDirCount = 8;
std::string workingDirs[WorkingDirCount];

void MakeDir(const std::string& dir) {
    FUZZ_CHECK(::mkdir(dir.c_str(), 0755) == 0, dir);
}

// The tree is made once; every input only reads it. "~" is its home directory, so that no
// input depends on the user who runs the target.
void SetUpTree() {
    const std::string& root = fuzz::ScratchDirectory();
    MakeDir(root + "/home");
    MakeDir(root + "/home/games");
    ::setenv("HOME", (root + "/home").c_str(), 1);
    for (int i = 0; i < WorkingDirCount; ++i) {
        const std::string dir = root + "/w" + std::to_string(i);
        MakeDir(dir);
        if ((i & 1) != 0) {
            MakeDir(dir + "/c");
            MakeDir(dir + "/c/KAV");
            MakeDir(dir + "/floppy");
        }
        if ((i & 2) != 0) {
            MakeDir(dir + "/kav cd");
        } else {
            fuzz::WriteFile(dir + "/kav cd", "a disk image");
        }
        if ((i & 4) != 0) {
            fuzz::WriteFile(dir + "/disk.img", "hdd");
            fuzz::WriteFile(dir + "/game.iso", "iso");
            fuzz::WriteFile(dir + "/boot.ima", "floppy");
        }
        workingDirs[i] = dir;
    }
}

struct Reading {
    bool accepted = false;
    std::string error;
    DosboxSetup setup;
};

bool SameDrive(const dos::DriveSpec& a, const dos::DriveSpec& b) {
    return a.letter == b.letter && a.hostDir == b.hostDir && a.capacity == b.capacity &&
           a.readOnly == b.readOnly && a.freeSpace == b.freeSpace && a.imagePath == b.imagePath &&
           a.imageKind == b.imageKind;
}

bool SameReading(const Reading& a, const Reading& b) {
    if (a.accepted != b.accepted || a.error != b.error) return false;
    const DosboxSetup& x = a.setup;
    const DosboxSetup& y = b.setup;
    if (x.drives.size() != y.drives.size()) return false;
    for (std::size_t i = 0; i < x.drives.size(); ++i) {
        if (!SameDrive(x.drives[i], y.drives[i])) return false;
    }
    if (x.moves.size() != y.moves.size()) return false;
    for (std::size_t i = 0; i < x.moves.size(); ++i) {
        if (x.moves[i].selectsDrive != y.moves[i].selectsDrive ||
            x.moves[i].argument != y.moves[i].argument)
            return false;
    }
    return x.setsPath == y.setsPath && x.path == y.path && x.warnings == y.warnings &&
           x.failedMounts == y.failedMounts && x.imageLines == y.imageLines;
}

Reading Read(const std::vector<std::string_view>& files, const std::vector<std::string>& names,
             const std::string& workingDir) {
    Reading r;
    r.accepted = true;
    for (std::size_t i = 0; i < files.size() && r.accepted; ++i)
        r.accepted = ParseDosboxConfig(files[i], names[i], workingDir, r.setup, r.error);
    return r;
}

std::size_t LineCount(std::string_view text) {
    std::size_t lines = 1;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

// "FILE:N: ..." with N a line of the file that was being read.
void CheckRefusal(const Reading& r, const std::vector<std::string_view>& files,
                  const std::vector<std::string>& names) {
    FUZZ_CHECK(!r.error.empty(), "a refusal without a reason");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string prefix = names[i] + ":";
        if (r.error.rfind(prefix, 0) != 0) continue;
        const std::size_t colon = r.error.find(':', prefix.size());
        FUZZ_CHECK(colon != std::string::npos && colon > prefix.size(), r.error);
        const std::string digits = r.error.substr(prefix.size(), colon - prefix.size());
        FUZZ_CHECK(digits.find_first_not_of("0123456789") == std::string::npos, r.error);
        const unsigned long line = std::strtoul(digits.c_str(), nullptr, 10);
        FUZZ_CHECK(line >= 1 && line <= LineCount(files[i]), r.error);
        FUZZ_CHECK(r.error.find(": '", colon) == colon, r.error);
        return;
    }
    FUZZ_CHECK(false, "a refusal that names no file: " + r.error);
}

void CheckSetup(const DosboxSetup& setup, const std::vector<std::string>& names) {
    char previous = 0;
    std::size_t images = 0;
    for (const dos::DriveSpec& drive : setup.drives) {
        FUZZ_CHECK(drive.letter >= 'A' && drive.letter <= 'Z', "a drive without a letter");
        FUZZ_CHECK(drive.letter > previous, "drives out of letter order, or twice");
        previous = drive.letter;
        struct stat info {};
        if (drive.imageKind != dos::ImageKind::None) {
            ++images;
            FUZZ_CHECK(drive.hostDir.empty(), "an image drive with a directory");
            FUZZ_CHECK(drive.readOnly, "a writable image drive");
            FUZZ_CHECK(::stat(drive.imagePath.c_str(), &info) == 0 && S_ISREG(info.st_mode),
                       "an image drive of no image file: " + drive.imagePath);
            FUZZ_CHECK(setup.imageLines.count(drive.letter) == 1,
                       "an image drive without its line");
        } else {
            FUZZ_CHECK(drive.imagePath.empty(), "a directory drive with an image");
            FUZZ_CHECK(::stat(drive.hostDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode),
                       "a drive of no directory: " + drive.hostDir);
        }
    }
    FUZZ_CHECK(setup.imageLines.size() == images, "an image line without its drive");
    const auto fromAFile = [&names](const std::string& message) {
        for (const std::string& name : names) {
            if (message.rfind(name + ":", 0) == 0) return true;
        }
        return false;
    };
    for (const std::string& warning : setup.warnings)
        FUZZ_CHECK(fromAFile(warning), "a warning that names no file: " + warning);
    for (const std::string& failed : setup.failedMounts)
        FUZZ_CHECK(fromAFile(failed), "a failed mount that names no file: " + failed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (workingDirs[0].empty()) SetUpTree();
    if (size < 1) return 0;
    const std::uint8_t selector = input[0];
    const std::string& workingDir = workingDirs[selector & 7];
    std::string_view text(reinterpret_cast<const char*>(input + 1), size - 1);
    const std::size_t fileCount = std::min(1 + ((selector >> 3) & 3), 3);
    std::vector<std::string_view> files;
    std::vector<std::string> names;
    while (files.size() + 1 < fileCount) {
        const std::size_t nul = text.find('\0');
        if (nul == std::string_view::npos) break;
        files.push_back(text.substr(0, nul));
        text.remove_prefix(nul + 1);
    }
    files.push_back(text);
    for (std::size_t i = 0; i < files.size(); ++i)
        names.push_back("conf" + std::to_string(i + 1) + ".conf");

    const Reading first = Read(files, names, workingDir);
    if (first.accepted) {
        CheckSetup(first.setup, names);
    } else {
        CheckRefusal(first, files, names);
    }
    FUZZ_CHECK(SameReading(first, Read(files, names, workingDir)),
               "the same files read twice differ");
    return 0;
}
