// Limits on the bitmaps that drawing and composing allocate from an image's
// logical screen or from a drawing rectangle (the cached bitmap, the
// painter's buffers). 35 bytes of GIF data can declare a 20000 x 20000
// screen around one 1 x 1 frame; every such bitmap is held to the pixel
// limit that reading puts on a frame (GetMaxFramePixels), and the check
// comes before anything is allocated.
#pragma once

#include <cstdint>
#include <functional>

// Raises GIFException "Drawing area of W x H pixels exceeds the drawing
// limit" when a drawing bitmap of width x height pixels would pass the limit.
// Sides of 0 or less pass: they allocate nothing.
void CheckDrawingArea(int64_t width, int64_t height);

// Checks the area, then runs make, which allocates a drawing bitmap of width
// x height pixels. When the platform cannot give it (EOutOfResources or
// EOutOfMemory), the same class is raised with "Drawing area of W x H pixels
// cannot be made: " and the platform's message, so that the caller learns
// which bitmap was too large rather than a bare system text.
void MakeDrawingBitmap(int64_t width, int64_t height, const std::function<void()>& make);
