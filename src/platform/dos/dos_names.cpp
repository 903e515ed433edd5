// Names on the DOS side of the stand-in: the 8.3 cut DOS applies and DOS upper case. The CP437
// bytes of DOS names against the UTF-8 names of the host are the code page's conversions
// (platform/cp437.h).
#include <algorithm>
#include <array>
#include <utility>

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
    if (u < 0x80) return c;  // the accented letters all lie above ASCII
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

}  // namespace dos
