// The encoder base: everything of writing a frame's image data but the choice
// of codes. Codes are packed least significant bit first into the sub-block
// writer; the image data are
//
//   [LZW minimum code size: 1] [sub-blocks of packed codes] [00]
//
// and always begin with a clear code and end with the end-of-information code.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "gif/convert/GIFWriter.h"
#include "gif/image/GIFImageSettings.h"
#include "platform/rtl/Classes.h"

namespace gifmsg {
inline constexpr const char* ColorNotInTable = "Color not in color table";
}

// Widest GIF code; the smallest LZW minimum code size a decoder accepts.
inline constexpr int32_t kMaxCodeBits = 12;
inline constexpr int32_t kMinCodeSizeFloor = 2;

class TGIFEncoder {
public:
    TGIFEncoder() = default;
    virtual ~TGIFEncoder() = default;
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;

    // Writes the minimum code size byte, the codes of width x height pixels
    // (visited in interlace order when interlaced) and the block terminator.
    // A pixel not below colorCount raises "Color not in color table"; what was
    // collected then reaches the destination without end code or terminator.
    void EncodeFrame(TStream* destination, uint8_t bitsPerPixel, int32_t width, int32_t height, bool interlaced,
                     const uint8_t* pixels, int32_t colorCount);

    // The encoder that EncoderSetting selects: RLE for ekRLE, LZW for any other
    // value; with keepFullTable, LZW that keeps its table when it is full
    // (TKeptTableEncoder).
    static std::unique_ptr<TGIFEncoder> Create(EncoderKind kind, bool keepFullTable = false);

    static int16_t MaxCodeForSize(int32_t bits) { return static_cast<int16_t>((1 << bits) - 1); }

protected:
    // Packs one code at CodeSize bits.
    virtual void EmitCode(int16_t code);
    // Sends the clear code and resets.
    virtual void EmitClear();
    // The compression loop over every pixel.
    virtual void EncodePixels() = 0;

    // Moves the walk to the next pixel; false when the frame is done.
    bool AdvancePixel();
    // The same walk a stretch at a time: the pixels from PixelCursor that lie
    // next to each other in memory and in coding order (the whole frame, or
    // one row of an interlaced frame). Returns their count, 0 when the frame
    // is done; PixelCursor then stands after them.
    int32_t TakeSpan(const uint8_t*& start);
    [[noreturn]] static void RaiseColorNotInTable();
    // Packs a code without the virtual hop, for encoders that keep the plain
    // packing. Whole bytes collect in a staging area that goes to the writer
    // a few kilobytes at a time; the writer cuts them into the same
    // sub-blocks that byte-by-byte feeding would give.
    void PackCode(int32_t code) {
        uint64_t bits = bitAccumulator_ | (static_cast<uint64_t>(code) << bitsHeld_);
        int32_t held = bitsHeld_ + codeSize_;
        StoreBits(bits, held);
        bitAccumulator_ = static_cast<uint32_t>(bits);
        bitsHeld_ = held;
    }
    // Moves the whole bytes of bits (held of them valid) to the staging area;
    // what is left is less than a byte.
    void StoreBits(uint64_t& bits, int32_t& held) {
        std::memcpy(stage_.data() + staged_, &bits, sizeof bits);
        const int32_t bytes = held >> 3;
        staged_ += bytes;
        bits >>= bytes * 8;
        held &= 7;
        if (staged_ >= kStageSize) FlushStage();
    }
    // Hands the staged bytes to the writer.
    void FlushStage();

    static constexpr int32_t kStageSize = 4096;
    // A whole accumulator may be stored past the last staged byte.
    std::array<uint8_t, kStageSize + 16> stage_{};
    int32_t staged_ = 0;

    int32_t indexLimit_ = 0;
    uint8_t minCodeSize_ = 0;
    TStream* destination_ = nullptr;  // not owned
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
    bool interlaced_ = false;
    const uint8_t* pixelData_ = nullptr;  // not owned: the frame's IndexData
    std::unique_ptr<TGIFWriter> writer_;  // for the duration of EncodeFrame
    uint32_t bitAccumulator_ = 0;
    int32_t bitsHeld_ = 0;
    bool clearPending_ = false;
    int32_t codeSize_ = 0;
    int32_t startCodeSize_ = 0;
    int16_t codeLimit_ = 0;
    int16_t clearCodeValue_ = 0;
    int16_t endCodeValue_ = 0;
    int16_t firstFreeCode_ = 0;
    const uint8_t* pixelCursor_ = nullptr;
    int32_t columnsLeft_ = 0;
    int32_t currentRow_ = 0;
    int32_t interlacePass_ = 0;
    bool spanStarted_ = false;  // TakeSpan has handed out the first span
};
