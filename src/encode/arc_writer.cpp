#include "encode/arc_writer.h"

#include <algorithm>

#include "arc/arc_format.h"

namespace {

void PutLe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint16_t ArcCrc(std::span<const std::uint8_t> contents) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : contents)
        crc = CrcUpdate(crc, b);
    return crc;
}

bool MakeEntry(int method, const std::string& name, std::span<const std::uint8_t> contents,
               ArcEntry& entry, int clearEvery) {
    entry = ArcEntry{};
    entry.method = method;
    entry.name = name;
    entry.originalSize = static_cast<std::uint32_t>(contents.size());
    entry.crc = ArcCrc(contents);
    return EncodeMethod(method, contents, entry.data, clearEvery);
}

void AppendEntry(Bytes& out, const ArcEntry& entry) {
    out.push_back(ArcMarker);
    out.push_back(static_cast<std::uint8_t>(entry.method));
    std::uint8_t field[ArcNameFieldSize] = {};
    std::copy_n(entry.name.begin(), std::min<std::size_t>(entry.name.size(), ArcNameFieldSize),
                field);
    out.insert(out.end(), field, field + ArcNameFieldSize);
    PutLe32(out, entry.compressedSize.value_or(static_cast<std::uint32_t>(entry.data.size())));
    PutLe16(out, entry.date);
    PutLe16(out, entry.time);
    PutLe16(out, entry.crc);
    if (entry.method != 1) PutLe32(out, entry.originalSize);  // the older header has none
    out.insert(out.end(), entry.data.begin(), entry.data.end());
}

Bytes WriteArchive(const std::vector<ArcEntry>& entries, bool endMarker,
                   std::span<const std::uint8_t> trailing) {
    Bytes out;
    for (const ArcEntry& entry : entries)
        AppendEntry(out, entry);
    if (endMarker) {
        out.push_back(ArcMarker);
        out.push_back(0);
    }
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}
