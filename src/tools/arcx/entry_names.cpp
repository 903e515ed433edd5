#include "tools/arcx/entry_names.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {

// Stands in the pattern for a character the code page cannot say; stored names end at their
// first zero byte, so they never hold it.
constexpr char Unmatchable = '\0';

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// U+0080 to U+009F, the C1 controls, which a terminal may take as commands like the C0 ones.
bool IsC1Control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

void AppendOctal(std::string& out, unsigned char b) {
    const char octal[4] = {'\\', static_cast<char>('0' + (b >> 6)),
                           static_cast<char>('0' + ((b >> 3) & 7)),
                           static_cast<char>('0' + (b & 7))};
    out.append(octal, 4);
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
        length += static_cast<int>(EncodeUtf8(Cp437TextChar(b), out.bytes + length));
    }
    out.bytes[length] = '\0';
    out.length = length;
}

void AppendShownName(std::string& out, std::string_view bytes, bool cp437) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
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
            AppendOctal(out, b);
        } else if (cp437 && b >= 0x80) {
            AppendUtf8(out, Cp437ToUnicode[b]);
        } else if (b >= 0x80) {
            // Host bytes: a character of UTF-8 as it is; a byte outside it, or a C1 control, as
            // octal escapes, as ls -b shows them.
            const std::size_t length = DecodeUtf8(bytes, i).length;
            const std::string_view sequence = bytes.substr(i, length);
            if (length == 0 || IsC1Control(sequence)) {
                for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k)
                    AppendOctal(out, static_cast<unsigned char>(bytes[i + k]));
            } else {
                out += sequence;
            }
            i += std::max<std::size_t>(length, 1) - 1;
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
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (IsControl(b)) {
            const char escape[6] = {'\\', 'u', '0', '0', Hex[b >> 4], Hex[b & 15]};
            out.append(escape, 6);
        } else if (cp437 && b >= 0x80) {
            AppendUtf8(out, Cp437ToUnicode[b]);
        } else if (b >= 0x80) {
            // Host bytes: UTF-8 passes as it is (C1 controls as \u escapes); a byte that is not
            // part of UTF-8 becomes the four characters \xHH, JSON-escaped as "\\xHH", so that
            // the output stays UTF-8 and still says which byte stood there.
            const std::size_t length = DecodeUtf8(bytes, i).length;
            const std::string_view sequence = bytes.substr(i, length);
            if (length == 0) {
                const char escape[5] = {'\\', '\\', 'x', Hex[b >> 4], Hex[b & 15]};
                out.append(escape, 5);
            } else if (IsC1Control(sequence)) {
                const auto code = static_cast<unsigned char>(sequence[1]);
                const char escape[6] = {'\\', 'u', '0', '0', Hex[code >> 4], Hex[code & 15]};
                out.append(escape, 6);
            } else {
                out += sequence;
            }
            i += std::max<std::size_t>(length, 1) - 1;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string DosPattern(std::string_view hostPattern) {
    std::string pattern;
    std::size_t i = 0;
    while (i < hostPattern.size()) {
        const Utf8Char c = DecodeUtf8(hostPattern, i);
        const int byte = c.length == 0 ? -1 : UnicodeToCp437(c.codePoint);
        pattern += byte > 0 ? static_cast<char>(byte) : Unmatchable;
        i += c.length == 0 ? 1 : c.length;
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
