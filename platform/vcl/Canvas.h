// A drawing surface over a device context: brush, copy mode, clipping
// rectangle, fills, graphic drawing and copying between canvases.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/vcl/Color.h"
#include "platform/vcl/Graphic.h"

inline constexpr const char* SNoCanvas = "Canvas does not allow drawing";

enum class TBrushStyle : uint8_t { bsSolid, bsClear };
inline constexpr TBrushStyle bsSolid = TBrushStyle::bsSolid;
inline constexpr TBrushStyle bsClear = TBrushStyle::bsClear;

// A raster operation as the canvas copies with it.
using TCopyMode = korvane::win::DWORD;
inline constexpr TCopyMode cmBlackness = korvane::win::BLACKNESS;
inline constexpr TCopyMode cmDstInvert = korvane::win::DSTINVERT;
inline constexpr TCopyMode cmMergeCopy = korvane::win::MERGECOPY;
inline constexpr TCopyMode cmMergePaint = korvane::win::MERGEPAINT;
inline constexpr TCopyMode cmNotSrcCopy = korvane::win::NOTSRCCOPY;
inline constexpr TCopyMode cmNotSrcErase = korvane::win::NOTSRCERASE;
inline constexpr TCopyMode cmPatCopy = korvane::win::PATCOPY;
inline constexpr TCopyMode cmPatInvert = korvane::win::PATINVERT;
inline constexpr TCopyMode cmPatPaint = korvane::win::PATPAINT;
inline constexpr TCopyMode cmSrcAnd = korvane::win::SRCAND;
inline constexpr TCopyMode cmSrcCopy = korvane::win::SRCCOPY;
inline constexpr TCopyMode cmSrcErase = korvane::win::SRCERASE;
inline constexpr TCopyMode cmSrcInvert = korvane::win::SRCINVERT;
inline constexpr TCopyMode cmSrcPaint = korvane::win::SRCPAINT;
inline constexpr TCopyMode cmWhiteness = korvane::win::WHITENESS;

// The fill of a canvas. Its GDI brush is made on demand and remade after a change.
class TBrush : public TPersistent {
public:
    TBrush() = default;
    ~TBrush() override;
    TBrush(const TBrush&) = delete;
    TBrush& operator=(const TBrush&) = delete;

    std::string ClassName() const override { return "TBrush"; }
    void Assign(TPersistent* source) override;

    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle value);
    // A solid brush of the colour, or the stock null brush for bsClear; owned by this object.
    korvane::win::HBRUSH Handle();

    TNotifyEvent OnChange;

private:
    void Changed();
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    korvane::win::HBRUSH handle_ = nullptr;
};

class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    std::string ClassName() const override { return "TCanvas"; }

    // The device context, made on demand by CreateHandle; raises
    // EInvalidOperation "Canvas does not allow drawing" when there is none.
    korvane::win::HDC Handle();
    // Attaches a device context the canvas does not own (null detaches).
    void SetHandle(korvane::win::HDC dc);
    bool HandleAllocated() const { return handle_ != nullptr; }

    TBrush* Brush() { return &brush_; }
    TCopyMode CopyMode() const { return copyMode_; }
    void SetCopyMode(TCopyMode value) { copyMode_ = value; }
    // The whole drawing surface in logical coordinates.
    TRect ClipRect();

    void FillRect(const TRect& rect);
    // Draws the graphic at its own size with its top-left corner at (x, y); null draws nothing.
    void Draw(int32_t x, int32_t y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // StretchBlt of source's rectangle into this canvas's with CopyMode.
    void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
    TColor Pixels(int32_t x, int32_t y);
    void SetPixels(int32_t x, int32_t y, TColor color);

    // Serialises drawing between threads; re-entrant on the same thread.
    void Lock();
    void Unlock();
    bool TryLock();
    int32_t LockCount() const { return lockCount_; }

    virtual void Changing();
    virtual void Changed();
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Makes and attaches a device context when drawing needs one.
    virtual void CreateHandle() {}
    // Selects the brush into the device context before a fill.
    void RequireBrush();

private:
    korvane::win::HDC handle_ = nullptr;
    TBrush brush_;
    TCopyMode copyMode_ = cmSrcCopy;
    std::recursive_mutex lock_;
    int32_t lockCount_ = 0;
};
