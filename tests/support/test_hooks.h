// Hooks of the engine's tests that stand for a file and a disk: an archive in memory read as a
// file is read (never lent), which can fail a chosen Open or Read, and a sink that fails its
// writes or its close, as a full disk or a read error would.
//
//     ReadingSource source(arc);
//     source.failingRead = 2;                   // the second Read fails, the others do not
//     FailingSink sink(FailingSink::At::Close);  // writes succeed, the close fails
#pragma once

#include <cstdint>
#include <span>

#include "arc/arc_io.h"

// The bytes held in memory, handed out only by Read: a source that cannot lend, as a file is.
class ReadingSource final : public ArcSource {
  public:
    explicit ReadingSource(std::span<const std::uint8_t> bytes) : memory_(bytes) {}
    bool Open() override { return ++opens_ != failingOpen && memory_.Open(); }
    bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
        return ++reads_ != failingRead && memory_.Read(buffer, count, got);
    }
    bool Advance(std::uint64_t count) override { return memory_.Advance(count); }
    void Close() override {}

    int failingOpen = 0;  // the call of Open (counted from 1) that fails; 0: none
    int failingRead = 0;  // the call of Read (counted from 1) that fails; 0: none

  private:
    MemorySource memory_;
    int opens_ = 0;
    int reads_ = 0;
};

// Fails every write (and counts them), or takes the writes and fails the close.
class FailingSink final : public ArcSink {
  public:
    enum class At { Write, Close };
    explicit FailingSink(At at = At::Write) : at_(at) {}
    bool Write(const std::uint8_t*, std::uint32_t) override {
        ++writes;
        return at_ != At::Write;
    }
    bool Close(std::uint32_t) override { return at_ != At::Close; }
    void Discard() override {}

    int writes = 0;  // the calls of Write, failed or not

  private:
    At at_;
};
