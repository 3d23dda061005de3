#include "gif/image/DrawingLimits.h"

#include "gif/model/GIFLimits.h"
#include "gif/model/GIFTypes.h"
#include "platform/rtl/SysUtils.h"

void CheckDrawingArea(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return;
    // Each side comes from 16-bit screen sizes or a 32-bit rectangle: the
    // product fits 64 bits.
    if (width * height > GetMaxFramePixels())
        RaiseGIFError(Format("Drawing area of %lld x %lld pixels exceeds the drawing limit",
                             static_cast<long long>(width), static_cast<long long>(height)));
}
