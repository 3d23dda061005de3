#include <mutex>
#include <utility>

#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

using gdi::DeviceContext;
using gdi::Lookup;

namespace {
constexpr int kScreenSurfaceBits = 32;
std::mutex screenMutex;
ScreenFormat screenFormat;

// The selected objects are shared stock handles, so there is nothing to free when the context
// goes. The font stays null.
std::shared_ptr<DeviceContext> NewContext(bool memory) {
    auto context = std::make_shared<DeviceContext>();
    context->memory = memory;
    context->palette = gdi::DefaultPalette();
    context->brush = gdi::DefaultObjectFor(OBJ_BRUSH);
    context->pen = gdi::DefaultObjectFor(OBJ_PEN);
    context->bitmap = gdi::DefaultObjectFor(OBJ_BITMAP);
    return context;
}
}  // namespace

ScreenFormat GetScreenFormat() {
    std::lock_guard lock(screenMutex);
    return screenFormat;
}

void SetScreenFormat(const ScreenFormat& format) {
    std::lock_guard lock(screenMutex);
    screenFormat = format;
}

namespace gdi {
// The off-screen surface that window DCs draw on, remade when the screen's
// size changes. Made when something first draws on or reads a window DC:
// asking the screen's capabilities costs no screen-sized bitmap.
std::shared_ptr<Bitmap> ScreenSurface() {
    static std::shared_ptr<gdi::Bitmap> surface;
    // Read before GdiLock is taken, so the screen mutex and GdiLock are not held together here.
    const ScreenFormat screen = GetScreenFormat();
    std::lock_guard lock(gdi::GdiLock());
    // Only a change of size remakes the surface, as its depth is fixed whatever the screen
    // reports. Old pixels are not carried over, and a caller still holding the former surface
    // keeps it alive.
    if (!surface || surface->width != screen.width || surface->height != screen.height)
        surface = gdi::NewBitmap(screen.width, screen.height, kScreenSurfaceBits, false, false);
    return surface;
}
}  // namespace gdi

// Each call registers a fresh context with default attributes, so colours set on one window DC do
// not show up in the next.
HDC GetDC(HWND) {
    return gdi::Register<HDC>(NewContext(false));
}

int ReleaseDC(HWND, HDC dc) {
    auto context = Lookup<DeviceContext>(dc);
    // Memory DCs are turned away here and have to go through DeleteDC.
    if (!context || context->memory) return 0;
    return gdi::HandleTable::Instance().Remove(HandleCast<HGDIOBJ>(dc)) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC dc) {
    // Null is accepted. Any other handle is only checked for validity; no attribute is copied from
    // it.
    if (dc != nullptr && !Lookup<DeviceContext>(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return gdi::Register<HDC>(NewContext(true));
}

BOOL DeleteDC(HDC dc) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(gdi::GdiLock());
        // Frees the bitmap for selection into another DC. The back reference is cleared only if it
        // names this DC, so another DC's claim stays intact.
        if (auto bitmap = Lookup<gdi::Bitmap>(context->bitmap); bitmap && bitmap->selectedInto == dc)
            bitmap->selectedInto = nullptr;
    }
    return gdi::HandleTable::Instance().Remove(HandleCast<HGDIOBJ>(dc)) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!Lookup<DeviceContext>(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const ScreenFormat screen = GetScreenFormat();
    // Depth counts all planes: 4 planes of 1 bit make 4 bits, a palette display whose SIZEPALETTE
    // is 1 << 4 = 16.
    const bool palettized = screen.bitsPerPixel * screen.planes <= 8;
    switch (index) {
        case HORZRES: return screen.width;
        case VERTRES: return screen.height;
        case BITSPIXEL: return screen.bitsPerPixel;
        case PLANES: return screen.planes;
        case NUMCOLORS: return palettized ? 20 : -1;
        case RASTERCAPS: return palettized ? RC_PALETTE : 0;
        case LOGPIXELSX:
        case LOGPIXELSY: return screen.pixelsPerInch;
        case SIZEPALETTE: return palettized ? 1 << (screen.bitsPerPixel * screen.planes) : 0;
        case NUMRESERVED: return palettized ? 20 : 0;
        default: return 0;
    }
}

namespace {
// Looks the context up, then runs apply on it under GdiLock. The shared pointer keeps the context
// alive even if another thread deletes the handle meanwhile. The setters pass std::exchange, which
// stores the new value and returns the previous one.
template <class T, class Apply>
T WithContext(HDC dc, T failure, Apply apply) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    std::lock_guard lock(gdi::GdiLock());
    return apply(*context);
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    return WithContext(dc, CLR_INVALID, [&](DeviceContext& c) { return std::exchange(c.textColor, color); });
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    return WithContext(dc, CLR_INVALID, [&](DeviceContext& c) { return std::exchange(c.bkColor, color); });
}

COLORREF GetTextColor(HDC dc) {
    return WithContext(dc, CLR_INVALID, [](DeviceContext& c) { return c.textColor; });
}

COLORREF GetBkColor(HDC dc) {
    return WithContext(dc, CLR_INVALID, [](DeviceContext& c) { return c.bkColor; });
}

int SetBkMode(HDC dc, int mode) {
    // A bad mode returns 0 without setting the last error, unlike a bad handle, which returns 0
    // and sets it.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return WithContext(dc, 0, [&](DeviceContext& c) { return std::exchange(c.bkMode, mode); });
}

int SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return WithContext(dc, 0, [&](DeviceContext& c) { return std::exchange(c.stretchMode, mode); });
}

int GetStretchBltMode(HDC dc) {
    return WithContext(dc, 0, [](DeviceContext& c) { return c.stretchMode; });
}

int GetClipBox(HDC dc, RECT* rect) {
    return WithContext(dc, ERROR_REGION, [&](DeviceContext& c) {
        // WithContext already holds GdiLock; the lock is recursive, so taking it again during the
        // surface lookup does not deadlock.
        auto surface = gdi::SurfaceOf(c);
        if (rect == nullptr) return ERROR_REGION;
        *rect = surface ? RECT{0, 0, surface->width, surface->height} : RECT{};
        return surface ? SIMPLEREGION : NULLREGION;
    });
}

}  // namespace korvane::win
