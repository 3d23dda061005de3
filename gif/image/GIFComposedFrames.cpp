#include "gif/image/GIFComposedFrames.h"

#include <climits>

#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFSubImage.h"
#include "platform/rtl/SysUtils.h"

namespace {
// The composed screen is a 24-bit bitmap.
constexpr int kScreenBits = 24;
}  // namespace

TGIFComposedFrames::TGIFComposedFrames(TGIFImage& image)
    : image_(image), composing_(image), previousDisposal_(fdKeep) {
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    const std::shared_ptr<TDrawingAccount>& account = image.DrawingAccount();
    CheckDrawingArea(width, height, account.get());
    // The screen and the composer's buffers are counted together, before
    // either is made; the composer then counts its own.
    const bool animated = width > 0 && height > 0 && image.FrameCount() > 1;
    const int64_t screenBytes = DrawingBitmapBytes(width, height, kScreenBits);
    const int64_t bufferBytes =
        animated ? TGIFFrameComposer::BufferBytes(&image, width, height, dfUseTransparency) : 0;
    CheckDrawingBudget(width, height, bufferBytes > INT64_MAX - screenBytes ? INT64_MAX : screenBytes + bufferBytes,
                       account->Held(), account.get());
    reservation_ = TDrawingReservation(account, width, height, screenBytes);
    MakeDrawingBitmap(width, height, [&] {
        screen_.SetPixelFormat(pf24bit);
        screen_.SetSize(width, height);
    }, account.get());
    screen_.Canvas()->Brush()->SetColor(TGIFFrameComposer::FillColorOf(&image));
    screen_.Canvas()->FillRect(Rect(0, 0, width, height));
    // The painter's buffers copy the screen's first look, as they copy the
    // target's; a still image never has a painter.
    if (animated)
        composer_ = std::make_unique<TGIFFrameComposer>(&image, screen_.Canvas(), Rect(0, 0, width, height),
                                                        dfUseTransparency);
}

bool TGIFComposedFrames::Next() {
    if (ended_) return false;
    const int32_t next = index_ + 1;
    const TRect screen = Rect(0, 0, screen_.GetWidth(), screen_.GetHeight());
    if (image_.FrameCount() == 1 && next == 0) {
        // Drawn at once, whatever its screen, as Draw draws a still image.
        image_.FrameAt(0)->PaintFrame(screen_.Canvas(), screen, true, false);
    } else if (composer_ && next < image_.FrameCount() && !image_.FrameAt(next)->IsEmpty()) {
        const uint8_t disposal = image_.FrameAt(next)->Disposal();
        composer_->PaintFrame(next, disposal, previousDisposal_);
        previousDisposal_ = disposal;
    } else {
        ended_ = true;
        return false;
    }
    index_ = next;
    return true;
}

void TGIFImage::ComposeFrame(int32_t index, TBitmap& out) {
    if (index < 0 || index >= FrameCount())
        RaiseGIFError(Format("Frame index %d is out of range: the image has %d frames", index, FrameCount()));
    TGIFComposedFrames frames(*this);
    while (frames.FrameIndex() < index && frames.Next()) {
    }
    out.Assign(&frames.Screen());
}
