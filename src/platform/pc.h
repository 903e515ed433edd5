// The PC stand-in: the memory the Parts address by segment and offset (text video memory at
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
}  // namespace pc
