#include "gif/convert/GIFEncoder.h"

#include "gif/convert/KeptTableEncoder.h"
#include "gif/convert/LZWEncoder.h"
#include "gif/convert/RLEEncoder.h"
#include "gif/model/GIFStream.h"
#include "gif/model/GIFTypes.h"

namespace {

// Rows of the four interlace passes: first row and step of each.
constexpr int32_t kLastPass = 3;
constexpr int32_t kPassFirstRow[] = {0, 4, 2, 1};
constexpr int32_t kPassStep[] = {8, 8, 4, 2};

}  // namespace

std::unique_ptr<TGIFEncoder> TGIFEncoder::Create(EncoderKind kind, bool keepFullTable) {
    if (kind == ekRLE) return std::make_unique<TRLEEncoder>();
    if (keepFullTable) return std::make_unique<TKeptTableEncoder>();
    return std::make_unique<TLZWEncoder>();
}

void TGIFEncoder::RaiseColorNotInTable() { RaiseGIFError(gifmsg::ColorNotInTable); }

void TGIFEncoder::EncodeFrame(TStream* destination, uint8_t bitsPerPixel, int32_t width, int32_t height,
                              bool interlaced, const uint8_t* pixels, int32_t colorCount) {
    destination_ = destination;
    frameWidth_ = width;
    frameHeight_ = height;
    interlaced_ = interlaced;
    pixelData_ = pixels;
    indexLimit_ = colorCount;
    // A decoder's code size of 1 would leave no room for clear and end codes.
    minCodeSize_ = bitsPerPixel < kMinCodeSizeFloor ? kMinCodeSizeFloor : bitsPerPixel;
    startCodeSize_ = minCodeSize_ + 1;

    PutByte(destination_, minCodeSize_);

    codeSize_ = startCodeSize_;
    codeLimit_ = MaxCodeForSize(codeSize_);
    clearCodeValue_ = static_cast<int16_t>(1 << (startCodeSize_ - 1));
    endCodeValue_ = static_cast<int16_t>(clearCodeValue_ + 1);
    firstFreeCode_ = static_cast<int16_t>(clearCodeValue_ + 2);
    bitAccumulator_ = 0;
    bitsHeld_ = 0;
    clearPending_ = false;
    columnsLeft_ = interlaced ? width : width * height;
    currentRow_ = 0;
    interlacePass_ = 0;
    pixelCursor_ = pixelData_;
    spanStarted_ = false;

    staged_ = 0;
    writer_ = std::make_unique<TGIFWriter>(destination_);
    try {
        if (pixels != nullptr && height > 0 && width > 0) EncodePixels();
        EmitCode(endCodeValue_);
        FlushStage();
        writer_->Close();
    } catch (...) {
        // What was collected still reaches the destination, through the
        // writer's destructor; a destination failing again stays silent, the
        // first failure is the one that travels on.
        try {
            FlushStage();
        } catch (...) {
        }
        writer_.reset();
        throw;
    }
    writer_.reset();
    PutByte(destination_, kBlockTerminator);
}

void TGIFEncoder::FlushStage() {
    if (staged_ == 0) return;
    const int32_t count = staged_;
    staged_ = 0;
    writer_->Write(stage_.data(), count);
}

void TGIFEncoder::EmitCode(int16_t code) {
    PackCode(code);
    if (code == endCodeValue_ && bitsHeld_ > 0) {
        // The last byte is padded with zero bits at the top.
        uint64_t bits = bitAccumulator_;
        int32_t held = 8;
        StoreBits(bits, held);
        bitAccumulator_ = 0;
        bitsHeld_ = 0;
    }
}

void TGIFEncoder::EmitClear() {
    clearPending_ = true;
    EmitCode(clearCodeValue_);
}

bool TGIFEncoder::AdvancePixel() {
    if (--columnsLeft_ > 0) return true;
    if (!interlaced_) return false;
    columnsLeft_ = frameWidth_;
    currentRow_ += kPassStep[interlacePass_];
    while (currentRow_ >= frameHeight_ && interlacePass_ < kLastPass) {
        ++interlacePass_;
        currentRow_ = kPassFirstRow[interlacePass_];
    }
    if (currentRow_ >= frameHeight_) return false;
    pixelCursor_ = pixelData_ + static_cast<size_t>(currentRow_) * static_cast<size_t>(frameWidth_);
    return true;
}

int32_t TGIFEncoder::TakeSpan(const uint8_t*& start) {
    if (spanStarted_) {
        // Past the span handed out last: the walk stands on its last pixel.
        columnsLeft_ = 1;
        if (!AdvancePixel()) return 0;
    }
    spanStarted_ = true;
    start = pixelCursor_;
    const int32_t count = columnsLeft_;
    pixelCursor_ += count;
    return count;
}
