// The octree quantizer (order of the colours, which node merges, averages,
// arguments) and the palettes made from it and the fixed ones.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gif/convert/ColorQuantizer.h"
#include "gif/convert/Palettes.h"
#include "gif/model/GIFTypes.h"
#include "gif/render/DIBReader.h"
#include "TrueColorPictures.h"

using namespace korvane::win;

namespace {

using truecolor::Entries;
using truecolor::MakeRow;
using truecolor::PalettePtr;
using truecolor::Rgb;

// The leaf a colour ends in: down by its child indices from the root.
const TOctreeNode* LeafOf(const TColorQuantizer& quantizer, Rgb c) {
    const TOctreeNode* node = quantizer.Root();
    for (int level = 0; node != nullptr && !node->LeafFlag; ++level) {
        const int shift = 7 - level;
        node = node->Children[((c.r >> shift) & 1) * 4 + ((c.g >> shift) & 1) * 2 + ((c.b >> shift) & 1)].get();
    }
    return node;
}

// The quantizer's colours for a picture, in table order.
std::vector<Rgb> Quantize(TBitmap& bitmap, int colors, int bits = 8,
                          const std::function<void(const TColorQuantizer&)>& inspect = nullptr) {
    TColorQuantizer quantizer(colors, bits);
    TDIBReader reader(&bitmap, pf24bit);
    EXPECT_TRUE(quantizer.ScanBitmap(&reader));
    EXPECT_LE(quantizer.LeafTotal(), colors);
    RGBQUAD table[TColorQuantizer::kMaxColors];
    quantizer.ExtractColorTable(table);
    std::vector<Rgb> out;
    for (int i = 0; i < quantizer.LeafTotal(); ++i) {
        EXPECT_EQ(table[i].rgbReserved, 0);
        out.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue});
    }
    if (inspect) inspect(quantizer);
    return out;
}

std::vector<Rgb> Colors(const std::vector<PALETTEENTRY>& entries) {
    std::vector<Rgb> out;
    for (const PALETTEENTRY& e : entries) out.push_back({e.peRed, e.peGreen, e.peBlue});
    return out;
}

TEST(QuantizerTest, FewColoursComeOutExactlyInTheOrderOfTheirBits) {
    // Child index red * 4 + green * 2 + blue at every level: black 0, blue 1,
    // green 2, red 4, white 7; the order of the pixels does not matter.
    const Rgb white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, black{0, 0, 0};
    const Rgb dark{1, 0, 0}, near{1, 0, 1};  // part from black at the last level: indices 4 and 5
    auto bitmap = MakeRow({white, red, white, blue, red, green, near, black, dark, blue, white});
    EXPECT_EQ(Quantize(*bitmap, 256), (std::vector<Rgb>{black, dark, near, blue, green, red, white}));
    // With exactly as many leaves as allowed nothing merges either.
    EXPECT_EQ(Quantize(*bitmap, 7), (std::vector<Rgb>{black, dark, near, blue, green, red, white}));
}

// 256 leaves exactly, then one colour more: the most recently created level-7
// node (the parent of leaves differing in the lowest bits only) folds its
// leaves into their average, weighted by pixels and truncated.
TEST(QuantizerTest, TheColourPastTheLimitMergesTheNewestDeepestNode) {
    struct Case {
        const char* name;
        std::vector<Rgb> pixels;
        Rgb merged;     // the averaged colour that appears
        Rgb lost;       // the colour it replaces
        Rgb survivor;   // a colour that must stay exact
        int mergedPixels, survivorPixels;  // what their leaves count, pixels after the merge included
    };
    std::vector<Case> cases;
    {
        // 255 colours with a level-7 node each (red and green's top seven bits
        // differ), then a pair in one new node: the pair's node merges.
        Case c{"pair completes", {}, {100, 201, 6}, {101, 201, 7}, {0, 0, 0}, 4, 1};
        for (int i = 0; i < 255; ++i) c.pixels.push_back({static_cast<BYTE>(2 * (i % 128)), static_cast<BYTE>(2 * (i / 128)), 0});
        c.pixels.push_back({100, 201, 6});
        for (int n = 0; n < 3; ++n) c.pixels.push_back({101, 201, 7});
        // (100 + 3 x 101) / 4 = 100.75, (6 + 21) / 4 = 6.75: truncated.
        c.merged = {100, 201, 6};
        cases.push_back(c);
    }
    {
        // 128 nodes holding pairs, then a lone colour in a node of its own:
        // merging that node gains nothing, so the next newest node (the last
        // pair's) merges as well.
        Case c{"newcomer alone", {}, {254, 0, 0}, {255, 1, 1}, {9, 99, 199}, 4, 2};
        for (int i = 0; i < 127; ++i) {
            c.pixels.push_back({static_cast<BYTE>(2 * i), 0, 0});
            c.pixels.push_back({static_cast<BYTE>(2 * i + 1), 1, 1});
        }
        c.pixels.push_back({254, 0, 0});
        for (int n = 0; n < 3; ++n) c.pixels.push_back({255, 1, 1});
        c.pixels.push_back({9, 99, 199});
        c.pixels.push_back({9, 99, 199});
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = MakeRow(c.pixels);
        const std::vector<Rgb> colors = Quantize(*bitmap, 256, 8, [&](const TColorQuantizer& quantizer) {
            ASSERT_NE(LeafOf(quantizer, c.merged), nullptr);
            EXPECT_EQ(LeafOf(quantizer, c.merged), LeafOf(quantizer, c.lost));
            EXPECT_EQ(LeafOf(quantizer, c.merged)->PixelTally, c.mergedPixels);
            EXPECT_EQ(LeafOf(quantizer, c.survivor)->PixelTally, c.survivorPixels);
        });
        ASSERT_EQ(colors.size(), 256u);
        EXPECT_EQ(std::count(colors.begin(), colors.end(), c.merged), 1);
        EXPECT_EQ(std::count(colors.begin(), colors.end(), c.lost), 0);
        EXPECT_EQ(std::count(colors.begin(), colors.end(), c.survivor), 1);
        // Every other colour of the picture is still there exactly.
        for (const Rgb& p : c.pixels) {
            if (p == c.lost) continue;
            EXPECT_EQ(std::count(colors.begin(), colors.end(), p), 1) << p;
        }
    }
}

TEST(QuantizerTest, FewerColourBitsAndOneColourAverageWholeRegions) {
    auto bitmap = MakeRow({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {255, 0, 0}, {255, 0, 0}});
    // Leaves at level 1 split by the top bits only.
    EXPECT_EQ(Quantize(*bitmap, 256, 1), (std::vector<Rgb>{{50, 0, 0}, {236, 0, 0}}));
    // A single colour: the root itself ends up as the leaf.
    EXPECT_EQ(Quantize(*bitmap, 1), (std::vector<Rgb>{{162, 0, 0}}));
    EXPECT_EQ(Quantize(*bitmap, 1, 0), (std::vector<Rgb>{{162, 0, 0}}));
}

TEST(QuantizerTest, SumsHoldPastTwoBillion) {
    // 8,421,505 white pixels sum to more than 2^31 per channel.
    constexpr int kWidth = 2903, kHeight = 2901;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) std::fill_n(static_cast<BYTE*>(bitmap.ScanLine(y)), 3 * kWidth, 255);
    EXPECT_EQ(Quantize(bitmap, 2), (std::vector<Rgb>{{255, 255, 255}}));
}

TEST(QuantizerTest, BadArgumentsAndReadersAreRefused) {
    struct Case {
        int colors, bits;
        const char* message;
    };
    for (const Case c : {Case{0, 8, quantizermsg::BadColorCount}, Case{257, 8, quantizermsg::BadColorCount},
                         Case{-1, 8, quantizermsg::BadColorCount}, Case{256, 9, quantizermsg::BadColorBits},
                         Case{256, -1, quantizermsg::BadColorBits}}) {
        try {
            TColorQuantizer quantizer(c.colors, c.bits);
            ADD_FAILURE() << c.colors << " colours, " << c.bits << " bits accepted";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    auto bitmap = MakeRow({{1, 2, 3}}, pf32bit);
    TDIBReader reader(bitmap.get(), pf32bit);
    TColorQuantizer quantizer(256, 8);
    try {
        quantizer.ScanBitmap(&reader);
        ADD_FAILURE() << "a 32-bit reader was scanned";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Unsupported PixelFormat");
    }
}

TEST(QuantizerTest, MergingByHandFollowsDepthThenRecency) {
    TColorQuantizer quantizer(256, 8);
    std::unique_ptr<TOctreeNode> root;
    quantizer.AddPixelColor(root, 0, 0, 0, 0);
    quantizer.AddPixelColor(root, 0, 0, 1, 0);  // same level-7 node as black
    quantizer.AddPixelColor(root, 0, 2, 0, 0);  // a level-7 node of its own, newer
    EXPECT_EQ(quantizer.LeafTotal(), 3);
    ASSERT_TRUE(quantizer.MergeDeepestNode());  // the newest level-7 node: one child, no gain
    EXPECT_EQ(quantizer.LeafTotal(), 3);
    ASSERT_TRUE(quantizer.MergeDeepestNode());  // then black's
    EXPECT_EQ(quantizer.LeafTotal(), 2);
    ASSERT_TRUE(quantizer.MergeDeepestNode());  // level 6: the two level-7 leaves' common parent
    EXPECT_EQ(quantizer.LeafTotal(), 1);
    const TOctreeNode* level6 = root.get();
    for (int level = 0; level < 6; ++level) level6 = level6->Children[0].get();
    ASSERT_NE(level6, nullptr);
    EXPECT_TRUE(level6->LeafFlag);
    EXPECT_EQ(level6->PixelTally, 3);
    EXPECT_EQ(level6->GreenTotal, 2);
    EXPECT_EQ(level6->BlueTotal, 1);
    EXPECT_EQ(level6->NextReducible, nullptr);
    // The quantizer's own lists hold the nodes it made here.
    EXPECT_EQ(quantizer.ReducibleLists()[6], nullptr);
    EXPECT_NE(quantizer.ReducibleLists()[5], nullptr);
    TColorQuantizer empty(4, 8);
    EXPECT_FALSE(empty.MergeDeepestNode());
}

void CollectLeaves(const TOctreeNode* node, std::vector<Rgb>& out) {
    if (node == nullptr) return;
    if (node->LeafFlag) {
        out.push_back({static_cast<BYTE>(node->RedTotal / node->PixelTally),
                       static_cast<BYTE>(node->GreenTotal / node->PixelTally),
                       static_cast<BYTE>(node->BlueTotal / node->PixelTally)});
        return;
    }
    for (const auto& child : node->Children) CollectLeaves(child.get(), out);
}

// The scan remembers the previous pixel's way down the tree; a plain descent
// from the root for every pixel, with the same merging, must give the same
// palette.
TEST(QuantizerTest, ScanningMatchesAPlainDescentPerPixel) {
    constexpr int kWidth = 160, kHeight = 120;
    const std::vector<Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, 21);
    struct Case {
        int colors, bits;
    };
    for (const Case c : {Case{256, 8}, Case{16, 8}, Case{2, 8}, Case{64, 5}, Case{256, 3}}) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours, " + std::to_string(c.bits) + " bits");
        auto bitmap = truecolor::MakeBitmap(kWidth, kHeight, photo);
        const std::vector<Rgb> scanned = Quantize(*bitmap, c.colors, c.bits);
        TColorQuantizer plain(c.colors, c.bits);
        std::unique_ptr<TOctreeNode> root;
        for (const Rgb& p : photo) {
            plain.AddPixelColor(root, p.r, p.g, p.b, 0);
            while (plain.LeafTotal() > c.colors) ASSERT_TRUE(plain.MergeDeepestNode());
        }
        std::vector<Rgb> expected;
        CollectLeaves(root.get(), expected);
        EXPECT_EQ(scanned, expected);
    }
}

TEST(PalettesTest, FixedPalettesHoldTheirGreys) {
    struct Case {
        const char* name;
        std::function<HPALETTE()> make;
        std::vector<BYTE> greys;
    };
    std::vector<BYTE> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = static_cast<BYTE>(i);
    for (const Case& c : {Case{"grey ramp", MakeGrayRampPalette, ramp}, Case{"black and white", MakeBlackWhitePalette, {0, 255}},
                          Case{"Windows greys", MakeWindowsGrayPalette, {0, 128, 192, 255}}}) {
        SCOPED_TRACE(c.name);
        PalettePtr palette(c.make());
        const std::vector<PALETTEENTRY> entries = Entries(palette.get());
        ASSERT_EQ(entries.size(), c.greys.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ((Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue}), (Rgb{c.greys[i], c.greys[i], c.greys[i]}));
            EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE);
        }
    }
    PalettePtr halftone(MakeHalftonePalette());
    HDC screen = GetDC(nullptr);
    PalettePtr expected(CreateHalftonePalette(screen));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(Colors(Entries(halftone.get())), Colors(Entries(expected.get())));
}

TEST(PalettesTest, OptimizedPaletteKeepsItsSizeAndSystemColours) {
    const std::vector<PALETTEENTRY> system = Entries(HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    ASSERT_EQ(system.size(), 20u);
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, olive{120, 130, 10};
    for (const std::vector<Rgb>& picture : {std::vector<Rgb>{red, blue, olive}, truecolor::PhotoPixels(64, 48, 7)}) {
        const int width = picture.size() == 3 ? 3 : 64;
        auto bitmap = truecolor::MakeBitmap(width, static_cast<int>(picture.size()) / width, picture, pf32bit);
        PalettePtr palette(MakeOptimizedPalette(bitmap.get(), 16, 8, true));
        EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
        const std::vector<PALETTEENTRY> entries = Entries(palette.get());
        ASSERT_EQ(entries.size(), 256u);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Colors({entries[i]}), Colors({system[i]})) << i;
        for (int i = 10; i < 20; ++i) EXPECT_EQ(Colors({entries[236 + i]}), Colors({system[i]})) << i;
        for (const PALETTEENTRY& e : entries) EXPECT_EQ(e.peFlags, 0);
    }
    // Fewer colours than asked: the quantized ones in order, then black.
    auto bitmap = MakeRow({red, blue, olive});
    TDIBReader reader(bitmap.get(), pf24bit);
    PalettePtr palette(MakeOptimizedPaletteFromReader(&reader, 5, 8, false));
    EXPECT_EQ(Colors(Entries(palette.get())), (std::vector<Rgb>{blue, olive, red, {0, 0, 0}, {0, 0, 0}}));
    PalettePtr withSystem(MakeOptimizedPaletteFromReader(&reader, 5, 8, true));
    const std::vector<PALETTEENTRY> entries = Entries(withSystem.get());
    EXPECT_EQ(Colors({entries[10], entries[11], entries[12], entries[13], entries[245]}),
              (std::vector<Rgb>{blue, olive, red, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_THROW(MakeOptimizedPaletteFromReader(&reader, 0, 8, false), GIFException);
}

}  // namespace
