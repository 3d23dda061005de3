// Lossy LZW: the frames' pixels are rewritten so that LZW strings already in
// the string table are taken where every pixel of them lies within a colour
// distance of the pixel it replaces. The LZW encoder then codes the rewritten
// pixels in fewer, longer strings. Transparent pixels stay transparent and
// opaque ones opaque.
#pragma once

#include <cstdint>

class TGIFImage;

// The default of gifkit optimize --lossy: the largest distance in RGB space
// (square root of the sum of the squared differences of red, green and blue)
// between a pixel's colour and the colour it may be given.
inline constexpr int32_t kDefaultLossyDistance = 20;
inline constexpr int32_t kMaxLossyDistance = 442;  // the diagonal of the RGB cube: every colour

// Rewrites every frame's pixels, frames on several cores; distance 0 changes
// nothing.
void ApplyLossyCoding(TGIFImage& image, int32_t distance);
