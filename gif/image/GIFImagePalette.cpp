// The image's palette query and its cached bitmap of the composed first frame.
#include <climits>
#include <memory>
#include <utility>

#include "gif/image/DrawingLimits.h"
#include "gif/image/FrameCacheGuard.h"
#include "gif/image/GIFFrameComposer.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/image/GIFPainter.h"
#include "gif/model/GIFSubImage.h"
#include "gif/render/DIBAccess.h"
#include "gif/image/BusyFlag.h"

using namespace korvane::win;

namespace {
constexpr const char* kNoColorTable = "No global or local color table defined";

}  // namespace

// Re-entry happens when no colour table anywhere can answer: the first
// frame, without a local table, asks the image back.
HPALETTE TGIFImage::GetPalette() {
    const TFrameCacheGuard guard(this);
    if (PaletteQueryBusy) RaiseGIFError(kNoColorTable);
    const TBusyFlag busy(PaletteQueryBusy);
    if (cachedBitmap_ && cachedBitmap_->GetPalette() != nullptr) return cachedBitmap_->GetPalette();
    if (paletteHandle_ != nullptr) return paletteHandle_;
    if (ShouldDither()) {
        SetPalette(CheckGdiHandle(CreateNetscapePalette()));
        return paletteHandle_;
    }
    if (GlobalColorTable()->ColorCount() > 0) {
        SetPalette(CheckGdiHandle(GlobalColorTable()->MakePalette()));
        return paletteHandle_;
    }
    if (FrameCount() > 0) return FrameAt(0)->GetFramePalette();
    return nullptr;
}

void TGIFImage::SetPalette(HPALETTE palette) {
    if (palette == paletteHandle_) return;
    if (paletteHandle_ != nullptr) DeleteObject(paletteHandle_);
    paletteHandle_ = palette;
    if (cachedBitmap_ && cachedBitmap_->GetPalette() != palette) {
        ReleaseCachedBitmap();
        SetPaletteModified(true);
        Changed(this);
    }
}

std::unique_ptr<TBitmap> TGIFImage::NewCachedBitmap() {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    return bitmap;
}

namespace {
int64_t ScreenBitmapBytes(const TGIFImage& image) {
    return DrawingBitmapBytes(image.GetWidth(), image.GetHeight(), kDrawingBufferBits);
}
}  // namespace

TBitmap* TGIFImage::ImageBitmap() {
    if (GetEmpty()) return nullptr;
    const TFrameCacheGuard guard(this);
    if (cachedBitmap_) return cachedBitmap_.get();
    CheckDrawingArea(GetWidth(), GetHeight(), drawingAccount_.get());
    TDrawingReservation reservation(drawingAccount_, GetWidth(), GetHeight(), ScreenBitmapBytes(*this));
    // Filled before it is kept, so that a failed rendering leaves no half-made bitmap.
    std::unique_ptr<TBitmap> bitmap = NewCachedBitmap();
    TGIFSubImage* first = FrameAt(0);
    if (first->FrameWidth() == GetWidth() && first->FrameHeight() == GetHeight()) {
        bitmap->Assign(first->GetFrameBitmap());
    } else {
        MakeDrawingBitmap(GetWidth(), GetHeight(), [&] {
            bitmap->SetPalette(CopyPalette(GetPalette()));
            bitmap->SetSize(GetWidth(), GetHeight());
        }, drawingAccount_.get());
        first->PaintFrame(bitmap->Canvas(), Rect(0, 0, GetWidth(), GetHeight()), false, false);
    }
    cachedBitmapReservation_ = std::move(reservation);
    cachedBitmap_ = std::move(bitmap);
    return cachedBitmap_.get();
}

TBitmap* TGIFImage::PrepareCachedBitmap() {
    if (cachedBitmap_) return cachedBitmap_.get();
    CheckDrawingArea(GetWidth(), GetHeight(), drawingAccount_.get());
    TDrawingReservation reservation(drawingAccount_, GetWidth(), GetHeight(), ScreenBitmapBytes(*this));
    std::unique_ptr<TBitmap> bitmap = NewCachedBitmap();
    MakeDrawingBitmap(GetWidth(), GetHeight(), [&] {
        bitmap->SetPalette(CopyPalette(GetPalette()));
        bitmap->SetSize(GetWidth(), GetHeight());
    }, drawingAccount_.get());
    cachedBitmapReservation_ = std::move(reservation);
    cachedBitmap_ = std::move(bitmap);
    return cachedBitmap_.get();
}

void TGIFImage::ReleaseCachedBitmap() {
    // The painter composing into it is asked to stop; it is not waited for.
    // (A painter exists only where its unit, which installs requestStop, is linked.)
    if (ActivePainter != nullptr) GIFImageFeatures().requestStop(*ActivePainter);
    cachedBitmap_.reset();
    cachedBitmapReservation_.Release();
}

int64_t TGIFImage::DrawingBytesNeeded() const {
    if (GetEmpty()) return 0;
    const int64_t screen = ScreenBitmapBytes(*this);
    if (FrameCount() == 1 || (DrawFlags & dfPlayAnimation) == 0) return screen;
    const int64_t buffers = TGIFFrameComposer::BufferBytes(this, GetWidth(), GetHeight(), DrawFlags);
    return buffers > INT64_MAX - screen ? INT64_MAX : screen + buffers;
}

void TGIFImage::CheckDrawingBudget() const {
    CheckDrawingArea(GetWidth(), GetHeight(), drawingAccount_.get());
    ::CheckDrawingBudget(GetWidth(), GetHeight(), DrawingBytesNeeded(), 0, drawingAccount_.get());
}

// AssignTo a TBitmap (installed through GIFImageFeatures.h).
void TGIFImage::CopyToBitmap(TBitmap& bitmap) {
    // Copying releases the cached bitmap's device context: one thread at a time.
    const TFrameCacheGuard guard(this);
    bitmap.Assign(ImageBitmap());
}
