/*
 * Turns drawing calls into records appended to a metafile, which replays them later. Each call
 * that draws builds one complete record, with its colour already resolved or its graphic already
 * copied, and hands it to Append, which also grows the bounds. Calls that would draw nothing
 * return before that, leaving the metafile untouched.
 */
#include "platform/vcl/MetafileCanvas.h"

#include <algorithm>
#include <limits>
#include <utility>

using namespace korvane::win;

namespace {
// LoadFromStream refuses a colour with any of its top eight bits set, so they are cleared before
// recording.
constexpr COLORREF kRgbMask = 0x00FFFFFF;
// Must not fall below the loader's own minimum, or a saved metafile could not be read back.
constexpr size_t kMinPolygonPoints = 3;
}  // namespace

TMetafileCanvas::TMetafileCanvas(TMetafile* metafile) : metafile_(metafile) {}

// Records keep plain RGB colours: system colours are resolved when drawn.
COLORREF TMetafileCanvas::BrushColor() { return ColorToRGB(brush_.Color()) & kRgbMask; }

void TMetafileCanvas::FillRect(const TRect& rect) {
    if (brush_.Style() == bsClear) return;
    TMetafile::Record r;
    r.kind = TMetafile::RecordKind::kFillRect;
    r.rect = rect;
    r.color = BrushColor();
    metafile_->Append(std::move(r));
}

void TMetafileCanvas::Ellipse(const TRect& rect) {
    if (brush_.Style() == bsClear) return;
    TMetafile::Record r;
    r.kind = TMetafile::RecordKind::kEllipse;
    r.rect = rect;
    r.color = BrushColor();
    metafile_->Append(std::move(r));
}

void TMetafileCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Ellipse(Rect(left, top, right, bottom));
}

void TMetafileCanvas::Polygon(const std::vector<TPoint>& points) {
    if (brush_.Style() == bsClear || points.size() < kMinPolygonPoints) return;
    TMetafile::Record r;
    r.kind = TMetafile::RecordKind::kPolygon;
    r.points = points;
    r.color = BrushColor();
    metafile_->Append(std::move(r));
}

void TMetafileCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
    // The last column kept is 32767, whose right edge x + 1 = 32768 is exactly kMaxMetafileExtent.
    if (x < 0 || y < 0 || x >= kMaxMetafileExtent || y >= kMaxMetafileExtent) return;
    TMetafile::Record r;
    r.kind = TMetafile::RecordKind::kPixel;
    r.rect = Rect(x, y, x + 1, y + 1);
    r.color = ColorToRGB(color) & kRgbMask;
    metafile_->Append(std::move(r));
}

void TMetafileCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    // Adds in 64 bits and stops at the largest int32_t: origin 2147483600 with extent 100 gives
    // 2147483647, not a wrapped negative edge.
    const auto far = [](int32_t origin, int32_t extent) {
        return static_cast<LONG>(std::min<int64_t>(int64_t{origin} + extent, std::numeric_limits<int32_t>::max()));
    };
    StretchDraw(Rect(x, y, far(x, graphic->Width()), far(y, graphic->Height())), graphic);
}

void TMetafileCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    // A graphic of depth 15 still fits, since this metafile around it makes 16.
    if (auto* inner = dynamic_cast<TMetafile*>(graphic); inner != nullptr && inner->Nesting() >= kMaxMetafileNesting)
        throw EInvalidGraphicOperation(SMetafileTooDeep);
    TMetafile::Record r;
    r.kind = TMetafile::RecordKind::kGraphic;
    r.rect = rect;
    r.graphic = graphic->GraphicClass()->create();
    // Copying before Append lets a metafile be drawn into itself: the copy holds only the earlier
    // records.
    r.graphic->Assign(graphic);
    metafile_->Append(std::move(r));
}
