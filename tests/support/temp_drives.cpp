#include "temp_drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {

void MapOrThrow(char letter, const std::string& dir, std::optional<std::uint64_t> capacity) {
    std::string error;
    if (!dos::MapDrive(dos::DriveSpec{letter, dir, capacity}, error))
        throw std::runtime_error("TempDrives: " + error);
}

}  // namespace

TempDrives::TempDrives(std::initializer_list<char> letters) {
    dos::ResetDos();
    for (const char given : letters) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(given)));
        std::string pattern = (fs::temp_directory_path() / "kavdrive-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("TempDrives: cannot make a temporary directory");
        dirs_[letter] = fs::canonical(pattern).string();
        MapOrThrow(letter, dirs_[letter], std::nullopt);
    }
    if (letters.size() > 0) {
        const char first =
            static_cast<char>(std::toupper(static_cast<unsigned char>(*letters.begin())));
        dos::SelectDisk(static_cast<std::uint8_t>(first - 'A'));
    }
}

TempDrives::~TempDrives() {
    dos::ResetDos();
    for (const auto& [letter, dir] : dirs_) {
        std::error_code ignored;
        // Read-only files and directories a test made must not stop the clean-up.
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
            if (!entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(dir, ignored);
    }
}

std::string TempDrives::path(char letter) const {
    const auto it = dirs_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (it == dirs_.end()) throw std::runtime_error("TempDrives: drive not mapped");
    return it->second;
}

std::string TempDrives::host(std::string_view dosPath) const {
    if (dosPath.size() < 2 || dosPath[1] != ':')
        throw std::runtime_error("TempDrives: a DOS path with a drive letter is needed");
    std::string result = path(dosPath[0]);
    std::string_view rest = dosPath.substr(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
        rest.remove_prefix(1);
    if (!rest.empty()) result += '/';
    for (const char c : rest)
        result += c == '\\' ? '/' : c;
    return result;
}

std::string TempDrives::write(std::string_view dosPath, std::string_view bytes) const {
    const std::string target = host(dosPath);
    fs::create_directories(fs::path(target).parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("TempDrives: cannot write " + target);
    return target;
}

std::string TempDrives::mkdir(std::string_view dosPath) const {
    const std::string target = host(dosPath);
    fs::create_directories(target);
    return target;
}

std::string TempDrives::read(std::string_view dosPath) const {
    std::ifstream in(host(dosPath), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempDrives::exists(std::string_view dosPath) const {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(host(dosPath), ignored));
}

void TempDrives::makeReadOnly(std::string_view dosPath) const {
    fs::permissions(host(dosPath),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void TempDrives::limit(char letter, std::uint64_t capacity) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::uint8_t current = dos::GetDrive();
    const auto index = static_cast<std::size_t>(upper - 'A');
    const std::vector<std::string> curDir = dos::Drives[index].curDirHost;
    dos::Drives[index] = dos::DriveState{};
    MapOrThrow(upper, path(upper), capacity);
    dos::Drives[index].curDirHost = curDir;
    dos::SelectDisk(current);
}
