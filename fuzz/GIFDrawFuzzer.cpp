// libFuzzer target over the drawing path on large screens: loads the input
// as a GIF stream and, when it loads, composes every frame of one pass
// (TGIFComposedFrames) and plays it through the painter without a thread,
// into the image's cached bitmap and onto a canvas, first on the logical
// screen as read and then on one enlarged up to 65535 a side around the same
// frames, all under a drawing memory budget. Drawing may refuse only with the
// component's own error (a screen past the drawing limit or the budget, no
// colour table); afterwards the image holds no drawing bytes. On small
// screens every composed step must equal the plain whole-screen composition.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainterClock.h"
#include "gif/model/GIFLimits.h"
#include "tests/gif/ReferenceComposition.h"

using namespace korvane::win;

namespace {
// Frames stay small, so that an input decodes in milliseconds; screens may be
// as large as the drawing limit lets them (16384 x 16384 pixels), and the
// budget lets through what a 500 x 500 animation with every buffer needs (a
// 1000 x 1000 one that only keeps), so that the few bitmaps of a screen's
// size stay quick to make under the fuzzer's instrumentation.
constexpr int64_t kFuzzMaxImagePixelBytes = int64_t{1} << 20;
constexpr int64_t kFuzzMaxDrawingBytes = int64_t{4} << 20;
// Screens and passes small enough to compare with the whole-screen composition.
constexpr int64_t kCompareMaxScreenPixels = int64_t{1} << 14;
constexpr int32_t kCompareMaxFrames = 64;
constexpr int kCanvasSide = 48;
constexpr int32_t kMaxSide = 65535;

bool LoadImage(TGIFImage& image, const uint8_t* data, size_t size) {
    TMemoryStream stream;
    if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    try {
        image.LoadFromStream(&stream);
    } catch (const GIFException&) {
        return false;
    }
    return true;
}

void ExpectNothingHeld(TGIFImage& image) {
    if (image.DrawingAccount()->Held() != 0) __builtin_trap();
}

void ComposeEveryFrame(TGIFImage& image) {
    const bool compare = int64_t{image.GetWidth()} * image.GetHeight() <= kCompareMaxScreenPixels &&
                         image.FrameCount() <= kCompareMaxFrames;
    try {
        TGIFComposedFrames frames(image);
        std::optional<std::vector<std::vector<COLORREF>>> expected;
        if (compare) expected = ReferencePass(image);
        size_t step = 0;
        while (frames.Next()) {
            if (expected) {
                if (step >= expected->size() || ScreenPixels(frames.Screen()) != (*expected)[step]) __builtin_trap();
            }
            ++step;
        }
        if (expected && step != expected->size()) __builtin_trap();
    } catch (const GIFException&) {
    }
    ExpectNothingHeld(image);
}

void PlayOnePass(TGIFImage& image, TCanvas* canvas) {
    for (TGIFDrawOptions flags : {TGIFDrawOptions{dfUseTransparency | dfPlayAnimation},
                                  TGIFDrawOptions{dfPlayAnimation | dfClearEachPass},
                                  TGIFDrawOptions{dfUseTransparency | dfPlayAnimation | dfDrawOnTarget}}) {
        image.DrawFlags = flags;
        try {
            image.Draw(canvas, Rect(0, 0, image.GetWidth(), image.GetHeight()));
            image.Draw(canvas, Rect(0, 0, kCanvasSide, kCanvasSide));
        } catch (const GIFException&) {
        }
        image.ReleaseCachedBitmap();
        ExpectNothingHeld(image);
    }
}

void DrawEveryFrame(TGIFImage& image, TCanvas* canvas) {
    ComposeEveryFrame(image);
    PlayOnePass(image, canvas);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetMaxImagePixelBytes(kFuzzMaxImagePixelBytes);
    SetMaxDrawingBytes(kFuzzMaxDrawingBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TGIFImage image;
    if (!LoadImage(image, data, size)) return 0;
    TInstantPainterClock clock;
    const TPainterClockInstallation installation(&clock);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(kCanvasSide, kCanvasSide);

    DrawEveryFrame(image, target.Canvas());

    // The same frames on a larger screen, by a factor the input's last byte
    // chooses: most of it lies outside every frame.
    const int32_t factor = 2 + (size > 0 ? data[size - 1] % 255 : 0);
    const int32_t width = std::clamp<int32_t>(std::max(image.GetWidth(), 1) * factor, 1, kMaxSide);
    const int32_t height = std::clamp<int32_t>(std::max(image.GetHeight(), 1) * factor, 1, kMaxSide);
    try {
        image.SetWidth(width);
        image.SetHeight(height);
    } catch (const GIFException&) {
        return 0;
    }
    DrawEveryFrame(image, target.Canvas());
    return 0;
}
