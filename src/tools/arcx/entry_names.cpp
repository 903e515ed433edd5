#include "tools/arcx/entry_names.h"

#include <algorithm>

#include "platform/cp437.h"

namespace {

// Stands in the pattern for a character the code page cannot say; stored names end at their
// first zero byte, so they never hold it.
constexpr char Unmatchable = '\0';

int PutUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;  // the code page's characters all lie in the basic plane
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Glob matching with one backtrack point: the last '*' seen and where its run would end next.
bool Glob(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] != Unmatchable &&
                   (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;  // the star takes one more character
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

std::string_view LastNameComponent(std::string_view stored) {
    const std::size_t cut = stored.find_last_of(":\\/");
    const std::string_view last = cut == std::string_view::npos ? stored : stored.substr(cut + 1);
    // Empty, yet pointing into the name: some callers copy the bytes, and a copy from a null
    // pointer is undefined even when it copies nothing.
    if (last == "." || last == "..") return last.substr(last.size());
    return last;
}

void MakeHostName(std::string_view stored, HostName& out) {
    const std::string_view last = LastNameComponent(stored.substr(0, ArcNameFieldSize));
    // Bytes below 0x80 are themselves: the code page's pictures for control bytes are screen
    // glyphs, not characters of a name.
    int length = 0;
    for (const char c : last) {
        const auto b = static_cast<unsigned char>(c);
        length += b < 0x80 ? PutUtf8(out.bytes + length, b)
                           : PutUtf8(out.bytes + length, Cp437ToUnicode[b]);
    }
    out.bytes[length] = '\0';
    out.length = length;
}

void AppendShownName(std::string& out, std::string_view bytes, bool cp437) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\a':
                out += "\\a";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\v':
                out += "\\v";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        if (IsControl(b)) {
            const char octal[4] = {'\\', static_cast<char>('0' + (b >> 6)),
                                   static_cast<char>('0' + ((b >> 3) & 7)),
                                   static_cast<char>('0' + (b & 7))};
            out.append(octal, 4);
        } else if (cp437 && b >= 0x80) {
            char utf8[3];
            out.append(utf8, static_cast<std::size_t>(PutUtf8(utf8, Cp437ToUnicode[b])));
        } else {
            out += c;
        }
    }
}

std::string ShownName(std::string_view bytes, bool cp437) {
    std::string out;
    AppendShownName(out, bytes, cp437);
    return out;
}

void AppendJsonName(std::string& out, std::string_view bytes, bool cp437) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (IsControl(b)) {
            const char escape[6] = {'\\', 'u', '0', '0', Hex[b >> 4], Hex[b & 15]};
            out.append(escape, 6);
        } else if (cp437 && b >= 0x80) {
            char utf8[3];
            out.append(utf8, static_cast<std::size_t>(PutUtf8(utf8, Cp437ToUnicode[b])));
        } else {
            out += c;  // host bytes pass as they are: command-line text is UTF-8 already
        }
    }
    out += '"';
}

std::string DosPattern(std::string_view hostPattern) {
    std::string pattern;
    std::size_t i = 0;
    while (i < hostPattern.size()) {
        const auto lead = static_cast<unsigned char>(hostPattern[i]);
        const int length = lead < 0x80    ? 1
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC0 ? 2
                                          : 1;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        bool valid = length > 1 || lead < 0x80;
        for (int k = 1; k < length; ++k) {
            const std::size_t at = i + static_cast<std::size_t>(k);
            if (at >= hostPattern.size() || (hostPattern[at] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(hostPattern[at]) & 0x3F);
        }
        const int byte = valid ? UnicodeToCp437(c) : -1;
        pattern += byte > 0 ? static_cast<char>(byte) : Unmatchable;
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return pattern;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name)) return true;
    if (name.find('.') != std::string_view::npos) return false;
    char dotted[ArcNameFieldSize + 1];
    const std::size_t n = std::min<std::size_t>(name.size(), ArcNameFieldSize);
    std::copy_n(name.data(), n, dotted);
    dotted[n] = '.';
    return Glob(pattern, std::string_view(dotted, n + 1));
}
