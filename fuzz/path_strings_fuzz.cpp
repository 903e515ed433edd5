// The path strings on arbitrary texts, and the PATH readers (FindOnPath, CollectPathDirs, the
// PATH that DOS would set from AUTOEXEC.BAT) on arbitrary PATH values over two small drives.
//
// Input: a length byte L, L bytes of a path text, a selector byte, then the PATH value (or,
// with bit 7 of the selector, the contents of C:\AUTOEXEC.BAT, from which the PATH is read as
// at boot). The selector's low bits pick the name searched for; one choice searches for the
// path text itself.
//
// Invariants: each path operation keeps to its definition (a prefix, one backslash at most, the
// separators kept in place, every component at most 8.3 and idempotent); FindOnPath either finds
// a file that exists, under a name that resolves inside the mapped drives, or leaves the name as
// it was; the PATH directories are at most five, at most 100 characters, contiguous.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dosutil/dos_services.h"
#include "dosutil/path_strings.h"
#include "fuzz_support.h"
#include "installer/driver.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"

namespace {

std::string driveC, driveD;  // host directories of C: and D:

// C: holds the archives in \ARCS, an old program in \KAV, a long-named file, a read-only file
// and a directory named like an archive; D: holds a second copy in \TOOLS. Beside the drives,
// outside every mapping, lies a file that must never be found.
void SetUpDrives() {
    const std::string& root = fuzz::ScratchDirectory();
    driveC = root + "/c";
    driveD = root + "/d";
    for (const std::string& dir :
         {driveC, driveD, driveC + "/ARCS", driveC + "/KAV", driveC + "/LongDirectory",
          driveC + "/RO", driveC + "/KAV2B.ARC", driveD + "/TOOLS", root + "/outside"}) {
        ::mkdir(dir.c_str(), 0755);
    }
    fuzz::WriteFile(driveC + "/ARCS/KAV2A.ARC", "\x1A");
    fuzz::WriteFile(driveC + "/KAV/KAV.COM", "old");
    fuzz::WriteFile(driveC + "/LongDirectory/FileName.text", "long");
    fuzz::WriteFile(driveC + "/RO/LOCKED.TXT", "locked");
    ::chmod((driveC + "/RO/LOCKED.TXT").c_str(), 0444);
    fuzz::WriteFile(driveD + "/TOOLS/KAV2A.ARC", "\x1A");
    fuzz::WriteFile(root + "/outside/SECRET.TXT", "outside");

    dos::ResetDos();
    std::string error;
    FUZZ_CHECK(dos::MapDrive({'C', driveC, std::nullopt}, error), error);
    FUZZ_CHECK(dos::MapDrive({'D', driveD, std::nullopt}, error), error);
    FUZZ_CHECK(dos::StartIn(driveC, error), error);
}

bool IsPrefix(std::string_view prefix, std::string_view text) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string Separators(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (IsPathSeparator(c)) s += c;
    }
    return s;
}

void CheckPathStrings(const ShortStr& path) {
    const ShortStr dir = DirectoryPart(path);
    FUZZ_CHECK(IsPrefix(dir.view(), path.view()), "DirectoryPart is no prefix");

    const ShortStr added = AddBackslash(path);
    const bool endsInSeparator = !path.empty() && IsPathSeparator(path.back());
    if (path.empty() || endsInSeparator || path.length() == ShortStr::Capacity) {
        FUZZ_CHECK(added == path, "AddBackslash changed a finished path");
    } else {
        FUZZ_CHECK(added == path.str() + "\\", "AddBackslash did not add one backslash");
    }
    FUZZ_CHECK(AddBackslash(added) == added, "AddBackslash is not idempotent");

    const ShortStr shortened = ShortenPath83(path);
    FUZZ_CHECK(shortened.length() <= path.length(), "ShortenPath83 made the path longer");
    FUZZ_CHECK(Separators(shortened.view()) == Separators(path.view()),
               "ShortenPath83 moved the separators");
    FUZZ_CHECK(ShortenPath83(shortened) == shortened, "ShortenPath83 is not idempotent");
    std::size_t start = 0;
    const std::string_view s = shortened.view();
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || IsPathSeparator(s[i])) {
            FUZZ_CHECK(i - start <= 12, "a component longer than 8.3");
            start = i + 1;
        }
    }
    std::uint16_t dot = 0;
    (void)HasExtension(path, dot);
    FUZZ_CHECK(dot <= path.length() && (dot == 0 || path[dot - 1] == '.'), "dot position");
}

bool Inside(const std::string& host, const std::string& dir) {
    return host == dir || IsPrefix(dir + "/", host);
}

void CheckFindOnPath(const ShortStr& name) {
    ShortStr found;
    const bool ok = FindOnPath(name, found);
    if (!ok) {
        FUZZ_CHECK(found == name, "found changed though nothing was found");
        return;
    }
    FUZZ_CHECK(FileExists(found), "found a name that does not exist");
    std::string host;
    FUZZ_CHECK(dos::Resolve(found.view(), host) == dos::Ok, "found a name that does not resolve");
    FUZZ_CHECK(Inside(host, driveC) || Inside(host, driveD),
               "found a file outside the drives: " + host);
}

void CheckPathDirs() {
    CollectPathDirs();
    bool ended = false;
    for (const ShortStr& dir : PathDirs) {
        if (dir.empty()) {
            ended = true;
            continue;
        }
        FUZZ_CHECK(!ended, "a PATH directory after an empty entry");
        FUZZ_CHECK(dir.length() <= PathDirMaxLength, "PATH directory too long");
        const char last = dir.back();
        FUZZ_CHECK(last == '\\' || last == ':' || dir.length() == PathDirMaxLength,
                   "PATH directory without its backslash");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (driveC.empty()) SetUpDrives();
    if (size < 2) return 0;
    const std::size_t length = std::min<std::size_t>(input[0], size - 2);
    const std::string_view text(reinterpret_cast<const char*>(input + 1), length);
    const std::uint8_t selector = input[1 + length];
    const std::string_view rest(reinterpret_cast<const char*>(input + 2 + length),
                                size - 2 - length);

    const ShortStr path(text);
    CheckPathStrings(path);

    std::optional<std::string> pathValue;
    if ((selector & 0x80) != 0) {
        fuzz::WriteFile(driveC + "/AUTOEXEC.BAT", rest);
        pathValue = dos::PathFromAutoexec();
        ::unlink((driveC + "/AUTOEXEC.BAT").c_str());
    } else {
        pathValue = std::string(rest);
    }
    dos::BuildEnvironment(pathValue, driveC + "/KAV/INSTALL.EXE");
    CheckPathDirs();

    static const char* const Names[] = {"KAV2A.ARC", "KAV.COM",    "FILENAME.TEX", "LOCKED.TXT",
                                        "KAV2B.ARC", "SECRET.TXT", "NONE.XYZ"};
    constexpr int NameCount = sizeof Names / sizeof Names[0];
    const int choice = selector & 7;
    CheckFindOnPath(choice < NameCount ? ShortStr(Names[choice]) : path);
    return 0;
}
