// Closed-form lookup into the 216-colour cube palette (entry 36 r + 6 g + b has
// the colour 51 r, 51 g, 51 b).
#pragma once

#include "gif/render/ColorLookup.h"

class TNetscapeColorLookup : public TColorLookup {
public:
    // The palette is not read: the cube is known.
    explicit TNetscapeColorLookup(korvane::win::HPALETTE palette);

    std::string ClassName() const override { return "TNetscapeColorLookup"; }
    korvane::win::BYTE MatchColor(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                  korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                  korvane::win::BYTE& outBlue) override;

    static constexpr int kLevels = 6;
    static constexpr int kLevelStep = 51;
    static constexpr int kCubeColors = kLevels * kLevels * kLevels;
};
