/*
 * Matches each pixel on its own and keeps the serpentine walk.
 */
#include "gif/render/DitherEngine.h"

using namespace korvane::win;

TDitherEngine::TDitherEngine(int width, TColorLookup* lookup) : lookup_(lookup), width_(std::max(width, 0)) {}

BYTE TDitherEngine::DitherPixel(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    return MatchAndStep(red, green, blue, outRed, outGreen, outBlue);
}

void TDitherEngine::NextRow() {
    direction_ = -direction_;
    // A right-to-left row starts at its last pixel; width 0 gives -1, already outside the row.
    column_ = direction_ > 0 ? 0 : width_ - 1;
}
