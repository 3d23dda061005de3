/*
 * Compares the unshifted luminance sum with a threshold and answers black or white, both as an
 * index and as a colour.
 */
#include "gif/render/MonochromeLookup.h"

#include "gif/render/GrayScaleLookup.h"

using namespace korvane::win;

namespace {
constexpr BYTE kBlack = 0;
constexpr BYTE kWhite = 255;
}  // namespace

TMonochromeLookup::TMonochromeLookup(HPALETTE palette) : TColorLookup(palette) { colorCount_ = kColors; }

BYTE TMonochromeLookup::MatchColor(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    const int sum = TGrayScaleLookup::kRedWeight * red + TGrayScaleLookup::kGreenWeight * green +
                    TGrayScaleLookup::kBlueWeight * blue;
    // Grey 127 sums to 32512, which is not above the threshold and stays black; grey 128 turns
    // white.
    const bool white = sum > kWhiteThreshold;
    outRed = outGreen = outBlue = white ? kWhite : kBlack;
    return white ? kWhiteIndex : kBlackIndex;
}
