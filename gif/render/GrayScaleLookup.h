// Closed-form lookup into a 256-entry grey ramp (entry i is the grey i, i, i).
#pragma once

#include "gif/render/ColorLookup.h"

class TGrayScaleLookup : public TColorLookup {
public:
    explicit TGrayScaleLookup(korvane::win::HPALETTE palette);

    std::string ClassName() const override { return "TGrayScaleLookup"; }
    korvane::win::BYTE MatchColor(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                  korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                  korvane::win::BYTE& outBlue) override;

    static constexpr int kGreys = 256;
    // Luminance weights in 1/256: they add up to 256, so white stays 255.
    static constexpr int kRedWeight = 77;
    static constexpr int kGreenWeight = 150;
    static constexpr int kBlueWeight = 29;
    static constexpr int kWeightShift = 8;
};
