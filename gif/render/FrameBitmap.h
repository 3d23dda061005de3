// Helpers of frame rendering. The rendering itself is TGIFSubImage's
// GetFrameBitmap (gif/model/GIFSubImage.h), defined in FrameBitmap.cpp.
#pragma once

#include <cstdint>

// Frames of more pixels than this are made 1-bit before their pixels arrive.
inline constexpr uint32_t kMonochromeStartPixels = 500000;

// Whether a new frame bitmap of this size starts as a 1-bit bitmap.
bool StartsMonochrome(uint16_t width, uint16_t height);

// Bytes of one row of a frame mask: rows are padded to 16 bits.
int32_t MaskRowBytes(int32_t width);
