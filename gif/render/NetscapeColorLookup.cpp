/*
 * Rounds each channel on its own to one of six cube levels, then builds both the colour and the
 * entry index from those levels, so no search is needed.
 */
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {
// (v + 3) div 51: level 0 for 0-47, 1 for 48-98, ..., 5 for 252-255.
constexpr int kLevelBias = 3;
inline int Level(BYTE value) { return (value + kLevelBias) / TNetscapeColorLookup::kLevelStep; }
}  // namespace

TNetscapeColorLookup::TNetscapeColorLookup(HPALETTE palette) : TColorLookup(palette) { colorCount_ = kCubeColors; }

BYTE TNetscapeColorLookup::MatchColor(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    const int r = Level(red);
    const int g = Level(green);
    const int b = Level(blue);
    outRed = static_cast<BYTE>(r * kLevelStep);
    outGreen = static_cast<BYTE>(g * kLevelStep);
    outBlue = static_cast<BYTE>(b * kLevelStep);
    // Levels 5, 2 and 0 give (5 * 6 + 2) * 6 + 0 = 192.
    return static_cast<BYTE>((r * kLevels + g) * kLevels + b);
}
