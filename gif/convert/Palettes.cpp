/*
 * Builds GDI logical palettes, either from a picture's own colours or from fixed levels. Every
 * builder but the halftone one fills a TLogPalette and ends in its Create. The optimized path
 * scans the picture with a quantizer, extracts a colour table and copies it into the palette,
 * optionally between the system colours. No state is kept between calls.
 */
#include "gif/convert/Palettes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gif/convert/ColorQuantizer.h"
#include "gif/render/DIBAccess.h"

using namespace korvane::win;

namespace {
constexpr int32_t kGrayRampSize = 256;
constexpr BYTE kBlack = 0;
constexpr BYTE kWhite = 255;
constexpr std::array<BYTE, 4> kWindowsGrays = {0, 128, 192, 255};

// A LOGPALETTE of a given size in a buffer of its own.
class TLogPalette {
public:
    // LOGPALETTE already holds one entry, so only entries - 1 are added: 256 entries take 8 + 255
    // * 4 = 1028 bytes. The test for zero keeps the subtraction from wrapping to a huge size.
    explicit TLogPalette(int32_t entries)
        : buffer_(sizeof(LOGPALETTE) + static_cast<size_t>(entries > 0 ? entries - 1 : 0) * sizeof(PALETTEENTRY)) {
        Log()->palVersion = kPaletteVersion;
        Log()->palNumEntries = static_cast<WORD>(entries);
    }
    PALETTEENTRY& operator[](int32_t i) { return Log()->palPalEntry[i]; }
    // Raises EOutOfResources when the palette cannot be made.
    HPALETTE Create() { return CheckGdiHandle(CreatePalette(Log())); }

private:
    LOGPALETTE* Log() { return reinterpret_cast<LOGPALETTE*>(buffer_.data()); }
    std::vector<BYTE> buffer_;
};

// PC_NOCOLLAPSE asks GDI to give each grey a free system palette slot on realization instead of
// matching it to a colour already there.
HPALETTE GrayPalette(const BYTE* levels, int32_t count) {
    TLogPalette palette(count);
    for (int32_t i = 0; i < count; ++i) palette[i] = PALETTEENTRY{levels[i], levels[i], levels[i], PC_NOCOLLAPSE};
    return palette.Create();
}
}  // namespace

HPALETTE MakeOptimizedPaletteFromReader(TDIBReader* reader, int32_t colorCount, int32_t colorBits,
                                        bool includeSystemColors) {
    int32_t first = 0;
    // Must precede the quantizer, which then sees 236 whatever the caller passed.
    if (includeSystemColors) colorCount = kQuantizedWithSystemColors;
    // The quantizer checks the count before any palette is prepared.
    TColorQuantizer quantizer(colorCount, colorBits);
    TLogPalette palette(includeSystemColors ? kSystemPaletteSize : colorCount);
    if (includeSystemColors) {
        std::array<PALETTEENTRY, kSystemColorCount> system{};
        GetPaletteEntries(HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, kSystemColorCount,
                          system.data());
        for (int32_t i = 0; i < kSystemColorsLow; ++i) palette[i] = system[static_cast<size_t>(i)];
        // Source entries 10-19 land at 236 + i, that is 246-255.
        for (int32_t i = kSystemColorsLow; i < kSystemColorCount; ++i)
            palette[kQuantizedWithSystemColors + i] = system[static_cast<size_t>(i)];
        first = kSystemColorsLow;
    }

    quantizer.ScanBitmap(reader);
    RGBQUAD table[TColorQuantizer::kMaxColors];
    const RGBQUAD unused{kUnusedPaletteEntry.peBlue, kUnusedPaletteEntry.peGreen, kUnusedPaletteEntry.peRed, 0};
    // Filled before extraction, so that entries the quantizer leaves unwritten hold a defined
    // colour when the loop below copies all colorCount of them.
    std::fill(std::begin(table), std::end(table), unused);
    quantizer.ExtractColorTable(table);
    for (int32_t i = 0; i < colorCount; ++i)
        palette[first + i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return palette.Create();
}

HPALETTE MakeOptimizedPalette(TBitmap* bitmap, int32_t colorCount, int32_t colorBits, bool includeSystemColors) {
    TDIBReader reader(bitmap, pf24bit);
    return MakeOptimizedPaletteFromReader(&reader, colorCount, colorBits, includeSystemColors);
}

HPALETTE MakeGrayRampPalette() {
    std::array<BYTE, kGrayRampSize> levels{};
    for (int32_t i = 0; i < kGrayRampSize; ++i) levels[static_cast<size_t>(i)] = static_cast<BYTE>(i);
    return GrayPalette(levels.data(), kGrayRampSize);
}

HPALETTE MakeBlackWhitePalette() {
    constexpr std::array<BYTE, 2> levels = {kBlack, kWhite};
    return GrayPalette(levels.data(), static_cast<int32_t>(levels.size()));
}

HPALETTE MakeWindowsGrayPalette() {
    return GrayPalette(kWindowsGrays.data(), static_cast<int32_t>(kWindowsGrays.size()));
}

HPALETTE MakeHalftonePalette() {
    HDC dc = CheckGdiHandle(GetDC(nullptr));
    // The destructor releases the screen's context after the palette is made, and also when
    // CheckGdiHandle raises.
    struct ScreenDC {
        HDC dc;
        ~ScreenDC() { ReleaseDC(nullptr, dc); }
    } screen{dc};
    return CheckGdiHandle(CreateHalftonePalette(screen.dc));
}
