// Lossy LZW: the frames' pixels are rewritten so that the LZW encoder finds
// longer strings in its string table: at the start of every string the
// longest string of the table is taken whose pixels each show a colour close
// to what the frame showed there. Closeness is judged on the screen as our
// painter and a browser compose it, so a pixel may also become transparent
// where the screen shows nearly its colour, or a transparent one take a
// colour near the screen's; what shows through to the page behind a
// browser's canvas stays as it was.
#pragma once

#include <cstdint>

class TGIFImage;

// The level of gifkit optimize --lossy without a number. At level N a pixel
// may show a colour at a distance in RGB (the square root of the sum of the
// squared differences of red, green and blue) of up to kLossyDistanceScale x
// the cube root of N from the colour it showed: 8 at level 10, 10 at 20, 22
// at 200. The cube root keeps low levels useful and high ones moderate: on
// photo-like animations and clips the result is smaller than gifsicle
// --lossy's at the same level, at a higher PSNR, from level 10 to 200. A
// frame keeps its lossless pixels where the lossy ones code no smaller or
// save too little for the error they add.
inline constexpr int32_t kDefaultLossyLevel = 20;
inline constexpr double kLossyDistanceScale = 3.74;
inline constexpr int32_t kMaxLossyLevel = 10000;  // a distance of 80

// The largest squared distance a pixel may move at level (0 for level 0).
int32_t LossySquaredDistance(int32_t level);
// Rewrites every frame's pixels, frame after frame (each is judged on the
// screen the lossy frames before it leave); level 0 changes nothing.
void ApplyLossyCoding(TGIFImage& image, int32_t level);
