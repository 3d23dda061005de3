// Decoder of a frame's LZW image data: the minimum code size byte, the data
// sub-blocks and the block terminator, into one colour index per pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Classes.h"

// Receives each warning met while decoding; decoding goes on after it.
using TDecodeWarning = std::function<void(const std::string& message)>;

// Where the decoded pixels go: width x height bytes, rows top first in display
// order, already filled with the frame's fill value by the caller. Pixels that
// the data do not reach keep that value.
struct TDecodeTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
};

// Decodes the image data that stands at the stream's position into target and
// leaves the stream after the data's block terminator in the regular case.
// Raises GIFException for the errors that stop a load.
void DecodeLZWPixels(TStream* stream, const TDecodeTarget& target, const TDecodeWarning& warn);
