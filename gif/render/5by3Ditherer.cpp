/*
 * Diffuses colour error for kernels of five columns and three rows. DitherPixel adds the error
 * gathered for a pixel to its colour, matches the result and hands the difference to the derived
 * class's SpreadError. The lines hold undivided sums, so rounding happens once, when Correction
 * reads them. NextRow puts the cursor where the next row's walk begins.
 */
#include "gif/render/5by3Ditherer.h"

#include <array>

#include "gif/render/JaJuNiDitherer.h"
#include "gif/render/SierraDitherer.h"
#include "gif/render/StuckiDitherer.h"

using namespace korvane::win;

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup* lookup, int32_t divisor)
    : TDitherEngine(width, lookup), lines_(width_ + 2 * kMargin), divisor_(divisor) {}

BYTE T5by3Ditherer::DitherPixel(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    const std::array<int32_t, kChannels> input{red, green, blue};
    std::array<int32_t, kChannels> adjusted;
    for (int c = 0; c < kChannels; ++c)
        adjusted[c] = ClampChannel(input[c] + Correction(lines_.Line(0, c)[cursor_]));
    std::array<BYTE, kChannels> chosen;
    const BYTE index = MatchAndStep(static_cast<BYTE>(adjusted[0]), static_cast<BYTE>(adjusted[1]),
                                    static_cast<BYTE>(adjusted[2]), chosen[0], chosen[1], chosen[2]);
    // The error is measured from the adjusted value that was matched, not from the input.
    for (int c = 0; c < kChannels; ++c)
        SpreadError(lines_.Line(0, c) + cursor_, lines_.Line(1, c) + cursor_, lines_.Line(2, c) + cursor_,
                    adjusted[c] - chosen[c]);
    cursor_ += direction_;
    outRed = chosen[0];
    outGreen = chosen[1];
    outBlue = chosen[2];
    return index;
}

// (sum + divisor / 2) / divisor, truncating toward zero. The known divisors get
// a division by a constant each, which the compiler turns into a multiplication.
int32_t T5by3Ditherer::Correction(int32_t sum) const {
    // With a divisor of 32, a sum of 40 gives 56 / 32 = 1, and -40 gives -24 / 32 = 0.
    switch (divisor_) {
        case TStuckiDitherer::kDivisor: return (sum + TStuckiDitherer::kDivisor / 2) / TStuckiDitherer::kDivisor;
        case TSierraDitherer::kDivisor: return (sum + TSierraDitherer::kDivisor / 2) / TSierraDitherer::kDivisor;
        case TJaJuNiDitherer::kDivisor: return (sum + TJaJuNiDitherer::kDivisor / 2) / TJaJuNiDitherer::kDivisor;
        default: return (sum + divisor_ / 2) / divisor_;
    }
}

// Reads direction_ after the base call, so a change made there reaches both the step and the
// cursor.
void T5by3Ditherer::NextRow() {
    lines_.Rotate();
    TDitherEngine::NextRow();
    doubleDirection_ = 2 * direction_;
    cursor_ = direction_ > 0 ? kMargin : width_ + kMargin - 1;
}
