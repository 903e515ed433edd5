// The encoders as streams: each takes a file's bytes a block at a time and gives its data bytes
// to an output a block at a time, holding a bounded amount whatever the file's size (the LZW
// encoders a hash table of their codes, the squeeze encoder its 257 counts and codes). They are
// the encoders of encoders.h, which run them over a whole buffer: the same input gives the same
// bytes either way.
//
//     CountingOutput measured;                // pass 1: how large would it be?
//     DynamicLzwEncoder lzw(13, ClearRule::Window, measured);
//     for (block : file) lzw.Feed(block);
//     lzw.Finish();                           // measured.total: the data's size
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "decode/rle.h"
#include "encode/encoders.h"

// ---- Outputs -----------------------------------------------------------------------------------
// Where an encoder's bytes go. A failing Write keeps why to itself; the encoder stops writing.
class EncodedOutput {
  public:
    virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;

  protected:
    ~EncodedOutput() = default;
};

// Counts the bytes and keeps none: the first pass, that only measures.
class CountingOutput final : public EncodedOutput {
  public:
    bool Write(const std::uint8_t*, std::size_t count) override {
        total += count;
        return true;
    }
    std::uint64_t total = 0;
};

// Appends the bytes to a buffer.
class BytesOutput final : public EncodedOutput {
  public:
    explicit BytesOutput(Bytes& bytes) : bytes_(bytes) {}
    bool Write(const std::uint8_t* data, std::size_t count) override {
        bytes_.insert(bytes_.end(), data, data + count);
        return true;
    }

  private:
    Bytes& bytes_;
};

// The bytes an encoder has made, gathered and handed to its output in blocks.
class OutputBuffer {
  public:
    explicit OutputBuffer(EncodedOutput& out) : out_(out) {}
    void Put(std::uint8_t byte) {
        if (used_ == sizeof block_) Flush();
        block_[used_++] = byte;
    }
    void Put(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            if (used_ == sizeof block_) Flush();
            const std::size_t n = std::min(bytes.size(), sizeof block_ - used_);
            std::copy_n(bytes.data(), n, block_ + used_);
            used_ += n;
            bytes = bytes.subspan(n);
        }
    }
    void Flush() {
        if (used_ > 0 && !failed_) failed_ = !out_.Write(block_, used_);
        total_ += used_;
        used_ = 0;
    }
    std::uint64_t Total() const { return total_ + used_; }  // bytes made so far
    bool Failed() const { return failed_; }

  private:
    EncodedOutput& out_;
    std::uint8_t block_[16384];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
    bool failed_ = false;
};

// ---- Run-length coding (methods 3, 4, 6, 7, 8)
// --------------------------------------------------- RleEncode as a stream: the run in progress is
// carried from one block to the next.
class RleEncoder {
  public:
    template <class Put>
    void Feed(std::span<const std::uint8_t> data, Put&& put) {
        for (const std::uint8_t b : data) {
            if (run_ > 0 && b == last_ && run_ < LongestRun) {
                ++run_;
                continue;
            }
            EndRun(put);
            last_ = b;
            run_ = 1;
        }
    }
    template <class Put>
    void Finish(Put&& put) {
        EndRun(put);
        run_ = 0;
    }
    // Feed into a buffer: out must have room for MaxCoded(data.size()) bytes. Returns the count.
    static constexpr std::size_t MaxCoded(std::size_t n) { return 2 * n + 2 * LongestRun; }
    std::size_t Encode(std::span<const std::uint8_t> data, std::uint8_t* out) {
        std::uint8_t* p = out;
        Feed(data, [&p](std::uint8_t b) { *p++ = b; });
        return static_cast<std::size_t>(p - out);
    }

  private:
    static constexpr unsigned LongestRun = 255;      // a count byte, fixed by the format
    static constexpr unsigned ShortestCodedRun = 4;  // x 0x90 n is 3 bytes: shorter stay literal
    static constexpr std::uint8_t Marker = RepeatMarker;

    // A byte 0x90 is never the start of a coded run (a repeat copies the last byte that passed
    // as data, and the literal 0x90 0x00 is not such a byte): each is written as 0x90 0x00.
    template <class Put>
    void EndRun(Put& put) {
        if (run_ == 0) return;
        if (last_ == Marker) {
            for (unsigned k = 0; k < run_; ++k) {
                put(Marker);
                put(0);
            }
        } else if (run_ >= ShortestCodedRun) {
            put(last_);
            put(Marker);
            put(static_cast<std::uint8_t>(run_));
        } else {
            for (unsigned k = 0; k < run_; ++k)
                put(last_);
        }
    }

    std::uint8_t last_ = 0;
    unsigned run_ = 0;  // 0: no run in progress
};

// ---- Squeeze (method 4) ------------------------------------------------------------------------
// Two passes over the run-length coded stream: Count every byte, then Plan the tree, whose data
// size is then known (EncodedSize), then Encode the same bytes again and Finish.
class SqueezeEncoder {
  public:
    void Count(std::uint8_t byte) { ++weights_[byte]; }
    void Count(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes)
            ++weights_[b];
    }
    void Plan();
    std::uint64_t EncodedSize() const { return encodedSize_; }
    // Writes the tree; then Put each byte and Finish.
    void Begin(OutputBuffer& out);
    void Put(OutputBuffer& out, std::uint8_t byte) { PutCode(out, codes_[byte]); }
    void Finish(OutputBuffer& out);

  private:
    struct Code {
        std::uint64_t bits;  // the path from the root, first step in bit 0
        int length;
    };
    void PutCode(OutputBuffer& out, Code code);

    std::uint64_t weights_[257] = {};
    bool empty_ = true;  // only the end symbol
    Code codes_[257] = {};
    std::vector<std::int16_t> tree_;  // node count, then the children, as the format stores them
    std::uint64_t encodedSize_ = 0;
    std::uint64_t acc_ = 0;
    int accBits_ = 0;
};

// ---- Dynamic LZW (methods 8 and 9) -------------------------------------------------------------
// When to clear a full table. Neither rule alone wins on every input: the window rule (a clear
// when the last 4,096 input bytes compressed 5 % worse than the window before) suits long inputs
// whose content changes abruptly, the best-ratio rule at fixed distances (the classic rule of the
// Unix LZW compressor, checked every 10,000 or 20,000 input bytes) inputs that fill the table late
// or drift slowly, where the window rule never clears. DynamicLzwEncode tries the three and keeps
// the shortest output; an encoder that makes one pass (a file too large to hold) clears when
// either the window rule or the 10,000-byte ratio rule would (WindowOrRatio), which comes within
// a few tenths of a percent of the best of the three on text and beats all three on binary data
// whose content drifts. Every clears after each clearEvery codes and at no other time (tests).
enum class ClearRule { Window, Ratio10000, Ratio20000, WindowOrRatio, Every };
inline constexpr ClearRule ClearRulesTried[] = {ClearRule::Window, ClearRule::Ratio10000,
                                                ClearRule::Ratio20000};

class DynamicLzwEncoder {
    static constexpr int LzwMinBitsOfGroups = 9;  // the first group's width, the codes' first

  public:
    // sizeHint: the input's size where known (a short input needs only a few rows of the table).
    DynamicLzwEncoder(int maxBits, ClearRule rule, EncodedOutput& out,
                      std::uint64_t sizeHint = UINT64_MAX, std::size_t clearEvery = 0);
    void Feed(std::span<const std::uint8_t> data);
    void Put(std::uint8_t c) { Feed({&c, 1}); }
    void Finish();
    std::uint64_t BytesOut() const { return out_.Total(); }
    bool Failed() const { return out_.Failed(); }
    // The table was full at some string: only then can the clear rules have differed.
    bool TableFilled() const { return filled_; }

  private:
    struct Slot {
        std::uint32_t key;   // (prefix code << 8 | byte) + 1; 0: a free slot
        std::uint32_t code;  // the code of that string
    };
    void NewString(std::uint8_t c, std::uint32_t slot, std::uint32_t key);
    void Emit(int code);
    void Clear();
    bool ClearNow(bool full);
    bool RatioSaysClear(bool full, std::uint64_t i, std::uint64_t gap);
    bool WindowSaysClear(bool full, std::uint64_t i);

    int maxBits_;
    int limit_;
    ClearRule rule_;
    std::size_t clearEvery_;
    OutputBuffer out_;
    // The string table: open addressing over a power of two at least four times the codes it can
    // hold, key and code side by side, so that a look-up touches one cache line.
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> used_;  // the slots filled since the last clear
    std::uint32_t mask_ = 0;
    int shift_ = 0;  // the hash's product shifted down to its top bits
    int nextCode_;
    // The reader's view: its width, largest code before widening, free code, the clear flag.
    int width_;
    int maxCode_;
    int readerFree_;
    bool clearPending_ = false;
    bool firstCode_ = true;
    // The groups of width bytes the reader takes, packed a 64-bit word at a time.
    std::uint64_t acc_ = 0;
    int accBits_ = 0;
    int codesInGroup_ = 0;
    int groupWidth_ = LzwMinBitsOfGroups;  // the width of the group being filled
    std::uint64_t committed_ = 0;          // bytes of the groups begun and ended
    // The clear rules' measures.
    std::uint64_t in_ = 0;  // input bytes taken
    std::size_t codesSinceClear_ = 0;
    std::uint64_t checkpointIn_ = 0, checkpointOut_ = 0;
    double lastRatio_ = 0.0;
    std::uint64_t nextCheck_ = 0;
    double bestRatio_ = 0.0;
    int w_ = -1;  // the string being matched; -1: no byte yet
    bool filled_ = false;
};

// ---- Crunch (methods 5 to 7) -----------------------------------------------------------------
class CrunchEncoder {
  public:
    CrunchEncoder(bool newHash, EncodedOutput& out);
    ~CrunchEncoder();
    CrunchEncoder(const CrunchEncoder&) = delete;
    CrunchEncoder& operator=(const CrunchEncoder&) = delete;
    void Put(std::uint8_t c);
    void Finish();
    std::uint64_t BytesOut() const { return out_.Total(); }
    bool Failed() const { return out_.Failed(); }

  private:
    struct SlotTable;
    void PutCode(int code);
    std::unique_ptr<SlotTable> table_;
    OutputBuffer out_;
    int additionsLeft_;
    int w_ = -1;
    int pending_ = -1;  // first code of an unfinished pair
};

// ---- A method's data as a stream ------------------------------------------------------------
// The data of an entry of one method (1 to 9) for a file fed a block at a time: the run-length
// stage where the method has one, then its encoder. Method 4 needs its plan: the squeeze encoder
// that counted the same run-length stream (MeasureSqueeze), or, without one, it only counts
// (its size is then known after Finish from the plan it made).
class MethodStream {
  public:
    MethodStream(int method, EncodedOutput& out, ClearRule rule = ClearRule::Window,
                 std::uint64_t sizeHint = UINT64_MAX, const SqueezeEncoder* plan = nullptr);
    ~MethodStream();
    MethodStream(const MethodStream&) = delete;
    MethodStream& operator=(const MethodStream&) = delete;
    void Feed(std::span<const std::uint8_t> original);
    void Finish();
    // Data bytes made so far (after Finish: the data's size). Method 4 without a plan: 0 until
    // Finish, then the planned size.
    std::uint64_t BytesOut() const;
    bool Failed() const;
    int Method() const { return method_; }
    // Method 4 without a plan: the encoder that counted, planned at Finish, for the pass that
    // writes.
    const SqueezeEncoder& Plan() const { return squeeze_; }

  private:
    void PutCoded(std::uint8_t b);  // a byte after the run-length stage, if any
  public:
    // For a method with the run-length stage: bytes already through it (one stage shared by
    // several methods measured side by side).
    void FeedCoded(std::span<const std::uint8_t> coded);
    bool RunLength() const { return runLength_; }

  private:
    int method_;
    bool runLength_;
    bool counting_ = false;  // method 4 without a plan
    RleEncoder rle_;
    std::vector<std::uint8_t> coded_;  // the run-length stage's bytes on their way to the encoder
    OutputBuffer out_;                 // stored, packed and squeezed bytes
    SqueezeEncoder squeeze_;
    std::unique_ptr<DynamicLzwEncoder> lzw_;
    std::unique_ptr<CrunchEncoder> crunch_;
};

// ---- Methods 8 and 9 in one pass, the clear rule chosen early ----------------------------------
// The rules arcx c tries: side by side over a file's first DecisionBytes bytes (512 KB),
// then only one goes on: WindowOrRatio where it has 1 % less data so far, else the ratio rule.
// WindowOrRatio wins on most files, the classic ratio rule on text whose statistics do not change,
// where the window part clears on mere noise. A file that ends before the decision gets the shorter
// of the two.
inline constexpr ClearRule StreamedRules[] = {ClearRule::WindowOrRatio, ClearRule::Ratio10000};

class RuleChoosingStream {
  public:
    static constexpr std::uint64_t DecisionBytes = 512 << 10;
    // target: where the kept rule's data goes (held until the choice, then written there and
    // behind it as it is made); nullptr: the data is only counted.
    RuleChoosingStream(int method, EncodedOutput* target, std::uint64_t sizeHint);
    void Feed(std::span<const std::uint8_t> original);
    void FeedCoded(std::span<const std::uint8_t> coded);  // bytes through the run-length stage
    void Finish();
    bool RunLength() const { return streams_[kept_]->RunLength(); }
    int Method() const { return streams_[kept_]->Method(); }
    // After Finish (or once decided): the rule kept and its data's size.
    ClearRule Rule() const { return StreamedRules[kept_]; }
    std::uint64_t BytesOut() const { return streams_[kept_]->BytesOut(); }
    bool Failed() const { return streams_[kept_]->Failed() || held_[kept_].failed; }

  private:
    // Counts, holds until the choice, then passes on to the target.
    class Held final : public EncodedOutput {
      public:
        bool Write(const std::uint8_t* data, std::size_t count) override;
        EncodedOutput* target = nullptr;  // nullptr: count only
        bool committed = false;
        bool failed = false;
        Bytes bytes;
    };
    void Decide();
    void Fed(std::size_t count);
    Held held_[2];
    std::unique_ptr<MethodStream> streams_[2];
    std::size_t kept_ = 0;
    bool decided_ = false;
    std::uint64_t fed_ = 0;
};
