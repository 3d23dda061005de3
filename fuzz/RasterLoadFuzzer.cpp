// libFuzzer target over the still picture classes that gifkit convert reads
// by content (PNG, JPEG, WebP, BMP and ICO) and what it does with their
// pictures: the input is loaded by the class its signature names (the first
// byte picks one when it names none), an animated WebP is stepped through
// frame by frame, a BMP or an icon becomes a 32-bit bitmap with its alpha as
// convert takes it, and every picture that loads is checked against its
// limits and made into a GIF frame with the quality reduction (its alpha
// under half becoming transparency) and through the animation reducer. The
// input is also read as the data of a JPEG's EXIF segment. Loading may fail
// only with EInvalidGraphic.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/convert/AnimationReducer.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/PngImage.h"
#include "platform/vcl/WebPImage.h"

namespace {

// Reduction on pictures the fuzzer makes large costs time, not coverage.
constexpr int64_t kMaxReducedPixels = 1 << 18;

[[noreturn]] void Fail() { __builtin_trap(); }

// bitmap: the picture in 32 bits as the raster classes and TIcon hand it
// out, or a BMP file's own bitmap of any format.
void CheckBitmap(TBitmap& bitmap) {
    if (bitmap.GetEmpty()) return;
    const int64_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (width <= 0 || height <= 0 || width > kMaxRasterSide || height > kMaxRasterSide ||
        width * height > kMaxRasterPixels)
        Fail();
    if (width * height > kMaxReducedPixels) return;
    TGIFImage gif;
    gif.ReductionQuality = 90;
    gif.ReductionColors = 64;
    gif.AddFrame(&bitmap);
    TGIFSubImage* frame = gif.FrameAt(0);
    if (frame->FrameWidth() != width || frame->FrameHeight() != height) Fail();
    const uint8_t* pixels = frame->IndexData();
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i)
        if (pixels[i] >= frame->LocalColorMap()->ColorCount()) Fail();
    TMemoryStream out;
    gif.SaveToStream(&out);
}

void CheckPicture(TRasterImage& image) {
    if (image.GetEmpty()) return;
    TBitmap bitmap;
    bitmap.Assign(&image);
    if (bitmap.PixelFormat() != pf32bit) Fail();
    CheckBitmap(bitmap);
}

void CheckPicture(TBitmap& bitmap) { CheckBitmap(bitmap); }

void CheckPicture(TIcon& icon) {
    if (icon.GetEmpty()) return;
    TBitmap bitmap;
    bitmap.Assign(&icon);
    if (bitmap.PixelFormat() != pf32bit || bitmap.GetWidth() != icon.GetWidth() ||
        bitmap.GetHeight() != icon.GetHeight())
        Fail();
    CheckBitmap(bitmap);
}

template <class TImage>
void Load(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    TImage image;
    try {
        image.LoadFromStream(&stream);
    } catch (const EInvalidGraphic&) {
        return;
    }
    CheckPicture(image);
}

void StepWebP(const uint8_t* data, size_t size) {
    try {
        TWebPFrames frames(std::vector<uint8_t>(data, data + size));
        const int64_t pixels = int64_t{frames.Width()} * frames.Height();
        std::unique_ptr<TAnimationReducer> reducer;
        std::vector<uint8_t> bgr(pixels <= kMaxReducedPixels ? static_cast<size_t>(pixels) * 3 : 0);
        std::vector<uint8_t> clear(bgr.size() / 3);
        for (int n = 0; n < 8 && frames.Next(); ++n) {
            if (bgr.empty()) continue;
            if (!reducer) reducer = std::make_unique<TAnimationReducer>(frames.Width(), frames.Height(), 90, 256, false);
            for (int64_t p = 0; p < pixels; ++p) {
                std::memcpy(&bgr[static_cast<size_t>(p) * 3], frames.Pixels() + p * 4, 3);
                clear[static_cast<size_t>(p)] = frames.Pixels()[p * 4 + 3] < 128 ? 1 : 0;
            }
            const TReducedFrame reduced = reducer->Reduce(bgr.data(), static_cast<size_t>(frames.Width()) * 3, clear.data());
            if (reduced.left + reduced.width > frames.Width() || reduced.top + reduced.height > frames.Height()) Fail();
            if (reduced.indexes.size() != static_cast<size_t>(reduced.width) * reduced.height) Fail();
            for (uint8_t index : reduced.indexes)
                if (index >= reduced.palette.size()) Fail();
        }
    } catch (const EInvalidGraphic&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int orientation = TJpegImage::ExifOrientation(data, size);
    if (orientation < 1 || orientation > 8) Fail();
    const bool png = TPngImage::HasSignature(data, size), jpeg = TJpegImage::HasSignature(data, size),
               webp = TWebPImage::HasSignature(data, size);
    // BMP "BM"; ICO's directory: reserved 0, type 1.
    const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    const bool ico = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0;
    constexpr int kClasses = 5;
    const int pick = png ? 0 : jpeg ? 1 : webp ? 2 : bmp ? 3 : ico ? 4 : data[0] % kClasses;
    if (pick == 0) Load<TPngImage>(data, size);
    if (pick == 1) Load<TJpegImage>(data, size);
    if (pick == 2) {
        Load<TWebPImage>(data, size);
        StepWebP(data, size);
    }
    if (pick == 3) Load<TBitmap>(data, size);
    if (pick == 4) Load<TIcon>(data, size);
    return 0;
}
