#include "gif/render/FastColorLookup.h"

#include <cstdlib>

using namespace korvane::win;

namespace {
// Larger than any city-block distance between two colours (3 x 255).
constexpr int kNoDistance = 0x30000;
}  // namespace

TFastColorLookup::TFastColorLookup(HPALETTE palette)
    : TColorLookup(palette),
      entries_(std::make_unique<std::array<PALETTEENTRY, kMaxEntries>>()),
      cache_(std::make_unique<std::array<int16_t, kCacheCells>>()) {
    colorCount_ = palette != nullptr ? static_cast<int>(GetPaletteEntries(palette, 0, kMaxEntries, entries_->data())) : 0;
    cache_->fill(kEmptyCell);
    // The lowest-numbered entry of a cell owns the cell.
    for (int i = 0; i < colorCount_; ++i) {
        const PALETTEENTRY& entry = (*entries_)[i];
        int16_t& cell = (*cache_)[CacheKey(entry.peRed, entry.peGreen, entry.peBlue)];
        if (cell == kEmptyCell) cell = static_cast<int16_t>(i);
    }
}

BYTE TFastColorLookup::MatchColor(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    int16_t& cell = (*cache_)[CacheKey(red, green, blue)];
    if (cell == kEmptyCell) {
        // A full search, at most once per cell; the first colour asked in a cell
        // decides the answer for every colour of that cell.
        int best = 0;
        int bestDistance = kNoDistance;
        for (int i = 0; i < colorCount_; ++i) {
            const PALETTEENTRY& entry = (*entries_)[i];
            const int distance = std::abs(entry.peRed - red) + std::abs(entry.peGreen - green) +
                                 std::abs(entry.peBlue - blue);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cell = static_cast<int16_t>(best);
    }
    const PALETTEENTRY& match = (*entries_)[cell];
    outRed = match.peRed;
    outGreen = match.peGreen;
    outBlue = match.peBlue;
    return static_cast<BYTE>(cell);
}
