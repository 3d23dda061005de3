// PNG pictures (libpng), read and written with their alpha: every colour type
// and depth is read into 32 bits (blue, green, red, alpha; a palette's or a
// key colour's transparency as alpha), and written as 8-bit RGBA, or RGB when
// every pixel is opaque. TPicture finds the class by the file's signature and
// by the extension "PNG"; a TBitmap assigned to it is saved as PNG.
#pragma once

#include "platform/vcl/RasterImage.h"

class TPngImage : public TRasterImage {
public:
    static const TGraphicClassInfo ClassInfo;
    TGraphicClass GraphicClass() const override { return &ClassInfo; }
    std::string ClassName() const override { return "TPngImage"; }

    // Raises EInvalidGraphic "Bad PNG data: ..." with libpng's reason, or the
    // size limit's message before any pixels are allocated.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

    // Whether data (at least 8 bytes) start with the PNG signature.
    static bool HasSignature(const uint8_t* data, size_t size);
};
