// Icons: an AND mask and a colour bitmap, copied in when the icon is made
// and copied out again on request, and drawn masked, or blended when the
// colour bitmap carries alpha.
//
// Icons are objects of the window system, not of the GDI: they live in a
// table of their own, and their handle values carry a tag bit that no GDI
// handle has, so that no GDI call takes an icon for a GDI object or the
// other way round.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

using gdi::Bitmap;
using gdi::DeviceContext;
using gdi::Lookup;

namespace {
constexpr int kMonochromeBits = 1;
constexpr int kAlphaBits = 32;
constexpr DWORD kAlphaMask = 0xFF000000u;
constexpr int kAlphaShift = 24;
constexpr DWORD kOpaque = 0xFF;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// A monochrome icon's mask holds the AND mask above the XOR mask.
constexpr int kMonochromeMaskHalves = 2;

static_assert(sizeof(uintptr_t) == 8, "icon handles keep their tag in bit 62");
constexpr uintptr_t kIconTag = uintptr_t{1} << 62;

struct Icon final : gdi::GdiObject {
    DWORD ObjectType() const override { return 0; }
    bool isIcon = true;
    DWORD hotspotX = 0;
    DWORD hotspotY = 0;
    int width = 0;
    int height = 0;
    // Monochrome, width x height, or twice as high for a monochrome icon.
    std::shared_ptr<Bitmap> mask;
    // Null for a monochrome icon.
    std::shared_ptr<Bitmap> color;
    // The colour bitmap is 32 bits with some alpha that is not 0.
    bool alpha = false;

    bool Transparent(int x, int y) const {
        if (mask->Value(x, y) != 0) return true;
        return alpha && (color->Value(x, y) & kAlphaMask) == 0;
    }
    // The colour (XOR) pixel as an RGB colour and its alpha.
    COLORREF ImageColor(int x, int y) const {
        if (!color) return mask->Value(x, y + height) ? kWhite : kBlack;
        return color->ColorOf(color->Value(x, y));
    }
    DWORD ImageAlpha(int x, int y) const { return (color->Value(x, y) & kAlphaMask) >> kAlphaShift; }
};

gdi::HandleTable& IconTable() {
    static gdi::HandleTable table;
    return table;
}

HICON AddIcon(std::shared_ptr<Icon> icon) {
    HGDIOBJ handle = IconTable().Add(std::move(icon));
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<HICON>(reinterpret_cast<uintptr_t>(handle) | kIconTag);
}

// The table's handle for an icon handle, or null when it has no tag.
HGDIOBJ Untagged(HICON icon) {
    const auto value = reinterpret_cast<uintptr_t>(icon);
    if ((value & kIconTag) == 0) return nullptr;
    return reinterpret_cast<HGDIOBJ>(value & ~kIconTag);
}

std::shared_ptr<Icon> FindIcon(HICON icon) {
    HGDIOBJ handle = Untagged(icon);
    if (handle == nullptr) return nullptr;
    return IconTable().FindAs<Icon>(handle);
}

// A copy of a bitmap's pixels and layout that belongs to nobody yet.
std::shared_ptr<Bitmap> CopyOf(const Bitmap& source) {
    auto copy = std::make_shared<Bitmap>(source);
    copy->stock = false;
    copy->selectedInto = nullptr;
    return copy;
}

// The top-left width x height pixels of any bitmap as a monochrome bitmap,
// 1 for a pixel that shows as white or near it.
std::shared_ptr<Bitmap> MonochromeOf(const Bitmap& source, int width, int height) {
    auto mono = gdi::NewBitmap(width, height, kMonochromeBits, false, false);
    if (!mono) return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) mono->SetValue(x, y, mono->ValueOf(source.ColorOf(source.Value(x, y))));
    return mono;
}

bool HasAlpha(const Bitmap& color) {
    if (color.bitsPerPixel != kAlphaBits || ((color.masks[0] | color.masks[1] | color.masks[2]) & kAlphaMask) != 0)
        return false;
    for (int y = 0; y < color.height; ++y)
        for (int x = 0; x < color.width; ++x)
            if ((color.Value(x, y) & kAlphaMask) != 0) return true;
    return false;
}

// One axis of a drawing: step i of count runs from origin in the extent's
// direction and samples icon pixel floor((2i + 1) * size / (2 * count)).
struct Axis {
    int origin;
    int extent;
    int size;
    int Count() const { return std::abs(extent); }
    int At(int i) const { return extent < 0 ? origin - i : origin + i; }
    int Sample(int i) const {
        return static_cast<int>(((2LL * i + 1) * size) / (2LL * Count()));
    }
    // The steps [First, End) that land inside [0, limit) of the destination.
    int First(int limit) const {
        const long long first = extent < 0 ? static_cast<long long>(origin) - limit + 1 : -static_cast<long long>(origin);
        return static_cast<int>(std::clamp<long long>(first, 0, Count()));
    }
    int End(int limit) const {
        const long long end = extent < 0 ? static_cast<long long>(origin) + 1 : static_cast<long long>(limit) - origin;
        return static_cast<int>(std::clamp<long long>(end, First(limit), Count()));
    }
};

BYTE Blend(BYTE source, BYTE dest, DWORD alpha) {
    return static_cast<BYTE>((source * alpha + dest * (kOpaque - alpha) + kOpaque / 2) / kOpaque);
}
}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (info == nullptr || info->hbmMask == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mask = Lookup<Bitmap>(info->hbmMask);
    auto color = info->hbmColor != nullptr ? Lookup<Bitmap>(info->hbmColor) : nullptr;
    if (!mask || (info->hbmColor != nullptr && !color)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto icon = std::make_shared<Icon>();
    {
        std::lock_guard lock(gdi::GdiLock());
        if (color) {
            icon->width = color->width;
            icon->height = color->height;
            if (mask->width < icon->width || mask->height < icon->height) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            icon->mask = MonochromeOf(*mask, icon->width, icon->height);
            icon->color = CopyOf(*color);
            icon->alpha = HasAlpha(*color);
        } else {
            if (mask->height % kMonochromeMaskHalves != 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            icon->width = mask->width;
            icon->height = mask->height / kMonochromeMaskHalves;
            icon->mask = MonochromeOf(*mask, mask->width, mask->height);
        }
    }
    if (!icon->mask) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    icon->isIcon = info->fIcon != FALSE;
    // An icon's hotspot is its centre whatever was asked; a cursor keeps its own.
    icon->hotspotX = icon->isIcon ? static_cast<DWORD>(icon->width / 2) : info->xHotspot;
    icon->hotspotY = icon->isIcon ? static_cast<DWORD>(icon->height / 2) : info->yHotspot;
    HICON handle = AddIcon(std::move(icon));
    if (handle == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

BOOL GetIconInfo(HICON handle, ICONINFO* info) {
    auto icon = FindIcon(handle);
    if (!icon) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Bitmap> mask;
    std::shared_ptr<Bitmap> color;
    {
        std::lock_guard lock(gdi::GdiLock());
        mask = CopyOf(*icon->mask);
        if (icon->alpha)
            for (int y = 0; y < icon->height; ++y)
                for (int x = 0; x < icon->width; ++x)
                    if (icon->Transparent(x, y)) mask->SetValue(x, y, 1);
        if (icon->color) color = CopyOf(*icon->color);
    }
    HBITMAP maskHandle = gdi::Register<HBITMAP>(std::move(mask));
    HBITMAP colorHandle = color ? gdi::Register<HBITMAP>(std::move(color)) : nullptr;
    if (maskHandle == nullptr || (icon->color && colorHandle == nullptr)) {
        if (maskHandle != nullptr) DeleteObject(maskHandle);
        if (colorHandle != nullptr) DeleteObject(colorHandle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    info->fIcon = icon->isIcon ? TRUE : FALSE;
    info->xHotspot = icon->hotspotX;
    info->yHotspot = icon->hotspotY;
    info->hbmMask = maskHandle;
    info->hbmColor = colorHandle;
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    HGDIOBJ handle = Untagged(icon);
    if (handle == nullptr || !IconTable().Remove(handle)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int cx, int cy, UINT /*step*/, HBRUSH brush, UINT flags) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto icon = FindIcon(handle);
    if (!icon) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    if ((flags & DI_NORMAL) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (brush != nullptr && !Lookup<gdi::Brush>(brush)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const Axis across{x, cx != 0 ? cx : icon->width, icon->width};
    const Axis down{y, cy != 0 ? cy : icon->height, icon->height};

    std::lock_guard lock(gdi::GdiLock());
    if (brush != nullptr) {
        const RECT area{std::min(x, across.At(across.Count() - 1)), std::min(y, down.At(down.Count() - 1)),
                        std::max(x, across.At(across.Count() - 1)) + 1, std::max(y, down.At(down.Count() - 1)) + 1};
        FillRect(dc, &area, brush);
    }
    auto surface = gdi::SurfaceOf(*context);
    if (!surface) return FALSE;
    const bool useMask = (flags & DI_MASK) != 0;
    const bool useImage = (flags & DI_IMAGE) != 0;
    const DWORD valueMask = surface->ValueMask();
    const DWORD black = surface->ValueOf(kBlack);
    const DWORD white = surface->ValueOf(kWhite);
    for (int j = down.First(surface->height); j < down.End(surface->height); ++j) {
        const int dy = down.At(j);
        const int sy = down.Sample(j);
        for (int i = across.First(surface->width); i < across.End(surface->width); ++i) {
            const int dx = across.At(i);
            const int sx = across.Sample(i);
            const DWORD d = surface->Value(dx, dy);
            DWORD result = d;
            if (icon->alpha && useImage) {
                // Blended, the mask is not needed: alpha says what shows through.
                const COLORREF s = icon->ImageColor(sx, sy);
                const COLORREF under = surface->ColorOf(d);
                const DWORD a = icon->ImageAlpha(sx, sy);
                result = surface->ValueOf(RGB(Blend(GetRValue(s), GetRValue(under), a),
                                              Blend(GetGValue(s), GetGValue(under), a),
                                              Blend(GetBValue(s), GetBValue(under), a)));
            } else {
                if (useMask) result &= icon->Transparent(sx, sy) ? white : black;
                if (useImage) {
                    const DWORD image = surface->ValueOf(icon->ImageColor(sx, sy));
                    result = useMask ? result ^ image : image;
                }
            }
            surface->SetValue(dx, dy, (result & valueMask) | (d & ~valueMask));
        }
    }
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

}  // namespace korvane::win
