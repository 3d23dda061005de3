// The animation painter: plays an animated GIF image onto a canvas, on a
// thread of its own (dfThreaded) or inside the drawing call.
//
// Threads. Every painting step and every event of a painter runs on the main
// thread (the process's first thread):
// - A threaded painter only times frames, waits, builds the next frame's
//   bitmap and walks the frame's extensions on its own thread; it hands each
//   painting step and event to the main thread through Synchronize and waits
//   until the main thread has run it. The main thread runs hand-overs in its
//   GTK main loop (platform/ui) or in CheckSynchronize; a host without a GTK
//   main loop must call CheckSynchronize (for example CheckSynchronize(5) in
//   its own loop), or the painter stands still at its next hand-over. Draw
//   runs hand-overs itself while it waits for the first frame.
// - A threaded painter started by Draw without dfDrawOnTarget paints into the
//   image's cached bitmap; every frame changes that bitmap, which raises the
//   image's OnChange, and the host redraws by calling Draw again, which copies
//   the cached bitmap to its canvas.
// - A painter without dfThreaded runs its whole animation inside the drawing
//   call on the calling thread, sleeping at most kPainterSleepSliceMs at a
//   time and dispatching the thread's messages between sleeps.
//
// Stopping. RequestStop, StopActivePainter, StopAllPainters, ClearImage and
// deleting the image may be called from inside any of the painter's own
// events: the call marks the painter stopped and returns at once, and the
// painter ends as soon as the event returns, firing nothing more and no longer
// touching the image. From anywhere else on the main thread, StopActivePainter
// and StopAllPainters wait until the threaded painters have gone.
//
// Lifetime. Painters release themselves at the end of their run (a threaded
// one on the main thread, after its thread ended); never delete one. The
// painter slot given at creation (the image's ActivePainter for Draw) is
// cleared when the painter goes, which is how a caller learns that a pointer
// to it is no longer valid.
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

// Timing of the frames. GIF delays count hundredths of a second; the painter
// plays one unit as kPainterDelayUnitMs at SpeedPercent 100.
inline constexpr int32_t kPainterDelayUnitMs = 12;    // ms per GIF delay unit at 100 % (not 10)
inline constexpr int32_t kPainterDefaultDelay = 10;   // units for a frame without delay or with delay 0
inline constexpr int32_t kPainterMinimumDelay = 3;    // smaller stored delays are raised to this
inline constexpr int32_t kPainterMaximumDelay = 1000; // larger delays are lowered to this without a thread
inline constexpr int32_t kPainterSleepSliceMs = 100;  // longest single sleep without a thread

class TGIFPainter : public TThread {
public:
    // Made by TGIFImage::StartPainter, which registers it in the image's
    // PainterList and gives it the image's five handlers; a host normally
    // gets painters from Draw or StartPainter rather than making them. Runs on
    // the main thread. The image and canvas must outlive the painter's run
    // (the image's destructor stops it); rect is the canvas's area the image
    // fills, in the canvas's pixels. flags are the TGIFDrawOptions it plays
    // with; SpeedPercent and the fill colour are taken from the image now.
    // When painterSlot is given (it may be null) the painter stores itself
    // there now and clears it when it goes. The thread, if any, is made
    // suspended: BeginPainting starts it.
    TGIFPainter(TGIFImage* image, TCanvas* canvas, const TRect& rect, TGIFDrawOptions flags,
                TGIFPainter** painterSlot);
    // A painter without a thread finishes here (leaves its image's list and
    // slot). Threaded painters are deleted by the thread machinery.
    ~TGIFPainter() override;

    std::string ClassName() const override { return "TGIFPainter"; }

    // Starts the run of a threaded painter; nothing for one without a thread,
    // which StartPainter has already run. Main thread. A second call raises
    // GIFException "The painter has begun painting already".
    void BeginPainting();
    // Marks the painter stopped and cuts a threaded wait short; returns at
    // once, from any thread. The painter fires no further event (FinishHandler
    // included) and ends at its next check, at the latest when the step or
    // event running now returns.
    void RequestStop();
    // Plays the animation in the calling thread: the run of a painter without
    // dfThreaded, which StartPainter calls.
    void RunInCallingThread() { Execute(); }

    // The image played; null once the painter has finished or the image is gone.
    TGIFImage* PaintedImage() const { return paintedImage_; }
    // The image's destructor detaches the painters that outlive it; a slot
    // inside the image goes with it.
    void DetachImage();
    // True while the main thread runs one of this threaded painter's painting
    // steps or events, during which the painter thread waits for it. A stop
    // asked for from there returns without waiting for the painter.
    bool RunsMainThreadStep() const { return runningMainThreadStep_.load(); }
    // Where the frames are shown: the canvas (not owned) and its area.
    TCanvas* TargetCanvas() const { return targetCanvas_; }
    const TRect& TargetRect() const { return targetRect_; }
    // The TGIFDrawOptions this painter plays with.
    TGIFDrawOptions PaintFlags() const { return paintFlags_; }
    // Whether the painter runs on a thread of its own (dfThreaded).
    bool IsThreaded() const { return (paintFlags_ & dfThreaded) != 0; }
    // Speed in percent of the stored delays, copied from the image at
    // creation: 200 plays twice as fast. 0 holds the first frame: a threaded
    // painter until it is stopped, one without a thread ends after showing it.
    // Below 0 plays the frames one after the other without waiting.
    int32_t SpeedPercent() const { return speedPercent_; }
    // Disposal method (FrameDisposal; 4 to 7 kept as read) of the frame being
    // painted and of the one before. For painting steps and events.
    uint8_t CurrentDisposal() const { return currentDisposal_; }
    uint8_t PreviousDisposal() const { return previousDisposal_; }
    // A frame has been painted in this run; Draw waits for it. Any thread.
    bool FirstFramePainted() const { return firstFramePainted_.load(); }
    // The painter's own buffers, each null unless the frames' disposal methods
    // need it: the composed picture and the area that restore-previous frames
    // are rebuilt in (both when some frame restores), and the target's first
    // look (when some frame restores the background and dfUseTransparency is
    // set). Owned by the painter; null once it has finished.
    TBitmap* ComposeBuffer() const { return composer_ ? composer_->ComposeBuffer() : nullptr; }
    TBitmap* ScratchBuffer() const { return composer_ ? composer_->ScratchBuffer() : nullptr; }
    TBitmap* SavedBackground() const { return composer_ ? composer_->SavedBackground() : nullptr; }
    // The auto-reset event that RequestStop sets to end a threaded wait; null
    // without a thread, for a still image or a negative speed.
    korvane::win::HANDLE WakeEvent() const { return wakeEvent_; }
    // RGB colour that restored areas are filled with: the image's
    // BackdropColor unless it is clNone, else the GIF background colour when
    // the image has a global colour table, else the system window colour.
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

    // Index of the frame being shown; -1 outside a run. An AfterFrameHandler
    // may set it to choose the next frame (left unchanged, the next in order
    // follows). Read and write it from the painter's events only.
    int32_t ActiveFrame = -1;

    // The events, copied from the image by StartPainter; each may be empty.
    // They run on the main thread with the painter as sender (cast it to
    // TGIFPainter*), and may stop the painter or delete the image (see above).
    TNotifyEvent StartHandler;        // before the first frame of the run
    TNotifyEvent BeforeFrameHandler;  // before each frame is painted
    TNotifyEvent AfterFrameHandler;   // after each frame; may move ActiveFrame
    TNotifyEvent RepeatHandler;       // at the start of every repeated pass
    TNotifyEvent FinishHandler;       // when the animation ends by itself, not when stopped

protected:
    void Execute() override;

private:
    void Run();
    void WaitFrameDelay(TGIFSubImage* frame);
    void WaitUnpaced();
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
    korvane::win::HDC targetDC_ = nullptr;  // not owned: the target canvas's, remembered for dfCheckTargetDC
    std::atomic<bool> firstFramePainted_{false};
    bool begun_ = false;  // BeginPainting was called
    std::atomic<bool> runningMainThreadStep_{false};
    TGIFPainter** painterSlot_;  // not owned: the caller's reference to this painter
    korvane::win::HANDLE wakeEvent_ = nullptr;  // owned
    std::exception_ptr capturedError_;
    const TNotifyEvent* pendingHandler_ = nullptr;  // not owned: the handler FireHandler hands over
    TColor fillColor_;
    TPainterClock* clock_;  // not owned: the unit's painter clock when the painter was made
    bool finished_ = false;

    // Timing state of the run.
    int32_t delay_ = 0;
    korvane::win::DWORD lastTime_ = 0;
    int32_t drift_ = 0;

};
