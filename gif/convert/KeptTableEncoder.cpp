#include "gif/convert/KeptTableEncoder.h"

#include <algorithm>

namespace {

// At 12 bits the limit lies past every code the table gives, so the width stays.
constexpr int32_t kLimitAtLastWidth = 4096;

}  // namespace

// The width grows after the code sent while the next free code had just
// passed the limit, as in the hash table encoder.
void TKeptTableEncoder::EmitCode(int16_t code) {
    TGIFEncoder::EmitCode(code);
    if (nextCode_ > codeLimit_ && codeSize_ < kMaxCodeBits) {
        ++codeSize_;
        codeLimit_ = static_cast<int16_t>(codeSize_ == kMaxCodeBits ? kLimitAtLastWidth : MaxCodeForSize(codeSize_));
    }
}

void TKeptTableEncoder::EncodePixels() {
    // Rows are filled when their code first gets a child: a frame that
    // never fills the table touches few.
    // The rows live in a buffer of the thread's own, reused from frame to
    // frame: a fresh one would cost its pages again each time.
    thread_local const std::unique_ptr<int16_t[]> rows =
        std::make_unique_for_overwrite<int16_t[]>(static_cast<size_t>(kCodes) * kValues);
    children_ = rows.get();
    rowFilled_.fill(false);

    // The clear code every image data begins with; the base resets the
    // width after it.
    nextCode_ = 0;
    TGIFEncoder::EmitClear();
    codeSize_ = startCodeSize_;
    codeLimit_ = MaxCodeForSize(codeSize_);
    clearPending_ = false;
    nextCode_ = firstFreeCode_;

    const uint8_t* span = nullptr;
    int32_t count = TakeSpan(span);
    if (count == 0) return;
    if (*span >= indexLimit_) RaiseColorNotInTable();
    int32_t prefix = *span;
    ++span;
    --count;
    do {
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t pixel = span[k];
            if (pixel >= indexLimit_) RaiseColorNotInTable();
            int16_t* row = children_ + static_cast<size_t>(prefix) * kValues;
            if (rowFilled_[static_cast<size_t>(prefix)] && row[pixel] >= 0) {
                prefix = row[pixel];
                continue;
            }
            EmitCode(static_cast<int16_t>(prefix));
            if (nextCode_ < kTableFullCode) {
                if (!rowFilled_[static_cast<size_t>(prefix)]) {
                    std::fill_n(row, kValues, int16_t{-1});
                    rowFilled_[static_cast<size_t>(prefix)] = true;
                }
                row[pixel] = static_cast<int16_t>(nextCode_++);
            }
            prefix = pixel;
        }
    } while ((count = TakeSpan(span)) > 0);
    EmitCode(static_cast<int16_t>(prefix));
}
