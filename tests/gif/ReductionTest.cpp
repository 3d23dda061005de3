// Colour reduction: every method's palette and lookup on one fixture, every
// dither kind against the plain ditherer walk, the quantized palette's size,
// the empty results and the errors.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "TrueColorPictures.h"
#include "gif/convert/AnimationReducer.h"
#include "gif/convert/ColorReduction.h"
#include "gif/convert/QualityReduction.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFLocalColorMap.h"
#include "gif/model/GIFSubImage.h"
#include "gif/convert/Palettes.h"
#include "gif/model/GIFTypes.h"
#include "gif/render/DIBAccess.h"
#include "gif/render/DIBReader.h"
#include "gif/render/FastColorLookup.h"
#include "gif/render/GrayScaleLookup.h"
#include "gif/render/MonochromeLookup.h"
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {

using truecolor::Entries;
using truecolor::Indices;
using truecolor::MakeBitmap;
using truecolor::MakePalette;
using truecolor::PalettePtr;
using truecolor::Pixels;
using truecolor::Rgb;

// Five of these lie at the corners of the colour cube and two are greys. O (200, 100, 50) is the
// odd one, in none of the fixed palettes tested below, so its column shows how a method picks a
// substitute.
const Rgb K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, M{128, 128, 128},
    S{192, 192, 192}, O{200, 100, 50};
const std::vector<Rgb> kFixture = {K, W, R, G, B, M, S, O};  // 4 x 2

Rgb Grey(BYTE v) { return {v, v, v}; }

// Reduces the same eight pixels with each method in turn. Nearest colour is used as the dither
// kind so that no error passes between pixels and each expected colour depends on its own pixel
// alone.
TEST(ReductionTest, EachMethodReducesWithItsPaletteAndLookup) {
    const std::vector<Rgb> callerColors = {{10, 10, 10}, {250, 250, 250}, R};
    PalettePtr caller = MakePalette(callerColors);
    const Rgb d = callerColors[0], l = callerColors[1];
    struct Case {
        ReductionMethod method;
        TPixelFormat format;
        std::vector<Rgb> expected;
    };
    // Each row lists the fixture's colours after the reduction, in fixture order. The cube does
    // not take the nearest step: 200 becomes 153 although 204 is closer, while 100 becomes 102 and
    // 50 becomes 51. The monochrome row agrees with the grey row cut between 124 (black) and 128
    // (white). With the caller's palette O goes to R: its squared distance is 15525, against 45800
    // to d and 65000 to l.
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
        // The bitmap starts at 32 bits so that a conversion by the reduction can be seen in its
        // format afterwards.
        auto source = MakeBitmap(4, 2, kFixture, pf32bit);
        // The caller's palette is passed for every method, which also shows that the methods with
        // a palette of their own ignore it.
        std::unique_ptr<TBitmap> result = ReduceBitmap(source.get(), c.method, dkNearestColor, 8, caller.get());
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->GetWidth(), 4);
        ASSERT_EQ(result->GetHeight(), 2);
        EXPECT_EQ(result->PixelFormat(), c.format);
        EXPECT_EQ(Pixels(*result), c.expected);
        // Only rdNone leaves the source as it was; the others read it at 24 bits.
        EXPECT_EQ(source->PixelFormat(), c.method == rdNone ? pf32bit : pf24bit);
        // The conversion to 24 bits may change the format of the source but not its colours.
        EXPECT_EQ(Pixels(*source), kFixture);
    }
    // Neither the caller's palette nor the stock one was deleted.
    EXPECT_EQ(Entries(caller.get()).size(), 3u);
    EXPECT_EQ(Entries(HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE))).size(), 20u);
}

// The reference: the palette and lookup of the method made here, and every
// pixel through the ditherer's own DitherPixel in its column order.
std::vector<BYTE> PlainWalk(TBitmap& source, TColorLookup& lookup, DitherKind kind) {
    // The rows are read as three bytes a pixel, blue first, so the source has to be a 24-bit
    // bitmap. The lookup is handed over by address and must outlive the ditherer.
    const int width = source.GetWidth();
    auto ditherer = CreateDitherer(kind, width, &lookup);
    std::vector<BYTE> indices(static_cast<size_t>(width) * source.GetHeight());
    for (int y = 0; y < source.GetHeight(); ++y) {
        const auto* row = static_cast<const BYTE*>(source.ScanLine(y));
        // DitherPixel takes these as its last arguments; the walk needs only the returned index
        // and does not read them.
        BYTE r, g, b;
        // The ditherer, not the loop, decides which column comes next, and each DitherPixel call
        // has to move it on. Testing both ends lets a row run from left to right or from right to
        // left.
        for (int x = ditherer->Column(); x >= 0 && x < width; x = ditherer->Column())
            indices[static_cast<size_t>(y) * width + x] =
                ditherer->DitherPixel(row[3 * x + 2], row[3 * x + 1], row[3 * x], r, g, b);
        // Puts the column back inside the picture for the next row. Without it Column() would
        // still be outside and the remaining rows would keep their zeros.
        ditherer->NextRow();
    }
    return indices;
}

// For each method and dither kind the reference is built from the same palette and lookup classes
// as the method's, then index for index and colour for colour compared with what ReduceBitmap
// returns.
TEST(ReductionTest, EveryDitherKindGivesWhatThePlainWalkGives) {
    // A 24-bit row of 37 pixels takes 111 bytes and is padded to 112, so code that took the rows
    // as packed would drift by a byte a row.
    constexpr int kWidth = 37, kHeight = 23;
    const std::vector<Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, 11);
    // Few colours far apart: the fast lookup's cells answer by the first colour
    // asked, so the order of the walk shows.
    PalettePtr coarse = MakePalette({K, W, R, B, {90, 160, 40}});
    struct Method {
        ReductionMethod method;
        // Takes the source because the quantized palette is computed from the picture; the other
        // entries ignore it.
        std::function<PalettePtr(TBitmap&)> palette;
        std::function<std::unique_ptr<TColorLookup>(HPALETTE)> lookup;
    };
    auto fast = [](HPALETTE p) -> std::unique_ptr<TColorLookup> { return std::make_unique<TFastColorLookup>(p); };
    // The palettes go into a PalettePtr, made anew for each run. The last entry therefore hands
    // out a copy of coarse, which is still needed for ReduceBitmap and for the runs after it.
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
        // Runs over the enumeration as integers, the last kind included, so the kinds have to be
        // numbered without gaps.
        for (int kind = dkNearestColor; kind <= kLastDitherKind; ++kind) {
            SCOPED_TRACE("method " + std::to_string(m.method) + ", dither " + std::to_string(kind));
            auto source = MakeBitmap(kWidth, kHeight, photo);
            PalettePtr palette = m.palette(*source);
            // Made anew for each run: the fast lookup remembers the first answer for a cell, and
            // one kept from the run before would answer by that run's order of colours.
            std::unique_ptr<TColorLookup> lookup = m.lookup(palette.get());
            // The walk comes before ReduceBitmap, which may convert the source it is given.
            const std::vector<BYTE> expected = PlainWalk(*source, *lookup, static_cast<DitherKind>(kind));
            std::unique_ptr<TBitmap> result =
                ReduceBitmap(source.get(), m.method, static_cast<DitherKind>(kind), 8, coarse.get());
            EXPECT_EQ(Indices(*result), expected);
            // The bitmap's table may be longer than the palette that was asked for, so only the
            // leading entries are compared. The size check has to stop the test first, or got[i]
            // could read past the end.
            const std::vector<PALETTEENTRY> want = Entries(palette.get()), got = Entries(result->Palette());
            ASSERT_GE(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ((Rgb{got[i].peRed, got[i].peGreen, got[i].peBlue}),
                          (Rgb{want[i].peRed, want[i].peGreen, want[i].peBlue}))
                    << i;
        }
    }
}

// When a pixel is already a colour of the palette there is no error to spread, so every kernel
// must give the same indices, those computed here without any lookup.
TEST(ReductionTest, CubeColoursPassEveryKernelUnchanged) {
    constexpr int kWidth = 9, kHeight = 4;
    std::vector<Rgb> pixels;
    std::vector<BYTE> expected;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Steps of 0 to 5 for each channel, 51 apart. For x = 4, y = 1 they are 4, 5 and 3:
            // the colour (204, 255, 153) and the index 36 * 4 + 6 * 5 + 3 = 177.
            const int r = x % 6, g = (x + y) % 6, b = (2 * x + y) % 6;
            pixels.push_back({static_cast<BYTE>(51 * r), static_cast<BYTE>(51 * g), static_cast<BYTE>(51 * b)});
            expected.push_back(static_cast<BYTE>(36 * r + 6 * g + b));
        }
    for (int kind = dkNearestColor; kind <= kLastDitherKind; ++kind) {
        auto source = MakeBitmap(kWidth, kHeight, pixels);
        // No palette is needed here; only rdUsePalette reads the caller's.
        auto result = ReduceBitmap(source.get(), rdColorCube216, static_cast<DitherKind>(kind), 8, nullptr);
        EXPECT_EQ(Indices(*result), expected) << "dither " << kind;
    }
}

// Checks the two smallest palettes by their exact entries, then that bit counts out of range
// behave as the nearest valid one.
TEST(ReductionTest, QuantizedPaletteHasTwoToTheBitsColours) {
    const std::vector<Rgb> blackWhite = {K, W, W, K, K, W};
    {
        auto source = MakeBitmap(3, 2, blackWhite);
        auto result = ReduceBitmap(source.get(), rdQuantize, dkNearestColor, 1, nullptr);
        // One bit gives two colours, black first. The table may hold more entries than that, so
        // only its first two are looked at.
        const std::vector<PALETTEENTRY> table = Entries(result->Palette());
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
    // Each call makes its own source, since a reduction can change the bitmap it reads. Indices
    // and colours are both returned, so that two results are equal only if table and pixels agree.
    auto reduce = [&](int bits) {
        auto source = MakeBitmap(40, 30, photo);
        auto result = ReduceBitmap(source.get(), rdQuantize, dkFloydSteinberg, bits, nullptr);
        return std::make_pair(Indices(*result), Pixels(*result));
    };
    EXPECT_EQ(reduce(9), reduce(8));
    EXPECT_EQ(reduce(31), reduce(8));
    EXPECT_EQ(reduce(-1), reduce(0));
    // Guards the comparisons above: if the bit count had no effect at all, they would hold as
    // well.
    EXPECT_NE(reduce(7), reduce(8));
}

// A request that cannot be met is answered with a bitmap of no size, neither null nor an
// exception.
TEST(ReductionTest, UnknownMethodsKindsAndEmptyPalettesGiveAnEmptyBitmap) {
    struct Case {
        ReductionMethod method;
        DitherKind dither;
        bool withPalette;
    };
    // The rows with an unknown method or kind get this valid palette, so that a missing palette
    // cannot be the reason for their empty result.
    PalettePtr palette = MakePalette({K, W});
    for (const Case c : {Case{rdUsePalette, dkNearestColor, false}, Case{rdUsePalette, dkBurkes, false},
                         Case{static_cast<ReductionMethod>(10), dkNearestColor, true},
                         Case{static_cast<ReductionMethod>(255), dkFloydSteinberg, true},
                         Case{rdColorCube216, static_cast<DitherKind>(7), true},
                         Case{rdQuantize, static_cast<DitherKind>(200), true}}) {
        SCOPED_TRACE("method " + std::to_string(c.method) + ", dither " + std::to_string(c.dither));
        auto source = MakeBitmap(4, 2, kFixture, pf32bit);
        auto result = ReduceBitmap(source.get(), c.method, c.dither, 8, c.withPalette ? palette.get() : nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->GetEmpty());
        EXPECT_EQ(result->GetWidth(), 0);
        // The source is converted to 24 bits even when nothing comes of the reduction, so a caller
        // cannot count on finding it untouched.
        EXPECT_EQ(source->PixelFormat(), pf24bit);
    }
}

// Unlike an unknown method, a source without pixels raises an exception, whichever way the palette
// is made: fixed cube, quantized or system colours.
TEST(ReductionTest, AnEmptySourceRaisesTheWritersError) {
    for (ReductionMethod method : {rdColorCube216, rdQuantize, rdWindows20}) {
        TBitmap source;
        try {
            ReduceBitmap(&source, method, dkFloydSteinberg, 8, nullptr);
            // Records the failure without throwing, so the handler below does not catch it.
            ADD_FAILURE() << "method " << int{method} << " reduced an empty bitmap";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Invalid image dimensions");
        }
    }
}

TEST(ReductionTest, LargePicturesComeOutAt8Bits) {
    // Above 500,000 pixels the result starts as a 1-bit bitmap.
    constexpr int kWidth = 1001, kHeight = 500;
    // 1001 * 500 is 500,500 pixels, just over the limit. All have one colour but the last, which
    // shows that the walk reaches the end of the last row.
    std::vector<Rgb> pixels(static_cast<size_t>(kWidth) * kHeight, O);
    pixels.back() = W;
    auto source = MakeBitmap(kWidth, kHeight, pixels);
    auto result = ReduceBitmap(source.get(), rdColorCube216, dkNearestColor, 8, nullptr);
    EXPECT_EQ(result->PixelFormat(), pf8bit);
    const std::vector<BYTE> indices = Indices(*result);
    ASSERT_EQ(indices.size(), pixels.size());
    // O falls on the cube steps 3, 2 and 1, as in the first test, which makes index 121.
    EXPECT_EQ(indices.front(), 36 * 3 + 6 * 2 + 1);
    // White is step 5 in each channel: 180 + 30 + 5.
    EXPECT_EQ(indices.back(), 215);
}

TEST(ReductionTest, QuantizedPhotoKeepsItsLikeness) {
    constexpr int kWidth = 320, kHeight = 240;
    const std::vector<Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, 3);
    for (DitherKind kind : {dkNearestColor, dkFloydSteinberg}) {
        auto source = MakeBitmap(kWidth, kHeight, photo);
        auto result = ReduceBitmap(source.get(), rdQuantize, kind, 8, nullptr);
        EXPECT_GT(truecolor::Psnr(Pixels(*result), photo), 25.0) << "dither " << int{kind};
    }
}


// --- The quality reduction ---------------------------------------------------------

namespace quality {

using truecolor::PhotoPixels;
using truecolor::Psnr;

// Compares Find with a search through the whole palette for 20,000 colours, at both cell sizes and
// from a palette of one colour to one of 256.
TEST(QualityReduction, TheNearestColourIsTheExactNearestOfEveryPalette) {
    // A fixed seed repeats the run, but how the distribution maps the generator's output is left
    // to the standard library, so no check may rest on particular colours.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const size_t size : {size_t{1}, size_t{2}, size_t{17}, size_t{256}}) {
        for (const int cellBits : {TNearestColor::kFineCellBits, TNearestColor::kCoarseCellBits}) {
            SCOPED_TRACE(std::to_string(size) + " colours, cell bits " + std::to_string(cellBits));
            std::vector<TRgb> palette(size);
            for (TRgb& c : palette)
                c = TRgb{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng))};
            const TNearestColor nearest(palette, cellBits);
            // Squared distance, at most 3 * 255 * 255 = 195,075, which fits an int and needs no
            // root to be compared.
            auto distance = [&](size_t i, int r, int g, int b) {
                const int dr = r - palette[i].red, dg = g - palette[i].green, db = b - palette[i].blue;
                return dr * dr + dg * dg + db * db;
            };
            int wrong = 0;
            for (int n = 0; n < 20000; ++n) {
                // Random colours, and the cube's corners and cell edges now and then.
                const int r = n % 7 == 0 ? (n % 2) * 255 : n % 5 == 0 ? (byte(rng) | 15) : byte(rng);
                // Clearing the low four bits gives the first value of a step of 16, as setting
                // them for red gives the last: 35 becomes 32 here and would become 47 there.
                const int g = byte(rng), b = n % 3 == 0 ? (byte(rng) & ~15) : byte(rng);
                int best = distance(0, r, g, b);
                for (size_t i = 1; i < size; ++i) best = std::min(best, distance(i, r, g, b));
                // Distances are compared, not indices: with equal or equally distant entries more
                // than one index is right.
                if (distance(nearest.Find(r, g, b), r, g, b) != best) ++wrong;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The grid's lists are drawn from coarser grids' lists: palettes crowded
// into one corner, with repeated entries, and spread along a grey line give
// cells whose candidates a coarser cell cuts hardest.
TEST(QualityReduction, TheNearestColourIsExactForCrowdedPalettes) {
    // The narrow range crowds the first palette into red 200 to 212, green 30 to 42 and blue 0 to
    // 12.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255), near(0, 12);
    std::vector<std::vector<TRgb>> palettes(3);
    for (int i = 0; i < 256; ++i) {
        const auto n = [&] { return static_cast<uint8_t>(near(rng)); };
        palettes[0].push_back(TRgb{static_cast<uint8_t>(200 + n()), static_cast<uint8_t>(30 + n()), n()});
        // Entry i / 4 is already there, as it never exceeds i. The first 64 colours of the first
        // palette each appear four times in a row, so 256 entries hold at most 64 colours.
        palettes[1].push_back(palettes[0][static_cast<size_t>(i / 4)]);
        // Runs from (0, 0, 255) to (255, 255, 128), blue falling by one for every two steps of red
        // and green.
        palettes[2].push_back(TRgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i / 2)});
    }
    for (size_t p = 0; p < palettes.size(); ++p) {
        const std::vector<TRgb>& palette = palettes[p];
        for (const int cellBits : {TNearestColor::kFineCellBits, TNearestColor::kCoarseCellBits, 1}) {
            SCOPED_TRACE("palette " + std::to_string(p) + ", cell bits " + std::to_string(cellBits));
            const TNearestColor nearest(palette, cellBits);
            int wrong = 0;
            for (int n = 0; n < 20000; ++n) {
                // Every second colour has its green in the crowded palettes' own range, 30 to 42;
                // with green drawn from the full range alone few would come near them.
                const int r = byte(rng), g = n % 2 == 0 ? byte(rng) : 30 + near(rng), b = byte(rng);
                auto distance = [&](const TRgb& c) {
                    return (r - c.red) * (r - c.red) + (g - c.green) * (g - c.green) + (b - c.blue) * (b - c.blue);
                };
                int best = distance(palette[0]);
                for (const TRgb& c : palette) best = std::min(best, distance(c));
                if (distance(palette[nearest.Find(r, g, b)]) != best) ++wrong;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(QualityReduction, PicturesOfFewEnoughColoursKeepThemExactly) {
    // 27 colours: three levels of each channel.
    std::vector<Rgb> pixels;
    // The levels are 0, 127, 254 for red, 0, 120, 240 for green and 0, 100, 200 for blue. i = 14
    // gives (254, 120, 100). The 108 pixels run through all 27 combinations four times.
    for (int i = 0; i < 9 * 12; ++i)
        pixels.push_back({static_cast<BYTE>(i % 3 * 127), static_cast<BYTE>(i / 3 % 3 * 120), static_cast<BYTE>(i / 9 % 3 * 100)});
    auto source = MakeBitmap(9, 12, pixels);
    const std::unique_ptr<TBitmap> reduced = ReduceBitmapQuality(source.get(), kDefaultQuality, 256);
    EXPECT_EQ(reduced->PixelFormat(), pf8bit);
    // Up to 256 colours were allowed, but the table holds just those in use.
    EXPECT_EQ(Entries(reduced->Palette()).size(), 27u);
    EXPECT_EQ(Pixels(*reduced), pixels);
    // Fewer colours asked for than the picture has: no more than that.
    const std::unique_ptr<TBitmap> eight = ReduceBitmapQuality(source.get(), kDefaultQuality, 8);
    EXPECT_LE(Entries(eight->Palette()).size(), 8u);
}

// Reduces one photo both ways with the same number of colours and compares the two by their PSNR
// against it. By the usual definition, a lead of 2 dB means a mean squared error about 1.58 times
// smaller, and 1 dB about 1.26 times.
TEST(QualityReduction, APhotoComesOutCloserThanTheOctreeGivesIt) {
    constexpr int kWidth = 320, kHeight = 200;
    const std::vector<Rgb> photo = PhotoPixels(kWidth, kHeight, 5);
    struct Case {
        int32_t colors;
        double atLeastOverOctree;  // dB
    } const cases[] = {{256, 2.0}, {64, 2.0}, {16, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours");
        auto forQuality = MakeBitmap(kWidth, kHeight, photo);
        const std::unique_ptr<TBitmap> ours = ReduceBitmapQuality(forQuality.get(), kDefaultQuality, c.colors);
        EXPECT_LE(Entries(ours->Palette()).size(), static_cast<size_t>(c.colors));
        // A second bitmap, so that the octree does not start from one the other reduction has
        // already worked on.
        auto forOctree = MakeBitmap(kWidth, kHeight, photo);
        // The bit count whose power of two is c.colors. Anything other than 256 or 64 falls to 4
        // bits, so a new case needs its own branch here.
        const int bits = c.colors == 256 ? 8 : c.colors == 64 ? 6 : 4;
        const std::unique_ptr<TBitmap> octree = ReduceBitmap(forOctree.get(), rdQuantize, dkNearestColor, bits, nullptr);
        const double oursPsnr = Psnr(Pixels(*ours), photo), octreePsnr = Psnr(Pixels(*octree), photo);
        EXPECT_GE(oursPsnr, octreePsnr + c.atLeastOverOctree) << oursPsnr << " dB against the octree's " << octreePsnr;
    }
}

// Rows of blue, green, red bytes of a picture.
std::vector<uint8_t> BgrOf(const std::vector<Rgb>& pixels) {
    // The rows follow one another without padding, which is why the callers give kWidth * 3 as the
    // row length.
    std::vector<uint8_t> bgr;
    for (const Rgb& c : pixels) bgr.insert(bgr.end(), {c.b, c.g, c.r});
    return bgr;
}

// The reducer carries what the screen shows from one frame to the next, so the calls on it have to
// stay in this order: each result depends on the frames before it.
TEST(QualityReduction, AnAnimationDrawsOnlyWhatChangedAndShowsItWithinTheTolerance) {
    constexpr int kWidth = 64, kHeight = 40;
    std::vector<Rgb> first = PhotoPixels(kWidth, kHeight, 9);
    TAnimationReducer reducer(kWidth, kHeight, kDefaultQuality, 256, false);
    const TReducedFrame a = reducer.Reduce(BgrOf(first).data(), kWidth * 3, nullptr);
    // With nothing shown yet, the first frame has to cover the whole screen and has no pixel to
    // leave out, hence no transparent index.
    EXPECT_EQ(std::make_tuple(a.left, a.top, a.width, a.height), std::make_tuple(0, 0, kWidth, kHeight));
    EXPECT_EQ(a.transparentIndex, -1);

    // The same picture again: only pixels whose colour showed farther off
    // than the tolerance are drawn again, and then nothing.
    const TReducedFrame same = reducer.Reduce(BgrOf(first).data(), kWidth * 3, nullptr);
    if (!same.unchanged) {
        size_t drawn = 0;
        // A pixel with the transparent index leaves what is shown. If the frame has no such index,
        // -1 equals no byte and all its pixels count as drawn.
        for (uint8_t index : same.indexes) drawn += index != same.transparentIndex ? 1 : 0;
        EXPECT_LT(drawn, first.size() / 10);
    }

    // A block of 10 x 6 pixels at (20, 30) changes; a change within the
    // tolerance elsewhere does not count.
    std::vector<Rgb> second = first;
    for (int y = 30; y < 36; ++y)
        for (int x = 20; x < 30; ++x) second[static_cast<size_t>(y) * kWidth + x] = {250, 10, 10};
    // One step of red in the top row, capped at 255. If it counted as a change, the box below
    // would have to start at row 0 instead of 30.
    second[5].r = static_cast<BYTE>(std::min(255, second[5].r + 1));
    const TReducedFrame b = reducer.Reduce(BgrOf(second).data(), kWidth * 3, nullptr);
    EXPECT_EQ(std::make_tuple(b.left, b.top, b.width, b.height), std::make_tuple(20, 30, 10, 6));
    EXPECT_EQ(b.transparentIndex, -1) << "every pixel of the box changed";
    const std::vector<uint8_t>& shown = reducer.Shown();
    const int tolerance = QualityUnchangedTolerance(kDefaultQuality);
    int far = 0;
    for (size_t p = 0; p < second.size(); ++p) {
        const Rgb want = second[p];
        // Shown() holds blue, green, red, so the red of pixel p is at p * 3 + 2.
        const Rgb got{shown[p * 3 + 2], shown[p * 3 + 1], shown[p * 3]};
        const bool inBlock = want == Rgb{250, 10, 10};
        // Pixels of the block must match exactly; the rest of the photo may be up to 64 off in red
        // and in green.
        if (inBlock && !(got == want)) ++far;  // a colour of its own in the palette
        if (!inBlock && (std::abs(got.r - want.r) > 64 || std::abs(got.g - want.g) > 64)) ++far;
    }
    EXPECT_EQ(far, 0);
    EXPECT_LE(std::abs(shown[5 * 3 + 2] - second[5].r), tolerance + 64);

    // Transparent pixels of a frame drawn on a cleared screen take the transparent index.
    TAnimationReducer clearing(kWidth, kHeight, kDefaultQuality, 256, true);
    // One byte a pixel, not three: nonzero marks a pixel as transparent.
    std::vector<uint8_t> clear(static_cast<size_t>(kWidth) * kHeight, 0);
    for (int x = 0; x < kWidth; ++x) clear[x] = 1;  // the top row
    const TReducedFrame c = clearing.Reduce(BgrOf(first).data(), kWidth * 3, clear.data());
    // Has to stop the test when there is no transparent index, as the comparisons below would mean
    // nothing with -1.
    ASSERT_GE(c.transparentIndex, 0);
    EXPECT_LE(c.palette.size(), 256u);
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(c.indexes[static_cast<size_t>(x)], c.transparentIndex);
    // The first pixel of the second row, just below the cleared ones. Both this and the loop above
    // count on a frame as wide as the screen that starts at its top left corner.
    EXPECT_NE(c.indexes[static_cast<size_t>(kWidth)], c.transparentIndex);
}

// Adds the same photo to two images, one set to the quality reduction and one to the octree, and
// turns each frame's indices back into colours through its local table to compare them.
TEST(QualityReduction, AnImageUsesItWhenItsReductionQualityIsSet) {
    constexpr int kWidth = 80, kHeight = 50;
    const std::vector<Rgb> photo = PhotoPixels(kWidth, kHeight, 3);
    TGIFImage image;
    // The settings come before AddFrame, which does the reduction; set afterwards they would come
    // too late for this frame.
    image.ReductionQuality = 90;
    image.ReductionColors = 32;
    auto bitmap = MakeBitmap(kWidth, kHeight, photo, pf32bit);
    image.AddFrame(bitmap.get());
    TGIFSubImage* frame = image.FrameAt(0);
    EXPECT_LE(frame->LocalColorMap()->ColorCount(), 32);
    std::vector<Rgb> shown;
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i) {
        const TColor color = frame->LocalColorMap()->ColorAt(frame->IndexData()[i]);
        shown.push_back({GetRValue(color), GetGValue(color), GetBValue(color)});
    }
    TGIFImage octreeImage;
    octreeImage.ReductionSetting = rdQuantize;
    // Five bits are 32 colours, the number the other image is allowed, so the comparison is
    // between equal table sizes.
    octreeImage.ReductionBitCount = 5;
    auto again = MakeBitmap(kWidth, kHeight, photo, pf32bit);
    octreeImage.AddFrame(again.get());
    TGIFSubImage* octreeFrame = octreeImage.FrameAt(0);
    std::vector<Rgb> octreeShown;
    for (int32_t i = 0; i < octreeFrame->IndexDataSize(); ++i) {
        const TColor color = octreeFrame->LocalColorMap()->ColorAt(octreeFrame->IndexData()[i]);
        octreeShown.push_back({GetRValue(color), GetGValue(color), GetBValue(color)});
    }
    EXPECT_GT(Psnr(shown, photo), Psnr(octreeShown, photo));
}

}  // namespace quality
}  // namespace
