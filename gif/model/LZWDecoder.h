// Decoder of a frame's LZW image data: the minimum code size byte, the data
// sub-blocks and the block terminator, into one colour index per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Classes.h"

// Receives each warning met while decoding; decoding goes on after it.
using TDecodeWarning = std::function<void(const std::string& message)>;

// Where the decoded pixels go: width x height bytes, rows top first in display
// order. Pixels that the data do not reach hold the fill value: either the
// caller filled the whole buffer with it before (prefilled; fill is then taken
// from the buffer), or the decoder writes the value into every pixel it does
// not decode, on every way out, so that a fresh buffer is written only once.
struct TDecodeTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    bool prefilled = true;
    uint8_t fill = 0;
};

// How a frame is decoded. Both ways give the same pixels, warnings, errors and
// stream position; the pixel-by-pixel way is kept as the plain reference that
// the fast way is checked against.
enum class TDecodeMethod { dmFast, dmPixelByPixel };

// The stream's size, when the caller does not know it: the decoder asks the stream.
inline constexpr int64_t kUnknownStreamSize = -1;

// Decodes the image data that stands at the stream's position into target and
// leaves the stream after the data's block terminator in the regular case.
// Raises GIFException for the errors that stop a load. A reader that knows the
// stream's size passes it, which saves asking a file for it once per frame.
void DecodeLZWPixels(TStream* stream, const TDecodeTarget& target, const TDecodeWarning& warn,
                     TDecodeMethod method = TDecodeMethod::dmFast, int64_t streamSize = kUnknownStreamSize);

namespace gifmsg {
// Warning for a frame whose LZW minimum code size is above 11: its codes cannot
// fit the 4096-entry table, so the frame keeps its fill value and its data are
// skipped.
inline constexpr const char* UnsupportedCodeSize = "Unsupported LZW minimum code size";
}  // namespace gifmsg

// Widths and limits of the GIF variant of LZW.
inline constexpr int32_t kMaxLZWCodeBits = 12;
inline constexpr int32_t kMaxMinimumCodeSize = kMaxLZWCodeBits - 1;
inline constexpr int32_t kLZWTableSize = 1 << kMaxLZWCodeBits;
inline constexpr int32_t kLZWMaxCode = kLZWTableSize - 1;

// The whole state of decoding one frame's image data, in one fixed working area:
// nothing is allocated while decoding. Lives for one frame only.
//
// Image data: [minimum code size][n 1..255][n bytes of codes] ... [00]
// Codes are packed least significant bit first across sub-block boundaries.
class TLZWDecoder {
public:
    // Values of the pixel source below 0: no more data, the end code met.
    static constexpr int32_t kEndOfData = -1;
    static constexpr int32_t kEndOfImage = -2;

    // stream and warn are not owned; both outlive the decoder.
    TLZWDecoder(TStream* stream, const TDecodeWarning& warn, TDecodeMethod method = TDecodeMethod::dmFast,
                int64_t streamSize = kUnknownStreamSize);
    TLZWDecoder(const TLZWDecoder&) = delete;
    TLZWDecoder& operator=(const TLZWDecoder&) = delete;

    // Reads the minimum code size byte and the image data after it into target.
    void Decode(const TDecodeTarget& target);

private:
    static constexpr int32_t kStackSize = 2 * kLZWTableSize;
    // Bytes 0 and 1 carry the last two bytes of the previous sub-block; the
    // current sub-block follows. A code that begins in the carried bytes and
    // outruns a 1-byte sub-block is completed by appending the next sub-block,
    // which still fits: 2 + 1 + 255 bytes.
    static constexpr int32_t kCarryBytes = 2;
    static constexpr int32_t kBufferBytes = kCarryBytes + 1 + 255;
    // A code is gathered from one 4-byte load; the slack keeps that read
    // inside the array at the end of a full buffer.
    static constexpr int32_t kGatherSlack = 4;

    // The fast way copies whole strings and so handles the roots of at most
    // 8 bits, where a pixel byte is the root itself.
    static constexpr int32_t kMaxFastCodeSize = 8;

    void StartDecoding(int32_t minimumCodeSize);
    void FillPixels(const TDecodeTarget& target);
    // Rows in stream order straight into the pixels; both note in filled_ how
    // far they got, also when they raise.
    void FillStraight(uint8_t* pixels, size_t count);
    void FillStraightFrom(uint8_t* pixels, size_t position, size_t count);
    void FillInterlaced(const TDecodeTarget& target);
    // Writes the fill value where the straight run did not reach (see filled_).
    void FillRest(uint8_t* pixels, size_t count);
    // Moves rows decoded in stream order to their display rows.
    void Deinterlace(uint8_t* pixels, int32_t width, int32_t height);
    void SkipDataBlocks();

    // Pixel source: pixels of a string cut off by the end of the frame, the
    // rest of the current string, or the next string.
    int32_t NextPixel() {
        if (pendingPixels_ > 0) {
            --pendingPixels_;
            return pendingPixel_;
        }
        return stackTop_ > 0 ? pixelStack_[--stackTop_] : NextString();
    }
    // Code interpreter: reads a code and answers the first pixel of its string,
    // leaving the others on the pixel stack; a negative value ends the pixels.
    int32_t NextString();
    void ResetTable();
    int32_t ExpandDataCode(int32_t code);

    // Bit reader: the next code of width bits, or kEndOfData.
    int32_t ReadCode(int32_t width);
    bool Refill(int32_t width);
    // Reads a sub-block into the buffer at offset; answers its size (0 for the
    // terminator, or when nothing is left), or -1 when no size byte can be read.
    int32_t ReadSubBlock(int32_t offset);

    TStream* stream_;             // not owned
    const TDecodeWarning* warn_;  // not owned
    TDecodeMethod method_;
    int64_t streamSize_;  // kUnknownStreamSize: asked of the stream

    int32_t minimumCodeSize_ = 0;
    int32_t clearCode_ = 0;
    int32_t endCode_ = 0;
    int32_t codeSize_ = 0;
    int32_t nextFree_ = 0;
    int32_t growLimit_ = 0;
    int32_t firstPixel_ = 0;
    int32_t previousCode_ = 0;

    int32_t bitPosition_ = 0;
    int32_t bitLimit_ = 0;
    int32_t byteCount_ = kCarryBytes;
    int64_t streamLeft_ = 0;
    bool terminatorSeen_ = false;
    bool endCodeSeen_ = false;
    bool firstCall_ = true;

    int32_t stackTop_ = 0;
    // Pixels of the last string that the straight run could not store, the
    // frame being full; the pixel after the frame is taken from them.
    size_t pendingPixels_ = 0;
    int32_t pendingPixel_ = 0;
    // Pixels at the start of a straight frame that hold decoded values; the
    // rest get the fill value when the caller did not fill them.
    size_t filled_ = 0;
    bool prefilled_ = true;
    uint8_t fill_ = 0;
    // One bit per row of an interlaced frame (at most 65536 rows, the height
    // being 16 bits): the row holds its display row.
    static constexpr int32_t kBitsPerPlacedWord = 64;
    static constexpr int32_t kMaxFrameRows = 1 << 16;
    std::array<uint64_t, kMaxFrameRows / kBitsPerPlacedWord> rowsPlaced_;
    // Entries are only ever added at next free, so after the first clear has
    // reset the whole table, a clear resets just the entries added since.
    bool tableInitialised_ = false;
    std::array<uint16_t, kLZWTableSize> prefix_;
    std::array<uint16_t, kLZWTableSize> suffix_;
    std::array<uint16_t, kStackSize> pixelStack_;
    // The straight run keeps, per entry, where its string already stands in the
    // pixels and how long it is (with, in the top bit, whether it is one pixel
    // repeated): a later code copies or repeats those bytes instead of walking
    // the prefix chain. Only entries added since the last clear are read.
    std::array<uint32_t, kLZWTableSize> offset_;
    std::array<uint16_t, kLZWTableSize> length_;
    // Each entry's first eight pixels, zero above its length.
    std::array<uint64_t, kLZWTableSize> words_;
    std::array<uint8_t, kBufferBytes + kGatherSlack> buffer_{};
};
