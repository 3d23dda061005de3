/*
 * Computes a colour's weighted grey in integer arithmetic and returns it both as the entry index
 * and in all three output channels, without searching the palette.
 */
#include "gif/render/GrayScaleLookup.h"

using namespace korvane::win;

TGrayScaleLookup::TGrayScaleLookup(HPALETTE palette) : TColorLookup(palette) { colorCount_ = kGreys; }

BYTE TGrayScaleLookup::MatchColor(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    const auto grey =
        static_cast<BYTE>((kRedWeight * red + kGreenWeight * green + kBlueWeight * blue) >> kWeightShift);
    outRed = outGreen = outBlue = grey;
    return grey;
}
