// Filled shapes: Ellipse and Polygon. Both decide by pixel centres, so that
// a shape covers the same pixels as FillRect over its bounding rectangle
// would at its straight edges, and both compute exactly in 128-bit integers
// (coordinates are 32-bit, their squares and products are not).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

using gdi::Bitmap;
using gdi::DeviceContext;
using gdi::Lookup;

namespace {
using Int128 = __int128;

constexpr int kMinPolygonPoints = 2;
// Beyond this many pixels a side the ellipse test leaves exact integers
// (its products would need more than 128 bits) for long double.
constexpr int64_t kExactEllipseExtent = int64_t{1} << 31;

Int128 FloorDiv(Int128 a, Int128 b) {
    Int128 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}
Int128 CeilDiv(Int128 a, Int128 b) { return -FloorDiv(-a, b); }

// Largest m with m * m <= n, for n >= 0.
Int128 SquareRootFloor(Int128 n) {
    auto m = static_cast<Int128>(std::sqrt(static_cast<long double>(n)));
    while (m > 0 && m * m > n) --m;
    while ((m + 1) * (m + 1) <= n) ++m;
    return m;
}

// Inclusive pixel interval of a row; empty when from > to.
struct Span {
    int64_t from = 1;
    int64_t to = 0;
    bool Empty() const { return from > to; }
    bool Contains(int64_t x) const { return x >= from && x <= to; }
};

// The pen's one-pixel line, collected row by row and painted widened to
// the pen's width. Only pixels whose square can reach the surface are kept.
class Outline {
public:
    Outline(const Bitmap& surface, int penWidth)
        : width_(std::max(penWidth, 1)),
          before_((width_ - 1) / 2),
          after_(width_ / 2),
          surfaceWidth_(surface.width),
          surfaceHeight_(surface.height) {}

    // The rows and columns whose pixels can still reach the surface.
    int64_t FirstUseful() const { return -after_; }
    int64_t LastUsefulX() const { return surfaceWidth_ - 1 + before_; }
    int64_t LastUsefulY() const { return surfaceHeight_ - 1 + before_; }

    void Add(int64_t x, int64_t y) {
        if (x < FirstUseful() || y < FirstUseful() || x > LastUsefulX() || y > LastUsefulY()) return;
        rows_[y].push_back(x);
    }

    void Paint(Bitmap& surface, DWORD value) const {
        if (rows_.empty()) return;
        const int64_t top = std::max<int64_t>(rows_.begin()->first - before_, 0);
        const int64_t bottom = std::min<int64_t>(rows_.rbegin()->first + after_, surfaceHeight_ - 1);
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (int64_t y = top; y <= bottom; ++y) {
            // Row y is covered by the squares of the line's rows y - after .. y + before.
            spans.clear();
            for (auto it = rows_.lower_bound(y - after_); it != rows_.end() && it->first <= y + before_; ++it)
                for (int64_t x : it->second) spans.emplace_back(x - before_, x + after_);
            std::sort(spans.begin(), spans.end());
            int64_t painted = -1;  // the columns up to this one are painted already
            for (auto [from, to] : spans) {
                from = std::max({from, painted + 1, int64_t{0}});
                to = std::min<int64_t>(to, surfaceWidth_ - 1);
                for (int64_t x = from; x <= to; ++x)
                    surface.SetValue(static_cast<int>(x), static_cast<int>(y), value);
                painted = std::max(painted, to);
            }
        }
    }

private:
    int width_;
    int before_;
    int after_;
    int64_t surfaceWidth_;
    int64_t surfaceHeight_;
    std::map<int64_t, std::vector<int64_t>> rows_;
};

// What a shape paints with, resolved against the DC and its surface.
struct Paints {
    std::shared_ptr<Bitmap> surface;
    std::optional<DWORD> fill;
    std::optional<DWORD> pen;
    int penWidth = 1;
};

std::optional<Paints> PaintsOf(HDC dc) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) return std::nullopt;
    Paints paints;
    paints.surface = gdi::SurfaceOf(*context);
    if (!paints.surface) return std::nullopt;
    if (auto brush = Lookup<gdi::Brush>(context->brush); brush && !brush->null)
        paints.fill = paints.surface->ValueOf(gdi::ResolveColor(*context, brush->color));
    if (auto pen = Lookup<gdi::Pen>(context->pen); pen && pen->style != PS_NULL) {
        paints.pen = paints.surface->ValueOf(gdi::ResolveColor(*context, pen->color));
        paints.penWidth = pen->width;
    }
    return paints;
}

// The pixels of row y whose centres lie inside the ellipse inscribed in
// [left, right) x [top, bottom). With the doubled offsets of a pixel centre
// from the ellipse's centre, X = 2x + 1 - (left + right) and likewise Y, a
// pixel is inside when X^2 B^2 + Y^2 A^2 <= A^2 B^2 (A, B the extents).
Span EllipseRow(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t y) {
    if (y < top || y >= bottom) return {};
    const int64_t a = right - left;
    const int64_t b = bottom - top;
    const int64_t yOffset = 2 * y + 1 - (top + bottom);
    Int128 reach;  // the largest |X| inside
    if (a < kExactEllipseExtent && b < kExactEllipseExtent) {
        const Int128 a2 = Int128{a} * a;
        const Int128 b2 = Int128{b} * b;
        const Int128 k = a2 * (b2 - Int128{yOffset} * yOffset);
        if (k < 0) return {};
        reach = SquareRootFloor(k / b2);
    } else {
        const long double ratio = static_cast<long double>(yOffset) / static_cast<long double>(b);
        const long double left2 = 1.0L - ratio * ratio;
        if (left2 < 0) return {};
        reach = static_cast<Int128>(std::floor(static_cast<long double>(a) * std::sqrt(left2)));
    }
    const Int128 sum = Int128{left} + right - 1;  // 2x = X + sum
    return Span{static_cast<int64_t>(CeilDiv(sum - reach, 2)), static_cast<int64_t>(FloorDiv(sum + reach, 2))};
}

}  // namespace

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    std::lock_guard lock(gdi::GdiLock());
    std::optional<Paints> paints = PaintsOf(dc);
    if (!paints) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int64_t l = std::min(left, right), r = std::max(left, right);
    const int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    if (l == r || t == b) return TRUE;
    Bitmap& surface = *paints->surface;
    if (paints->fill) {
        for (int64_t y = std::max<int64_t>(t, 0); y < std::min<int64_t>(b, surface.height); ++y) {
            const Span span = EllipseRow(l, t, r, b, y);
            for (int64_t x = std::max<int64_t>(span.from, 0); x <= std::min<int64_t>(span.to, surface.width - 1); ++x)
                surface.SetValue(static_cast<int>(x), static_cast<int>(y), *paints->fill);
        }
    }
    if (paints->pen) {
        // The outline: filled pixels with a neighbour above, below, left or right that is not filled.
        Outline outline(surface, paints->penWidth);
        const int64_t first = std::max(t, outline.FirstUseful());
        const int64_t last = std::min(b - 1, outline.LastUsefulY());
        for (int64_t y = first; y <= last; ++y) {
            const Span row = EllipseRow(l, t, r, b, y);
            if (row.Empty()) continue;
            const Span above = EllipseRow(l, t, r, b, y - 1);
            const Span below = EllipseRow(l, t, r, b, y + 1);
            // The inner pixels, those with all four neighbours filled, form one interval.
            const int64_t innerFrom = std::max({row.from + 1, above.from, below.from});
            const int64_t innerTo = std::min({row.to - 1, above.to, below.to});
            auto add = [&](int64_t from, int64_t to) {
                for (int64_t x = std::max(from, outline.FirstUseful()); x <= std::min(to, outline.LastUsefulX()); ++x)
                    outline.Add(x, y);
            };
            if (innerFrom > innerTo) {
                add(row.from, row.to);
            } else {
                add(row.from, innerFrom - 1);
                add(innerTo + 1, row.to);
            }
        }
        outline.Paint(surface, *paints->pen);
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (points == nullptr || count < kMinPolygonPoints) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(gdi::GdiLock());
    std::optional<Paints> paints = PaintsOf(dc);
    if (!paints) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Bitmap& surface = *paints->surface;
    const auto n = static_cast<size_t>(count);
    if (paints->fill) {
        int64_t minY = points[0].y, maxY = points[0].y;
        for (size_t i = 1; i < n; ++i) {
            minY = std::min<int64_t>(minY, points[i].y);
            maxY = std::max<int64_t>(maxY, points[i].y);
        }
        std::vector<int64_t> crossings;
        for (int64_t y = std::max<int64_t>(minY, 0); y < std::min<int64_t>(maxY, surface.height); ++y) {
            // Edges cross the row's centre line y + 1/2 (never at a vertex,
            // whose y is whole) at X = num / den; the first pixel whose
            // centre is at or right of X is ceil(X - 1/2).
            crossings.clear();
            for (size_t i = 0; i < n; ++i) {
                const POINT& p = points[i];
                const POINT& q = points[(i + 1) % n];
                if (std::min(p.y, q.y) > y || y >= std::max(p.y, q.y)) continue;
                Int128 den = 2 * (Int128{q.y} - p.y);
                Int128 num = 2 * Int128{p.x} * (Int128{q.y} - p.y) + (2 * Int128{y} + 1 - 2 * Int128{p.y}) * (Int128{q.x} - p.x);
                if (den < 0) {
                    den = -den;
                    num = -num;
                }
                crossings.push_back(static_cast<int64_t>(CeilDiv(2 * num - den, 2 * den)));
            }
            std::sort(crossings.begin(), crossings.end());
            for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
                const int64_t from = std::max<int64_t>(crossings[i], 0);
                const int64_t to = std::min<int64_t>(crossings[i + 1], surface.width);
                for (int64_t x = from; x < to; ++x)
                    surface.SetValue(static_cast<int>(x), static_cast<int>(y), *paints->fill);
            }
        }
    }
    if (paints->pen) {
        // Each edge steps along its longer axis and rounds the other
        // coordinate half up, walking from its smaller end so that an edge
        // gives the same pixels in either direction.
        Outline outline(surface, paints->penWidth);
        for (size_t i = 0; i < n; ++i) {
            POINT p = points[i];
            POINT q = points[(i + 1) % n];
            const int64_t dx = int64_t{q.x} - p.x;
            const int64_t dy = int64_t{q.y} - p.y;
            const bool alongX = std::abs(dx) >= std::abs(dy);
            if (alongX ? dx < 0 : dy < 0) std::swap(p, q);
            const int64_t major0 = alongX ? p.x : p.y;
            const int64_t major1 = alongX ? q.x : q.y;
            const int64_t minor0 = alongX ? p.y : p.x;
            const int64_t run = major1 - major0;
            const int64_t rise = alongX ? int64_t{q.y} - p.y : int64_t{q.x} - p.x;
            const int64_t lastUseful = alongX ? outline.LastUsefulX() : outline.LastUsefulY();
            for (int64_t m = std::max(major0, outline.FirstUseful()); m <= std::min(major1, lastUseful); ++m) {
                const int64_t minor =
                    run == 0 ? minor0
                             : minor0 + static_cast<int64_t>(FloorDiv(2 * Int128{m - major0} * rise + run, 2 * Int128{run}));
                if (alongX)
                    outline.Add(m, minor);
                else
                    outline.Add(minor, m);
            }
        }
        outline.Paint(surface, *paints->pen);
    }
    return TRUE;
}

}  // namespace korvane::win
