// JPEG pictures (libjpeg-turbo): greyscale, YCbCr and CMYK/YCCK (Adobe's
// inverted samples) files read into opaque 32-bit pictures, turned upright
// as their EXIF orientation says (as cameras and phones record it and every
// viewer shows it); written as baseline YCbCr at quality 90, upright and
// without EXIF. TPicture finds the class by the file's signature (FF D8 FF)
// and by the extensions "JPG" and "JPEG".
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

    // The EXIF orientation (1 to 8) that an APP1 segment's data (from the
    // "Exif" signature on) give; 1, the picture as stored, when the data are
    // no EXIF, hold no orientation, or are cut short or lie about where it is.
    // Reads nothing outside the size bytes at data.
    static int ExifOrientation(const uint8_t* data, size_t size);
};
