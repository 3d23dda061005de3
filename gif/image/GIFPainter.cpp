#include "gif/image/GIFPainter.h"

#include <algorithm>

#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/image/GIFPainterClock.h"
#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "platform/rtl/Messages.h"
#include "platform/rtl/SyncObjs.h"

using namespace korvane::win;

// Every program that can make a painter links this unit, so that Draw, and the
// stopping of painters when an image is cleared or deleted, are installed
// wherever a painter may exist.
extern "C" const char korvane_gif_painting = 0;

void InstallGIFPainting() {
    TGIFImageFeatures& features = GIFImageFeatures();
    features.draw = [](TGIFImage& image, TCanvas* canvas, const TRect& rect) { image.PaintImage(canvas, rect); };
    features.stopAllPainters = [](TGIFImage& image) { image.StopAllPainters(); };
    features.requestStop = [](TGIFPainter& painter) { painter.RequestStop(); };
    features.detachImage = [](TGIFPainter& painter) { painter.DetachImage(); };
}

namespace {
const bool paintingInstalled = (InstallGIFPainting(), true);
}  // namespace

TGIFPainter::TGIFPainter(TGIFImage* image, TCanvas* canvas, const TRect& rect, TGIFDrawOptions flags,
                         TGIFPainter** painterSlot)
    : TThread(true),
      paintedImage_(image),
      targetCanvas_(canvas),
      targetRect_(rect),
      paintFlags_(flags),
      speedPercent_(image->SpeedPercent),
      painterSlot_(painterSlot),
      fillColor_(TGIFFrameComposer::FillColorOf(image)),
      clock_(PainterClock()) {
    SetFreeOnTerminate(true);
    OnTerminate = [this](TObject*) { PainterFinished(); };

    if ((paintFlags_ & dfThreaded) != 0 && (paintFlags_ & dfPlayAnimation) != 0 && image->FrameCount() > 1 &&
        speedPercent_ >= 0)
        wakeEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);

    composer_ = std::make_unique<TGIFFrameComposer>(image, canvas, rect, flags);

    if (painterSlot_ != nullptr) *painterSlot_ = this;
}

TGIFPainter::~TGIFPainter() {
    // The thread machinery finishes a threaded painter on the main thread;
    // one without a thread finishes here.
    if (!IsThreaded()) PainterFinished();
    if (wakeEvent_ != nullptr) CloseHandle(wakeEvent_);
}

void TGIFPainter::DetachImage() {
    if (paintedImage_ != nullptr && painterSlot_ == &paintedImage_->ActivePainter) painterSlot_ = nullptr;
    paintedImage_ = nullptr;
}

std::exception_ptr TGIFPainter::TakeCapturedError() {
    std::exception_ptr error = capturedError_;
    capturedError_ = nullptr;
    return error;
}

void TGIFPainter::BeginPainting() {
    if (begun_) RaiseGIFError("The painter has begun painting already");
    begun_ = true;
    if (IsThreaded()) Resume();
}

void TGIFPainter::RequestStop() {
    Terminate();
    if (!IsThreaded()) return;
    if (wakeEvent_ != nullptr) SetEvent(wakeEvent_);
    SetPriority(tpNormal);
    if (Suspended()) Resume();
}

void TGIFPainter::Execute() {
    try {
        Run();
    } catch (const Exception&) {
        // The exception object travels on unchanged, class and message alike.
        Terminate();
        capturedError_ = std::current_exception();
    }
}

void TGIFPainter::Run() {
    TGIFImage* image = paintedImage_;
    // The canvas may make its device context on demand: that happens on the
    // main thread, like every other use of the canvas.
    if ((paintFlags_ & dfCheckTargetDC) != 0) RunInMainThread([this] { targetDC_ = targetCanvas_->Handle(); });
    ActiveFrame = 0;
    FireHandler(StartHandler);
    firstFramePainted_.store(false);

    const bool playing = (paintFlags_ & dfPlayAnimation) != 0;
    const bool repeating = playing && (paintFlags_ & dfRepeat) != 0;
    const bool forever = (paintFlags_ & dfRepeatForever) != 0;
    int32_t passesLeft = 1;
    int32_t restartFrame = 0;
    bool loopSeen = false;
    delay_ = IsThreaded() ? 0 : 1;
    previousDisposal_ = fdKeep;
    lastTime_ = clock_->Now();
    drift_ = 0;

    // Every event may stop the painter or delete the image: once terminated,
    // the run looks at the image no more.
    while ((passesLeft != 0 || forever) && !Terminated()) {
        ActiveFrame = restartFrame;
        if (firstFramePainted_.load()) FireHandler(RepeatHandler);
        while (!Terminated() && ActiveFrame < image->FrameCount()) {
            TGIFSubImage* frame = image->FrameAt(ActiveFrame);
            if (frame->IsEmpty()) break;
            WaitFrameDelay(frame);
            if (Terminated()) break;
            FireHandler(BeforeFrameHandler);
            if (Terminated()) break;

            currentDisposal_ = fdKeep;
            TGIFExtensionList* extensions = frame->Extensions();
            for (int32_t i = 0; i < extensions->ItemCount(); ++i) {
                TGIFExtension* extension = extensions->ExtensionAt(i);
                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
                    if (loopSeen) continue;
                    loopSeen = true;
                    passesLeft = loop->LoopCount();
                    // Endless play needs a thread: inside the drawing call
                    // a count of 0 means one pass.
                    if ((passesLeft == 0 || forever) && IsThreaded()) passesLeft = -1;
                    restartFrame = ActiveFrame;
                } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                    currentDisposal_ = control->GetDisposalMethod();
                }
            }

            if (composer_->UsesBuffers())
                RunInMainThread([this] { ComposeFrame(); });
            else
                RunInMainThread([this] { PaintFrameDirect(); });
            previousDisposal_ = currentDisposal_;
            if (Terminated()) break;

            delay_ = kPainterDefaultDelay;
            const TGIFGraphicControlExtension* control = frame->ControlExtension();
            if (control != nullptr && control->GetDelayTime() != 0) {
                delay_ = std::max<int32_t>(control->GetDelayTime(), kPainterMinimumDelay);
                if (!IsThreaded()) delay_ = std::min(delay_, kPainterMaximumDelay);
            }

            const int32_t noted = ActiveFrame;
            FireHandler(AfterFrameHandler);
            if (Terminated()) break;
            if (ActiveFrame == noted) ++ActiveFrame;
            if (!playing) break;
        }
        if (passesLeft > 0) --passesLeft;
        if (!repeating) break;
    }

    ActiveFrame = -1;
    FireHandler(FinishHandler);
}

// delay_ holds GIF delay units on entry and milliseconds afterwards.
void TGIFPainter::WaitFrameDelay(TGIFSubImage* frame) {
    if (!IsThreaded() && speedPercent_ <= 0) {
        WaitUnpaced();
        return;
    }
    if (delay_ <= 0) {
        clock_->Sleep(0);
        return;
    }
    // Built here, off the main thread, so that painting it later only blits.
    frame->GetFrameBitmap();
    const DWORD now = clock_->Now();
    if (speedPercent_ > 0) {
        // Half of what painting and waking took beyond the previous wait is
        // taken off this one.
        const int32_t elapsed = static_cast<int32_t>(now - lastTime_);
        const int32_t overrun = (elapsed - drift_) / 2;
        delay_ = MulDiv(delay_ * kPainterDelayUnitMs - overrun, 100, speedPercent_);
        drift_ = delay_;
    } else {
        delay_ = IsThreaded() ? -1 : kPainterMaximumDelay * kPainterDelayUnitMs;
    }
    lastTime_ = now;

    if (IsThreaded()) {
        if (delay_ > 0 || speedPercent_ == 0) {
            const DWORD timeout = delay_ < 0 ? INFINITE : static_cast<DWORD>(delay_);
            if (clock_->WaitForWake(wakeEvent_, timeout) != WAIT_TIMEOUT) {
                drift_ = 0;
                lastTime_ = clock_->Now();
            }
        }
        return;
    }

    if (delay_ <= 0) delay_ = 1;
    DWORD mark = clock_->Now();
    while (delay_ > 0 && !Terminated()) {
        clock_->Sleep(static_cast<DWORD>(std::min(delay_, kPainterSleepSliceMs)));
        const DWORD after = clock_->Now();
        delay_ -= static_cast<int32_t>(after - mark);
        mark = after;
        PumpMessages();
    }
}

// A painter without a thread at speed 0 or below, whose drawing call cannot
// wait for a stop: speed 0 holds the first frame, so the run ends once it has
// been shown, as if stopped; a negative speed plays the frames one after the
// other, only taking the thread's messages between them.
void TGIFPainter::WaitUnpaced() {
    if (speedPercent_ == 0) {
        if (firstFramePainted_.load()) Terminate();
        return;
    }
    PumpMessages();
}

// Keeps the program responsive while the animation plays inside the drawing
// call. A quit request is put back for the program's own loop and ends the
// painter.
void TGIFPainter::PumpMessages() {
    MSG msg;
    while (!Terminated() && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            Terminate();
        } else {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

void TGIFPainter::RunInMainThread(const TThreadMethod& step) {
    if (Terminated()) return;
    if (!IsThreaded()) {
        step();
        return;
    }
    // The main thread may have stopped this painter (and released the bitmap
    // it paints into) between the hand-over and the call. While the step runs,
    // this thread waits for it, so a stop from inside it must not wait for
    // this painter: the mark tells it so.
    Synchronize([this, &step] {
        if (Terminated()) return;
        struct TStepMark {
            std::atomic<bool>& mark;
            explicit TStepMark(std::atomic<bool>& m) : mark(m) { mark.store(true); }
            ~TStepMark() { mark.store(false); }
        } running(runningMainThreadStep_);
        step();
    });
}

void TGIFPainter::FireHandler(const TNotifyEvent& handler) {
    if (!handler) return;
    struct TPendingClear {
        const TNotifyEvent*& pending;
        ~TPendingClear() { pending = nullptr; }
    } clear{pendingHandler_};
    pendingHandler_ = &handler;
    RunInMainThread([this] { InvokePendingHandler(); });
}

void TGIFPainter::InvokePendingHandler() {
    if (pendingHandler_ != nullptr && *pendingHandler_) (*pendingHandler_)(this);
}

void TGIFPainter::PaintFrameDirect() {
    composer_->PaintFrame(ActiveFrame, currentDisposal_, previousDisposal_);
    firstFramePainted_.store(true);
}

void TGIFPainter::ComposeFrame() {
    if ((paintFlags_ & dfCheckTargetDC) != 0 && GetObjectType(targetDC_) != OBJ_DC) {
        Terminate();
        return;
    }
    composer_->PaintFrame(ActiveFrame, currentDisposal_, previousDisposal_);
    firstFramePainted_.store(true);
}

// Runs once, on the main thread: the thread machinery's termination handler
// for a threaded painter, the destructor for one without a thread.
void TGIFPainter::PainterFinished() {
    if (finished_) return;
    finished_ = true;
    if (TGIFImage* image = paintedImage_) {
        {
            TThreadList::Locked lock(*image->PainterList());
            if (painterSlot_ != nullptr && *painterSlot_ == this) *painterSlot_ = nullptr;
        }
        image->PainterList()->Remove(this);
        // A threaded painter ends where nobody could receive its failure, so
        // the image hears of it as a warning.
        if (IsThreaded() && capturedError_) {
            try {
                std::rethrow_exception(capturedError_);
            } catch (const Exception& error) {
                image->ReportWarning(this, svWarning, error.Message());
            }
        }
        paintedImage_ = nullptr;
    }
    composer_.reset();
    if (wakeEvent_ != nullptr) {
        CloseHandle(wakeEvent_);
        wakeEvent_ = nullptr;
    }
}
