// Lookup over an arbitrary palette of up to 256 entries, with a cache of one
// answer per 15-bit colour cell.
#pragma once

#include <array>
#include <memory>

#include "gif/render/ColorLookup.h"

class TFastColorLookup : public TColorLookup {
public:
    // Copies the palette's entries now; the palette is never read again.
    explicit TFastColorLookup(korvane::win::HPALETTE palette);

    std::string ClassName() const override { return "TFastColorLookup"; }
    korvane::win::BYTE MatchColor(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                  korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                  korvane::win::BYTE& outBlue) override;

    static constexpr int kMaxEntries = 256;
    // Cells: the five high bits of red in bits 0-4, green in 5-9, blue in 10-14.
    static constexpr int kCacheCells = 1 << 15;
    static constexpr int16_t kEmptyCell = -1;

    static int CacheKey(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue) {
        return ((blue >> kDroppedBits) << (2 * kCellBits)) | ((green >> kDroppedBits) << kCellBits) |
               (red >> kDroppedBits);
    }
    // Whether the cell of this colour already holds an answer (for tests and diagnostics).
    bool IsCached(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue) const {
        return (*cache_)[CacheKey(red, green, blue)] != kEmptyCell;
    }

private:
    static constexpr int kCellBits = 5;
    static constexpr int kDroppedBits = 8 - kCellBits;

    std::unique_ptr<std::array<korvane::win::PALETTEENTRY, kMaxEntries>> entries_;
    std::unique_ptr<std::array<int16_t, kCacheCells>> cache_;
};
