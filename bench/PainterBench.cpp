// Plays a 100-frame 480 x 270 animation through a painter without a thread
// and without delays (a clock on which waits take no time), composing into
// the image's cached bitmap the way Draw does, and reports frames per second
// and the cost per composed frame. The first pass also builds every frame's
// bitmap; later passes find them built, so they measure composing alone:
// palette selection, the masked blit of the frame and the copies between the
// compose buffers and the target.
//
//   bench_painter [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"

namespace {

constexpr uint16_t kWidth = 480;
constexpr uint16_t kHeight = 270;
constexpr int kFrames = 100;
constexpr uint16_t kPatchWidth = 160;
constexpr uint16_t kPatchHeight = 90;
constexpr int kColors = 256;
constexpr int kDefaultRuns = 5;
constexpr uint8_t kTransparentIndex = 0;
constexpr int kTransparentEvery = 7;  // every 7th pixel of a patch is transparent

class TInstantClock final : public TPainterClock {
public:
    DWORD Now() override { return now_; }
    void Sleep(DWORD ms) override { now_ += ms; }
    DWORD WaitForWake(HANDLE, DWORD ms) override {
        now_ += ms;
        return WAIT_TIMEOUT;
    }

private:
    DWORD now_ = 0;
};

// Frame 0 fills the screen; the others are transparent patches moving across
// it, with disposal methods keep, restore-to-background and restore-previous
// in turn, so every surface of the compose buffers is used.
std::unique_ptr<TGIFImage> MakeAnimation() {
    auto image = std::make_unique<TGIFImage>();
    image->ImageHeader()->SetLogicalWidth(kWidth);
    image->ImageHeader()->SetLogicalHeight(kHeight);
    for (int i = 0; i < kColors; ++i)
        image->GlobalColorTable()->AppendColor(static_cast<TColor>((i * 0x010305) & 0xFFFFFF));
    for (int f = 0; f < kFrames; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(image.get());
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDelayTime(1);
        const bool full = f == 0;
        control->SetDisposalMethod(full ? fdKeep : static_cast<FrameDisposal>(fdKeep + f % 3));
        if (!full) {
            control->SetTransparentIndex(kTransparentIndex);
            control->SetTransparentFlag(true);
            frame->SetIsTransparent(true);
        }
        frame->Extensions()->AppendItem(std::move(control));
        const uint16_t left = full ? 0 : static_cast<uint16_t>((f * 37) % (kWidth - kPatchWidth));
        const uint16_t top = full ? 0 : static_cast<uint16_t>((f * 23) % (kHeight - kPatchHeight));
        frame->PlaceFrame(left, top, full ? kWidth : kPatchWidth, full ? kHeight : kPatchHeight);
        for (int32_t i = 0; i < frame->IndexDataSize(); ++i)
            frame->IndexData()[i] =
                (!full && i % kTransparentEvery == 0) ? kTransparentIndex : static_cast<uint8_t>(1 + (i + f) % 255);
        image->FrameList()->AppendItem(std::move(frame));
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    auto image = MakeAnimation();
    image->DrawFlags = dfUseTransparency | dfPlayAnimation;  // no thread, no repeat
    TInstantClock clock;
    SetPainterClock(&clock);
    TBitmap target;
    target.SetPixelFormat(pf32bit);
    target.SetSize(kWidth, kHeight);
    int composed = 0;
    image->AfterFrameHandler = [&](TObject*) { ++composed; };

    double best = 1e300;
    for (int run = 0; run <= runs; ++run) {
        image->ReleaseCachedBitmap();  // the next Draw starts a new painter
        composed = 0;
        const auto start = std::chrono::steady_clock::now();
        image->Draw(target.Canvas(), Rect(0, 0, kWidth, kHeight));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (composed != kFrames) {
            std::fprintf(stderr, "bench_painter: %d of %d frames composed\n", composed, kFrames);
            return 1;
        }
        if (run == 0)
            std::printf("first pass (builds the frame bitmaps): %.1f frames/s, %.3f ms per frame\n",
                        kFrames / seconds, 1000.0 * seconds / kFrames);
        else
            best = std::min(best, seconds);
    }
    std::printf("%d x %d, %d frames, best of %d passes: %.1f frames/s, %.3f ms per composed frame\n", kWidth,
                kHeight, kFrames, runs, kFrames / best, 1000.0 * best / kFrames);
    SetPainterClock(nullptr);
    return 0;
}
