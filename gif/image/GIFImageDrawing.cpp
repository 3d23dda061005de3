// The drawing side of TGIFImage: still pictures are drawn at once from their
// first frame; animated ones get a painter that composes into the cached
// bitmap, which every later Draw copies.
#include <climits>
#include <memory>

#include "gif/image/DrawingLimits.h"
#include "gif/image/FrameCacheGuard.h"
#include "gif/image/GIFFrameComposer.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Timing.h"
#include "gif/render/TileWalk.h"

using namespace korvane::win;

namespace {
bool EqualRect(const TRect& a, const TRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool IsEmptyRect(const TRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }


// Runs the main thread's pending hand-overs until none is left, so that
// finishing painters can take the painter list's lock; a no-op elsewhere.
void DrainMainThreadRequests() {
    if (!IsMainThread()) return;
    while (CheckSynchronize(0)) {
    }
}

// Whether a stop on this thread can wait for the painter to go: not for one
// without a thread, nor for one whose step the main thread is running now,
// which waits for this very thread.
bool WaitsForPainter(const TGIFPainter* painter) {
    return painter->IsThreaded() && !(IsMainThread() && painter->RunsMainThreadStep());
}

// Draw's re-entry flag, cleared on every way out unless the image is gone.
class TDrawingBusy {
public:
    TDrawingBusy(bool& flag, const bool& alive) : flag_(flag), alive_(alive) { flag_ = true; }
    ~TDrawingBusy() {
        if (alive_) flag_ = false;
    }
    TDrawingBusy(const TDrawingBusy&) = delete;
    TDrawingBusy& operator=(const TDrawingBusy&) = delete;

private:
    bool& flag_;         // not owned: the image's DrawingBusy
    const bool& alive_;  // not owned: the image's life flag, shared by the caller
};

class TReleaseCachedBitmapOnExit {
public:
    explicit TReleaseCachedBitmapOnExit(TGIFImage* image) : image_(image) {}
    ~TReleaseCachedBitmapOnExit() { image_->ReleaseCachedBitmap(); }
    TReleaseCachedBitmapOnExit(const TReleaseCachedBitmapOnExit&) = delete;
    TReleaseCachedBitmapOnExit& operator=(const TReleaseCachedBitmapOnExit&) = delete;

private:
    TGIFImage* image_;  // not owned
};
}  // namespace

void TGIFImage::PaintImage(TCanvas* canvas, const TRect& rect) {
    if (GetEmpty()) return;
    // Painter events run inside this call (all of a painter without a thread,
    // the first frame's of a threaded one) and may delete the image; from then
    // on nothing of it is touched, its busy flag and painter list included.
    const std::shared_ptr<const bool> alive = alive_;

    if (FrameCount() == 1 || (DrawFlags & dfPlayAnimation) == 0) {
        // A still picture may be drawn by several threads at once: they take
        // turns, and the busy flag is the one holding the turn's.
        const TFrameCacheGuard guard(this);
        if (DrawingBusy) return;
        const TDrawingBusy busy(DrawingBusy, *alive);
        FrameAt(0)->PaintFrame(canvas, rect, (DrawFlags & dfUseTransparency) != 0, (DrawFlags & dfTileArea) != 0);
        return;
    }
    if (DrawingBusy) return;
    const TDrawingBusy busy(DrawingBusy, *alive);
    const bool onTarget = (DrawFlags & dfDrawOnTarget) != 0;
    if (CachedBitmap() != nullptr && !onTarget) {
        DrawCachedBitmap(canvas, rect, ImageBitmap());
        return;
    }

    const std::shared_ptr<TThreadList> painters = painterList_;
    const TThreadList::Locked lock(*painters);
    if (ActivePainter != nullptr && ActivePainter->TargetCanvas() == canvas &&
        EqualRect(ActivePainter->TargetRect(), rect))
        return;
    StopActivePainter();

    TCanvas* targetCanvas = canvas;
    TRect targetRect = rect;
    if (!onTarget) {
        // The cached bitmap and the painter's buffers are counted together,
        // before either is made.
        CheckDrawingArea(GetWidth(), GetHeight(), DrawingAccount().get());
        const int64_t screen = CachedBitmap() != nullptr ? 0 : DrawingBitmapBytes(GetWidth(), GetHeight(),
                                                                                   kDrawingBufferBits);
        const int64_t buffers = TGIFFrameComposer::BufferBytes(this, GetWidth(), GetHeight(), DrawFlags);
        ::CheckDrawingBudget(GetWidth(), GetHeight(), buffers > INT64_MAX - screen ? INT64_MAX : screen + buffers,
                             DrawingAccount()->Held(), DrawingAccount().get());
        TBitmap* cached = PrepareCachedBitmap();
        targetCanvas = cached->Canvas();
        targetRect = targetCanvas->ClipRect();
        // The destination's look is the background under transparent pixels.
        targetCanvas->CopyRect(targetRect, canvas, rect);
    }
    StartPainter(&ActivePainter, targetCanvas, DrawFlags, targetRect);
    if (!*alive || ActivePainter == nullptr) return;
    ActivePainter->BeginPainting();
    if (onTarget) return;
    while (ActivePainter != nullptr && !ActivePainter->FirstFramePainted() && !ActivePainter->Terminated()) {
        if (!CheckSynchronize(0)) Sleep(0);
        if (!*alive) return;
    }
    DrawCachedBitmap(canvas, rect, ImageBitmap());
}

void TGIFImage::DrawCachedBitmap(TCanvas* canvas, const TRect& rect, TBitmap* bitmap) {
    if ((DrawFlags & dfTileArea) == 0) {
        canvas->StretchDraw(rect, bitmap);
        return;
    }
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    if (width <= 0 || height <= 0) return;
    // Tiles wholly outside the canvas's visible area are not drawn.
    const TRect visible = canvas->ClipRect();
    ForEachVisibleTile(TTileAxis{rect.left, width, rect.right, width, visible.left, visible.right},
                       TTileAxis{rect.top, height, rect.bottom, height, visible.top, visible.bottom},
                       [&](const TRect& tile, LONG, LONG) { canvas->StretchDraw(tile, bitmap); });
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** painterSlot, TCanvas* canvas, TGIFDrawOptions flags,
                                     const TRect& rect) {
    if (GetEmpty() || IsEmptyRect(rect)) {
        if (painterSlot != nullptr) *painterSlot = nullptr;
        return nullptr;
    }
    if (FrameCount() == 1) flags &= static_cast<TGIFDrawOptions>(~(dfThreaded | dfPlayAnimation));

    // Held until the painter runs or finishes; a painter without a thread is
    // released here after its run, when its failure is raised again. Its
    // events may delete this image meanwhile.
    const std::shared_ptr<const bool> alive = alive_;
    std::unique_ptr<TGIFPainter> painter = std::make_unique<TGIFPainter>(this, canvas, rect, flags, painterSlot);
    PainterList()->Add(painter.get());
    painter->StartHandler = StartHandler;
    painter->BeforeFrameHandler = BeforeFrameHandler;
    painter->AfterFrameHandler = AfterFrameHandler;
    painter->RepeatHandler = RepeatHandler;
    painter->FinishHandler = FinishHandler;

    if ((flags & dfThreaded) != 0) {
        painter->SetPriority(PainterPriority);
        // From now on the thread machinery releases it after its run.
        return painter.release();
    }
    painter->RunInCallingThread();
    const std::exception_ptr failure = painter->TakeCapturedError();
    painter.reset();
    if (*alive && painterSlot != nullptr) *painterSlot = nullptr;
    if (failure) std::rethrow_exception(failure);
    return nullptr;
}

void TGIFImage::StopActivePainter() {
    const TReleaseCachedBitmapOnExit release(this);
    for (;;) {
        {
            const TThreadList::Locked lock(*PainterList());
            if (ActivePainter == nullptr) return;
            ActivePainter->RequestStop();
            // One without a thread, or one whose event or painting step is
            // running further up this stack, ends when control returns there.
            if (!WaitsForPainter(ActivePainter)) return;
        }
        DrainMainThreadRequests();
        Sleep(0);
    }
}

void TGIFImage::StopAllPainters() {
    const TReleaseCachedBitmapOnExit release(this);
    for (;;) {
        int32_t threaded = 0;
        {
            const TThreadList::Locked list(*PainterList());
            if (list->Count() == 0) return;
            for (int32_t i = list->Count() - 1; i >= 0; --i) {
                auto* painter = static_cast<TGIFPainter*>(list->Get(i));
                if (WaitsForPainter(painter)) ++threaded;
                painter->RequestStop();
            }
        }
        if (threaded == 0) return;
        DrainMainThreadRequests();
        Sleep(0);
    }
}
