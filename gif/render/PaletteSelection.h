// Selects a palette into a device context for the lifetime of the guard and
// puts the previous one back on every way out.
#pragma once

#include "platform/gdi/Windows.h"

class TPaletteSelection {
public:
    TPaletteSelection(HDC dc, HPALETTE palette, BOOL background)
        : dc_(dc), previous_(SelectPalette(dc, palette, background)) {}
    ~TPaletteSelection() {
        if (previous_ != nullptr) SelectPalette(dc_, previous_, FALSE);
    }
    TPaletteSelection(const TPaletteSelection&) = delete;
    TPaletteSelection& operator=(const TPaletteSelection&) = delete;

private:
    HDC dc_;
    HPALETTE previous_;
};
