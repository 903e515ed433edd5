// ArcBuilder: an ARC archive built in a test, through the writer mkarc uses.
//
//     const Bytes arc = ArcBuilder()
//         .entry("A.TXT", 3, Text("aaaaaaaab")).date(0x1A21).time(0x6000)
//         .entry("B.TXT", 2, Text("hello")).badCrc()
//         .raw("C.NEW", 12, Text("unknown data"))
//         .endMarker(false).trailing(Text("junk"))
//         .bytes();
//
// entry() encodes the contents with the method's encoder (the test fails when there is none);
// raw() stores the data as it stands. The modifiers apply to the entry added last. Tests that
// use it link arcwriter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "encode/arc_writer.h"

inline Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

class ArcBuilder {
  public:
    // An entry of a method (1 to 9) for the file contents.
    ArcBuilder& entry(const std::string& name, int method, const Bytes& contents,
                      int clearEvery = 0) {
        ArcEntry e;
        const bool encoded = MakeEntry(method, name, contents, e, clearEvery);
        EXPECT_TRUE(encoded) << "no encoder for method " << method;
        entries_.push_back(e);
        return *this;
    }
    // An entry whose data is stored as given, under any method number; the CRC is that of the
    // data and the original size its size unless changed.
    ArcBuilder& raw(const std::string& name, int method, const Bytes& data) {
        ArcEntry e;
        e.method = method;
        e.name = name;
        e.data = data;
        e.originalSize = static_cast<std::uint32_t>(data.size());
        e.crc = ArcCrc(data);
        entries_.push_back(e);
        return *this;
    }
    ArcBuilder& date(std::uint16_t d) {
        return set([&](ArcEntry& e) { e.date = d; });
    }
    ArcBuilder& time(std::uint16_t t) {
        return set([&](ArcEntry& e) { e.time = t; });
    }
    ArcBuilder& crc(std::uint16_t c) {
        return set([&](ArcEntry& e) { e.crc = c; });
    }
    ArcBuilder& badCrc() {
        return set([](ArcEntry& e) { e.crc = static_cast<std::uint16_t>(~e.crc); });
    }
    ArcBuilder& originalSize(std::uint32_t n) {
        return set([&](ArcEntry& e) { e.originalSize = n; });
    }
    ArcBuilder& compressedSize(std::uint32_t n) {
        return set([&](ArcEntry& e) { e.compressedSize = n; });
    }
    ArcBuilder& endMarker(bool on) {
        endMarker_ = on;
        return *this;
    }
    ArcBuilder& trailing(const Bytes& bytes) {
        trailing_.insert(trailing_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Bytes bytes() const { return WriteArchive(entries_, endMarker_, trailing_); }
    // Writes the archive to a host file; returns its bytes.
    Bytes writeTo(const std::string& hostPath) const {
        const Bytes b = bytes();
        std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        EXPECT_TRUE(out.good()) << "cannot write " << hostPath;
        return b;
    }

  private:
    template <typename F>
    ArcBuilder& set(F change) {
        if (entries_.empty()) {
            ADD_FAILURE() << "an entry modifier before any entry";
        } else {
            change(entries_.back());
        }
        return *this;
    }

    std::vector<ArcEntry> entries_;
    bool endMarker_ = true;
    Bytes trailing_;
};
