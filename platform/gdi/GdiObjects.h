// Inside the software GDI: the objects that handles name and the table that
// maps handles to them. Not part of the public interface.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/Windows.h"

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

    template <class T>
    std::shared_ptr<T> FindAs(HGDIOBJ handle) const {
        return std::dynamic_pointer_cast<T>(Find(handle));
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
struct DeviceContext final : GdiObject {
    DWORD ObjectType() const override { return memory ? OBJ_MEMDC : OBJ_DC; }
    bool memory = false;
    HGDIOBJ bitmap = nullptr;   // selected bitmap (memory DCs)
    HGDIOBJ brush = nullptr;    // selected brush
    HGDIOBJ pen = nullptr;      // selected pen
    HGDIOBJ font = nullptr;     // selected font
    HPALETTE palette = nullptr; // selected palette
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = 2;             // OPAQUE
    int stretchMode = 1;        // BLACKONWHITE
    bool paletteInForeground = false;
};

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
