#include "gif/render/FloydSteinbergDitherer.h"

using namespace korvane::win;

namespace {
constexpr int kSpareEntries = 2;
}  // namespace

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup* lookup)
    : TDitherEngine(width, lookup), lines_(width_ + kSpareEntries) {}

BYTE TFloydSteinbergDitherer::DitherPixel(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen,
                                          BYTE& outBlue) {
    const std::array<int32_t, kChannels> input{red, green, blue};
    std::array<int32_t, kChannels> adjusted;
    for (int c = 0; c < kChannels; ++c) {
        // Integer division truncates toward zero, also for negative sums.
        const int32_t sum = lines_.Line(0, c)[cursor_] + carry_[c];
        adjusted[c] = ClampChannel(input[c] + (sum + kDivisor / 2) / kDivisor);
    }
    std::array<BYTE, kChannels> chosen;
    const BYTE index = MatchAndStep(static_cast<BYTE>(adjusted[0]), static_cast<BYTE>(adjusted[1]),
                                    static_cast<BYTE>(adjusted[2]), chosen[0], chosen[1], chosen[2]);
    for (int c = 0; c < kChannels; ++c) {
        // A zero error goes through the same steps: the entry under the cursor
        // must be replaced even then, or the next row would apply this row's
        // incoming sum a second time.
        const int32_t error = adjusted[c] - chosen[c];
        lines_.Line(0, c)[cursor_] = pendingFar_[c] + kBehindBelowWeight * error;
        pendingFar_[c] = pendingNear_[c] + kBelowWeight * error;
        pendingNear_[c] = kAheadBelowWeight * error;
        carry_[c] = kAheadWeight * error;
    }
    cursor_ += direction_;
    outRed = chosen[0];
    outGreen = chosen[1];
    outBlue = chosen[2];
    return index;
}

void TFloydSteinbergDitherer::NextRow() {
    for (int c = 0; c < kChannels; ++c) {
        lines_.Line(0, c)[cursor_] = pendingFar_[c];
        carry_[c] = pendingNear_[c] = pendingFar_[c] = 0;
    }
    TDitherEngine::NextRow();
    cursor_ = direction_ > 0 ? 0 : width_;
}
