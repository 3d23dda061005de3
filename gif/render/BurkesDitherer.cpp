/*
 * Diffuses each pixel's colour error over the rest of its row and the row below. DitherPixel
 * corrects the colour by the sum gathered at the cursor, matches it, then adds weighted errors
 * around that entry. Sums stay multiplied by the weights until their pixel is reached, where one
 * rounded division by kDivisor scales them back.
 */
#include "gif/render/BurkesDitherer.h"

#include <array>

using namespace korvane::win;

namespace {
// Current row at +D, +2D; next row at -2D, -D, 0, +D, +2D.
constexpr std::array<int32_t, 2> kCurrentRow{8, 4};
// Both rows' weights add up to 32, equal to kDivisor, so the shares make up the whole error.
constexpr std::array<int32_t, 5> kNextRow{2, 4, 8, 4, 2};
}  // namespace

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup* lookup)
    : TDitherEngine(width, lookup), lines_(width_ + 2 * kMargin) {}

BYTE TBurkesDitherer::DitherPixel(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    const std::array<int32_t, kChannels> input{red, green, blue};
    std::array<int32_t, kChannels> adjusted;
    for (int c = 0; c < kChannels; ++c)
        adjusted[c] = ClampChannel(input[c] + (lines_.Line(0, c)[cursor_] + kDivisor / 2) / kDivisor);
    std::array<BYTE, kChannels> chosen;
    const BYTE index = MatchAndStep(static_cast<BYTE>(adjusted[0]), static_cast<BYTE>(adjusted[1]),
                                    static_cast<BYTE>(adjusted[2]), chosen[0], chosen[1], chosen[2]);
    const int d = direction_;
    const int dd = doubleDirection_;
    for (int c = 0; c < kChannels; ++c) {
        // A zero error adds nothing; on mixed pictures testing for it costs
        // more than the additions.
        const int32_t error = adjusted[c] - chosen[c];
        int32_t* current = lines_.Line(0, c) + cursor_;
        int32_t* next = lines_.Line(1, c) + cursor_;
        // An error of 10 adds 80 here; alone, that corrects the next pixel by (80 + 16) / 32 = 3.
        current[d] += kCurrentRow[0] * error;
        current[dd] += kCurrentRow[1] * error;
        next[-dd] += kNextRow[0] * error;
        next[-d] += kNextRow[1] * error;
        next[0] += kNextRow[2] * error;
        next[d] += kNextRow[3] * error;
        next[dd] += kNextRow[4] * error;
    }
    cursor_ += direction_;
    outRed = chosen[0];
    outGreen = chosen[1];
    outBlue = chosen[2];
    return index;
}

// For a width of 10, a leftward row starts at entry 11, column 9; the margin takes what spreads
// past either edge.
void TBurkesDitherer::NextRow() {
    lines_.Rotate();
    TDitherEngine::NextRow();
    doubleDirection_ = 2 * direction_;
    cursor_ = direction_ > 0 ? kMargin : width_ + kMargin - 1;
}
