// TBitmap's .bmp reader and writer, installed when a program links this unit
// (see "Linking only what is called" in Graphic.h): a program that never
// reads or writes .bmp data, built with KORVANE_LINK_ONLY_CALLED, links none
// of them.
#include "platform/vcl/Bitmap.h"

extern "C" const char korvane_vcl_bitmap_files = 0;

void InstallBitmapFiles() {
    TBitmap::bmpReader_ = [](TBitmap& bitmap, TStream* stream) { bitmap.ReadBmp(stream); };
    TBitmap::bmpWriter_ = [](TBitmap& bitmap, TStream* stream) { bitmap.WriteBmp(stream); };
}

namespace {
const bool installed = (InstallBitmapFiles(), true);
}  // namespace
