// The environment block of the DOS stand-in and the PATH that DOS would set at boot from
// C:\AUTOEXEC.BAT.
#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace dos {

std::uint8_t EnvBlock[EnvironmentSize];

namespace {

inline constexpr std::string_view ComSpec = "COMSPEC=C:\\COMMAND.COM";
inline constexpr std::string_view PathName = "PATH=";
inline constexpr std::uint16_t ProgramPathCount = 1;  // the word before the program's path
inline constexpr std::string_view AutoexecName = "C:\\AUTOEXEC.BAT";
inline constexpr char EndOfText = 0x1A;  // Ctrl-Z: DOS text files may end there
inline constexpr std::uint32_t MaxAutoexecBytes = 1 << 20;

// The program's own path as DOS says it: drive, backslash, upper-case 8.3 components; empty
// when it lies on no mapped drive or would not be shorter than 100 characters.
std::string ProgramDosPath(const std::string& programHostPath) {
    const std::string real = detail::Canonical(programHostPath);
    std::uint8_t drive = 0;
    std::vector<std::string> rest;
    if (real.empty() || !detail::DriveHolding(real, drive, rest)) return {};
    bool ok = false;
    const std::string below = detail::DosFormOf(Drives[drive].hostDir, rest, ok);
    std::string form = std::string(1, static_cast<char>('A' + drive)) + ":\\" + below;
    if (!ok || form.size() >= MaxProgramPathLength) return {};
    return form;
}

bool StartsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (UpperDos(text[i]) != word[i]) return false;
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// %PATH% (any case) in a value stands for the PATH so far.
std::string ExpandPath(std::string_view value, const std::optional<std::string>& sofar) {
    std::string out;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == '%' && StartsWithNoCase(value.substr(i), "%PATH%")) {
            if (sofar) out += *sofar;
            i += 6;
        } else {
            out += value[i++];
        }
    }
    return out;
}

}  // namespace

bool PathSettingOf(std::string_view line, std::optional<std::string>& value,
                   const std::optional<std::string>& sofar) {
    line = TrimBlanks(line);
    if (!line.empty() && line.front() == '@') line = TrimBlanks(line.substr(1));
    std::string_view rest;
    if (StartsWithNoCase(line, "SET") && line.size() > 3 && IsBlank(line[3])) {
        const std::string_view after = TrimBlanks(line.substr(3));
        if (!StartsWithNoCase(after, "PATH=")) return false;
        rest = after.substr(5);
    } else if (StartsWithNoCase(line, "PATH") && line.size() > 4 &&
               (line[4] == '=' || IsBlank(line[4]) || line[4] == ';')) {
        rest = line.substr(4);
        if (rest.front() == '=') {
            rest.remove_prefix(1);
        } else if (IsBlank(rest.front())) {
            rest = TrimBlanks(rest);
            if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
        }
    } else {
        return false;
    }
    rest = TrimBlanks(rest);
    if (rest.empty() || rest == ";") {
        value.reset();
    } else {
        value = ExpandPath(rest, sofar);
    }
    return true;
}

void BuildEnvironment(const std::optional<std::string>& path, const std::string& programHostPath) {
    std::fill(std::begin(EnvBlock), std::end(EnvBlock), std::uint8_t{0});
    std::size_t at = 0;
    auto put = [&at](std::string_view text) {
        std::memcpy(EnvBlock + at, text.data(), text.size());
        at += text.size() + 1;  // the block is zero-filled: the NUL after the text is there
    };
    put(ComSpec);
    const std::string program = ProgramDosPath(programHostPath);
    if (path) {
        // The value is cut (at a NUL too, which would end it early) so that the closing NUL,
        // the word, and the 100 bytes the program's path is searched in fit the block.
        const std::size_t reserved = at + PathName.size() + 1 + 1 + 2 + MaxProgramPathLength + 1;
        const std::size_t room = EnvironmentSize > reserved ? EnvironmentSize - reserved : 0;
        std::string_view value = *path;
        value = value.substr(0, std::min(value.find('\0'), room));
        put(std::string(PathName) + std::string(value));
    }
    at += 1;  // the second NUL of the end marker
    EnvBlock[at] = static_cast<std::uint8_t>(ProgramPathCount & 0xFF);
    EnvBlock[at + 1] = static_cast<std::uint8_t>(ProgramPathCount >> 8);
    at += 2;
    put(program);
}

std::optional<std::string> PathFromAutoexec() {
    File file;
    if (Open(file, AutoexecName, OpenMode::ReadOnly) != Ok) return std::nullopt;
    std::string text;
    std::uint32_t size = 0;
    if (Size(file, size) == Ok) {
        text.resize(std::min(size, MaxAutoexecBytes));
        std::uint32_t got = 0;
        if (Read(file, text.data(), static_cast<std::uint32_t>(text.size()), got) != Ok) got = 0;
        text.resize(got);
    }
    Close(file);
    if (const std::size_t end = text.find(EndOfText); end != std::string::npos) text.resize(end);

    std::optional<std::string> path;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::optional<std::string> value;
        if (PathSettingOf(std::string_view(text).substr(start, end - start), value, path))
            path = value;
        start = end + 1;
    }
    return path;
}

}  // namespace dos
