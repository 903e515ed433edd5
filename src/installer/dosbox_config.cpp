#include "installer/dosbox_config.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "dosutil/path_strings.h"
#include "platform/cp437.h"

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;
// A floppy drive DOSBox mounts without a size reports a 1.44 MB disk.
constexpr std::uint64_t DefaultFloppyBytes = 1440 * KiB;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The words of a command line; a word in double quotes may hold blanks ("My Games").
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i == text.size()) break;
        std::string word;
        while (i < text.size() && !IsBlank(text[i])) {
            if (text[i] == '"') {
                const std::size_t close = text.find('"', i + 1);
                const std::size_t end = close == std::string_view::npos ? text.size() : close;
                word.append(text.substr(i + 1, end - i - 1));
                i = end == text.size() ? end : end + 1;
            } else {
                word += text[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

std::optional<std::uint64_t> Number(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// -size "bytes per sector,sectors per cluster,total clusters,free clusters": what the drive
// reports free is its free clusters, as with -freesize.
std::optional<std::uint64_t> FreeOfGeometry(std::string_view text) {
    std::vector<std::uint64_t> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const auto value = Number(text.substr(start, end - start));
        if (!value) return std::nullopt;
        values.push_back(*value);
        start = end + 1;
    }
    if (values.size() != 4) return std::nullopt;
    // Values of twelve digits each would wrap around: such a drive has no size to report.
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(values[0], values[1], &bytes) ||
        __builtin_mul_overflow(bytes, values[3], &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

// A mount directory as DOSBox reads it on Linux: "~" is the home directory, a relative one
// lies below the directory DOSBox was started from.
std::string HostDirectory(const std::string& given, const std::string& workingDir) {
    if (given == "~" || given.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        return std::string(home != nullptr ? home : "") + given.substr(1);
    }
    if (!given.empty() && given.front() == '/') return given;
    return workingDir + "/" + given;
}

// A mount line's options and operands, as read.
struct MountLine {
    std::vector<std::string> operands;      // the drive letter, then the directory
    std::string type = "dir";               // -t, in lower case
    std::optional<std::uint64_t> freeSize;  // -freesize, in DOSBox's units for the type
    std::optional<std::uint64_t> geometry;  // -size, as the free bytes it states
    bool unmount = false;                   // -u
    bool readOnly = false;                  // -ro
    bool listsCdDrives = false;             // -cd: the line only lists the host's CD drives
};

// What DOSBox reports free on the drive: -freesize in megabytes (kilobytes for a floppy), else
// the free clusters of -size; none (the host's own) for the other drives.
std::optional<std::uint64_t> FreeSpaceOf(const MountLine& mount) {
    if (mount.freeSize) return *mount.freeSize * (mount.type == "floppy" ? KiB : MiB);
    return mount.geometry;
}

// A floppy drive mounted without a size is a 1.44 MB disk: what its directory holds counts.
std::optional<std::uint64_t> CapacityOf(const MountLine& mount) {
    if (mount.type == "floppy" && !FreeSpaceOf(mount)) return DefaultFloppyBytes;
    return std::nullopt;
}

// The reading of one section: the drives as mounted so far and the messages' prefix.
struct Reader {
    const std::string& fileName;
    const std::string& workingDir;
    DosboxSetup& setup;
    std::string& error;
    std::map<char, dos::DriveSpec> mounted;
    int lineNumber = 0;
    std::string_view line;

    std::string Where() const {
        return fileName + ":" + std::to_string(lineNumber) + ": '" + std::string(line) + "'";
    }
    bool Fail(const std::string& reason) {
        error = Where() + ": " + reason;
        return false;
    }
    void Warn(const std::string& reason) { setup.warnings.push_back(Where() + ": " + reason); }

    bool Mount(const std::vector<std::string>& words);
    bool ImageMount(const std::vector<std::string>& words);
    void MountFailed(const std::string& why) {
        Warn(why);
        setup.failedMounts.push_back(Where() + ": " + why);
    }
    bool ReadMountWords(const std::vector<std::string>& words, MountLine& mount);
    bool MountDirectory(char letter, const MountLine& mount);
    bool Command(std::string_view text);
};

// The words after "mount": options (with their values) and operands; false with the message at
// an option that cannot be followed. Reading stops at -cd, which makes the line a listing.
bool Reader::ReadMountWords(const std::vector<std::string>& words, MountLine& mount) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '-') {
            mount.operands.push_back(word);
            continue;
        }
        const std::string option = Lower(word.substr(1));
        const bool takesValue = option == "t" || option == "freesize" || option == "size" ||
                                option == "label" || option == "usecd";
        if (takesValue && i + 1 == words.size()) return Fail("option " + word + " needs a value");
        if (option == "t") {
            mount.type = Lower(words[++i]);
        } else if (option == "freesize") {
            mount.freeSize = Number(words[++i]);
            if (!mount.freeSize) return Fail("-freesize needs a number");
        } else if (option == "size") {
            mount.geometry = FreeOfGeometry(words[++i]);
            if (!mount.geometry) return Fail("-size needs bytes,sectors,clusters,free clusters");
        } else if (option == "label" || option == "usecd") {
            ++i;  // a CD's label or the host drive it is read through: nothing DOS sees here
        } else if (option == "u") {
            mount.unmount = true;
        } else if (option == "ro") {
            mount.readOnly = true;
        } else if (option == "cd") {
            mount.listsCdDrives = true;  // lists the host's CD drives
            return true;
        } else if (option == "ioctl" || option == "noioctl" || option == "aspi" ||
                   option == "ioctl_dx" || option == "ioctl_dio" || option == "ioctl_mci" ||
                   option == "nocachedir") {
            // how DOSBox reaches a real CD drive or caches directories: nothing to follow
        } else {
            return Fail("the mount option " + word + " cannot be followed");
        }
    }
    return true;
}

// "mount X DIR": the drive of a directory type, skipped with a warning as DOSBox skips it when
// DIR is missing or X is mounted already; a disk image stops the start.
bool Reader::MountDirectory(char letter, const MountLine& mount) {
    const std::string& type = mount.type;
    if (type != "dir" && type != "floppy" && type != "cdrom") {
        return Fail("drives of type '" + type + "' cannot be followed (dir, floppy and cdrom can)");
    }
    const std::string dir = HostDirectory(mount.operands[1], workingDir);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        const std::string why = std::string("drive ") + letter + ": not mounted, '" + dir +
                                "': " + std::strerror(errno) + " (DOSBox does not mount it either)";
        Warn(why);
        setup.failedMounts.push_back(Where() + ": " + why);
        return true;
    }
    if (!S_ISDIR(info.st_mode)) {
        return Fail("'" + dir +
                    "' is a disk image, which kavinstall cannot read; mount the directory of "
                    "its files instead");
    }
    if (mounted.count(letter) != 0) {
        const std::string why =
            std::string("drive ") + letter + ": is mounted already (DOSBox keeps the first)";
        Warn(why);
        setup.failedMounts.push_back(Where() + ": " + why);
        return true;
    }
    dos::DriveSpec drive;
    drive.letter = letter;
    drive.hostDir = dir;
    drive.readOnly = mount.readOnly || type == "cdrom";
    drive.capacity = CapacityOf(mount);
    drive.freeSpace = FreeSpaceOf(mount);
    mounted[letter] = drive;
    return true;
}

bool Reader::Mount(const std::vector<std::string>& words) {
    MountLine mount;
    if (!ReadMountWords(words, mount)) return false;
    if (mount.listsCdDrives) return true;
    if (mount.operands.empty()) return true;  // "mount" alone lists the drives
    const std::optional<char> letter = DriveLetterOf(mount.operands[0]);
    if (!letter) return Fail("'" + mount.operands[0] + "' is not a drive letter");
    if (mount.unmount) {
        mounted.erase(*letter);
        setup.imageLines.erase(*letter);
        return true;
    }
    if (mount.operands.size() < 2) return true;  // "mount c" shows a drive
    return MountDirectory(*letter, mount);
}

// The kind of image DOSBox reads for -t: floppy, hdd, iso or cdrom (the same); without -t,
// DOSBox takes a .iso or .cue file for a CD image and anything else for a hard disk.
std::optional<dos::ImageKind> ImageKindOf(const std::string& type, const std::string& path) {
    if (type == "floppy") return dos::ImageKind::Floppy;
    if (type == "hdd") return dos::ImageKind::Hdd;
    if (type == "iso" || type == "cdrom") return dos::ImageKind::Iso;
    if (!type.empty()) return std::nullopt;
    const std::string lower = Lower(path);
    if (lower.ends_with(".iso") || lower.ends_with(".cue")) return dos::ImageKind::Iso;
    return dos::ImageKind::Hdd;
}

// "imgmount X FILE [FILE...] [-t floppy|hdd|iso|cdrom]": a read-only drive of the image, given
// to the DOS stand-in to read at its mapping. Several files are DOSBox's disks to swap: the
// first is the one in the drive. A drive number (imgmount 2 disk.img) is for booting, which
// DOS never sees; -fs none leaves nothing DOS could read.
bool Reader::ImageMount(const std::vector<std::string>& words) {
    std::vector<std::string> operands;
    std::string type;
    std::string fileSystem;
    bool unmount = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
            continue;
        }
        const std::string option = Lower(word.substr(1));
        const bool takesValue = option == "t" || option == "fs" || option == "size" ||
                                option == "ide" || option == "chs";
        if (takesValue && i + 1 == words.size()) return Fail("option " + word + " needs a value");
        if (option == "t") {
            type = Lower(words[++i]);
        } else if (option == "fs") {
            fileSystem = Lower(words[++i]);
        } else if (option == "size" || option == "ide" || option == "chs") {
            ++i;  // the geometry or the IDE slot DOSBox gives the disk: nothing DOS reads here
        } else if (option == "u") {
            unmount = true;
        } else if (option == "ro") {
            // the image drives are read-only anyway
        } else {
            return Fail("the imgmount option " + word + " cannot be followed");
        }
    }
    if (operands.empty()) return true;  // lists the images mounted
    const std::optional<char> letter = DriveLetterOf(operands[0]);
    if (!letter) {
        if (operands[0].size() == 1 && std::isdigit(static_cast<unsigned char>(operands[0][0]))) {
            Warn("a drive number is for booting the image, which DOS never sees: skipped");
            return true;
        }
        return Fail("'" + operands[0] + "' is not a drive letter");
    }
    if (unmount) {
        mounted.erase(*letter);
        setup.imageLines.erase(*letter);
        return true;
    }
    if (operands.size() < 2) return Fail("imgmount needs an image file after the drive letter");
    const std::string drive = std::string("drive ") + *letter + ": ";
    const std::string path = HostDirectory(operands[1], workingDir);
    const auto kind = ImageKindOf(type, path);
    if (!kind) {
        return Fail("images of type '" + type +
                    "' cannot be followed (floppy, hdd, iso and cdrom can)");
    }
    if (fileSystem == "none") {
        MountFailed(drive + "not mounted: -fs none leaves no file system DOS could read");
        return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        MountFailed(drive + "not mounted, '" + path + "': " + std::strerror(errno) +
                    " (DOSBox does not mount it either)");
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        MountFailed(drive + "not mounted, '" + path + "' is no image file");
        return true;
    }
    if (mounted.count(*letter) != 0) {
        MountFailed(drive + "is mounted already (DOSBox keeps the first)");
        return true;
    }
    if (operands.size() > 2) {
        Warn(drive + "only the first image is read; the others are DOSBox's disks to swap");
    }
    dos::DriveSpec mapping;
    mapping.letter = *letter;
    mapping.imagePath = path;
    mapping.imageKind = *kind;
    mapping.readOnly = true;
    mounted[*letter] = mapping;
    setup.imageLines[*letter] = Where();
    return true;
}

bool Reader::Command(std::string_view text) {
    if (!text.empty() && text.front() == '@') text = Trim(text.substr(1));
    if (text.empty() || text.front() == '#' || text.front() == ':') return true;  // also "::"
    const std::vector<std::string> words = Words(text);
    const std::string verb = Lower(words[0]);
    if (words.size() == 1 && DriveLetterOf(words[0]) && words[0].size() == 2) {
        setup.moves.push_back({true, std::string(1, *DriveLetterOf(words[0]))});
        return true;
    }
    // "cd\KAV" and "cd.." need no blank after the command, as in DOS.
    const std::string lowered = Lower(text.substr(0, 5));
    for (const std::string_view cd : {std::string_view("chdir"), std::string_view("cd")}) {
        if (lowered.rfind(cd, 0) != 0) continue;
        const std::string_view rest = text.substr(cd.size());
        if (!rest.empty() && !IsBlank(rest[0]) && rest[0] != '\\' && rest[0] != '.' &&
            rest[0] != '/')
            break;
        const std::string_view target = Trim(rest);
        if (target.empty()) return true;  // shows the directory
        const auto cp437 = Utf8ToCp437(target);
        if (!cp437) return Fail("a directory DOS cannot name (outside code page 437)");
        setup.moves.push_back({false, *cp437});
        return true;
    }
    if (verb == "mount") return Mount(words);
    if (verb == "boot") return Fail("booting a disk image cannot be followed");
    if (verb == "imgmount") return ImageMount(words);
    std::optional<std::string> value;
    if (dos::PathSettingOf(text, value, setup.path)) {
        if (value) {
            value = Utf8ToCp437(*value);
            if (!value) return Fail("a PATH DOS cannot hold (outside code page 437)");
        }
        setup.setsPath = true;
        setup.path = value;
    }
    return true;  // every other command changes no drive
}

}  // namespace

bool ParseDosboxConfig(std::string_view text, const std::string& fileName,
                       const std::string& workingDir, DosboxSetup& setup, std::string& error) {
    Reader reader{fileName, workingDir, setup, error, {}, 0, {}};
    for (const dos::DriveSpec& drive : setup.drives)  // what the files before left mounted
        reader.mounted[drive.letter] = drive;
    // Editors on Windows save UTF-8 with a byte-order mark; it is no part of the first line.
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        text.remove_prefix(ByteOrderMark.size());
    bool inAutoexec = false;
    bool sawAutoexec = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++reader.lineNumber;
        reader.line = line;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            inAutoexec = Lower(Trim(line.substr(1, line.size() - 2))) == "autoexec";
            sawAutoexec = sawAutoexec || inAutoexec;
            continue;
        }
        if (inAutoexec && !reader.Command(line)) return false;
    }
    if (!sawAutoexec) {
        setup.warnings.push_back(fileName +
                                 ": no [autoexec] section, so it mounts no drive and sets no PATH");
    }
    setup.drives.clear();
    for (const auto& [letter, drive] : reader.mounted)
        setup.drives.push_back(drive);
    return true;
}

bool ReadDosboxConfig(const std::string& fileName, const std::string& workingDir,
                      DosboxSetup& setup, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = "cannot read the DOSBox configuration '" + fileName + "': " + why;
        return false;
    };
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        const int cause = S_ISDIR(info.st_mode) ? EISDIR : errno;
        std::fclose(file);
        return fail(cause != 0 ? std::strerror(cause) : "not a regular file");
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int cause = errno;
    std::fclose(file);
    if (failed) return fail(std::strerror(cause));
    return ParseDosboxConfig(text, fileName, workingDir, setup, error);
}

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// DOSBox names its primary file after its version (dosbox-0.74-3.conf): the highest version
// in the folder is the one the newest DOSBox writes and reads.
std::string NewestDosboxPrimary(const std::string& folder) {
    std::string best;
    std::string bestStem;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= 12 || name.rfind("dosbox-", 0) != 0 || !name.ends_with(".conf"))
            continue;
        const std::string stem = name.substr(0, name.size() - 5);
        if (!IsRegularFile(folder + "/" + name)) continue;
        if (best.empty() || strverscmp(stem.c_str(), bestStem.c_str()) > 0) {
            best = folder + "/" + name;
            bestStem = stem;
        }
    }
    ::closedir(dir);
    return best;
}

}  // namespace

std::vector<std::string> FindDosboxConfigs(const std::string& workingDir, std::string& error) {
    const char* homeValue = std::getenv("HOME");
    const std::string home = homeValue != nullptr ? homeValue : "";
    // An XDG base directory that is not absolute is to be ignored, as if it were unset.
    const char* xdgValue = std::getenv("XDG_CONFIG_HOME");
    const std::string configHome = xdgValue != nullptr && xdgValue[0] == '/'
                                       ? std::string(xdgValue)
                                       : (home.empty() ? std::string() : home + "/.config");
    std::vector<std::string> found;
    const std::string staging =
        configHome.empty() ? std::string() : configHome + "/dosbox/dosbox-staging.conf";
    const std::string dosboxFolder = home.empty() ? std::string() : home + "/.dosbox";
    if (!staging.empty() && IsRegularFile(staging)) {
        found.push_back(staging);
    } else if (const std::string primary =
                   dosboxFolder.empty() ? std::string() : NewestDosboxPrimary(dosboxFolder);
               !primary.empty()) {
        found.push_back(primary);
    }
    const std::string local = workingDir + "/dosbox.conf";
    if (IsRegularFile(local)) found.push_back(local);
    if (found.empty()) {
        error = "--dosbox auto: no DOSBox configuration found (looked for " +
                (staging.empty() ? std::string() : staging + ", ") +
                (dosboxFolder.empty() ? std::string() : dosboxFolder + "/dosbox-*.conf, ") + local +
                ")";
    }
    return found;
}
