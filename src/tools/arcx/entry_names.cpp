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

// The two ways a name is escaped: for a terminal as ls -b does, and inside a JSON string.
enum class NameEscaping { Shell, Json };

constexpr char Hex[] = "0123456789abcdef";

// ls -b's names for control characters and its doubled backslash; nullptr for the others.
const char* ShellEscapeOf(char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

// The characters the style escapes by a name of their own (ls -b's \n; JSON's \" and \\),
// appended and true; false for every other.
bool AppendNamedEscape(std::string& out, char c, NameEscaping style) {
    if (style == NameEscaping::Json) {
        if (c != '"' && c != '\\') return false;
        out += '\\';
        out += c;
        return true;
    }
    const char* named = ShellEscapeOf(c);
    if (named == nullptr) return false;
    out += named;
    return true;
}

// A control character, C0 or DEL (one byte) or C1 (its two bytes of UTF-8): each byte in octal
// for the shell, the code point as \u00XX for JSON.
void AppendControl(std::string& out, std::string_view sequence, NameEscaping style) {
    if (style == NameEscaping::Shell) {
        for (const char c : sequence)
            AppendOctal(out, static_cast<unsigned char>(c));
        return;
    }
    const auto code = static_cast<unsigned char>(sequence.back());
    const char escape[6] = {'\\', 'u', '0', '0', Hex[code >> 4], Hex[code & 15]};
    out.append(escape, 6);
}

// A host byte that is not part of UTF-8: in octal for the shell; for JSON the four characters
// \xHH, JSON-escaped as "\\xHH", so that the output stays UTF-8 and still says which byte
// stood there.
void AppendStrayByte(std::string& out, unsigned char b, NameEscaping style) {
    if (style == NameEscaping::Shell) {
        AppendOctal(out, b);
        return;
    }
    const char escape[5] = {'\\', '\\', 'x', Hex[b >> 4], Hex[b & 15]};
    out.append(escape, 5);
}

// The one loop behind both escapings. Stored names (cp437) show their bytes 0x80 to 0xFF as
// the code page's characters; host bytes keep their UTF-8 characters as they are.
void AppendEscaped(std::string& out, std::string_view bytes, bool cp437, NameEscaping style) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto b = static_cast<unsigned char>(c);
        if (AppendNamedEscape(out, c, style)) continue;
        if (IsControl(b)) {
            AppendControl(out, bytes.substr(i, 1), style);
        } else if (cp437 && b >= 0x80) {
            AppendUtf8(out, Cp437ToUnicode[b]);
        } else if (b >= 0x80) {
            const std::size_t length = DecodeUtf8(bytes, i).length;
            const std::string_view sequence = bytes.substr(i, length);
            if (length == 0) {
                AppendStrayByte(out, b, style);
            } else if (IsC1Control(sequence)) {
                AppendControl(out, sequence, style);
            } else {
                out += sequence;
            }
            i += std::max<std::size_t>(length, 1) - 1;
        } else {
            out += c;
        }
    }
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

void MakeHostName(std::string_view stored, HostName& out) {
    const std::string_view last = LastFileName(stored.substr(0, ArcNameFieldSize));
    // Bytes below 0x80 are themselves: the code page's pictures for control bytes are screen
    // glyphs, not characters of a name. A control byte (below 0x20, and DEL) is written as '_':
    // a name holding an escape sequence or a newline would act on whatever lists it.
    int length = 0;
    out.controlBytes = false;
    for (const char c : last) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out.bytes[length++] = '_';
            out.controlBytes = true;
            continue;
        }
        length += static_cast<int>(EncodeUtf8(Cp437TextChar(b), out.bytes + length));
    }
    out.bytes[length] = '\0';
    out.length = length;
}

void AppendShownName(std::string& out, std::string_view bytes, bool cp437) {
    AppendEscaped(out, bytes, cp437, NameEscaping::Shell);
}

std::string ShownName(std::string_view bytes, bool cp437) {
    std::string out;
    AppendShownName(out, bytes, cp437);
    return out;
}

void AppendJsonName(std::string& out, std::string_view bytes, bool cp437) {
    out += '"';
    AppendEscaped(out, bytes, cp437, NameEscaping::Json);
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
