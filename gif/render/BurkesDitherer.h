// Burkes error diffusion over five columns and two rows, divisor 32.
#pragma once

#include "gif/render/DitherEngine.h"
#include "gif/render/DitherErrorLines.h"

class TBurkesDitherer : public TDitherEngine {
public:
    TBurkesDitherer(int width, TColorLookup* lookup);

    std::string ClassName() const override { return "TBurkesDitherer"; }
    korvane::win::BYTE DitherPixel(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                   korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                   korvane::win::BYTE& outBlue) override;
    void NextRow() override;

    static constexpr int32_t kDivisor = 32;

private:
    // Two spare entries at each end; the entry of column x is x + 2.
    static constexpr int kMargin = 2;
    static constexpr int kRows = 2;

    DitherErrorLines<kRows> lines_;
    int cursor_ = kMargin;
    int doubleDirection_ = 2;
};
