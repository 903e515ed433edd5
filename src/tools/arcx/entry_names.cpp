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

// The length of the well-formed UTF-8 sequence at bytes[at] (1 to 4), or 0 when that byte does
// not begin one: a stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, or a sequence cut short.
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed where the lead says so
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong three-byte forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong four-byte forms
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[at + k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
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

void MakeHostName(std::string_view stored, HostName& out) {
    const std::string_view last = LastFileName(stored.substr(0, ArcNameFieldSize));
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
            char utf8[3];
            out.append(utf8, static_cast<std::size_t>(PutUtf8(utf8, Cp437ToUnicode[b])));
        } else if (b >= 0x80) {
            // Host bytes: a character of UTF-8 as it is; a byte outside it, or a C1 control, as
            // octal escapes, as ls -b shows them.
            const std::size_t length = Utf8SequenceAt(bytes, i);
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
            char utf8[3];
            out.append(utf8, static_cast<std::size_t>(PutUtf8(utf8, Cp437ToUnicode[b])));
        } else if (b >= 0x80) {
            // Host bytes: UTF-8 passes as it is (C1 controls as \u escapes); a byte that is not
            // part of UTF-8 becomes the four characters \xHH, JSON-escaped as "\\xHH", so that
            // the output stays UTF-8 and still says which byte stood there.
            const std::size_t length = Utf8SequenceAt(bytes, i);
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
