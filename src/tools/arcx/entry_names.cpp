#include "tools/arcx/entry_names.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/utf8.h"

int NameCodePage = 437;

namespace {

// Code page 850, the multilingual one, from 0x80 on; below it is ASCII as in 437.
constexpr char32_t Cp850Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The character of a stored name's byte in the code page of the run.
char32_t StoredNameChar(unsigned char b) {
    if (NameCodePage == 850 && b >= 0x80) return Cp850Upper[b - 0x80];
    return Cp437TextChar(b);
}

// The stored byte of a character, or -1 when the code page of the run lacks it.
int StoredNameByte(char32_t codePoint) {
    if (NameCodePage != 850 || codePoint < 0x80) return UnicodeToCp437(codePoint);
    for (int i = 0; i < 128; ++i)
        if (Cp850Upper[i] == codePoint) return 0x80 + i;
    return -1;
}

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
            AppendUtf8(out, StoredNameChar(b));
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
        length += static_cast<int>(EncodeUtf8(StoredNameChar(b), out.bytes + length));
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
        const int byte = c.length == 0 ? -1 : StoredNameByte(c.codePoint);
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
