// Selects a palette into a device context for the lifetime of the guard and
// puts the previous one back on every way out.
#pragma once

#include "platform/gdi/Windows.h"

class TPaletteSelection {
public:
    TPaletteSelection(korvane::win::HDC dc, korvane::win::HPALETTE palette, korvane::win::BOOL background)
        : dc_(dc), previous_(korvane::win::SelectPalette(dc, palette, background)) {}
    ~TPaletteSelection() {
        if (previous_ != nullptr) korvane::win::SelectPalette(dc_, previous_, false);
    }
    TPaletteSelection(const TPaletteSelection&) = delete;
    TPaletteSelection& operator=(const TPaletteSelection&) = delete;

private:
    korvane::win::HDC dc_;
    korvane::win::HPALETTE previous_;
};
