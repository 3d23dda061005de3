/*
 * Creates logical palettes, reads and changes their entries, and finds the entry closest to a
 * colour. Palettes are reached by handle, and the entries are copied in and out, so callers keep
 * ownership of their own arrays. The default palette holds the static colours and is shared and
 * read-only. CreateHalftonePalette reads those colours back from it and passes a complete
 * 256-entry description to CreatePalette.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

namespace gdi {
namespace {
// The 20 static colours of the system palette in their usual order: the first
// ten at the bottom of the palette, the last ten at its top.
constexpr std::array<PALETTEENTRY, kStaticColorCount> kSystemColors = {{
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0},
    {0x00, 0x00, 0x80, 0}, {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0}, {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0},
    {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0x00, 0},
    {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
}};
}  // namespace

// Made on the first call, after which the same handle is returned; RealizePalette depends on that
// when it compares handles. The stock flag makes SetPaletteEntries refuse changes.
HPALETTE DefaultPalette() {
    static const HPALETTE handle = [] {
        auto palette = std::make_shared<Palette>();
        palette->stock = true;
        palette->entries.assign(kSystemColors.begin(), kSystemColors.end());
        return Register<HPALETTE>(std::move(palette));
    }();
    return handle;
}

}  // namespace gdi

using gdi::Lookup;
using gdi::Palette;

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
    // The null test must come first, as the others read the structure. Empty palettes are refused.
    if (logPalette == nullptr || logPalette->palVersion != kPaletteVersion || logPalette->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto palette = std::make_shared<Palette>();
    // The entry array runs on past the end of the declared structure, so the caller must really
    // supply palNumEntries entries there.
    palette->entries.assign(logPalette->palPalEntry, logPalette->palPalEntry + logPalette->palNumEntries);
    return gdi::Register<HPALETTE>(std::move(palette));
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
    auto palette = Lookup<Palette>(handle);
    if (!palette) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto size = static_cast<UINT>(palette->entries.size());
    // A null array asks for the total number of entries; start and count are then ignored.
    if (entries == nullptr) return size;
    if (start >= size) return 0;
    // The test above keeps the subtraction from wrapping. With 256 entries, start 250 and count
    // 10, only 6 are copied.
    const UINT n = std::min(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, entries);
    return n;
}

UINT SetPaletteEntries(HPALETTE handle, UINT start, UINT count, const PALETTEENTRY* entries) {
    auto palette = Lookup<Palette>(handle);
    // Refusals return 0 without setting the last error, unlike GetPaletteEntries.
    if (!palette || palette->stock || entries == nullptr) return 0;
    const auto size = static_cast<UINT>(palette->entries.size());
    if (start >= size) return 0;
    const UINT n = std::min(count, size - start);
    std::copy_n(entries, n, palette->entries.begin() + start);
    return n;
}

// Compares squared distances in RGB. In the default palette RGB(0x81, 0, 0) lies at distance 1
// from entry 1 and 16641 from entry 0, so the result is 1.
UINT GetNearestPaletteIndex(HPALETTE handle, COLORREF color) {
    auto palette = Lookup<Palette>(handle);
    if (!palette || palette->entries.empty()) return CLR_INVALID;
    UINT best = 0;
    // The largest possible distance is 3 * 255 * 255 = 195075, so the first entry replaces this
    // value and the sum cannot overflow.
    int bestDistance = 0x7FFFFFFF;
    for (UINT i = 0; i < palette->entries.size(); ++i) {
        const PALETTEENTRY& e = palette->entries[i];
        const int dr = e.peRed - GetRValue(color);
        const int dg = e.peGreen - GetGValue(color);
        const int db = e.peBlue - GetBValue(color);
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lowest index win among equally close or duplicate
        // entries.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

namespace {
// The parts must add up to this size: 10 static + 216 cube + 20 grey + 10 static = 256.
constexpr int kHalftoneSize = 256;
constexpr int kStaticHalf = 10;
constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 0x33;
constexpr int kExtraGrays = 20;
// The greys run from 6 in steps of 12 up to 6 + 19 * 12 = 234.
constexpr int kFirstGray = 6;
constexpr int kGrayStep = 12;
}  // namespace

// The halftone palette: the first ten static colours, the 6 x 6 x 6 colour
// cube of levels 0, 0x33, ... 0xFF (red slowest), twenty greys that fall
// between the cube's levels, and the last ten static colours, so that a
// palette display keeps its static colours where they always are.
HPALETTE CreateHalftonePalette(HDC) {
    HPALETTE stock = gdi::DefaultPalette();
    std::array<PALETTEENTRY, gdi::kStaticColorCount> statics{};
    GetPaletteEntries(stock, 0, gdi::kStaticColorCount, statics.data());
    // LOGPALETTE already contains one entry, so only 255 more are added to its size.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + (kHalftoneSize - 1) * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = kHalftoneSize;
    // Runs on through all four parts and has to end at 256, because CreatePalette reads that many
    // entries.
    int n = 0;
    for (int i = 0; i < kStaticHalf; ++i) log->palPalEntry[n++] = statics[static_cast<size_t>(i)];
    // The cube fills entries 10 to 225, with level (r, g, b) at 10 + 36r + 6g + b. Level (1, 2, 3)
    // is entry 61 and has the colour 0x33, 0x66, 0x99.
    for (int r = 0; r < kCubeLevels; ++r)
        for (int g = 0; g < kCubeLevels; ++g)
            for (int b = 0; b < kCubeLevels; ++b)
                log->palPalEntry[n++] = PALETTEENTRY{static_cast<BYTE>(r * kCubeStep), static_cast<BYTE>(g * kCubeStep),
                                                     static_cast<BYTE>(b * kCubeStep), 0};
    // Entries 226 to 245.
    for (int i = 0; i < kExtraGrays; ++i) {
        const auto v = static_cast<BYTE>(kFirstGray + i * kGrayStep);
        log->palPalEntry[n++] = PALETTEENTRY{v, v, v, 0};
    }
    // Entries 246 to 255, the top of the palette.
    for (int i = kStaticHalf; i < gdi::kStaticColorCount; ++i) log->palPalEntry[n++] = statics[static_cast<size_t>(i)];
    // CreatePalette copies the entries, so the buffer may be freed on return.
    return CreatePalette(log);
}

}  // namespace korvane::win
