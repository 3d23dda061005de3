// Walks the tiles of a tiled drawing: a picture repeated at a fixed step from
// a first position while it starts before an end edge. Tiles that lie wholly
// outside the visible part of the surface change nothing and are skipped, so
// a tiny picture tiled over a huge rectangle costs only the tiles that show.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/vcl/Graphic.h"

// One direction of the walk: tiles of size start at first, first + step, ...
// while they start before end; a step of 0 or less gives the first tile only.
// Only tiles that reach into [visibleFrom, visibleTo) are visited.
struct TTileAxis {
    int64_t first;
    int64_t step;
    int64_t end;
    int64_t size;
    int64_t visibleFrom;
    int64_t visibleTo;

    // The first position of a visible tile (or a position at or past Stop()).
    int64_t Start() const {
        if (step <= 0 || first + size > visibleFrom) return first;
        return first + ((visibleFrom - size - first) / step + 1) * step;
    }
    int64_t Stop() const { return std::min(end, visibleTo); }
    // The next position, or Stop() when there is no further tile.
    int64_t Next(int64_t position) const { return step <= 0 ? Stop() : position + step; }
    bool Shows(int64_t position) const { return position < Stop() && position + size > visibleFrom; }
};

// Calls draw(tile rectangle) for every visible tile, column by column.
template <class Draw>
void ForEachVisibleTile(const TTileAxis& x, const TTileAxis& y, Draw draw) {
    for (int64_t left = x.Start(); x.Shows(left); left = x.Next(left))
        for (int64_t top = y.Start(); y.Shows(top); top = y.Next(top))
            draw(Rect(static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + x.size),
                      static_cast<LONG>(top + y.size)));
}
