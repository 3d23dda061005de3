#include "gif/render/FrameDrawing.h"

#include <utility>

#include "gif/image/FrameCacheGuard.h"
#include "gif/image/GIFImage.h"
#include "gif/render/DIBAccess.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "gif/render/PaletteSelection.h"
#include "gif/render/TileWalk.h"

using namespace korvane::win;

namespace {
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
// What the stretched transparent drawing makes at the frame's size.
constexpr const char* kMaskedPictureName = "Masked picture of a frame";
constexpr const char* kInverseMaskName = "Inverse mask of a frame";

// A memory device context, deleted on every way out.
class TMemoryDC {
public:
    explicit TMemoryDC(HDC compatibleWith) : dc_(CheckGdiHandle(CreateCompatibleDC(compatibleWith))) {}
    ~TMemoryDC() { DeleteDC(dc_); }
    TMemoryDC(const TMemoryDC&) = delete;
    TMemoryDC& operator=(const TMemoryDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// A GDI object this code created, deleted on every way out.
template <class H>
class TOwnedObject {
public:
    explicit TOwnedObject(H handle) : handle_(CheckGdiHandle(handle)) {}
    ~TOwnedObject() {
        if (handle_ != nullptr) DeleteObject(handle_);
    }
    TOwnedObject(const TOwnedObject&) = delete;
    TOwnedObject& operator=(const TOwnedObject&) = delete;
    H Get() const { return handle_; }

private:
    H handle_;
};

// An object selected into a DC; the replaced object goes back on every way out.
template <class H>
class TSelection {
public:
    TSelection(HDC dc, H object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~TSelection() { SelectObject(dc_, previous_); }
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;
    H Previous() const { return previous_; }

private:
    HDC dc_;
    H previous_;
};

// A palette selected into a DC; the replaced one goes back (as a foreground
// palette) on every way out.

// The destination's text and background colours, restored on every way out.
class TSavedColors {
public:
    TSavedColors(HDC dc, COLORREF text, COLORREF background)
        : dc_(dc), text_(SetTextColor(dc, text)), background_(SetBkColor(dc, background)) {}
    ~TSavedColors() {
        SetTextColor(dc_, text_);
        SetBkColor(dc_, background_);
    }
    TSavedColors(const TSavedColors&) = delete;
    TSavedColors& operator=(const TSavedColors&) = delete;

private:
    HDC dc_;
    COLORREF text_;
    COLORREF background_;
};

// At unchanged size MaskBlt does it all: it needs the mask as a bitmap, so the
// mask is taken out of its DC for the call (a 1 x 1 stand-in holds its place).
void DirectMaskBlt(HDC destDC, int destLeft, int destTop, int width, int height, HDC sourceDC, int sourceLeft,
                   int sourceTop, HDC maskDC, int maskLeft, int maskTop) {
    TOwnedObject<HBITMAP> dummy(CreateCompatibleBitmap(sourceDC, 1, 1));
    TSelection<HBITMAP> maskOut(maskDC, dummy.Get());
    MaskBlt(destDC, destLeft, destTop, width, height, sourceDC, sourceLeft, sourceTop, maskOut.Previous(), maskLeft,
            maskTop, kTransparentMaskRop);
}

// At any size: the source with its transparent pixels turned black is built
// at source size, the destination's opaque places are cleared through the
// stretched mask, and the built picture is painted into them.
void MaskAndPaintBlt(HDC destDC, int destLeft, int destTop, int destWidth, int destHeight, HDC sourceDC,
                     int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight, HDC maskDC, int maskLeft,
                     int maskTop) {
    TMemoryDC imageDC(destDC);
    TOwnedObject<HBITMAP> imageBitmap(CheckFrameBitmap(CreateCompatibleBitmap(destDC, sourceWidth, sourceHeight),
                                                       kMaskedPictureName, sourceWidth, sourceHeight));
    TSelection<HBITMAP> imageSelection(imageDC.Get(), imageBitmap.Get());
    // The source's palette, found by swapping another one in and straight back.
    HPALETTE sourcePalette = SelectPalette(sourceDC, SystemPalette16, FALSE);
    SelectPalette(sourceDC, sourcePalette, FALSE);
    TPaletteSelection imagePalette(imageDC.Get(), sourcePalette != nullptr ? sourcePalette : SystemPalette16, TRUE);
    RealizePalette(imageDC.Get());
    {
        TMemoryDC inverseDC(destDC);
        TOwnedObject<HBITMAP> inverseBitmap(CheckFrameBitmap(CreateBitmap(sourceWidth, sourceHeight, 1, 1, nullptr),
                                                             kInverseMaskName, sourceWidth, sourceHeight));
        TSelection<HBITMAP> inverseSelection(inverseDC.Get(), inverseBitmap.Get());
        // 1 where opaque.
        BitBlt(inverseDC.Get(), 0, 0, sourceWidth, sourceHeight, maskDC, maskLeft, maskTop, NOTSRCCOPY);
        // A new DC draws 1 as white (its background) and 0 as black (its text).
        BitBlt(imageDC.Get(), 0, 0, sourceWidth, sourceHeight, inverseDC.Get(), 0, 0, SRCCOPY);
        BitBlt(imageDC.Get(), 0, 0, sourceWidth, sourceHeight, sourceDC, sourceLeft, sourceTop, SRCAND);
    }
    {
        const TSavedColors colors(destDC, kBlack, kWhite);
        // The mask drawn white where transparent keeps the destination there.
        StretchBlt(destDC, destLeft, destTop, destWidth, destHeight, maskDC, maskLeft, maskTop, sourceWidth,
                   sourceHeight, SRCAND);
        StretchBlt(destDC, destLeft, destTop, destWidth, destHeight, imageDC.Get(), 0, 0, sourceWidth, sourceHeight,
                   SRCPAINT);
    }
}
}  // namespace

bool MaskedStretchBlt(HDC destDC, int destLeft, int destTop, int destWidth, int destHeight, HDC sourceDC,
                      int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight, HDC maskDC, int maskLeft,
                      int maskTop) {
    // Our GDI always offers MaskBlt, so only a change of size needs the
    // mask-and-paint sequence.
    if (sourceWidth == destWidth && sourceHeight == destHeight)
        DirectMaskBlt(destDC, destLeft, destTop, destWidth, destHeight, sourceDC, sourceLeft, sourceTop, maskDC,
                      maskLeft, maskTop);
    else
        MaskAndPaintBlt(destDC, destLeft, destTop, destWidth, destHeight, sourceDC, sourceLeft, sourceTop,
                        sourceWidth, sourceHeight, maskDC, maskLeft, maskTop);
    return true;
}

TRect TGIFSubImage::ScaleFrameRect(const TRect& rect) {
    TGIFImage* image = OwnerImage();
    const int32_t imageWidth = image != nullptr ? image->GetWidth() : FrameLeft() + FrameWidth();
    const int32_t imageHeight = image != nullptr ? image->GetHeight() : FrameTop() + FrameHeight();
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    return Rect(rect.left + MulDiv(FrameLeft(), width, imageWidth), rect.top + MulDiv(FrameTop(), height, imageHeight),
                rect.left + MulDiv(FrameLeft() + FrameWidth(), width, imageWidth),
                rect.top + MulDiv(FrameTop() + FrameHeight(), height, imageHeight));
}

void TGIFSubImage::PaintFrame(TCanvas* canvas, const TRect& rect, bool transparent, bool tile) {
    // The frame's bitmap and mask are selected into device contexts and
    // blitted from: one thread at a time.
    const TFrameCacheGuard guard(this);
    PaintFrameStretched(canvas, tile ? rect : ScaleFrameRect(rect), transparent, tile);
}

namespace {
// Calls draw(part, sourceX, sourceY) at every tile position: the frame at its
// own place in each copy of the image laid across target, starting at its
// corner, cut to that copy. Tiles keep the frame's size and reach past target;
// the canvas clips them, and those wholly outside its visible area are not
// drawn at all.
template <class Draw>
void ForEachTile(TGIFSubImage* frame, TCanvas* canvas, const TRect& target, Draw draw) {
    TGIFImage* image = frame->OwnerImage();
    const int32_t stepX = image != nullptr ? image->GetWidth() : 0;
    const int32_t stepY = image != nullptr ? image->GetHeight() : 0;
    const TRect visible = canvas->ClipRect();
    // A screen of no size cannot be repeated; its one copy is drawn.
    ForEachVisibleTile(TTileAxis{int64_t{target.left} + frame->FrameLeft(), stepX, target.right, frame->FrameWidth(),
                                 visible.left, visible.right, frame->FrameLeft()},
                       TTileAxis{int64_t{target.top} + frame->FrameTop(), stepY, target.bottom, frame->FrameHeight(),
                                 visible.top, visible.bottom, frame->FrameTop()},
                       draw);
}
}  // namespace

void TGIFSubImage::PaintFrameStretched(TCanvas* canvas, const TRect& rect, bool transparent, bool tile) {
    if (transparent && IsTransparent() && HasFrameMask()) {
        TMemoryDC maskDC(nullptr);
        TSelection<HBITMAP> maskSelection(maskDC.Get(), frameMask_);
        TBitmap* bitmap = GetFrameBitmap();
        if (bitmap == nullptr) return;
        HDC sourceDC = bitmap->Canvas()->Handle();
        HDC destDC = canvas->Handle();
        if (!tile) {
            MaskedStretchBlt(destDC, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, sourceDC, 0,
                             0, FrameWidth(), FrameHeight(), maskDC.Get(), 0, 0);
        } else {
            ForEachTile(this, canvas, rect, [&](const TRect& t, LONG sourceX, LONG sourceY) {
                const int width = t.right - t.left;
                const int height = t.bottom - t.top;
                MaskedStretchBlt(destDC, t.left, t.top, width, height, sourceDC, sourceX, sourceY, width, height,
                                 maskDC.Get(), sourceX, sourceY);
            });
        }
        canvas->Changed();
        return;
    }
    if (!tile) {
        canvas->StretchDraw(rect, GetFrameBitmap());
        return;
    }
    TBitmap* bitmap = GetFrameBitmap();
    if (bitmap == nullptr) return;
    ForEachTile(this, canvas, rect, [&](const TRect& t, LONG sourceX, LONG sourceY) {
        canvas->CopyRect(t, bitmap->Canvas(),
                         Rect(sourceX, sourceY, sourceX + (t.right - t.left), sourceY + (t.bottom - t.top)));
    });
}
