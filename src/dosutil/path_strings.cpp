// Path strings: the directory part of a path, a trailing backslash, and the 8.3 cut of every
// name in a path. Pure text; positions in the comments are 1-based, as DOS texts count them.
#include "dosutil/path_strings.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/dos/dos.h"

namespace {

// Position (1-based) of the last character of the text that is a path separator, or 0.
int LastSeparator(std::string_view text) {
    for (int i = static_cast<int>(text.size()); i >= 1; --i) {
        if (IsPathSeparator(text[static_cast<std::size_t>(i - 1)])) return i;
    }
    return 0;
}

inline constexpr int MaxComponentLength = 64;  // a component is taken to at most 64 characters

}  // namespace

std::string_view WithoutDrive(std::string_view path) {
    return HasDriveDesignation(path) ? path.substr(2) : path;
}

std::optional<char> DriveLetterOf(std::string_view text) {
    if (text.size() == 2 && HasDriveDesignation(text)) text.remove_suffix(1);
    if (text.size() != 1 || std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return std::nullopt;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

bool HasExtension(const ShortStr& path, std::uint16_t& dotPosition) {
    // The one 8.3 rule of the system lives with the DOS stand-in, whose name matching must cut
    // names exactly as this does.
    return dos::FindExtensionDot(path.view(), dotPosition);
}

ShortStr ShortenName83(const ShortStr& name) {
    return ShortStr(dos::CutName83(name.view()));
}

ShortStr DirectoryPart(const ShortStr& path) {
    const std::string_view text = path.view();
    const int i = LastSeparator(text);
    if (i == 0) return ShortStr();
    if (i == 1) return ShortStr(text.substr(0, 1));  // \FOO gives \ .
    const auto at = static_cast<std::size_t>(i);
    if (text[at - 1] == '\\') {
        // A root backslash stays (A:\FOO gives A:\); any other goes (A:\DIR\FOO gives A:\DIR).
        return ShortStr(text[at - 2] == ':' ? text.substr(0, at) : text.substr(0, at - 1));
    }
    return ShortStr(text.substr(0, at));  // ':' or NUL: A:FOO gives A:
}

ShortStr WithBackslashes(const ShortStr& path) {
    std::string text = path.str();
    std::replace(text.begin(), text.end(), '/', '\\');
    return ShortStr(text);
}

ShortStr AddBackslash(const ShortStr& path) {
    if (path.empty() || IsPathSeparator(path.back())) return path;
    return ShortStr(path + '\\');
}

ShortStr ShortenPath83(const ShortStr& path) {
    // Built right to left: each component between separators is cut on its own, separators
    // stay where they are, empty components stay empty. The host string holds the whole
    // result; the assignment to the ShortStr cuts it to 255.
    std::string result;
    std::string_view work = path.view();
    int i = 0;
    do {
        i = LastSeparator(work);
        const std::string_view component =
            work.substr(static_cast<std::size_t>(i)).substr(0, MaxComponentLength);
        result.insert(0, ShortenName83(ShortStr(component)).view());
        if (i > 0) {
            result.insert(result.begin(), work[static_cast<std::size_t>(i - 1)]);
            work = work.substr(0, static_cast<std::size_t>(i - 1));
        }
    } while (i != 0);
    return ShortStr(result);
}
