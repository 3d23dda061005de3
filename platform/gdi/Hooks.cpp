// Stock objects, the objects a new DC starts with, GetObject for bitmaps and
// the rule that a bitmap is selected into one DC at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

namespace gdi {
namespace {
// The greys are written out here because MakeStock gives brushes fixed colours rather than asking
// for system colours.
constexpr COLORREF kLightGray = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kGray = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kDarkGray = RGB(0x40, 0x40, 0x40);
// StockObject indexes its array directly by stock index, so the array ends one past NULL_PEN. A
// stock object with a higher index needs this raised as well as a case in MakeStock.
constexpr int kStockCount = NULL_PEN + 1;

// Builds one stock object and puts it in the shared handle table. An index without a case gives a
// null handle, which StockObject stores and later returns like the others.
HGDIOBJ MakeStock(int index) {
    std::shared_ptr<GdiObject> object;
    auto brush = [](COLORREF color, bool null) {
        auto b = std::make_shared<Brush>();
        b->color = color;
        b->null = null;
        return b;
    };
    auto pen = [](COLORREF color, int style) {
        auto p = std::make_shared<Pen>();
        p->color = color;
        p->style = style;
        return p;
    };
    switch (index) {
        case WHITE_BRUSH: object = brush(RGB(255, 255, 255), false); break;
        case LTGRAY_BRUSH: object = brush(kLightGray, false); break;
        case GRAY_BRUSH: object = brush(kGray, false); break;
        case DKGRAY_BRUSH: object = brush(kDarkGray, false); break;
        case BLACK_BRUSH: object = brush(RGB(0, 0, 0), false); break;
        case NULL_BRUSH: object = brush(0, true); break;
        case WHITE_PEN: object = pen(RGB(255, 255, 255), PS_SOLID); break;
        case BLACK_PEN: object = pen(RGB(0, 0, 0), PS_SOLID); break;
        case NULL_PEN: object = pen(0, PS_NULL); break;
        default: return nullptr;
    }
    // The flag must be set before the object gets a handle: DeleteObject relies on it to leave the
    // object in place.
    object->stock = true;
    return HandleTable::Instance().Add(std::move(object));
}

// The 1 x 1 monochrome bitmap every memory DC starts with.
HGDIOBJ StockBitmap() {
    static const HGDIOBJ handle = [] {
        auto bitmap = NewBitmap(1, 1, 1, false, false);
        bitmap->stock = true;
        return HandleTable::Instance().Add(std::move(bitmap));
    }();
    return handle;
}
}  // namespace

HGDIOBJ StockObject(int index) {
    // The first call makes the whole set at once, and the static guarantees that this happens once
    // even when threads race. Later calls return the same handles, so callers may compare them.
    static const std::array<HGDIOBJ, kStockCount> stock = [] {
        std::array<HGDIOBJ, kStockCount> handles{};
        for (int i = 0; i < kStockCount; ++i) handles[static_cast<size_t>(i)] = MakeStock(i);
        return handles;
    }();
    if (index < 0 || index >= kStockCount) return nullptr;
    return stock[static_cast<size_t>(index)];
}

HGDIOBJ DefaultObjectFor(DWORD objectType) {
    switch (objectType) {
        case OBJ_BRUSH: return StockObject(WHITE_BRUSH);
        case OBJ_PEN: return StockObject(BLACK_PEN);
        case OBJ_BITMAP: return StockBitmap();
        default: return nullptr;
    }
}

// Returns the number of bytes written, the number needed when buffer is null, or 0 for an object
// that is not a bitmap or a buffer that is too small.
int DescribeObject(const GdiObject& object, int size, void* buffer) {
    const auto* bitmap = dynamic_cast<const Bitmap*>(&object);
    if (bitmap == nullptr) return 0;
    std::lock_guard lock(GdiLock());
    DIBSECTION section{};
    // This aliases the front of the section, so the fields filled below serve both the short and
    // the full answer.
    BITMAP& bm = section.dsBm;
    bm.bmType = 0;
    bm.bmWidth = bitmap->width;
    bm.bmHeight = bitmap->height;
    bm.bmWidthBytes = static_cast<LONG>(bitmap->stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(bitmap->bitsPerPixel);
    // Only a DIB section exposes its pixels, and the pointer leads into the bitmap's own storage,
    // not to a copy.
    bm.bmBits = bitmap->dib ? const_cast<BYTE*>(bitmap->storage.data()) : nullptr;
    if (buffer == nullptr) return static_cast<int>(bitmap->dib ? sizeof(DIBSECTION) : sizeof(BITMAP));
    // A DIB section describes itself fully when the buffer has room for it.
    if (bitmap->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        BITMAPINFOHEADER& h = section.dsBmih;
        h.biWidth = bitmap->width;
        // The sign carries the row order: 480 rows stored top-down are reported as -480.
        h.biHeight = bitmap->bottomUp ? bitmap->height : -bitmap->height;
        h.biBitCount = static_cast<WORD>(bitmap->bitsPerPixel);
        h.biCompression = bitmap->bitfields ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = static_cast<DWORD>(bitmap->storage.size());
        h.biClrUsed = bitmap->Indexed() ? static_cast<DWORD>(bitmap->colors.size()) : 0;
        if (bitmap->bitsPerPixel == 16 || bitmap->bitsPerPixel == 32)
            std::copy_n(bitmap->masks, 3, section.dsBitfields);
        std::memcpy(buffer, &section, sizeof section);
        return static_cast<int>(sizeof section);
    }
    // A DIB section also gets here when the buffer is too small for a DIBSECTION; it is then
    // described by the plain BITMAP alone.
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    std::memcpy(buffer, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
}

bool CanSelectBitmap(const DeviceContext& dc, HGDIOBJ handle) {
    auto bitmap = Lookup<Bitmap>(handle);
    if (!bitmap) return false;
    // A stock bitmap may sit in many DCs at once, so its selectedInto is not consulted.
    if (bitmap->stock) return true;
    // SelectObject calls this with GdiLock already held, so this relies on a lock that one thread
    // can take twice.
    std::lock_guard lock(GdiLock());
    if (bitmap->selectedInto == nullptr) return true;
    // Reselecting into the same DC is allowed; a deleted DC holds nothing.
    auto owner = Lookup<DeviceContext>(bitmap->selectedInto);
    return !owner || owner.get() == &dc;
}

}  // namespace gdi

}  // namespace korvane::win
