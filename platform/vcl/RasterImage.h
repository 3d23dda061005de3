// The common ground of the picture classes of other file formats (PNG, JPEG,
// WebP): a graphic whose picture is a 32-bit bitmap, blue, green, red and
// straight (not premultiplied) alpha, rows top first. Assigning one to a
// TBitmap gives that 32-bit bitmap with its alpha; assigning a TBitmap (any
// pixel format) to one takes its pixels, opaque unless it is 32-bit with alpha.
//
// Every reader refuses a picture past the limits below from its header,
// before any pixel memory is allocated, counting in 64 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphic.h"

// A picture may have at most this many pixels (8192 x 8192) and 65535 a side.
inline constexpr int64_t kMaxRasterPixels = int64_t{8192} * 8192;
inline constexpr int64_t kMaxRasterSide = 65535;
// The largest file a reader takes in: a picture's data are read whole.
inline constexpr int64_t kMaxRasterFileBytes = int64_t{1} << 30;

// Raises EInvalidGraphic naming the format and the size when width x height
// passes the limits, or when a side is not positive.
void CheckRasterSize(const char* format, int64_t width, int64_t height);
// The rest of the stream from its position, at most kMaxRasterFileBytes
// (EInvalidGraphic "<format> data exceed ... bytes" past that).
std::vector<uint8_t> ReadRestOfStream(TStream* stream, const char* format);

class TRasterImage : public TGraphic {
public:
    TRasterImage();
    ~TRasterImage() override;

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() const override;
    int32_t GetHeight() const override;
    int32_t GetWidth() const override;
    void SetHeight(int32_t value) override;
    void SetWidth(int32_t value) override;

    // The picture: 32 bits per pixel with alpha, owned by this graphic.
    TBitmap* Bitmap() const { return bitmap_.get(); }
    // Whether any pixel has alpha below 255.
    bool HasAlpha();
    // Row y of the picture, width x 4 bytes.
    uint8_t* Row(int32_t y);

protected:
    void AssignTo(TPersistent* dest) override;
    // Makes the picture width x height pixels, every byte 0, rows ready for
    // Row(); the size must have passed CheckRasterSize.
    void Allocate(int32_t width, int32_t height);
    void Clear();

private:
    std::unique_ptr<TBitmap> bitmap_;
};
