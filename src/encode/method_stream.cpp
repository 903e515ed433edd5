// A method's data as a stream: the run-length stage and the method's encoder, fed a block at a
// time (stream_encoders.h).
#include <algorithm>

#include "encode/stream_encoders.h"

namespace {

bool HasRunLength(int method) {
    return method == 3 || method == 4 || method == 6 || method == 7 || method == 8;
}

}  // namespace

MethodStream::MethodStream(int method, EncodedOutput& out, ClearRule rule, std::uint64_t sizeHint,
                           const SqueezeEncoder* plan)
    : method_(method), runLength_(HasRunLength(method)), out_(out) {
    // The run-length stage may double the bytes the table sees (each 0x90 becomes two).
    const std::uint64_t coded = sizeHint == UINT64_MAX ? sizeHint : sizeHint * 2 + 16;
    switch (method) {
        case 4:
            counting_ = plan == nullptr;
            if (plan != nullptr) {
                squeeze_ = *plan;
                squeeze_.Begin(out_);
            }
            break;
        case 5:
        case 6:
        case 7:
            crunch_ = std::make_unique<CrunchEncoder>(method == 7, out);
            break;
        case 8:
            out_.Put(12);  // the first data byte states the largest code width: 12
            out_.Flush();
            lzw_ = std::make_unique<DynamicLzwEncoder>(12, rule, out, coded);
            break;
        case 9:
            lzw_ = std::make_unique<DynamicLzwEncoder>(13, rule, out, sizeHint);
            break;
        default:
            break;
    }
}

MethodStream::~MethodStream() = default;

void MethodStream::PutCoded(std::uint8_t b) {
    switch (method_) {
        case 3:
            out_.Put(b);
            break;
        case 4:
            if (counting_) {
                squeeze_.Count(b);
            } else {
                squeeze_.Put(out_, b);
            }
            break;
        case 5:
        case 6:
        case 7:
            crunch_->Put(b);
            break;
        default:
            lzw_->Put(b);
            break;
    }
}

// The run-length stage's bytes (or the file's, for a method without it) go to the encoder a
// block at a time.
void MethodStream::FeedCoded(std::span<const std::uint8_t> coded) {
    if (lzw_) {
        lzw_->Feed(coded);
    } else if (method_ == 3) {
        out_.Put(coded);
    } else if (method_ == 4 && counting_) {
        squeeze_.Count(coded);
    } else {
        for (const std::uint8_t b : coded)
            PutCoded(b);
    }
}

void MethodStream::Feed(std::span<const std::uint8_t> original) {
    if (method_ == 1 || method_ == 2) {
        out_.Put(original);
        return;
    }
    if (!runLength_) {
        FeedCoded(original);
        return;
    }
    if (coded_.size() < RleEncoder::MaxCoded(original.size())) {
        coded_.resize(RleEncoder::MaxCoded(original.size()));
    }
    FeedCoded({coded_.data(), rle_.Encode(original, coded_.data())});
}

void MethodStream::Finish() {
    if (runLength_) rle_.Finish([this](std::uint8_t b) { FeedCoded({&b, 1}); });
    if (method_ == 4) {
        if (counting_) {
            squeeze_.Plan();
        } else {
            squeeze_.Finish(out_);
        }
    }
    if (crunch_) crunch_->Finish();
    if (lzw_) lzw_->Finish();
    out_.Flush();
}

std::uint64_t MethodStream::BytesOut() const {
    if (counting_) return squeeze_.EncodedSize();
    return out_.Total() + (lzw_ ? lzw_->BytesOut() : 0) + (crunch_ ? crunch_->BytesOut() : 0);
}

bool MethodStream::Failed() const {
    return out_.Failed() || (lzw_ && lzw_->Failed()) || (crunch_ && crunch_->Failed());
}

bool RuleChoosingStream::Held::Write(const std::uint8_t* data, std::size_t count) {
    if (target == nullptr) return true;
    if (committed) {
        failed = failed || !target->Write(data, count);
        return !failed;
    }
    bytes.insert(bytes.end(), data, data + count);
    return true;
}

RuleChoosingStream::RuleChoosingStream(int method, EncodedOutput* target, std::uint64_t sizeHint) {
    for (std::size_t i = 0; i < 2; ++i) {
        held_[i].target = target;
        streams_[i] = std::make_unique<MethodStream>(method, held_[i], StreamedRules[i], sizeHint);
    }
}

// WindowOrRatio only where it has 1 % less data: where the two are close, the file is of the kind
// whose window part clears on noise, which costs more the longer the file goes on.
void RuleChoosingStream::Decide() {
    const double windowOrRatio = static_cast<double>(streams_[0]->BytesOut());
    const double ratio = static_cast<double>(streams_[1]->BytesOut());
    kept_ = windowOrRatio * 1.01 < ratio ? 0 : 1;
    streams_[1 - kept_].reset();
    Bytes().swap(held_[1 - kept_].bytes);
    Held& kept = held_[kept_];
    if (kept.target != nullptr) {
        kept.committed = true;
        kept.failed = !kept.target->Write(kept.bytes.data(), kept.bytes.size());
        Bytes().swap(kept.bytes);
    }
    decided_ = true;
}

// The choice is made behind the block that reaches DecisionBytes, so that it depends only on
// the file's bytes and the blocks they come in.
void RuleChoosingStream::Fed(std::size_t count) {
    fed_ += count;
    if (!decided_ && fed_ >= DecisionBytes) Decide();
}

void RuleChoosingStream::Feed(std::span<const std::uint8_t> original) {
    for (auto& stream : streams_)
        if (stream) stream->Feed(original);
    Fed(original.size());
}

void RuleChoosingStream::FeedCoded(std::span<const std::uint8_t> coded) {
    for (auto& stream : streams_)
        if (stream) stream->FeedCoded(coded);
    Fed(coded.size());
}

void RuleChoosingStream::Finish() {
    for (auto& stream : streams_)
        if (stream) stream->Finish();
    if (!decided_) Decide();
}
