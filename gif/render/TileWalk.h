// Walks the tiles of a tiled drawing: a picture repeated at a fixed step from
// a first position while it starts before an end edge. Each tile lies at an
// offset within its copy of the image (its cell, one step long) and is cut to
// that cell: a frame's pixels outside the logical screen are no part of the
// image, and uncut they would reach into the neighbouring copies, so that a
// frame far larger than its screen, tiled, would be drawn once for every
// pixel of the screen it covers. Tiles that lie wholly outside the visible
// part of the surface change nothing and are skipped, so a tiny picture tiled
// over a huge rectangle costs only the tiles that show.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/vcl/Graphic.h"

// One direction of the walk: tiles of size start at first, first + step, ...
// while they start before end, each cellOffset after the start of its cell;
// a step of 0 or less gives the first tile only, uncut. Only tiles whose cut
// part reaches into [visibleFrom, visibleTo) are visited.
struct TTileAxis {
    int64_t first;
    int64_t step;
    int64_t end;
    int64_t size;
    int64_t visibleFrom;
    int64_t visibleTo;
    int64_t cellOffset = 0;

    // The part [Lead(), Tail()) of a tile that lies in its cell, from the tile's start.
    int64_t Lead() const { return step > 0 ? std::max<int64_t>(0, -cellOffset) : 0; }
    int64_t Tail() const { return step > 0 ? std::min(size, step - cellOffset) : size; }
    // The first position of a visible tile (or one that Shows() refuses).
    int64_t Start() const {
        if (step <= 0 || first + Tail() > visibleFrom) return first;
        return first + ((visibleFrom - Tail() - first) / step + 1) * step;
    }
    int64_t Stop() const { return std::min(end, visibleTo); }
    // The next position, or Stop() when there is no further tile.
    int64_t Next(int64_t position) const { return step <= 0 ? Stop() : position + step; }
    bool Shows(int64_t position) const {
        return Lead() < Tail() && position < Stop() && position + Lead() < visibleTo &&
               position + Tail() > visibleFrom;
    }
};

// Calls draw(part, sourceX, sourceY) for every visible tile, column by
// column: part is the tile cut to its cell, source the offset of that part
// within the picture.
template <class Draw>
void ForEachVisibleTile(const TTileAxis& x, const TTileAxis& y, Draw draw) {
    for (int64_t left = x.Start(); x.Shows(left); left = x.Next(left))
        for (int64_t top = y.Start(); y.Shows(top); top = y.Next(top))
            draw(korvane::win::Rect(
                     static_cast<korvane::win::LONG>(left + x.Lead()), static_cast<korvane::win::LONG>(top + y.Lead()),
                     static_cast<korvane::win::LONG>(left + x.Tail()), static_cast<korvane::win::LONG>(top + y.Tail())),
                 static_cast<korvane::win::LONG>(x.Lead()), static_cast<korvane::win::LONG>(y.Lead()));
}
