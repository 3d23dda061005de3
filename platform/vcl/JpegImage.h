// JPEG pictures (libjpeg-turbo): greyscale, YCbCr and CMYK/YCCK (Adobe's
// inverted samples) files read into opaque 32-bit pictures; written as
// baseline YCbCr at quality 90. TPicture finds the class by the file's
// signature (FF D8 FF) and by the extensions "JPG" and "JPEG".
#pragma once

#include "platform/vcl/RasterImage.h"

class TJpegImage : public TRasterImage {
public:
    static const TGraphicClassInfo ClassInfo;
    TGraphicClass GraphicClass() const override { return &ClassInfo; }
    std::string ClassName() const override { return "TJpegImage"; }

    // Raises EInvalidGraphic "Bad JPEG data: ..." with libjpeg's reason
    // (a truncated file among them), or the size limit's message before any
    // pixels are allocated.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

    static bool HasSignature(const uint8_t* data, size_t size);
};
