#include "gif/image/GIFPainter.h"

#include <algorithm>
#include <bitset>

#include "gif/image/GIFImage.h"
#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFPainterClock.h"
#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "platform/rtl/Messages.h"
#include "platform/rtl/SyncObjs.h"
#include "gif/render/PaletteSelection.h"
#include "gif/render/TileWalk.h"

namespace {
// Disposal methods are three bits wide; 4 to 7 have no meaning but are kept.
constexpr int kDisposalValues = 8;

// How a disposal value is composed: the values without meaning as "not
// specified", the way other decoders show such frames.
uint8_t ComposedAs(uint8_t disposal) {
    return disposal > fdRestorePrevious ? static_cast<uint8_t>(fdUnspecified) : disposal;
}

bool KeepsPicture(uint8_t disposal) { return disposal == fdUnspecified || disposal == fdKeep; }
bool RestoresPicture(uint8_t disposal) { return disposal == fdRestoreBackground || disposal == fdRestorePrevious; }

TRect WholeArea(TBitmap* bitmap) { return Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()); }

// A bitmap the size of rect whose canvas copies with SRCCOPY; copyFrom, when
// given, provides its first content from rect of that canvas.
std::unique_ptr<TBitmap> MakeBuffer(const TRect& rect, TCanvas* copyFrom) {
    CheckDrawingArea(int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top);
    auto buffer = std::make_unique<TBitmap>();
    buffer->SetHeight(rect.bottom - rect.top);
    buffer->SetWidth(rect.right - rect.left);
    buffer->Canvas()->SetCopyMode(SRCCOPY);
    if (copyFrom != nullptr) buffer->Canvas()->CopyRect(WholeArea(buffer.get()), copyFrom, rect);
    return buffer;
}


// Calls fn(tile) for every tile of the frame's size, starting at the frame's
// place and repeating at the logical screen's size until area's right and
// bottom edges, cut to its copy of the screen, where it reaches into area. A
// screen without extent yields the first tile only.
template <class Fn>
void ForEachFrameTile(TGIFSubImage* frame, int32_t screenWidth, int32_t screenHeight, const TRect& area, Fn fn) {
    ForEachVisibleTile(TTileAxis{frame->FrameLeft(), screenWidth, area.right, frame->FrameWidth(), area.left,
                                 area.right, frame->FrameLeft()},
                       TTileAxis{frame->FrameTop(), screenHeight, area.bottom, frame->FrameHeight(), area.top,
                                 area.bottom, frame->FrameTop()},
                       [&](const TRect& tile, LONG, LONG) { fn(tile); });
}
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
      clock_(PainterClock()) {
    SetFreeOnTerminate(true);
    OnTerminate = [this](TObject*) { PainterFinished(); };

    if ((paintFlags_ & dfThreaded) != 0 && (paintFlags_ & dfPlayAnimation) != 0 && image->FrameCount() > 1 &&
        speedPercent_ >= 0)
        wakeEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);

    if (image->BackdropColor != clNone)
        fillColor_ = static_cast<TColor>(ColorToRGB(image->BackdropColor));
    else if (image->GlobalColorTable()->ColorCount() > 0)
        fillColor_ = image->BackgroundColor();
    else
        fillColor_ = static_cast<TColor>(ColorToRGB(clWindow));

    std::bitset<kDisposalValues> disposals;
    if ((paintFlags_ & dfClearEachPass) != 0) disposals.set(fdRestoreBackground);
    for (int32_t i = 0; i < image->FrameCount(); ++i) {
        const TGIFGraphicControlExtension* control = image->FrameAt(i)->ControlExtension();
        if (control != nullptr) disposals.set(control->GetDisposalMethod() % kDisposalValues);
    }
    if (disposals.test(fdRestoreBackground) && (paintFlags_ & dfUseTransparency) != 0)
        savedBackground_ = MakeBuffer(targetRect_, targetCanvas_);
    if (disposals.test(fdRestoreBackground) || disposals.test(fdRestorePrevious)) {
        composeBuffer_ = MakeBuffer(targetRect_, targetCanvas_);
        composeBuffer_->Canvas()->Brush()->SetColor(fillColor_);
        composeBuffer_->Canvas()->Brush()->SetStyle(bsSolid);
        scratchBuffer_ = MakeBuffer(targetRect_, nullptr);
        scratchBuffer_->Canvas()->Brush()->SetColor(fillColor_);
        scratchBuffer_->Canvas()->Brush()->SetStyle(bsSolid);
    }

    if (painterSlot_ != nullptr) *painterSlot_ = this;
}

TGIFPainter::~TGIFPainter() {
    // The thread machinery finishes a threaded painter on the main thread;
    // one without a thread finishes here.
    if (!IsThreaded()) PainterFinished();
    if (wakeEvent_ != nullptr) CloseHandle(wakeEvent_);
}

std::exception_ptr TGIFPainter::TakeCapturedError() {
    std::exception_ptr error = capturedError_;
    capturedError_ = nullptr;
    return error;
}

void TGIFPainter::BeginPainting() {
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

    while ((passesLeft != 0 || forever) && !Terminated()) {
        ActiveFrame = restartFrame;
        if (firstFramePainted_.load()) FireHandler(RepeatHandler);
        while (ActiveFrame < image->FrameCount() && !Terminated()) {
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

            if (composeBuffer_)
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
    if (IsThreaded()) {
        // The main thread may have stopped this painter (and released the
        // bitmap it paints into) between the hand-over and the call.
        Synchronize([this, &step] {
            if (!Terminated()) step();
        });
    } else {
        step();
    }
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
    TGIFSubImage* frame = paintedImage_->FrameAt(ActiveFrame);
    frame->PaintFrame(targetCanvas_, targetRect_, (paintFlags_ & dfUseTransparency) != 0,
               (paintFlags_ & dfTileArea) != 0);
    firstFramePainted_.store(true);
}

void TGIFPainter::ComposeFrame() {
    if ((paintFlags_ & dfCheckTargetDC) != 0 && GetObjectType(targetDC_) != OBJ_DC) {
        Terminate();
        return;
    }
    TGIFSubImage* frame = paintedImage_->FrameAt(ActiveFrame);
    const bool clearFirst = (paintFlags_ & dfClearEachPass) != 0 && ActiveFrame == 0;

    // Where the frame is drawn. A restore-previous frame never enters the
    // compose buffer: after a kept frame the target equals the buffer, so the
    // frame goes straight onto the target and the next frame's copy of the
    // buffer wipes it; after a restored frame the picture is rebuilt in the
    // scratch buffer so that the frame before vanishes.
    TCanvas* surface = nullptr;
    TRect area{};
    bool copyToTarget = false;
    bool fillScratch = false;
    bool restoreAfter = false;
    const uint8_t current = ComposedAs(currentDisposal_);
    const uint8_t previous = ComposedAs(previousDisposal_);
    if (current <= fdRestoreBackground) {
        surface = composeBuffer_->Canvas();
        area = WholeArea(composeBuffer_.get());
        copyToTarget = true;
        restoreAfter = current == fdRestoreBackground;
    } else if (current == fdRestorePrevious) {
        if (KeepsPicture(previous)) {
            surface = targetCanvas_;
            area = targetRect_;
        } else if (RestoresPicture(previous)) {
            surface = scratchBuffer_->Canvas();
            area = WholeArea(scratchBuffer_.get());
            copyToTarget = true;
            fillScratch = true;
        }
    }

    std::unique_ptr<TPaletteSelection> palette;
    if (surface != nullptr) {
        HPALETTE framePalette = frame->GetFramePalette();
        palette = std::make_unique<TPaletteSelection>(
            surface->Handle(), framePalette != nullptr ? framePalette : SystemPalette16, FALSE);
        RealizePalette(surface->Handle());
    }
    if (clearFirst) RestoreFrameArea();
    if (fillScratch)
        scratchBuffer_->Canvas()->CopyRect(WholeArea(scratchBuffer_.get()), composeBuffer_->Canvas(),
                                           WholeArea(composeBuffer_.get()));
    if (surface != nullptr)
        frame->PaintFrame(surface, area, (paintFlags_ & dfUseTransparency) != 0, (paintFlags_ & dfTileArea) != 0);
    if (copyToTarget) {
        targetCanvas_->SetCopyMode(SRCCOPY);
        targetCanvas_->CopyRect(targetRect_, surface, area);
    }
    palette.reset();
    if (restoreAfter) RestoreFrameArea();
    firstFramePainted_.store(true);
}

// Returns the active frame's area of the compose buffer to the background.
// Buffer coordinates: the origin is the target rectangle's top-left corner.
void TGIFPainter::RestoreFrameArea() {
    TGIFSubImage* frame = paintedImage_->FrameAt(ActiveFrame);
    const int32_t screenWidth = paintedImage_->GetWidth();
    const int32_t screenHeight = paintedImage_->GetHeight();
    TCanvas* compose = composeBuffer_->Canvas();
    const TRect buffer = WholeArea(composeBuffer_.get());
    const bool tile = (paintFlags_ & dfTileArea) != 0;

    if ((paintFlags_ & dfUseTransparency) != 0 && savedBackground_) {
        TCanvas* saved = savedBackground_->Canvas();
        if (tile) {
            ForEachFrameTile(frame, screenWidth, screenHeight, buffer,
                             [&](const TRect& tileRect) { compose->CopyRect(tileRect, saved, tileRect); });
        } else {
            const TRect scaled = frame->ScaleFrameRect(buffer);
            compose->CopyRect(scaled, saved, scaled);
        }
        return;
    }
    compose->Brush()->SetColor(fillColor_);
    compose->Brush()->SetStyle(bsSolid);
    if (tile && frame->FrameWidth() != screenWidth && frame->FrameHeight() != screenHeight) {
        ForEachFrameTile(frame, screenWidth, screenHeight, buffer,
                         [&](const TRect& tileRect) { compose->FillRect(tileRect); });
    } else {
        compose->FillRect(frame->ScaleFrameRect(buffer));
    }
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
    composeBuffer_.reset();
    scratchBuffer_.reset();
    savedBackground_.reset();
    if (wakeEvent_ != nullptr) {
        CloseHandle(wakeEvent_);
        wakeEvent_ = nullptr;
    }
}
