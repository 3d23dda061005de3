// Serpentine Floyd-Steinberg error diffusion: a pixel's error goes 7/16 to the
// next pixel of its row and 3/16, 5/16, 1/16 to the pixels behind, below and
// ahead of it in the next row (mirrored on right-to-left rows).
#pragma once

#include <array>

#include "gif/render/DitherEngine.h"
#include "gif/render/DitherErrorLines.h"

class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup* lookup);

    std::string ClassName() const override { return "TFloydSteinbergDitherer"; }
    korvane::win::BYTE DitherPixel(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                   korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                   korvane::win::BYTE& outBlue) override;
    void NextRow() override;

    static constexpr int32_t kDivisor = 16;
    static constexpr int32_t kAheadWeight = 7;
    static constexpr int32_t kBehindBelowWeight = 3;
    static constexpr int32_t kBelowWeight = 5;
    static constexpr int32_t kAheadBelowWeight = 1;

private:
    // One line per channel, width + 2 entries. Walking left to right, column x
    // reads entry x and leaves there the finished sum for column x - 1 of the
    // next row; walking right to left, column x reads entry x + 1 and leaves the
    // sum for column x + 1. So each row reads every sum at the entry it was
    // written to, and the spare entries take what falls off the edges.
    DitherErrorLines<1> lines_;
    int cursor_ = 0;
    // Per channel: 7 x the previous pixel's error (for the next pixel), the
    // previous pixel's error, and the partly summed entry for the next row.
    std::array<int32_t, kChannels> carry_{};
    std::array<int32_t, kChannels> pendingNear_{};
    std::array<int32_t, kChannels> pendingFar_{};
};
