/*
 * Dithers pixel by pixel: the error stored for the current column is added to the input, the
 * lookup picks a colour, and what that colour misses is spread over pixels still to come. The
 * errors wait in four lines per channel, indexed by a cursor that moves with the walking
 * direction. NextRow has to be called between rows, as it rotates the lines and puts the cursor at
 * the start of the next row.
 */
#include "gif/render/SteveArcheDitherer.h"

#include <array>

using namespace korvane::win;

namespace {
// Weights by row; offsets in the walking direction D.
constexpr int32_t kRow0Ahead2 = 32;  // row 0: +2D
// With the 32 of row 0 the rows add up to 32 + 84 + 50 + 34 = 200, the divisor, so the whole error
// is handed on.
constexpr std::array<int32_t, 4> kRow1{12, 26, 30, 16};  // row 1: -3D, -D, +D, +3D
constexpr std::array<int32_t, 3> kRow2{12, 26, 12};      // row 2: -2D, 0, +2D
constexpr std::array<int32_t, 4> kRow3{5, 12, 12, 5};    // row 3: -3D, -D, +D, +3D
}  // namespace

TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup* lookup)
    : TDitherEngine(width, lookup), lines_(width_ + 2 * kMargin) {}

void TSteveArcheDitherer::SpreadError(int channel, int32_t error) {
    // A zero error adds nothing; on mixed pictures testing for it costs more
    // than the additions.
    const int d = direction_;
    const int dd = doubleDirection_;
    const int ddd = tripleDirection_;
    int32_t* row0 = lines_.Line(0, channel) + cursor_;
    int32_t* row1 = lines_.Line(1, channel) + cursor_;
    int32_t* row2 = lines_.Line(2, channel) + cursor_;
    int32_t* row3 = lines_.Line(3, channel) + cursor_;
    row0[dd] += kRow0Ahead2 * error;
    row1[-ddd] += kRow1[0] * error;
    row1[-d] += kRow1[1] * error;
    row1[d] += kRow1[2] * error;
    row1[ddd] += kRow1[3] * error;
    row2[-dd] += kRow2[0] * error;
    row2[0] += kRow2[1] * error;
    row2[dd] += kRow2[2] * error;
    row3[-ddd] += kRow3[0] * error;
    row3[-d] += kRow3[1] * error;
    row3[d] += kRow3[2] * error;
    row3[ddd] += kRow3[3] * error;
}

BYTE TSteveArcheDitherer::DitherPixel(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen,
                                      BYTE& outBlue) {
    const std::array<int32_t, kChannels> input{red, green, blue};
    std::array<int32_t, kChannels> adjusted;
    for (int c = 0; c < kChannels; ++c)
        adjusted[c] = ClampChannel(input[c] + (lines_.Line(0, c)[cursor_] + kDivisor / 2) / kDivisor);
    std::array<BYTE, kChannels> chosen;
    const BYTE index = MatchAndStep(static_cast<BYTE>(adjusted[0]), static_cast<BYTE>(adjusted[1]),
                                    static_cast<BYTE>(adjusted[2]), chosen[0], chosen[1], chosen[2]);
    // The error is taken from the clamped value, so an excess beyond the channel's range is not
    // carried further.
    for (int c = 0; c < kChannels; ++c) SpreadError(c, adjusted[c] - chosen[c]);
    cursor_ += direction_;
    outRed = chosen[0];
    outGreen = chosen[1];
    outBlue = chosen[2];
    return index;
}

void TSteveArcheDitherer::NextRow() {
    lines_.Rotate();
    TDitherEngine::NextRow();
    // These follow the base call because they depend on the direction it leaves.
    doubleDirection_ = 2 * direction_;
    tripleDirection_ = 3 * direction_;
    cursor_ = direction_ > 0 ? kMargin : width_ + kMargin - 1;
}
