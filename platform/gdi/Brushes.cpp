#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

HBRUSH CreateSolidBrush(COLORREF color) {
    auto brush = std::make_shared<gdi::Brush>();
    brush->color = color;
    return gdi::Register<HBRUSH>(std::move(brush));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // Other styles, such as PS_DASH, fail before a pen is allocated; width is stored as given,
    // zero included.
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<gdi::Pen>();
    pen->style = style;
    pen->width = width;
    pen->color = color;
    return gdi::Register<HPEN>(std::move(pen));
}

}  // namespace korvane::win
