// The palettes of colour reduction. Each function answers a new logical
// palette (version 0x300) that the caller owns and deletes with DeleteObject.
// The 216-colour cube is CreateNetscapePalette (gif/render/DIBAccess.h); the
// 20 static system colours are the stock object DEFAULT_PALETTE.
#pragma once

#include <cstdint>

#include "gif/render/DIBReader.h"
#include "platform/gdi/Windows.h"
#include "platform/vcl/Bitmap.h"

inline constexpr int32_t kSystemColorCount = 20;
// With the system colours, the first ten sit at entries 0-9 and the last ten at
// 246-255; the picture's colours fill the 236 entries between them.
inline constexpr int32_t kSystemColorsLow = 10;
inline constexpr int32_t kSystemPaletteSize = 256;
inline constexpr int32_t kQuantizedWithSystemColors = kSystemPaletteSize - kSystemColorCount;
// What the entries hold that the picture gives no colour for (it has fewer
// distinct colours than were asked for).
inline constexpr korvane::win::PALETTEENTRY kUnusedPaletteEntry{0, 0, 0, 0};

// The octree quantizer's colours of a 24-bit reader's picture, flags 0:
// colorCount entries, or with includeSystemColors 256 entries holding the
// system colours around 236 quantized ones (colorCount is then not used).
// Raises GIFException for a colour count outside 1 .. 256 or colour bits
// outside 0 .. 8, and "Unsupported PixelFormat" for a reader that is not 24-bit.
korvane::win::HPALETTE MakeOptimizedPaletteFromReader(TDIBReader* reader, int32_t colorCount, int32_t colorBits,
                                                      bool includeSystemColors);
// The same for a bitmap, which is converted to 24 bits per pixel in place.
korvane::win::HPALETTE MakeOptimizedPalette(TBitmap* bitmap, int32_t colorCount, int32_t colorBits,
                                            bool includeSystemColors);
// 256 greys, entry i = (i, i, i), PC_NOCOLLAPSE.
korvane::win::HPALETTE MakeGrayRampPalette();
// Black, white; PC_NOCOLLAPSE.
korvane::win::HPALETTE MakeBlackWhitePalette();
// The four Windows greys 0, 128, 192, 255; PC_NOCOLLAPSE.
korvane::win::HPALETTE MakeWindowsGrayPalette();
// The screen's halftone palette. Raises EOutOfResources when the screen's
// device context cannot be had.
korvane::win::HPALETTE MakeHalftonePalette();
