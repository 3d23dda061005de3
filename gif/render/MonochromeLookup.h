// Closed-form lookup into a black (entry 0) and white (entry 1) palette.
#pragma once

#include "gif/render/ColorLookup.h"

class TMonochromeLookup : public TColorLookup {
public:
    explicit TMonochromeLookup(HPALETTE palette);

    std::string ClassName() const override { return "TMonochromeLookup"; }
    BYTE MatchColor(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;

    static constexpr int kColors = 2;
    static constexpr BYTE kBlackIndex = 0;
    static constexpr BYTE kWhiteIndex = 1;
    // Weighted sums (weights of the grey lookup) above 127 x 256 are white.
    static constexpr int kWhiteThreshold = 0x7F00;
};
