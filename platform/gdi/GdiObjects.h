// Inside the software GDI: the objects that handles name and the table that
// maps handles to them. Not part of the public interface.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/gdi/Windows.h"

namespace korvane::win {

namespace gdi {

// Base of every object a handle can name.
struct GdiObject {
    virtual ~GdiObject() = default;
    virtual DWORD ObjectType() const = 0;
    // Stock objects survive DeleteObject.
    bool stock = false;
};

struct Palette final : GdiObject {
    DWORD ObjectType() const override { return OBJ_PAL; }
    std::vector<PALETTEENTRY> entries;
};

// Process-wide handle table. Objects are shared so that a thread still using an
// object keeps it alive while another thread deletes its handle.
class HandleTable {
public:
    static HandleTable& Instance();
    HGDIOBJ Add(std::shared_ptr<GdiObject> object);
    std::shared_ptr<GdiObject> Find(HGDIOBJ handle) const;
    // Removes the handle; answers false for an unknown one.
    bool Remove(HGDIOBJ handle);

    // The object of a handle if it is a T. Objects are of final classes, whose
    // exact type answers this without the search of a dynamic cast.
    template <class T>
    std::shared_ptr<T> FindAs(HGDIOBJ handle) const {
        std::shared_ptr<GdiObject> found = Find(handle);
        if constexpr (std::is_final_v<T>) {
            if (!found || typeid(*found) != typeid(T)) return nullptr;
            return std::static_pointer_cast<T>(std::move(found));
        } else {
            return std::dynamic_pointer_cast<T>(std::move(found));
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<GdiObject>> slots_;
    std::vector<uint32_t> generations_;
    std::vector<uint32_t> free_;
};

template <class T, class H>
std::shared_ptr<T> Lookup(H handle) {
    return HandleTable::Instance().FindAs<T>(HandleCast<HGDIOBJ>(handle));
}

template <class H, class T>
H Register(std::shared_ptr<T> object) {
    return HandleCast<H>(HandleTable::Instance().Add(std::move(object)));
}

}  // namespace gdi

namespace gdi {

// A device context: the screen's (a window DC) or a memory DC. Selected objects
// are held by handle; the DC does not own them.
struct Bitmap;

struct DeviceContext final : GdiObject {
    DWORD ObjectType() const override { return memory ? OBJ_MEMDC : OBJ_DC; }
    bool memory = false;
    // A window DC draws on this surface; none means the screen's (ScreenSurface).
    std::shared_ptr<Bitmap> surface;
    HGDIOBJ bitmap = nullptr;   // selected bitmap (memory DCs)
    HGDIOBJ brush = nullptr;    // selected brush
    HGDIOBJ pen = nullptr;      // selected pen
    HGDIOBJ font = nullptr;     // selected font
    HPALETTE palette = nullptr; // selected palette
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    bool paletteInForeground = false;
};

// The static colours of a palette display, the entries of DEFAULT_PALETTE.
inline constexpr int kStaticColorCount = 20;
// The DEFAULT_PALETTE stock object's handle.
HPALETTE DefaultPalette();
// The stock objects of the given OBJ_ type that a new DC starts with.
HGDIOBJ DefaultObjectFor(DWORD objectType);

}  // namespace gdi

namespace gdi {
// Hooks that the bitmap and brush parts of the GDI provide.
// A stock object other than DEFAULT_PALETTE, or null.
HGDIOBJ StockObject(int index);
// GetObject for objects other than palettes; 0 when the kind has no description.
int DescribeObject(const GdiObject& object, int size, void* buffer);
// Whether the bitmap may be selected into this memory DC (a bitmap is selected in one DC at a time).
bool CanSelectBitmap(const DeviceContext& dc, HGDIOBJ bitmap);
}  // namespace gdi

namespace gdi {

// Every state change and pixel operation of the GDI runs under this lock, so
// that DCs and bitmaps may be used from any thread.
std::recursive_mutex& GdiLock();

// Pixel memory of a bitmap: a DIB section (1, 4, 8, 16, 24 or 32 bits with a
// colour table for the indexed depths and channel masks for 16 and 32), a
// monochrome device bitmap (1 bit, 0 black, 1 white) or a colour device
// bitmap (32-bit BGRX, the screen's format). Device bitmaps store rows
// top-down and pad them to 16 bits (monochrome) or 32 bits; DIB rows are
// padded to 32 bits and run bottom-up unless the header's height is negative.
struct Bitmap final : GdiObject {
    DWORD ObjectType() const override { return OBJ_BITMAP; }
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool dib = false;
    bool bottomUp = false;
    size_t stride = 0;
    std::vector<BYTE> storage;
    // Indexed DIBs: the colour table (at most 2^bitsPerPixel entries).
    std::vector<RGBQUAD> colors;
    // 16- and 32-bit DIBs: red, green and blue masks.
    DWORD masks[3] = {0, 0, 0};
    bool bitfields = false;  // the masks came from a BI_BITFIELDS header
    HDC selectedInto = nullptr;

    bool Monochrome() const { return !dib && bitsPerPixel == 1; }
    bool Indexed() const { return dib && bitsPerPixel <= 8; }
    BYTE* Row(int y) { return storage.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride; }
    const BYTE* Row(int y) const {
        return storage.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    DWORD Value(int x, int y) const;
    void SetValue(int x, int y, DWORD value);
    // The colour of a pixel value (RGB order of COLORREF).
    COLORREF ColorOf(DWORD value) const;
    // The pixel value that shows the colour best: an exact colour-table
    // match, else the nearest entry; packed channels for direct colour.
    DWORD ValueOf(COLORREF color) const;
    // The bits a raster operation works on.
    DWORD ValueMask() const;
};

// A new bitmap of the given layout with zeroed pixels, or null when the
// arguments are out of range.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool dib, bool bottomUp);
// The screen's surface, made on first use.
std::shared_ptr<Bitmap> ScreenSurface();
// The bitmap a DC draws on: its selected bitmap or its window surface.
std::shared_ptr<Bitmap> SurfaceOf(const DeviceContext& dc);
// Row y (top first) of a bitmap's pixel memory and its row size, for the
// graphics classes' direct pixel access; null for an unknown handle.
BYTE* BitmapRow(HBITMAP bitmap, int y);
// A colour as RGB: palette-index colours resolved through the DC's palette.
COLORREF ResolveColor(const DeviceContext& dc, COLORREF color);

struct Brush final : GdiObject {
    DWORD ObjectType() const override { return OBJ_BRUSH; }
    bool null = false;
    COLORREF color = 0;
};

struct Pen final : GdiObject {
    DWORD ObjectType() const override { return OBJ_PEN; }
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

}  // namespace gdi

}  // namespace korvane::win
