// Names on both sides of the stand-in: the 8.3 cut DOS applies, DOS upper case, and the CP437
// bytes of DOS names against the UTF-8 names of the host (through the code page table).
#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp437.h"
#include "platform/dos/dos.h"

namespace dos {

namespace {

// Lower-case CP437 letters whose upper case exists in the code page (ü Ü, é É, ä Ä, å Å, ç Ç,
// æ Æ, ö Ö, ñ Ñ); DOS upper-cases file names through the same pairs.
constexpr std::array<std::pair<unsigned char, unsigned char>, 8> AccentedPairs = {{
    {0x81, 0x9A},
    {0x82, 0x90},
    {0x84, 0x8E},
    {0x86, 0x8F},
    {0x87, 0x80},
    {0x91, 0x92},
    {0x94, 0x99},
    {0xA4, 0xA5},
}};

// Decodes one UTF-8 sequence at text[i]; false for a malformed one.
bool NextCodePoint(std::string_view text, std::size_t& i, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1Fu;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0Fu;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07u;
        extra = 3;
    } else {
        return false;
    }
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (next & 0x3Fu);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return extra == 0 || cp >= 0x80;  // an overlong ASCII byte is no name character
}

}  // namespace

bool FindExtensionDot(std::string_view name, std::uint16_t& dot) {
    const std::size_t last = name.rfind('.');
    dot = last == std::string_view::npos ? 0 : static_cast<std::uint16_t>(last + 1);
    if (dot == 0) return false;
    const std::string_view after = name.substr(dot, 64);
    return after.find('\\') == std::string_view::npos;
}

std::string CutName83(std::string_view name) {
    std::uint16_t dot = 0;
    if (FindExtensionDot(name, dot)) {
        const std::size_t base = std::min<std::size_t>(dot - 1u, 8);
        return std::string(name.substr(0, base)) + std::string(name.substr(dot - 1u, 4));
    }
    return std::string(name.substr(0, 8));
}

char UpperDos(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    const auto u = static_cast<unsigned char>(c);
    for (const auto& [lower, upper] : AccentedPairs) {
        if (u == lower) return static_cast<char>(upper);
    }
    return c;
}

std::string UpperDos(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        c = UpperDos(c);
    return out;
}

std::string Cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char c : cp437) {
        const auto u = static_cast<unsigned char>(c);
        // Below 0x80 a name byte is ASCII; the pictures the screen shows for control codes
        // are no part of a file name.
        AppendUtf8(out, u < 0x80 ? char32_t{u} : Cp437ToUnicode[u]);
    }
    return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        if (!NextCodePoint(utf8, i, cp)) return std::nullopt;
        const int byte = UnicodeToCp437(cp);
        if (byte < 0) return std::nullopt;
        out += static_cast<char>(byte);
    }
    return out;
}

}  // namespace dos
