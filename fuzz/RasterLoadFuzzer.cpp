// libFuzzer target over the PNG, JPEG and WebP picture classes and what
// gifkit convert does with their pictures: the input is loaded by the class
// its signature names (the first byte picks one when it names none), an
// animated WebP is stepped through frame by frame, and every picture that
// loads is checked against its limits and made into a GIF frame with the
// quality reduction (its alpha under half becoming transparency) and through
// the animation reducer. Loading may fail only with EInvalidGraphic.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/convert/AnimationReducer.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/PngImage.h"
#include "platform/vcl/WebPImage.h"

namespace {

// Reduction on pictures the fuzzer makes large costs time, not coverage.
constexpr int64_t kMaxReducedPixels = 1 << 18;

[[noreturn]] void Fail() { __builtin_trap(); }

void CheckPicture(TRasterImage& image) {
    if (image.GetEmpty()) return;
    const int64_t width = image.GetWidth(), height = image.GetHeight();
    if (width <= 0 || height <= 0 || width > kMaxRasterSide || height > kMaxRasterSide ||
        width * height > kMaxRasterPixels)
        Fail();
    if (width * height > kMaxReducedPixels) return;
    TBitmap bitmap;
    bitmap.Assign(&image);
    if (bitmap.PixelFormat() != pf32bit) Fail();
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
    const bool png = TPngImage::HasSignature(data, size), jpeg = TJpegImage::HasSignature(data, size),
               webp = TWebPImage::HasSignature(data, size);
    const int pick = png ? 0 : jpeg ? 1 : webp ? 2 : data[0] % 3;
    if (pick == 0) Load<TPngImage>(data, size);
    if (pick == 1) Load<TJpegImage>(data, size);
    if (pick == 2) {
        Load<TWebPImage>(data, size);
        StepWebP(data, size);
    }
    return 0;
}
