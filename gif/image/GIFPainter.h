// The animation painter: plays an animated GIF image onto a canvas, on a
// thread of its own (dfThreaded) or inside the drawing call.
//
// A threaded painter only times frames, waits on its wake event, builds the
// next frame's bitmap and walks the frame's extensions; every painting step and
// every event runs on the main thread through Synchronize. A painter without
// its own thread runs its whole animation inside StartPainter and pumps the
// thread's messages while it waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "gif/image/GIFFrameComposer.h"
#include "gif/image/GIFImageSettings.h"
#include "gif/model/GIFTypes.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"

class TGIFImage;
class TGIFSubImage;
class TPainterClock;

// Timing of the frames.
inline constexpr int32_t kPainterDelayUnitMs = 12;    // ms per GIF delay unit at 100 % (not 10)
inline constexpr int32_t kPainterDefaultDelay = 10;   // units for a frame without delay
inline constexpr int32_t kPainterMinimumDelay = 3;    // smaller stored delays are raised to this
inline constexpr int32_t kPainterMaximumDelay = 1000; // cap of painters without their own thread
inline constexpr int32_t kPainterSleepSliceMs = 100;  // longest single sleep without a thread

class TGIFPainter : public TThread {
public:
    // Created suspended; stores itself into *painterSlot when a slot is given.
    // Runs on the main thread.
    TGIFPainter(TGIFImage* image, TCanvas* canvas, const TRect& rect, TGIFDrawOptions flags,
                TGIFPainter** painterSlot);
    ~TGIFPainter() override;

    std::string ClassName() const override { return "TGIFPainter"; }

    // A threaded painter starts running; nothing for one without a thread.
    void BeginPainting();
    // Marks the painter terminated and cuts a threaded wait short. Any thread.
    void RequestStop();
    // Plays the animation in the calling thread: the run of a painter without
    // dfThreaded.
    void RunInCallingThread() { Execute(); }

    TGIFImage* PaintedImage() const { return paintedImage_; }
    // The image's destructor detaches the painters that outlive it.
    void DetachImage() { paintedImage_ = nullptr; }
    TCanvas* TargetCanvas() const { return targetCanvas_; }
    const TRect& TargetRect() const { return targetRect_; }
    TGIFDrawOptions PaintFlags() const { return paintFlags_; }
    bool IsThreaded() const { return (paintFlags_ & dfThreaded) != 0; }
    int32_t SpeedPercent() const { return speedPercent_; }
    uint8_t CurrentDisposal() const { return currentDisposal_; }
    uint8_t PreviousDisposal() const { return previousDisposal_; }
    bool FirstFramePainted() const { return firstFramePainted_.load(); }
    // Null once the painter has finished.
    TBitmap* ComposeBuffer() const { return composer_ ? composer_->ComposeBuffer() : nullptr; }
    TBitmap* ScratchBuffer() const { return composer_ ? composer_->ScratchBuffer() : nullptr; }
    TBitmap* SavedBackground() const { return composer_ ? composer_->SavedBackground() : nullptr; }
    HANDLE WakeEvent() const { return wakeEvent_; }
    TColor FillColor() const { return fillColor_; }
    // The failure (of the platform's Exception family) that ended the run, if
    // any; the exception object itself, so class and message travel on. A
    // painter without a thread hands it to its drawing call: StartPainter
    // raises it once the painter is released. A threaded painter ends where
    // nobody could catch it, so it reports the message to its image's
    // ReportWarning (the painter as sender) when it finishes on the main thread.
    std::exception_ptr CapturedError() const { return capturedError_; }
    // Hands the captured failure to the caller; the painter keeps none.
    std::exception_ptr TakeCapturedError();

    // Index of the frame being shown; -1 outside a run. Handlers may move it.
    int32_t ActiveFrame = -1;

    // Copied from the image when the painter starts; the sender is the painter.
    TNotifyEvent StartHandler;
    TNotifyEvent BeforeFrameHandler;
    TNotifyEvent AfterFrameHandler;
    TNotifyEvent RepeatHandler;
    TNotifyEvent FinishHandler;

protected:
    void Execute() override;

private:
    void Run();
    void WaitFrameDelay(TGIFSubImage* frame);
    void PumpMessages();
    void RunInMainThread(const TThreadMethod& step);
    void FireHandler(const TNotifyEvent& handler);
    void InvokePendingHandler();
    void PaintFrameDirect();
    void ComposeFrame();
    void PainterFinished();

    TGIFImage* paintedImage_;  // not owned; cleared when the painter finishes or the image goes
    TCanvas* targetCanvas_;    // not owned
    TRect targetRect_;
    TGIFDrawOptions paintFlags_;
    int32_t speedPercent_;
    uint8_t currentDisposal_ = fdKeep;
    uint8_t previousDisposal_ = fdKeep;
    // The buffers and disposal handling; released when the painter finishes.
    std::unique_ptr<TGIFFrameComposer> composer_;
    HDC targetDC_ = nullptr;  // not owned: the target canvas's, remembered for dfCheckTargetDC
    std::atomic<bool> firstFramePainted_{false};
    TGIFPainter** painterSlot_;  // not owned: the caller's reference to this painter
    HANDLE wakeEvent_ = nullptr;  // owned
    std::exception_ptr capturedError_;
    const TNotifyEvent* pendingHandler_ = nullptr;  // not owned: the handler FireHandler hands over
    TColor fillColor_;
    TPainterClock* clock_;  // not owned: the unit's painter clock when the painter was made
    bool finished_ = false;

    // Timing state of the run.
    int32_t delay_ = 0;
    DWORD lastTime_ = 0;
    int32_t drift_ = 0;

};
