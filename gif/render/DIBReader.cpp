/*
 * Converts the bitmap once, on construction, so RowAddress can return scan lines directly.
 */
#include "gif/render/DIBReader.h"

#include "gif/render/DIBAccess.h"

TDIBReader::TDIBReader(TBitmap* bitmap, TPixelFormat pixelFormat) : TDIB(bitmap, pixelFormat) {
    SetBitmapPixelFormat(bitmap_, pixelFormat_);
}

void* TDIBReader::RowAddress(int32_t row) { return bitmap_->ScanLine(row); }
