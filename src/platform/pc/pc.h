// The PC stand-in: the memory the program addresses by segment and offset (text video memory at
// segments 0xB000 and 0xB800, the BIOS data area at 0040:0000, the ROM signature areas) and the
// CGA status port. Nothing here knows about the host terminal.
#pragma once

#include <cstdint>

struct FarPtr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    constexpr std::uint32_t linear() const { return (std::uint32_t{segment} << 4) + offset; }
    constexpr FarPtr operator+(std::uint16_t bytes) const {
        return {segment, static_cast<std::uint16_t>(offset + bytes)};
    }
};

namespace pc {
// The byte at a far address; addresses outside the emulated areas read as 0xFF and ignore
// writes, as open bus does.
std::uint8_t Peek(FarPtr at);
void Poke(FarPtr at, std::uint8_t value);
std::uint16_t PeekWord(FarPtr at);
void PokeWord(FarPtr at, std::uint16_t value);
std::uint8_t PortIn(std::uint16_t port);  // 0x3DA: a retrace status that changes between reads
// The host bytes of count bytes from at, when they lie in one emulated area without the offset
// wrapping; nullptr otherwise (Peek and Poke then serve them byte by byte).
std::uint8_t* Span(FarPtr at, std::uint32_t count);
}  // namespace pc

// ---- The machine's layout and its start ------------------------------------------------------
namespace pc {
inline constexpr std::uint16_t MonoVideoSegment = 0xB000;    // monochrome adapter's text memory
inline constexpr std::uint16_t ColourVideoSegment = 0xB800;  // colour adapters' text memory
inline constexpr std::uint16_t BiosDataSegment = 0x0040;
inline constexpr std::uint16_t CgaStatusPort = 0x3DA;  // bit 0 display inactive, bit 3 retrace

// Offsets in the BIOS data area (segment 0x0040), fixed by the PC BIOS.
inline constexpr std::uint16_t BiosVideoMode = 0x49;    // byte
inline constexpr std::uint16_t BiosColumns = 0x4A;      // word
inline constexpr std::uint16_t BiosPageLength = 0x4C;   // word: bytes of one video page
inline constexpr std::uint16_t BiosPageStart = 0x4E;    // word: offset of the displayed page
inline constexpr std::uint16_t BiosCursorPos = 0x50;    // 8 words: row * 256 + column, 0-based
inline constexpr std::uint16_t BiosCursorShape = 0x60;  // word: start line * 256 + end line
inline constexpr std::uint16_t BiosActivePage = 0x62;   // byte: the page shown
inline constexpr std::uint16_t BiosCrtPort = 0x63;      // word: 0x3B4 mono, 0x3D4 colour
inline constexpr std::uint16_t BiosRows = 0x84;         // byte: number of the last row (24)

inline constexpr FarPtr Bios(std::uint16_t offset) {
    return {BiosDataSegment, offset};
}

// The adapter fitted (AdapterClass numbering: 0 monochrome, 1 CGA, 2 MCGA, 3 EGA, 4 VGA).
// A VGA unless a test picks another one.
extern std::uint8_t InstalledAdapter;
// Reads of the CGA status port so far (tests check that retrace synchronisation happened).
extern unsigned long StatusPortReads;

// Switches the machine on in a text mode (3 colour or 7 monochrome): both text memories blank
// (spaces in attribute 0x07), the BIOS data area of an 80 x 25 screen, the cursor on page 0 at
// the top-left with the mode's usual shape (0x0607 in mode 3, 0x0B0C in mode 7), ROM
// signature areas empty. Other modes give the BIOS values of a graphics mode (no text).
void PowerOn(std::uint8_t videoMode, std::uint8_t adapterClass = 4);

// The monochrome adapter shows nothing of a cell with a black foreground unless its background
// is white (reverse video); blink and brightness do not make it visible.
inline constexpr bool MonoCellBlank(std::uint8_t attribute) {
    return (attribute & 7) == 0 && ((attribute >> 4) & 7) != 7;
}

// The text memory of the page shown and the BIOS cursor of that page, for presenters.
FarPtr DisplayedPageBase();
}  // namespace pc
