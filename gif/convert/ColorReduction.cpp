#include "gif/convert/ColorReduction.h"

#include <algorithm>
#include <array>
#include <typeinfo>

#include "gif/convert/ColorQuantizer.h"
#include "gif/convert/Palettes.h"
#include "gif/render/DIBAccess.h"
#include "gif/render/DIBReader.h"
#include "gif/render/DIBWriter.h"
#include "gif/render/FastColorLookup.h"
#include "gif/render/GrayScaleLookup.h"
#include "gif/render/MonochromeLookup.h"
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {
constexpr int kBytesPerPixel = 3;
constexpr int kBlueOffset = 0;
constexpr int kGreenOffset = 1;
constexpr int kRedOffset = 2;
constexpr int32_t kQuantizerColorBits = TColorQuantizer::kMaxColorBits;
constexpr int kChannelValues = 256;

struct PaletteDeleter {
    // The platform ignores the deletion of the stock palette.
    void operator()(HPALETTE__* palette) const { DeleteObject(palette); }
};
using TPaletteHandle = std::unique_ptr<HPALETTE__, PaletteDeleter>;

// The method's palette, or null for a method outside the table (and for
// rdUsePalette without a palette).
HPALETTE MakeReductionPalette(ReductionMethod method, TDIBReader* reader, TBitmap* source, int32_t reductionBits,
                              HPALETTE callerPalette) {
    switch (method) {
        case rdNone: return nullptr;
        case rdWindows20: return HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        case rdWindowsHalftone: return MakeHalftonePalette();
        case rdWindowsGray: return MakeWindowsGrayPalette();
        case rdMonochrome: return MakeBlackWhitePalette();
        case rdGrayScale: return MakeGrayRampPalette();
        case rdColorCube216: return CreateNetscapePalette();
        case rdQuantize: {
            const int32_t bits = std::clamp<int32_t>(reductionBits, 0, kMaxReductionBits);
            return MakeOptimizedPaletteFromReader(reader, 1 << bits, kQuantizerColorBits, false);
        }
        case rdQuantizeWindows:
            return MakeOptimizedPalette(source, TColorQuantizer::kMaxColors, kQuantizerColorBits, true);
        case rdUsePalette: return CopyPalette(callerPalette);
    }
    return nullptr;
}

std::unique_ptr<TColorLookup> MakeLookup(ReductionMethod method, HPALETTE palette) {
    switch (method) {
        case rdMonochrome: return std::make_unique<TMonochromeLookup>(palette);
        case rdGrayScale: return std::make_unique<TGrayScaleLookup>(palette);
        case rdColorCube216: return std::make_unique<TNetscapeColorLookup>(palette);
        default: return std::make_unique<TFastColorLookup>(palette);
    }
}

// The caller's walk over one row: from the ditherer's column, in its
// direction, each pixel's index stored at its own column.
void DitherRow(TDitherEngine& ditherer, int32_t width, const BYTE* source, BYTE* target) {
    BYTE red, green, blue;
    for (int32_t column = ditherer.Column(); column >= 0 && column < width; column = ditherer.Column()) {
        const BYTE* pixel = source + static_cast<ptrdiff_t>(column) * kBytesPerPixel;
        target[column] =
            ditherer.DitherPixel(pixel[kRedOffset], pixel[kGreenOffset], pixel[kBlueOffset], red, green, blue);
    }
    ditherer.NextRow();
}

// The plain ditherer's DitherPixel is the lookup's answer and a column step;
// NextRow puts the column where the next row starts whatever it was. So a row
// may ask the lookup directly, in the ditherer's order (the fast lookup's
// cache makes the order matter), and leave the ditherer exactly as its own
// walk would.
template <class Match>
void NearestRow(TDitherEngine& ditherer, int32_t width, const BYTE* source, BYTE* target, Match match) {
    const int direction = ditherer.Direction();
    for (int32_t column = ditherer.Column(); column >= 0 && column < width; column += direction) {
        const BYTE* pixel = source + static_cast<ptrdiff_t>(column) * kBytesPerPixel;
        target[column] = match(pixel[kRedOffset], pixel[kGreenOffset], pixel[kBlueOffset]);
    }
    ditherer.NextRow();
}

// The cube's index is 36 r + 6 g + b of the three channel levels, and level 0
// is where 0 falls: the answers for (v, 0, 0), (0, v, 0) and (0, 0, v) add up
// to the answer for any colour. Taken from the lookup itself.
struct CubeTables {
    explicit CubeTables(TNetscapeColorLookup& lookup) {
        BYTE r, g, b;
        for (int v = 0; v < kChannelValues; ++v) {
            const auto value = static_cast<BYTE>(v);
            red[static_cast<size_t>(v)] = lookup.TNetscapeColorLookup::MatchColor(value, 0, 0, r, g, b);
            green[static_cast<size_t>(v)] = lookup.TNetscapeColorLookup::MatchColor(0, value, 0, r, g, b);
            blue[static_cast<size_t>(v)] = lookup.TNetscapeColorLookup::MatchColor(0, 0, value, r, g, b);
        }
    }
    std::array<BYTE, kChannelValues> red{}, green{}, blue{};
};

template <class RowFunction>
void ForEachRow(TDIBReader& reader, TDIBWriter& writer, int32_t height, RowFunction row) {
    for (int32_t y = 0; y < height; ++y)
        row(static_cast<const BYTE*>(reader.RowAddress(y)), static_cast<BYTE*>(writer.RowAddress(y)));
}

void ReducePixels(TDIBReader& reader, TDIBWriter& writer, TDitherEngine& ditherer, TColorLookup& lookup,
                  int32_t width, int32_t height) {
    // Only the plain ditherer itself (no subclass) may be walked around.
    if (typeid(ditherer) == typeid(TDitherEngine)) {
        if (typeid(lookup) == typeid(TNetscapeColorLookup)) {
            const CubeTables cube(static_cast<TNetscapeColorLookup&>(lookup));
            ForEachRow(reader, writer, height, [&](const BYTE* source, BYTE* target) {
                NearestRow(ditherer, width, source, target, [&](BYTE red, BYTE green, BYTE blue) {
                    return static_cast<BYTE>(cube.red[red] + cube.green[green] + cube.blue[blue]);
                });
            });
            return;
        }
        if (typeid(lookup) == typeid(TFastColorLookup)) {
            auto& fast = static_cast<TFastColorLookup&>(lookup);
            ForEachRow(reader, writer, height, [&](const BYTE* source, BYTE* target) {
                NearestRow(ditherer, width, source, target, [&](BYTE red, BYTE green, BYTE blue) {
                    BYTE r, g, b;
                    return fast.TFastColorLookup::MatchColor(red, green, blue, r, g, b);
                });
            });
            return;
        }
    }
    ForEachRow(reader, writer, height,
               [&](const BYTE* source, BYTE* target) { DitherRow(ditherer, width, source, target); });
}
}  // namespace

std::unique_ptr<TBitmap> ReduceBitmap(TBitmap* source, ReductionMethod method, DitherKind dither,
                                      int32_t reductionBits, HPALETTE palette) {
    // Freed with everything below when a step raises.
    auto result = std::make_unique<TBitmap>();
    if (method == rdNone) {
        result->Assign(source);
        SetBitmapPixelFormat(result.get(), pf24bit);
        return result;
    }
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    if (static_cast<int64_t>(width) * height > kLargeReductionPixels) SetBitmapPixelFormat(result.get(), pf1bit);

    TDIBReader reader(source, pf24bit);
    const TPaletteHandle reductionPalette(MakeReductionPalette(method, &reader, source, reductionBits, palette));
    if (method > kLastReductionMethod) return result;
    const std::unique_ptr<TColorLookup> lookup = MakeLookup(method, reductionPalette.get());
    if (lookup->ColorCount() == 0) return result;
    const std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(dither, width, lookup.get());
    if (!ditherer) return result;

    TDIBWriter writer(result.get(), pf8bit, width, height, reductionPalette.get());
    ReducePixels(reader, writer, *ditherer, *lookup, width, height);
    // Loads the pixels into the result; its errors reach the caller.
    writer.Release();
    return result;
}
