// Closed-form lookup into a black (entry 0) and white (entry 1) palette.
#pragma once

#include "gif/render/ColorLookup.h"

class TMonochromeLookup : public TColorLookup {
public:
    explicit TMonochromeLookup(korvane::win::HPALETTE palette);

    std::string ClassName() const override { return "TMonochromeLookup"; }
    korvane::win::BYTE MatchColor(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                  korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                  korvane::win::BYTE& outBlue) override;

    static constexpr int kColors = 2;
    static constexpr korvane::win::BYTE kBlackIndex = 0;
    static constexpr korvane::win::BYTE kWhiteIndex = 1;
    // Weighted sums (weights of the grey lookup) above 127 x 256 are white.
    static constexpr int kWhiteThreshold = 0x7F00;
};
