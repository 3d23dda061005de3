// Stevenson-Arce error diffusion: a sparse kernel over seven columns and four
// rows (the current row and three below), divisor 200.
#pragma once

#include "gif/render/DitherEngine.h"
#include "gif/render/DitherErrorLines.h"

class TSteveArcheDitherer : public TDitherEngine {
public:
    TSteveArcheDitherer(int width, TColorLookup* lookup);

    std::string ClassName() const override { return "TSteveArcheDitherer"; }
    korvane::win::BYTE DitherPixel(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                   korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                   korvane::win::BYTE& outBlue) override;
    void NextRow() override;

    static constexpr int32_t kDivisor = 200;

private:
    // Three spare entries at each end; the entry of column x is x + 3.
    static constexpr int kMargin = 3;
    static constexpr int kRows = 4;

    void SpreadError(int channel, int32_t error);

    DitherErrorLines<kRows> lines_;
    int cursor_ = kMargin;
    int doubleDirection_ = 2;
    int tripleDirection_ = 3;
};
