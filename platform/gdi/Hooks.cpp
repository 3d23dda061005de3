// Hooks for the parts of the GDI that bitmaps and brushes provide.
#include "platform/gdi/GdiObjects.h"

namespace gdi {
HGDIOBJ StockObject(int) { return nullptr; }
HGDIOBJ DefaultObjectFor(DWORD) { return nullptr; }
int DescribeObject(const GdiObject&, int, void*) { return 0; }
bool CanSelectBitmap(const DeviceContext&, HGDIOBJ) { return true; }
}  // namespace gdi
