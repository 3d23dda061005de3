/*
 * Wraps GDI drawing on a device context and caches the brush used for fills. Drawing calls first
 * obtain the context, then report through Changing, do their GDI work and report through Changed,
 * so a canvas that cannot draw throws before listeners hear of a change. Brush edits drop the
 * cached GDI brush, and the next Handle call builds another.
 */
#include "platform/vcl/Canvas.h"

#include <utility>

using namespace korvane::win;

// --- TBrush ----------------------------------------------------------------

TBrush::~TBrush() {
    if (handle_ != nullptr) DeleteObject(handle_);
}

void TBrush::Assign(TPersistent* source) {
    if (auto* brush = dynamic_cast<TBrush*>(source)) {
        color_ = brush->color_;
        style_ = brush->style_;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TBrush::SetColor(TColor value) {
    // The style test lets the same colour through on a clear brush, which must still turn solid.
    if (value == color_ && style_ == bsSolid) return;
    color_ = value;
    // Choosing a colour makes a clear brush solid again.
    style_ = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
    if (value == style_) return;
    style_ = value;
    Changed();
}

HBRUSH TBrush::Handle() {
    if (handle_ == nullptr) {
        handle_ = style_ == bsClear ? HandleCast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                    : CreateSolidBrush(ColorToRGB(color_));
    }
    return handle_;
}

void TBrush::Changed() {
    // The cached handle is cleared before OnChange runs, so a handler that calls Handle gets a
    // brush with the new settings.
    if (handle_ != nullptr) {
        // The DC may still hold the old brush; the canvas selects the new one before each fill.
        DeleteObject(std::exchange(handle_, nullptr));
    }
    if (OnChange) OnChange(this);
}

// --- TCanvas ---------------------------------------------------------------

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() {
    // The base CreateHandle does nothing, so a plain TCanvas throws here until SetHandle has
    // attached a context.
    if (handle_ == nullptr) CreateHandle();
    if (handle_ == nullptr) throw EInvalidOperation(SNoCanvas);
    return handle_;
}

void TCanvas::SetHandle(HDC dc) { handle_ = dc; }

TRect TCanvas::ClipRect() {
    RECT rect{};
    GetClipBox(Handle(), &rect);
    return rect;
}

void TCanvas::RequireBrush() { SelectObject(Handle(), brush_.Handle()); }

void TCanvas::FillRect(const TRect& rect) {
    HDC dc = Handle();
    Changing();
    if (brush_.Style() != bsClear) ::FillRect(dc, &rect, brush_.Handle());
    Changed();
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    Handle();
    Changing();
    // A 16 by 16 graphic at (10, 20) gets the rectangle (10, 20, 26, 36).
    graphic->Draw(this, Rect(x, y, x + graphic->Width(), y + graphic->Height()));
    Changed();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    Handle();
    Changing();
    graphic->Draw(this, rect);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
    HDC dc = Handle();
    HDC from = canvas->Handle();
    Changing();
    // Raster operations such as PATCOPY and MERGECOPY combine with the brush selected in the
    // destination, so it must be current before StretchBlt.
    RequireBrush();
    StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, from, source.left,
               source.top, source.right - source.left, source.bottom - source.top, copyMode_);
    Changed();
}

TColor TCanvas::Pixels(int32_t x, int32_t y) {
    const COLORREF color = GetPixel(Handle(), x, y);
    // CLR_INVALID has its top bit set and would be negative as a TColor, which ColorToRGB reads as
    // a system colour; clNone is positive.
    return color == CLR_INVALID ? clNone : static_cast<TColor>(color);
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
    HDC dc = Handle();
    Changing();
    SetPixel(dc, x, y, ColorToRGB(color));
    Changed();
}

void TCanvas::Lock() {
    lock_.lock();
    ++lockCount_;
}

void TCanvas::Unlock() {
    // The count changes only while the mutex is held, so it drops before the release.
    --lockCount_;
    lock_.unlock();
}

bool TCanvas::TryLock() {
    if (!lock_.try_lock()) return false;
    ++lockCount_;
    return true;
}

void TCanvas::Changing() {
    if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}
