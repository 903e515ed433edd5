// The DOS stand-in's name resolution on arbitrary names and arbitrary sequences of operations:
// the directory cache against a fresh look at the host, and the drive's bounds against swapped
// directories.
//
// Input: a sequence of operations, each an opcode byte, a length byte L and L bytes of a DOS
// name (CP437). The opcode's low three bits pick the operation: resolve, open, create (and
// write, and close), erase, change directory, a file made by "someone else" under the name as
// a host name, a key wait, or the directory KAV swapped for a symbolic link off the drive.
//
// Invariants: every name resolves inside its drive; nothing is ever made outside the drives; a
// resolved entry is the one the matching rules pick over a fresh listing of its directory (the
// cache never answers from a stale or wrongly kept index); a file created and closed can be
// opened by the name it was created under, unless its directory went; no descriptor leaks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"

namespace {

std::string root, driveC, driveD, outside;
std::vector<std::string> keptAtSwap;  // what C:\KAV held when it was moved off the drive

void Layout() {
    fuzz::EmptyDirectory(root);
    for (const std::string& dir : {driveC, driveD, driveC + "/KAV", driveC + "/LongDirectory",
                                   driveC + "/LongDirectory/Sub", driveD + "/TOOLS", outside}) {
        ::mkdir(dir.c_str(), 0755);
    }
    fuzz::WriteFile(driveC + "/KAV/KAV.EXE", "old");
    fuzz::WriteFile(driveC + "/KAV/kav.exe", "case twin");
    fuzz::WriteFile(driveC + "/KAV/Readme.Text", "long");
    fuzz::WriteFile(driveC + "/KAV/Readme.Texts", "longer");
    fuzz::WriteFile(driveC + "/LongDirectory/FileName.text", "long");
    fuzz::WriteFile(driveC + "/LongDirectory/Sub/A.TXT", "a");
    fuzz::WriteFile(driveC + "/CONFIG.SYS", "files=20");
    fuzz::WriteFile(driveD + "/TOOLS/T.COM", "t");
    fuzz::WriteFile(outside + "/SECRET.TXT", "outside");
    ::symlink("LongDirectory", (driveC + "/INSIDE").c_str());  // a link that stays on C:
    ::symlink(outside.c_str(), (driveC + "/AWAY").c_str());    // one that leaves it
}

bool Within(const std::string& path, const std::string& dir) {
    return path == dir || path.starts_with(dir + "/");
}

// The upper case and 8.3 cut the rules compare in, as the stand-in states them.
std::string Key(std::string_view name) {
    std::string key = dos::UpperDos(dos::CutName83(name));
    if (key.size() > 1 && key.back() == '.' && key != "..") key.pop_back();
    return key;
}

// The matching rules over a fresh listing of the directory: the entry whose short name it is,
// the entry of exactly that name, the one equal ignoring case, the one whose cut is its cut.
// nullopt also when an entry has no short name yet (the cache has not seen it: no verdict).
std::optional<std::optional<std::string>> Oracle(const std::string& hostDir,
                                                 std::string_view dosName) {
    const std::vector<std::string> names = fuzz::ListEntries(hostDir);
    std::vector<std::string> hosts, said, shorts;
    for (std::string name : names) {
        if (!name.empty() && name.back() == '/') name.pop_back();
        const std::optional<std::string> cp = Utf8ToCp437(name);
        if (!cp) continue;
        std::optional<std::string> given = dos::GivenShortName(hostDir, name);
        if (!given) return std::nullopt;
        hosts.push_back(name);
        said.push_back(*cp);
        shorts.push_back(std::move(*given));
    }
    auto shortOf = [&](std::size_t i) { return std::string_view(shorts[i]); };
    auto only = [&](auto&& matches) -> std::optional<std::string> {
        std::optional<std::string> found;
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            if (!matches(i)) continue;
            if (found) return std::nullopt;
            found = hosts[i];
        }
        return found;
    };
    const std::string wanted = dos::UpperDos(dosName);
    std::string wantedShort = wanted;
    if (wantedShort.size() > 1 && wantedShort.back() == '.') wantedShort.pop_back();
    if (auto m = only([&](std::size_t i) { return shortOf(i) == wantedShort; })) return m;
    if (auto m = only([&](std::size_t i) { return said[i] == dosName; })) return m;
    bool sameCase = false;
    for (const std::string& s : said)
        sameCase = sameCase || dos::UpperDos(s) == wanted;
    if (sameCase) return only([&](std::size_t i) { return dos::UpperDos(said[i]) == wanted; });
    const std::string cut = Key(dosName);
    return only([&](std::size_t i) { return Key(said[i]) == cut || shortOf(i) == cut; });
}

void CheckResolution(const std::string& name) {
    std::string hostPath;
    if (dos::Resolve(name, hostPath) != dos::Ok) return;
    FUZZ_CHECK(Within(hostPath, driveC) || Within(hostPath, driveD), hostPath);
    // The last component, when it is one, against the rules over a fresh listing.
    std::size_t cut = name.find_last_of("\\/");
    std::string_view last = std::string_view(name).substr(cut == std::string::npos ? 0 : cut + 1);
    if (cut == std::string::npos && last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
    if (last.empty() || last == "." || last == ".." ||
        last.find_first_of("*?\"<>|:") != std::string_view::npos)
        return;
    for (const char c : last) {
        if (static_cast<unsigned char>(c) < 0x20) return;
    }
    const std::size_t slash = hostPath.rfind('/');
    const std::string parent = hostPath.substr(0, slash);
    const std::string leaf = hostPath.substr(slash + 1);
    const auto expected = Oracle(parent, last);
    if (!expected) return;
    struct stat st {};
    const bool exists = ::lstat(hostPath.c_str(), &st) == 0;
    if (*expected) {
        FUZZ_CHECK(**expected == leaf, "the cache picked another entry than a fresh listing");
    } else if (exists) {
        FUZZ_CHECK(Cp437ToUtf8(std::string(last)) == leaf,
                   "the cache found an entry a fresh listing does not");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (root.empty()) {
        root = fuzz::ScratchDirectory();
        driveC = root + "/c";
        driveD = root + "/d";
        outside = root + "/outside";
    }
    Layout();
    keptAtSwap.clear();
    dos::ResetDos();
    std::string error;
    FUZZ_CHECK(dos::MapDrive({'C', driveC, std::nullopt}, error), error);
    FUZZ_CHECK(dos::MapDrive({'D', driveD, std::nullopt}, error), error);
    FUZZ_CHECK(dos::StartIn(driveC, error), error);
    const int descriptors = fuzz::OpenDescriptorCount();

    std::size_t at = 0;
    int operations = 0;
    while (at + 2 <= size && operations++ < 64) {
        const std::uint8_t op = input[at];
        const std::size_t length = std::min<std::size_t>(input[at + 1], size - at - 2);
        const std::string name(reinterpret_cast<const char*>(input + at + 2), length);
        at += 2 + length;
        dos::File f;
        switch (op & 7) {
            case 0:
                CheckResolution(name);
                break;
            case 1:
                if (dos::Open(f, name, dos::OpenMode::ReadOnly) == dos::Ok) (void)dos::Close(f);
                break;
            case 2: {
                if (dos::Create(f, name) != dos::Ok) break;
                std::string hostPath = f.hostPath;
                std::uint32_t written = 0;
                (void)dos::Write(f, name.data(), static_cast<std::uint32_t>(name.size()), written);
                const std::uint16_t closed = dos::Close(f);
                FUZZ_CHECK(Within(hostPath, driveC) || Within(hostPath, driveD), hostPath);
                if (closed == dos::Ok && (op & 8) == 0) {
                    dos::File again;
                    FUZZ_CHECK(dos::Open(again, name, dos::OpenMode::ReadOnly) == dos::Ok,
                               "a file created and closed cannot be opened: " + name);
                    (void)dos::Close(again);
                }
                break;
            }
            case 3:
                (void)dos::Erase(name);
                break;
            case 4:
                (void)dos::ChDir(name);
                break;
            case 5: {  // a file made beside the stand-in, in C:\ or C:\KAV
                const std::string host = Cp437ToUtf8(name);
                if (host.empty() || host.find('/') != std::string::npos || host == "." ||
                    host == "..")
                    break;
                // Never through C:\KAV once it is a link: the harness's own writes stay on C:.
                const std::string dir = (op & 8) != 0 ? driveC + "/KAV" : driveC;
                const int dirFd =
                    ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (dirFd < 0) break;
                const int fd = ::openat(dirFd, host.c_str(),
                                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
                ::close(dirFd);
                break;
            }
            case 6:
                dos::ForgetHeldBytes();  // a key wait
                break;
            case 7: {  // C:\KAV swapped for a link to a directory off the drive
                const std::vector<std::string> held = fuzz::ListEntries(driveC + "/KAV");
                if (::rename((driveC + "/KAV").c_str(), (outside + "/KAV").c_str()) == 0) {
                    keptAtSwap = held;
                    (void)::symlink((outside + "/KAV").c_str(), (driveC + "/KAV").c_str());
                }
                break;
            }
        }
        if ((op & 0x80) != 0) CheckResolution(name);
    }
    // Nothing of the run's went off the drives: the directory outside holds what it held (and
    // C:\KAV, when it was moved there, only the files it had when it went).
    for (const std::string& entry : fuzz::ListEntries(outside))
        FUZZ_CHECK(entry == "SECRET.TXT" || entry == "KAV/", "a file was made off the drives");
    std::string seen;
    for (const std::string& entry : fuzz::ListEntries(outside + "/KAV"))
        seen += " " + entry;
    seen += " against";
    for (const std::string& entry : keptAtSwap)
        seen += " " + entry;
    FUZZ_CHECK(fuzz::ListEntries(outside + "/KAV") == keptAtSwap,
               "a file was made or removed in a directory swapped off the drive:" + seen);
    FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a descriptor leaked");
    return 0;
}
