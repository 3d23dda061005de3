// Colour reduction: every method's palette and lookup on one fixture, every
// dither kind against the plain ditherer walk, the quantized palette's size,
// the empty results and the errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TrueColorPictures.h"
#include "gif/convert/ColorReduction.h"
#include "gif/convert/Palettes.h"
#include "gif/model/GIFTypes.h"
#include "gif/render/DIBAccess.h"
#include "gif/render/DIBReader.h"
#include "gif/render/FastColorLookup.h"
#include "gif/render/GrayScaleLookup.h"
#include "gif/render/MonochromeLookup.h"
#include "gif/render/NetscapeColorLookup.h"

namespace {

using truecolor::Entries;
using truecolor::Indices;
using truecolor::MakeBitmap;
using truecolor::MakePalette;
using truecolor::PalettePtr;
using truecolor::Pixels;
using truecolor::Rgb;

const Rgb K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, M{128, 128, 128},
    S{192, 192, 192}, O{200, 100, 50};
const std::vector<Rgb> kFixture = {K, W, R, G, B, M, S, O};  // 4 x 2

Rgb Grey(BYTE v) { return {v, v, v}; }

// Runs the same eight pixels through every method without error diffusion, so each result depends
// on its own pixel alone and can be read off the table below.
TEST(ReductionTest, EachMethodReducesWithItsPaletteAndLookup) {
    const std::vector<Rgb> callerColors = {{10, 10, 10}, {250, 250, 250}, R};
    PalettePtr caller = MakePalette(callerColors);
    const Rgb d = callerColors[0], l = callerColors[1];
    struct Case {
        ReductionMethod method;
        TPixelFormat format;
        std::vector<Rgb> expected;
    };
    // Nearest here fits the sum of the channel differences, not the squared distance. For
    // rdWindowsGray, red is 255 away from black and 127 + 128 + 128 = 383 from (128, 128, 128), so
    // it turns black; squared, the grey would win with 48897 against 65025. The cube does not take
    // the nearest step either: 200 becomes 153 although 204 is closer, while 50 and 100 go up to
    // 51 and 102. The halftone row does reach 204.
    const std::vector<Case> cases = {
        {rdNone, pf24bit, kFixture},
        {rdWindows20, pf8bit, {K, W, R, G, B, M, S, {128, 128, 0}}},
        {rdWindowsHalftone, pf8bit, {K, W, R, G, B, M, S, {204, 102, 51}}},
        {rdWindowsGray, pf8bit, {K, W, K, K, K, M, S, M}},
        {rdMonochrome, pf8bit, {K, W, K, W, K, W, W, K}},
        {rdGrayScale, pf8bit, {K, W, Grey(76), Grey(149), Grey(28), M, S, Grey(124)}},
        {rdColorCube216, pf8bit, {K, W, R, G, B, Grey(102), Grey(153), {153, 102, 51}}},
        {rdQuantize, pf8bit, kFixture},
        {rdQuantizeWindows, pf8bit, kFixture},
        {rdUsePalette, pf8bit, {d, l, R, d, d, d, l, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method));
        // Made anew for every case, because a reduction changes its source's pixel format.
        // Starting at 32 bits makes that change visible below.
        auto source = MakeBitmap(4, 2, kFixture, pf32bit);
        std::unique_ptr<TBitmap> result = ReduceBitmap(source.get(), c.method, dkNearestColor, 8, caller.get());
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->GetWidth(), 4);
        ASSERT_EQ(result->GetHeight(), 2);
        EXPECT_EQ(result->PixelFormat(), c.format);
        EXPECT_EQ(Pixels(*result), c.expected);
        // Only rdNone leaves the source as it was; the others read it at 24 bits.
        EXPECT_EQ(source->PixelFormat(), c.method == rdNone ? pf32bit : pf24bit);
        EXPECT_EQ(Pixels(*source), kFixture);
    }
    // Neither the caller's palette nor the stock one was deleted.
    EXPECT_EQ(Entries(caller.get()).size(), 3u);
    EXPECT_EQ(Entries(HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE))).size(), 20u);
}

// The reference: the palette and lookup of the method made here, and every
// pixel through the ditherer's own DitherPixel in its column order.
std::vector<BYTE> PlainWalk(TBitmap& source, TColorLookup& lookup, DitherKind kind) {
    // Expects a 24-bit source, as the rows are read three bytes to a pixel. The lookup is the
    // caller's and must outlive the walk.
    const int width = source.GetWidth();
    auto ditherer = CreateDitherer(kind, width, &lookup);
    std::vector<BYTE> indices(static_cast<size_t>(width) * source.GetHeight());
    for (int y = 0; y < source.GetHeight(); ++y) {
        const auto* row = static_cast<const BYTE*>(source.ScanLine(y));
        BYTE r, g, b;
        // The ditherer decides which column comes next, and leaving the row at either side ends
        // it. That suits a walk from right to left as well as one from left to right, so the index
        // is stored by column and not in the order of the calls.
        for (int x = ditherer->Column(); x >= 0 && x < width; x = ditherer->Column())
            indices[static_cast<size_t>(y) * width + x] =
                ditherer->DitherPixel(row[3 * x + 2], row[3 * x + 1], row[3 * x], r, g, b);
        // Must follow every row, so that the ditherer moves on to the next one before its column
        // is asked again.
        ditherer->NextRow();
    }
    return indices;
}

// Checks ReduceBitmap against the slow walk above for every pairing of these methods with a dither
// kind. Both sides must use the same palette, lookup type and pixel order for the indices to
// agree.
TEST(ReductionTest, EveryDitherKindGivesWhatThePlainWalkGives) {
    constexpr int kWidth = 37, kHeight = 23;
    const std::vector<Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, 11);
    // Few colours far apart: the fast lookup's cells answer by the first colour
    // asked, so the order of the walk shows.
    PalettePtr coarse = MakePalette({K, W, R, B, {90, 160, 40}});
    struct Method {
        ReductionMethod method;
        std::function<PalettePtr(TBitmap&)> palette;
        std::function<std::unique_ptr<TColorLookup>(HPALETTE)> lookup;
    };
    auto fast = [](HPALETTE p) -> std::unique_ptr<TColorLookup> { return std::make_unique<TFastColorLookup>(p); };
    // Each entry rebuilds by hand what ReduceBitmap should choose for the method. The palette
    // function gets the bitmap because the quantized palette depends on the picture. The last
    // entry copies the coarse palette, since its handle stays in use for all dither kinds and each
    // result here is owned separately.
    const std::vector<Method> methods = {
        {rdColorCube216, [](TBitmap&) { return PalettePtr(CreateNetscapePalette()); },
         [](HPALETTE p) -> std::unique_ptr<TColorLookup> { return std::make_unique<TNetscapeColorLookup>(p); }},
        {rdGrayScale, [](TBitmap&) { return PalettePtr(MakeGrayRampPalette()); },
         [](HPALETTE p) -> std::unique_ptr<TColorLookup> { return std::make_unique<TGrayScaleLookup>(p); }},
        {rdMonochrome, [](TBitmap&) { return PalettePtr(MakeBlackWhitePalette()); },
         [](HPALETTE p) -> std::unique_ptr<TColorLookup> { return std::make_unique<TMonochromeLookup>(p); }},
        {rdQuantize, [](TBitmap& s) { return PalettePtr(MakeOptimizedPalette(&s, 256, 8, false)); }, fast},
        {rdWindowsHalftone, [](TBitmap&) { return PalettePtr(MakeHalftonePalette()); }, fast},
        {rdUsePalette, [&](TBitmap&) { return PalettePtr(CopyPalette(coarse.get())); }, fast},
    };
    for (const Method& m : methods) {
        for (int kind = dkNearestColor; kind <= kLastDitherKind; ++kind) {
            SCOPED_TRACE("method " + std::to_string(m.method) + ", dither " + std::to_string(kind));
            auto source = MakeBitmap(kWidth, kHeight, photo);
            PalettePtr palette = m.palette(*source);
            // A new lookup for each dither kind: a fast lookup remembers its earlier answers, and
            // those left by another walk could change this one.
            std::unique_ptr<TColorLookup> lookup = m.lookup(palette.get());
            const std::vector<BYTE> expected = PlainWalk(*source, *lookup, static_cast<DitherKind>(kind));
            std::unique_ptr<TBitmap> result =
                ReduceBitmap(source.get(), m.method, static_cast<DitherKind>(kind), 8, coarse.get());
            EXPECT_EQ(Indices(*result), expected);
            const std::vector<PALETTEENTRY> want = Entries(palette.get()), got = Entries(result->Palette());
            // The result may hold more entries than the method's palette. Only the leading ones
            // are compared, and this check keeps the loop within both lists.
            ASSERT_GE(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ((Rgb{got[i].peRed, got[i].peGreen, got[i].peBlue}),
                          (Rgb{want[i].peRed, want[i].peGreen, want[i].peBlue}))
                    << i;
        }
    }
}

// A colour that is in the palette leaves no error to pass on, so every kernel must return exactly
// the index of each pixel, whatever its weights or direction.
TEST(ReductionTest, CubeColoursPassEveryKernelUnchanged) {
    constexpr int kWidth = 9, kHeight = 4;
    std::vector<Rgb> pixels;
    std::vector<BYTE> expected;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Three different patterns, so that a mix-up of channels or rows shows. At x = 4, y =
            // 3 they give r = 4, g = 1, b = 5: the colour (204, 51, 255) and the index 144 + 6 + 5
            // = 155.
            const int r = x % 6, g = (x + y) % 6, b = (2 * x + y) % 6;
            pixels.push_back({static_cast<BYTE>(51 * r), static_cast<BYTE>(51 * g), static_cast<BYTE>(51 * b)});
            expected.push_back(static_cast<BYTE>(36 * r + 6 * g + b));
        }
    for (int kind = dkNearestColor; kind <= kLastDitherKind; ++kind) {
        auto source = MakeBitmap(kWidth, kHeight, pixels);
        auto result = ReduceBitmap(source.get(), rdColorCube216, static_cast<DitherKind>(kind), 8, nullptr);
        EXPECT_EQ(Indices(*result), expected) << "dither " << kind;
    }
}

TEST(ReductionTest, QuantizedPaletteHasTwoToTheBitsColours) {
    const std::vector<Rgb> blackWhite = {K, W, W, K, K, W};
    {
        auto source = MakeBitmap(3, 2, blackWhite);
        // One bit allows two colours, just enough for this picture, so both come out exact, black
        // before white.
        auto result = ReduceBitmap(source.get(), rdQuantize, dkNearestColor, 1, nullptr);
        const std::vector<PALETTEENTRY> table = Entries(result->Palette());
        // At least two, since the bitmap's table may be larger than the quantized palette.
        ASSERT_GE(table.size(), 2u);
        EXPECT_EQ((Rgb{table[0].peRed, table[0].peGreen, table[0].peBlue}), K);
        EXPECT_EQ((Rgb{table[1].peRed, table[1].peGreen, table[1].peBlue}), W);
        EXPECT_EQ(Indices(*result), (std::vector<BYTE>{0, 1, 1, 0, 0, 1}));
    }
    {
        // Bits 0: one colour, the average of all pixels (765 / 6, truncated).
        auto source = MakeBitmap(3, 2, blackWhite);
        auto result = ReduceBitmap(source.get(), rdQuantize, dkNearestColor, 0, nullptr);
        EXPECT_EQ(Pixels(*result), std::vector<Rgb>(6, Grey(127)));
    }
    // Bits outside 0 .. 8 count as the nearer end.
    const std::vector<Rgb> photo = truecolor::PhotoPixels(40, 30, 5);
    // Starts from a new source on every call and returns indices and colours together, so that two
    // runs are equal only if both agree.
    auto reduce = [&](int bits) {
        auto source = MakeBitmap(40, 30, photo);
        auto result = ReduceBitmap(source.get(), rdQuantize, dkFloydSteinberg, bits, nullptr);
        return std::make_pair(Indices(*result), Pixels(*result));
    };
    EXPECT_EQ(reduce(9), reduce(8));
    EXPECT_EQ(reduce(31), reduce(8));
    EXPECT_EQ(reduce(-1), reduce(0));
    // Shows that the bit count matters for this photo; without it, the equalities above would also
    // hold if the count were ignored.
    EXPECT_NE(reduce(7), reduce(8));
}

TEST(ReductionTest, UnknownMethodsKindsAndEmptyPalettesGiveAnEmptyBitmap) {
    struct Case {
        ReductionMethod method;
        DitherKind dither;
        bool withPalette;
    };
    PalettePtr palette = MakePalette({K, W});
    // The first two cases ask for the caller's palette without giving one; the others pass a
    // method or a dither kind that is not defined.
    for (const Case c : {Case{rdUsePalette, dkNearestColor, false}, Case{rdUsePalette, dkBurkes, false},
                         Case{static_cast<ReductionMethod>(10), dkNearestColor, true},
                         Case{static_cast<ReductionMethod>(255), dkFloydSteinberg, true},
                         Case{rdColorCube216, static_cast<DitherKind>(7), true},
                         Case{rdQuantize, static_cast<DitherKind>(200), true}}) {
        SCOPED_TRACE("method " + std::to_string(c.method) + ", dither " + std::to_string(c.dither));
        auto source = MakeBitmap(4, 2, kFixture, pf32bit);
        auto result = ReduceBitmap(source.get(), c.method, c.dither, 8, c.withPalette ? palette.get() : nullptr);
        // The caller gets a bitmap object of no size, not a null pointer and not an exception, so
        // the size has to be checked to notice the refusal.
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->GetEmpty());
        EXPECT_EQ(result->GetWidth(), 0);
        // The source has been converted to 24 bits even though nothing was reduced.
        EXPECT_EQ(source->PixelFormat(), pf24bit);
    }
}

TEST(ReductionTest, AnEmptySourceRaisesTheWritersError) {
    // A fixed palette, one made from the picture and a stock one all end in the same error. An
    // empty source throws, unlike the unknown methods above, which return an empty bitmap.
    for (ReductionMethod method : {rdColorCube216, rdQuantize, rdWindows20}) {
        TBitmap source;
        try {
            ReduceBitmap(&source, method, dkFloydSteinberg, 8, nullptr);
            ADD_FAILURE() << "method " << int{method} << " reduced an empty bitmap";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Invalid image dimensions");
        }
    }
}

TEST(ReductionTest, LargePicturesComeOutAt8Bits) {
    // Above 500,000 pixels the result starts as a 1-bit bitmap.
    constexpr int kWidth = 1001, kHeight = 500;
    // 1001 * 500 = 500,500 pixels, just over the limit. One colour fills all but the last pixel,
    // so the check at the end shows that the walk reached the last column of the last row.
    std::vector<Rgb> pixels(static_cast<size_t>(kWidth) * kHeight, O);
    pixels.back() = W;
    auto source = MakeBitmap(kWidth, kHeight, pixels);
    auto result = ReduceBitmap(source.get(), rdColorCube216, dkNearestColor, 8, nullptr);
    EXPECT_EQ(result->PixelFormat(), pf8bit);
    const std::vector<BYTE> indices = Indices(*result);
    // A row of 1001 one-byte pixels is padded to 1004 bytes in the bitmap; the count must hold the
    // pixels without that padding.
    ASSERT_EQ(indices.size(), pixels.size());
    // By the cube's formula, (153, 102, 51) has the steps 3, 2 and 1, which gives 121. White is
    // the last entry, 215.
    EXPECT_EQ(indices.front(), 36 * 3 + 6 * 2 + 1);
    EXPECT_EQ(indices.back(), 215);
}

TEST(ReductionTest, QuantizedPhotoKeepsItsLikeness) {
    constexpr int kWidth = 320, kHeight = 240;
    const std::vector<Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, 3);
    for (DitherKind kind : {dkNearestColor, dkFloydSteinberg}) {
        auto source = MakeBitmap(kWidth, kHeight, photo);
        auto result = ReduceBitmap(source.get(), rdQuantize, kind, 8, nullptr);
        // Exact colours can't be expected from a photo cut to 256 colours, so the test sets a
        // lower bound on the signal-to-noise ratio, the same one with and without error diffusion.
        EXPECT_GT(truecolor::Psnr(Pixels(*result), photo), 25.0) << "dither " << int{kind};
    }
}

}  // namespace
