// Resizing of 32-bit pictures (blue, green, red, straight alpha) with a
// Lanczos-3 filter, one pass across and one down, in premultiplied alpha so
// that transparent pixels lend no colour to their neighbours. Shrinking widens
// the filter to the scale, so every source pixel counts.
#pragma once

#include <cstdint>
#include <vector>

// source: width x height x 4 bytes, rows top first; the result: newWidth x
// newHeight x 4 bytes. Sizes must be positive.
std::vector<uint8_t> ResizeBgra(const std::vector<uint8_t>& source, int32_t width, int32_t height, int32_t newWidth,
                                int32_t newHeight);
