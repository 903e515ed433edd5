#include "platform/pc/pc.h"

#include <array>
#include <cstring>

namespace pc {

std::uint8_t InstalledAdapter = 4;
unsigned long StatusPortReads = 0;

namespace {

// The emulated areas of the first megabyte, by linear address.
constexpr std::uint32_t BiosDataStart = 0x400;  // 0040:0000
constexpr std::uint32_t BiosDataSize = 0x100;
constexpr std::uint32_t VideoStart = 0xB0000;  // B000:0000 and B800:0000, 32 KB each
constexpr std::uint32_t VideoSize = 0x10000;
constexpr std::uint32_t RomStart = 0xF0000;  // F000:0000 up to the end of the megabyte
constexpr std::uint32_t RomSize = 0x10000;

std::array<std::uint8_t, BiosDataSize> biosData{};
std::array<std::uint8_t, VideoSize> videoMemory{};
std::array<std::uint8_t, RomSize> rom{};

// The status port cycles through a raster: display enable toggles on every read (bit 0), and
// one read in sixteen falls in vertical retrace (bit 3). Any wait on either bit therefore ends.
unsigned statusPhase = 0;

std::uint8_t* Locate(FarPtr at) {
    const std::uint32_t linear = at.linear();
    if (linear >= BiosDataStart && linear < BiosDataStart + BiosDataSize)
        return &biosData[linear - BiosDataStart];
    if (linear >= VideoStart && linear < VideoStart + VideoSize)
        return &videoMemory[linear - VideoStart];
    if (linear >= RomStart && linear < RomStart + RomSize) return &rom[linear - RomStart];
    return nullptr;
}

}  // namespace

std::uint8_t Peek(FarPtr at) {
    const std::uint8_t* cell = Locate(at);
    return cell != nullptr ? *cell : 0xFF;
}

void Poke(FarPtr at, std::uint8_t value) {
    if (std::uint8_t* cell = Locate(at)) *cell = value;
}

std::uint8_t* Span(FarPtr at, std::uint32_t count) {
    if (count == 0 || std::uint32_t{at.offset} + count > 0x10000) return nullptr;
    std::uint8_t* first = Locate(at);
    std::uint8_t* last = Locate(at + static_cast<std::uint16_t>(count - 1));
    return first != nullptr && last == first + (count - 1) ? first : nullptr;
}

std::uint16_t PeekWord(FarPtr at) {
    return static_cast<std::uint16_t>(Peek(at) | (Peek(at + 1) << 8));
}

void PokeWord(FarPtr at, std::uint16_t value) {
    Poke(at, static_cast<std::uint8_t>(value & 0xFF));
    Poke(at + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t PortIn(std::uint16_t port) {
    if (port != CgaStatusPort) return 0xFF;
    ++StatusPortReads;
    statusPhase = (statusPhase + 1) % 16;
    std::uint8_t status = (statusPhase & 1) != 0 ? 0x01 : 0x00;
    if (statusPhase == 0) status |= 0x09;  // vertical retrace: the display is inactive too
    return status;
}

void PowerOn(std::uint8_t videoMode, std::uint8_t adapterClass) {
    InstalledAdapter = adapterClass;
    StatusPortReads = 0;
    statusPhase = 0;
    biosData.fill(0);
    rom.fill(0);
    for (std::size_t i = 0; i < videoMemory.size(); i += 2) {
        videoMemory[i] = ' ';
        videoMemory[i + 1] = 0x07;
    }
    const bool mono = videoMode == 7;
    PokeWord(Bios(BiosColumns), 80);
    PokeWord(Bios(BiosPageLength), 4096);  // 80 x 25 cells rounded up to the page step
    PokeWord(Bios(BiosPageStart), 0);
    Poke(Bios(BiosVideoMode), videoMode);
    Poke(Bios(BiosActivePage), 0);
    PokeWord(Bios(BiosCrtPort), mono ? 0x3B4 : 0x3D4);
    Poke(Bios(BiosRows), 24);
    PokeWord(Bios(BiosCursorShape), mono ? 0x0B0C : 0x0607);
}

FarPtr DisplayedPageBase() {
    if (Peek(Bios(BiosVideoMode)) == 7) return {MonoVideoSegment, 0};
    const std::uint8_t page = Peek(Bios(BiosActivePage));
    return {ColourVideoSegment, static_cast<std::uint16_t>(page * PeekWord(Bios(BiosPageLength)))};
}

}  // namespace pc
