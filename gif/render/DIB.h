// Row access to the pixels of a TBitmap in a pixel format the caller chooses.
#pragma once

#include <cstdint>

#include "platform/vcl/Bitmap.h"

class TDIB : public TObject {
public:
    // The bitmap is not owned.
    TDIB(TBitmap* bitmap, TPixelFormat pixelFormat) : bitmap_(bitmap), pixelFormat_(pixelFormat) {}
    ~TDIB() override = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    std::string ClassName() const override { return "TDIB"; }

    // Address of the first byte of a pixel row, top row first.
    virtual void* RowAddress(int32_t row) = 0;

    TBitmap* Bitmap() const { return bitmap_; }
    TPixelFormat PixelFormat() const { return pixelFormat_; }

protected:
    TBitmap* bitmap_;  // not owned
    TPixelFormat pixelFormat_;
};
