// libFuzzer target: loads the input as a GIF stream and, when it loads,
// renders every frame's bitmap and mask and writes the image out again with
// each encoder; what was written must load, with the same pixels in every
// frame that holds an image. The image is drawn every way a program may
// (at its size, stretched, tiled, played one pass without a thread), which
// may only refuse with the component's own error. A small animation is also
// optimised with every step and must look the same at every moment of a pass. Any exception other
// than the component's own refusal of bad data escapes and is reported as a
// crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "gif/GIFImage.h"
#include "gif/model/GIFLimits.h"
#include "tests/gif/ComposedSteps.h"
#include "tests/gif/DrawEveryWay.h"

namespace {
// Tighter than the reader's defaults so that a fuzzed frame renders in
// milliseconds and the process stays far below libFuzzer's memory limit:
// 256 Ki pixels a frame (1 MiB as a 32-bit bitmap), 4 MiB of indices an image.
constexpr int64_t kFuzzMaxFramePixels = int64_t{1} << 18;
constexpr int64_t kFuzzMaxImagePixelBytes = int64_t{1} << 22;

// Composing a pass costs a screen's pixels for every frame: small animations
// only, so that an input still runs in milliseconds.
constexpr int32_t kOptimizeMaxScreenSide = 64;
constexpr int32_t kOptimizeMaxFrames = 16;
// Playing composes the screen once for every frame: passes of at most this
// many composed pixels in all are played.
constexpr int64_t kPlayMaxComposedPixels = int64_t{1} << 22;

bool LoadImage(TGIFImage& image, TMemoryStream& stream) {
    stream.SetPosition(0);
    try {
        image.LoadFromStream(&stream);
    } catch (const GIFException&) {
        return false;
    }
    return true;
}

// An animation optimised with every step shows the same pictures for the same
// times as the original. One that cannot be drawn (no colour table, frames too
// large for a bitmap) is left out; the optimised copy of one that can must
// draw too.
void CheckOptimizedLooksSame(TGIFImage& original, TMemoryStream& input) {
    if (original.GetWidth() > kOptimizeMaxScreenSide || original.GetHeight() > kOptimizeMaxScreenSide ||
        original.FrameCount() > kOptimizeMaxFrames)
        return;
    const TColor backdrop = ComposedBackdrop(original);
    TComposedTimeline expected;
    try {
        expected = Timeline(ComposeOnePass(original, backdrop));
    } catch (const std::exception&) {
        return;
    }
    TGIFImage optimized;
    if (!LoadImage(optimized, input)) __builtin_trap();
    try {
        optimized.OptimizeImage(kAllOptimizeOptions, rdNone, dkNearestColor, kDefaultReductionBitCount);
        if (!DescribeTimelineDifference(expected, Timeline(ComposeOnePass(optimized, backdrop))).empty())
            __builtin_trap();
    } catch (const std::exception&) {
        __builtin_trap();
    }
}
// Drawing may refuse (no colour table anywhere, a screen past the drawing
// limit) with the component's own error only.
void CheckDrawing(TGIFImage& image) {
    const int64_t composed = int64_t{image.GetWidth()} * image.GetHeight() * image.FrameCount();
    try {
        DrawEveryWay(image, composed <= kPlayMaxComposedPixels);
    } catch (const GIFException&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetMaxFramePixels(kFuzzMaxFramePixels);
    SetMaxImagePixelBytes(kFuzzMaxImagePixelBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input;
    if (size > 0) input.WriteBuffer(data, static_cast<int32_t>(size));
    TGIFImage image;
    if (!LoadImage(image, input)) return 0;
    {
        // A load of its own: what follows renders and writes `image`.
        TGIFImage original;
        if (!LoadImage(original, input)) __builtin_trap();
        CheckOptimizedLooksSame(original, input);
        CheckDrawing(original);
    }

    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty()) continue;
        try {
            frame->GetFrameBitmap();
            frame->HasFrameMask();
        } catch (const GIFException&) {
            // No colour table anywhere: the image has no palette to render with.
        }
    }

    for (EncoderKind kind : {ekLZW, ekRLE}) {
        image.EncoderSetting = kind;
        TMemoryStream output;
        try {
            image.SaveToStream(&output);
        } catch (const GIFException&) {
            // An image without frames has no version to write; indices past a
            // frame's colour table cannot be written.
            continue;
        }
        TGIFImage reloaded;
        if (!LoadImage(reloaded, output)) __builtin_trap();
        // Frames without an image merge with the next one when written, so
        // the frames that hold images are compared in order.
        int32_t next = 0;
        for (int32_t i = 0; i < image.FrameCount(); ++i) {
            TGIFSubImage* frame = image.FrameAt(i);
            if (frame->IsEmpty()) continue;
            while (next < reloaded.FrameCount() && reloaded.FrameAt(next)->IsEmpty()) ++next;
            if (next == reloaded.FrameCount()) __builtin_trap();
            TGIFSubImage* copy = reloaded.FrameAt(next++);
            if (copy->IndexDataSize() != frame->IndexDataSize() ||
                std::memcmp(copy->IndexData(), frame->IndexData(), static_cast<size_t>(frame->IndexDataSize())) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
