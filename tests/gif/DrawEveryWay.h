// Draws an image every way a program may: its first frame at its own size,
// stretched into a small canvas and tiled over a rectangle far larger than
// the canvas; one pass played without a thread into the image's cached
// bitmap, and one played tiled onto the canvas itself; the image copied into
// a bitmap. Painters wait on a clock on which no time passes; play = false
// leaves the two passes out (they compose every frame). Whatever the drawing
// raises propagates.
//
// Header-only and free of the test framework, so that the fuzz targets share
// it with the tests.
#pragma once

#include <algorithm>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/Bitmap.h"

namespace draw_every_way_detail {

inline constexpr int kCanvasSide = 32;
// A tiled rectangle reaching far past the canvas on every side.
inline constexpr korvane::win::LONG kFar = korvane::win::LONG{1} << 29;

// Gives the image its drawing settings back on every way out.
class TDrawingScope {
public:
    explicit TDrawingScope(TGIFImage& image) : image_(image), flags_(image.DrawFlags) {}
    ~TDrawingScope() {
        image_.ReleaseCachedBitmap();
        image_.DrawFlags = flags_;
    }
    TDrawingScope(const TDrawingScope&) = delete;
    TDrawingScope& operator=(const TDrawingScope&) = delete;

private:
    TGIFImage& image_;
    TGIFDrawOptions flags_;
};

}  // namespace draw_every_way_detail

inline void DrawEveryWay(TGIFImage& image, bool play = true) {
    using namespace draw_every_way_detail;
    TInstantPainterClock clock;
    const TPainterClockInstallation installation(&clock);
    const TDrawingScope scope(image);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(kCanvasSide, kCanvasSide);
    TCanvas* canvas = target.Canvas();
    const TRect canvasArea = korvane::win::Rect(0, 0, kCanvasSide, kCanvasSide);
    // At its own size: the canvas shows its top-left corner.
    image.DrawFlags = dfUseTransparency;
    image.Draw(canvas, korvane::win::Rect(0, 0, std::max(image.GetWidth(), 1), std::max(image.GetHeight(), 1)));
    image.Draw(canvas, canvasArea);
    image.DrawFlags = dfUseTransparency | dfTileArea;
    image.Draw(canvas, korvane::win::Rect(-kFar, -kFar, kFar, kFar));
    if (play) {
        image.DrawFlags = dfUseTransparency | dfPlayAnimation;
        image.Draw(canvas, canvasArea);
        image.ReleaseCachedBitmap();
        image.DrawFlags = dfUseTransparency | dfPlayAnimation | dfDrawOnTarget | dfTileArea;
        image.Draw(canvas, canvasArea);
    }
    TBitmap copy;
    copy.Assign(&image);
}
