#include <mutex>

#include "platform/gdi/GdiObjects.h"

using gdi::DeviceContext;
using gdi::Lookup;

namespace {
std::mutex screenMutex;
ScreenFormat screenFormat;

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

HDC GetDC(HWND) { return gdi::Register<HDC>(NewContext(false)); }

int ReleaseDC(HWND, HDC dc) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context || context->memory) return 0;
    return gdi::HandleTable::Instance().Remove(HandleCast<HGDIOBJ>(dc)) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC dc) {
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
    return gdi::HandleTable::Instance().Remove(HandleCast<HGDIOBJ>(dc)) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!Lookup<DeviceContext>(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const ScreenFormat screen = GetScreenFormat();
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
