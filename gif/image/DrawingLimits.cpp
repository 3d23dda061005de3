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

namespace {
std::string CannotBeMade(int64_t width, int64_t height, const Exception& error) {
    return Format("Drawing area of %lld x %lld pixels cannot be made: %s", static_cast<long long>(width),
                  static_cast<long long>(height), error.Message().c_str());
}
}  // namespace

void MakeDrawingBitmap(int64_t width, int64_t height, const std::function<void()>& make) {
    CheckDrawingArea(width, height);
    try {
        make();
    } catch (const EOutOfResources& error) {
        throw EOutOfResources(CannotBeMade(width, height, error));
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(CannotBeMade(width, height, error));
    }
}
