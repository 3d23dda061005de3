#include "gif/model/LZWDecoder.h"

#include <cassert>
#include <exception>

#include "gif/model/GIFStream.h"
#include "gif/model/GIFTypes.h"

namespace {

// 2^w - 1 for every width the gathering step can be asked for.
constexpr int32_t kMaskCount = 16;
constexpr std::array<uint32_t, kMaskCount> kCodeMasks = [] {
    std::array<uint32_t, kMaskCount> masks{};
    for (int32_t w = 0; w < kMaskCount; ++w) masks[static_cast<size_t>(w)] = (1u << w) - 1u;
    return masks;
}();

constexpr int32_t kBitsPerByte = 8;
constexpr int32_t kByteBitsMask = kBitsPerByte - 1;

// Interlaced rows come in four passes: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
constexpr int32_t kFirstInterlaceStep = 8;

}  // namespace

void DecodeLZWPixels(TStream* stream, const TDecodeTarget& target, const TDecodeWarning& warn) {
    TLZWDecoder decoder(stream, warn);
    decoder.Decode(target);
}

TLZWDecoder::TLZWDecoder(TStream* stream, const TDecodeWarning& warn) : stream_(stream), warn_(&warn) {}

void TLZWDecoder::Decode(const TDecodeTarget& target) {
    uint8_t minimumCodeSize = 0;
    if (stream_->Read(&minimumCodeSize, 1) != 1) return;  // no data: every pixel keeps the fill value
    if (minimumCodeSize > kMaxMinimumCodeSize) {
        // Such codes cannot index the table. Refusing the frame alone keeps the
        // rest of the image readable; the data are passed over so the block loop
        // finds the next block.
        (*warn_)(gifmsg::UnsupportedCodeSize);
        SkipDataBlocks();
        return;
    }
    StartDecoding(minimumCodeSize);
    try {
        FillPixels(target);
    } catch (...) {
        // The pixel after the frame is taken on every way out; whatever it
        // raises must not replace the error that got us here.
        try {
            NextPixel();
        } catch (...) {
        }
        throw;
    }
    // In a well-formed stream this reads the end code after the last pixel and
    // so passes over the remaining sub-blocks and the terminator.
    NextPixel();
}

void TLZWDecoder::StartDecoding(int32_t minimumCodeSize) {
    minimumCodeSize_ = minimumCodeSize;
    clearCode_ = 1 << minimumCodeSize;
    endCode_ = clearCode_ + 1;
    codeSize_ = minimumCodeSize + 1;
    nextFree_ = clearCode_ + 2;
    growLimit_ = 2 * clearCode_;
    stackTop_ = 0;
    bitPosition_ = 0;
    bitLimit_ = 0;
    byteCount_ = kCarryBytes;
    terminatorSeen_ = false;
    endCodeSeen_ = false;
    firstCall_ = true;
    streamSize_ = stream_->Size();
}

void TLZWDecoder::FillPixels(const TDecodeTarget& target) {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
    const auto width = static_cast<size_t>(target.width);
    const int32_t height = target.height;
    if (!target.interlaced) {
        const size_t count = width * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i) {
            const int32_t pixel = NextPixel();
            if (pixel < 0) return;
            target.pixels[i] = static_cast<uint8_t>(pixel);
        }
        return;
    }
    int32_t row = 0;
    int32_t step = kFirstInterlaceStep;
    int32_t pass = 0;
    for (int32_t filled = 0; filled < height; ++filled) {
        uint8_t* line = target.pixels + static_cast<size_t>(row) * width;
        for (size_t x = 0; x < width; ++x) {
            const int32_t pixel = NextPixel();
            if (pixel < 0) return;
            line[x] = static_cast<uint8_t>(pixel);
        }
        row += step;
        // The first two passes share the step of 8; each later pass halves it
        // and starts at half the new step. A pass without a row inside the
        // frame is passed over.
        while (row >= height && filled + 1 < height) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
}

// Sub-blocks after the end code: [n][n bytes] ... [00]. Passed over by seeking;
// the terminator is consumed. The end of the stream ends the walk.
void TLZWDecoder::SkipDataBlocks() {
    uint8_t size = 0;
    while (stream_->Read(&size, 1) == 1 && size != kBlockTerminator) stream_->Seek(size, soCurrent);
}

int32_t TLZWDecoder::NextString() {
    // Once the end code has been met the image data are behind us: the stream
    // already stands after them and must not be read again.
    if (endCodeSeen_) return kEndOfImage;
    int32_t code = ReadCode(codeSize_);
    if (code < 0) return code;
    if (code == clearCode_) {
        ResetTable();
        do {
            code = ReadCode(codeSize_);
        } while (code == clearCode_);
        // The code after a clear is taken as a pixel whatever it is, the end
        // code included.
        if (code >= 0) {
            firstPixel_ = code;
            previousCode_ = code;
        }
        return code;
    }
    if (code == endCode_) {
        if (!terminatorSeen_) SkipDataBlocks();
        endCodeSeen_ = true;
        return kEndOfImage;
    }
    return ExpandDataCode(code);
}

void TLZWDecoder::ResetTable() {
    for (int32_t k = 0; k < clearCode_; ++k) {
        prefix_[static_cast<size_t>(k)] = 0;
        suffix_[static_cast<size_t>(k)] = static_cast<uint16_t>(k);
    }
    for (int32_t k = clearCode_; k < kLZWTableSize; ++k) {
        prefix_[static_cast<size_t>(k)] = 0;
        suffix_[static_cast<size_t>(k)] = 0;
    }
    codeSize_ = minimumCodeSize_ + 1;
    growLimit_ = 2 * clearCode_;
    nextFree_ = clearCode_ + 2;
    stackTop_ = 0;
}

int32_t TLZWDecoder::ExpandDataCode(int32_t code) {
    const int32_t incoming = code;
    // Not yet in the table (the encoder's newest string, or beyond it): the
    // previous string followed by its own first pixel.
    if (code >= nextFree_) {
        pixelStack_[static_cast<size_t>(stackTop_++)] = static_cast<uint16_t>(firstPixel_);
        code = previousCode_;
    }
    // The stack is empty on entry; a valid chain never comes near its size, so
    // reaching it means entries that lead back to each other.
    while (code >= clearCode_) {
        if (stackTop_ >= kStackSize - 1) RaiseGIFError(gifmsg::CircularTableEntry);
        const auto entry = static_cast<size_t>(code);
        pixelStack_[static_cast<size_t>(stackTop_++)] = suffix_[entry];
        if (prefix_[entry] == code) RaiseGIFError(gifmsg::CircularTableEntry);
        code = prefix_[entry];
    }
    firstPixel_ = suffix_[static_cast<size_t>(code)];
    pixelStack_[static_cast<size_t>(stackTop_++)] = static_cast<uint16_t>(firstPixel_);
    if (nextFree_ <= kLZWMaxCode) {
        prefix_[static_cast<size_t>(nextFree_)] = static_cast<uint16_t>(previousCode_);
        suffix_[static_cast<size_t>(nextFree_)] = static_cast<uint16_t>(firstPixel_);
        ++nextFree_;
        if (nextFree_ >= growLimit_ && growLimit_ <= kLZWMaxCode) {
            growLimit_ *= 2;
            ++codeSize_;
        }
    }
    previousCode_ = incoming;
    return pixelStack_[static_cast<size_t>(--stackTop_)];
}

int32_t TLZWDecoder::ReadCode(int32_t width) {
    if (firstCall_) {
        // Decoding starts as if a clear code had been read, whatever comes first.
        firstCall_ = false;
        return clearCode_;
    }
    // Greater or equal: a code that would end exactly at the limit still
    // triggers the refill, which decides when the terminator is met.
    if (bitPosition_ + width >= bitLimit_ && !Refill(width)) return kEndOfData;
    const auto index = static_cast<size_t>(bitPosition_ >> 3);
    const uint32_t bytes = static_cast<uint32_t>(buffer_[index]) | (static_cast<uint32_t>(buffer_[index + 1]) << 8) |
                           (static_cast<uint32_t>(buffer_[index + 2]) << 16);
    const auto code = static_cast<int32_t>((bytes >> (bitPosition_ & kByteBitsMask)) & kCodeMasks[static_cast<size_t>(width)]);
    bitPosition_ += width;
    return code;
}

bool TLZWDecoder::Refill(int32_t width) {
    if (terminatorSeen_) {
        if (bitPosition_ >= bitLimit_) (*warn_)(gifmsg::BitBufferUnderrun);
        return false;
    }
    // Every unread bit lies in the last two bytes (a refill comes before fewer
    // than width <= 12 bits are left); they move to the front.
    buffer_[0] = buffer_[static_cast<size_t>(byteCount_ - 2)];
    buffer_[1] = buffer_[static_cast<size_t>(byteCount_ - 1)];
    const int32_t size = ReadSubBlock(kCarryBytes);
    if (size < 0) return false;
    byteCount_ = size + kCarryBytes;
    bitPosition_ = bitPosition_ - bitLimit_ + kCarryBytes * kBitsPerByte;
    bitLimit_ = byteCount_ * kBitsPerByte;
    // A code that begins in the carried bytes can outrun a 1-byte sub-block;
    // it is completed from the sub-blocks that follow. Without any more data
    // the unfinished code ends the data.
    while (bitPosition_ + width > bitLimit_) {
        if (terminatorSeen_) {
            // Its bits count as read, so the next request reports the under-run.
            bitPosition_ += width;
            return false;
        }
        assert(byteCount_ + kMaxSubBlockSize <= kBufferBytes);
        const int32_t more = ReadSubBlock(byteCount_);
        if (more < 0) return false;
        if (more == 0 && !terminatorSeen_) return false;  // the stream has no byte left
        byteCount_ += more;
        bitLimit_ = byteCount_ * kBitsPerByte;
    }
    return true;
}

// Sub-block: [n 1..255][n bytes], or [00] for the terminator. A size that runs
// past the end of the stream is cut to what is left, with a warning.
int32_t TLZWDecoder::ReadSubBlock(int32_t offset) {
    uint8_t sizeByte = 0;
    if (stream_->Read(&sizeByte, 1) != 1) return -1;
    int32_t size = sizeByte;
    if (size == 0) {
        terminatorSeen_ = true;
        return 0;
    }
    const int64_t left = streamSize_ - stream_->Position();
    if (size > left) {
        (*warn_)(gifmsg::PrematureEnd);
        size = static_cast<int32_t>(left < 0 ? 0 : left);
    }
    if (size > 0) ReadExact(stream_, buffer_.data() + offset, size);
    return size;
}
