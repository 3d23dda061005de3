// Reads the rows of a caller's bitmap in a known pixel format. Opening the
// reader converts the bitmap in place, and it stays converted.
#pragma once

#include "gif/render/DIB.h"

class TDIBReader : public TDIB {
public:
    TDIBReader(TBitmap* bitmap, TPixelFormat pixelFormat);

    std::string ClassName() const override { return "TDIBReader"; }
    // The bitmap's scan line; raises EInvalidGraphicOperation for a row outside it.
    void* RowAddress(int32_t row) override;
};
