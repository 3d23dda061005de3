// Limits on the bitmaps that drawing and composing allocate from an image's
// logical screen or from a drawing rectangle (the cached bitmap, the
// painter's buffers). 35 bytes of GIF data can declare a 20000 x 20000
// screen around one 1 x 1 frame; every such bitmap is held to the pixel
// limit that reading puts on a frame (GetMaxFramePixels), and the check
// comes before anything is allocated.
#pragma once

#include <cstdint>

// Raises GIFException "Drawing area of W x H pixels exceeds the drawing
// limit" when a drawing bitmap of width x height pixels would pass the limit.
// Sides of 0 or less pass: they allocate nothing.
void CheckDrawingArea(int64_t width, int64_t height);
