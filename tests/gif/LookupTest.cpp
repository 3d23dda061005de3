// The four colour lookups: closed-form answers at their level boundaries, and
// the fast lookup's search, tie rule and cell cache.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gif/render/FastColorLookup.h"
#include "gif/render/GrayScaleLookup.h"
#include "gif/render/MonochromeLookup.h"
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {

struct Rgb {
    BYTE r, g, b;
    // Lets EXPECT_EQ compare a whole colour at once, as ExpectAnswers does with the answer and the
    // expected one.
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Makes PalettePtr the sole owner of a GDI palette; unique_ptr calls it only for a non-null
// handle, on scope exit or on reset().
struct PaletteDeleter {
    void operator()(HPALETTE__* palette) const { DeleteObject(palette); }
};
using PalettePtr = std::unique_ptr<HPALETTE__, PaletteDeleter>;

PalettePtr MakePalette(const std::vector<Rgb>& colors) {
    // LOGPALETTE ends in a variable-length entry array, so header and entries must share one
    // block. The block is freed on return, which is fine because CreatePalette makes its own copy.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = static_cast<WORD>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) log->palPalEntry[i] = {colors[i].r, colors[i].g, colors[i].b, 0};
    return PalettePtr(CreatePalette(log));
}

struct Answer {
    BYTE index;
    Rgb color;
};
// MatchColor gives its answer in two ways: the index as return value, the colour through the last
// three arguments. Both are kept so tests can check that they agree.
Answer Ask(TColorLookup& lookup, Rgb in) {
    Answer a{};
    a.index = lookup.MatchColor(in.r, in.g, in.b, a.color.r, a.color.g, a.color.b);
    return a;
}

struct ClosedFormCase {
    Rgb in;
    BYTE index;
    Rgb out;
};

void ExpectAnswers(TColorLookup& lookup, const std::vector<ClosedFormCase>& cases) {
    for (const auto& c : cases) {
        // The casts to int print the channels as numbers; a BYTE would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "in " << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b));
        const Answer a = Ask(lookup, c.in);
        EXPECT_EQ(a.index, c.index);
        EXPECT_EQ(a.color, c.out);
    }
}

// An answer is built from one level per channel, 0 to 5: the index is 36 * red + 6 * green + blue
// and each output channel is 51 * level. For 150, 200, 201 the levels are 3, 3, 4, giving index
// 130 and colour 153, 153, 204.
TEST(LookupTest, CubeLevelsAndIndices) {
    TNetscapeColorLookup lookup(nullptr);
    EXPECT_EQ(lookup.ColorCount(), 216);
    ExpectAnswers(lookup, {
        {{255, 255, 255}, 215, {255, 255, 255}},
        {{47, 48, 0}, 6, {0, 51, 0}},          // levels 0, 1, 0
        {{128, 128, 128}, 86, {102, 102, 102}},  // levels 2, 2, 2
        {{0, 0, 0}, 0, {0, 0, 0}},
        {{98, 99, 149}, 36 * 1 + 6 * 2 + 2, {51, 102, 102}},   // upper edges of levels 1 and 2
        {{150, 200, 201}, 36 * 3 + 6 * 3 + 4, {153, 153, 204}},
        {{251, 252, 0}, 36 * 4 + 6 * 5, {204, 255, 0}},        // red varies slowest
    });
}

// The index is the grey value itself. The pure primaries answer 76, 149 and 28, which add up to
// 253, yet white must answer 255: the fraction may be dropped only after the weighted channels are
// summed.
TEST(LookupTest, GreyWeights) {
    TGrayScaleLookup lookup(nullptr);
    EXPECT_EQ(lookup.ColorCount(), 256);
    ExpectAnswers(lookup, {
        {{255, 0, 0}, 76, {76, 76, 76}},
        {{0, 255, 0}, 149, {149, 149, 149}},
        {{0, 0, 255}, 28, {28, 28, 28}},
        {{255, 255, 255}, 255, {255, 255, 255}},
        {{0, 0, 0}, 0, {0, 0, 0}},
    });
}

// The sum for a grey is 256 times its level, so 127 gives 32512 and 128 gives 32768, and the
// threshold lies between. Full green alone passes it, full red does not.
TEST(LookupTest, MonochromeThreshold) {
    TMonochromeLookup lookup(nullptr);
    EXPECT_EQ(lookup.ColorCount(), 2);
    ExpectAnswers(lookup, {
        {{127, 127, 127}, 0, {0, 0, 0}},  // sum 32512 is not above the threshold
        {{128, 128, 128}, 1, {255, 255, 255}},
        {{0, 255, 0}, 1, {255, 255, 255}},
        {{255, 0, 0}, 0, {0, 0, 0}},
    });
}

// Distance is the plain sum of channel differences: from 200, 100, 200 it is 500 to black and 265
// to white. In the shared-cell case both entries lie in 64..71 on each channel, so entry 0 answers
// even for entry 1's exact colour.
TEST(LookupTest, FastLookupSearchesByCityBlockDistanceLowestIndexOnTies) {
    struct Case {
        const char* what;
        std::vector<Rgb> palette;
        Rgb in;
        BYTE index;
    };
    const std::vector<Case> cases = {
        {"black wins 300 against 465", {{0, 0, 0}, {255, 255, 255}}, {100, 100, 100}, 0},
        {"white wins", {{0, 0, 0}, {255, 255, 255}}, {200, 100, 200}, 1},
        {"duplicates at 3 and 7 answer 3",
         {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {90, 10, 200}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6}, {90, 10, 200}},
         {90, 10, 200}, 3},
        {"equal distances: lower index", {{0, 0, 0}, {20, 0, 0}}, {10, 0, 0}, 0},
        {"entry 1 shares entry 0's cell", {{64, 64, 64}, {70, 71, 65}}, {70, 71, 65}, 0},
        {"channels weigh alike", {{0, 40, 0}, {0, 0, 41}}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto palette = MakePalette(c.palette);
        // Built anew for each case, so no cell cached by an earlier palette or question can decide
        // the answer.
        TFastColorLookup lookup(palette.get());
        EXPECT_EQ(lookup.ColorCount(), static_cast<int>(c.palette.size()));
        const Answer a = Ask(lookup, c.in);
        EXPECT_EQ(a.index, c.index);
        const Rgb& entry = c.palette[c.index];
        EXPECT_EQ(a.color, entry);
    }
}

// The first colour asked in a cell decides the answer for the whole cell.
TEST(LookupTest, FastLookupCacheAnswersTheWholeCell) {
    // Cells are 8 values wide per channel: 96..103 red here. Entry 0 is nearer to
    // 96, entry 1 to 103, and both lie in other cells.
    auto palette = MakePalette({{92, 100, 100}, {108, 100, 100}});
    {
        // With nothing asked before, 103 is searched for itself: 11 away from entry 0, 5 from
        // entry 1.
        TFastColorLookup fresh(palette.get());
        EXPECT_EQ(Ask(fresh, {103, 100, 100}).index, 1);
    }
    TFastColorLookup lookup(palette.get());
    // Both checks must come before the first Ask, which fills the cell.
    EXPECT_FALSE(lookup.IsCached(103, 100, 100));
    EXPECT_FALSE(lookup.IsCached(96, 100, 100));
    // 96 is 4 away from entry 0 and 12 from entry 1, so the cell is now bound to entry 0.
    EXPECT_EQ(Ask(lookup, {96, 100, 100}).index, 0);
    EXPECT_TRUE(lookup.IsCached(103, 100, 100));
    const Answer cached = Ask(lookup, {103, 100, 100});
    EXPECT_EQ(cached.index, 0);
    EXPECT_EQ(cached.color, (Rgb{92, 100, 100}));

    // Over black and white: (100, 100, 100) is black (300 against 465), and its
    // cell now answers (103, 100, 100) without a search.
    auto blackWhite = MakePalette({{0, 0, 0}, {255, 255, 255}});
    TFastColorLookup bw(blackWhite.get());
    EXPECT_EQ(Ask(bw, {100, 100, 100}).index, 0);
    // A search would also answer 0 here (309 against 456), so this check is what shows the cell is
    // filled.
    EXPECT_TRUE(bw.IsCached(103, 100, 100));
    EXPECT_EQ(Ask(bw, {103, 100, 100}).index, 0);
}

TEST(LookupTest, FastLookupCopiesThePaletteAndReadsAtMost256Entries) {
    // 256 colours 32 apart, one per cell, then 44 whites that must not be read.
    constexpr int kStep = 32;
    std::vector<Rgb> colors;
    // Red varies fastest: entry 100 has steps 4, 4, 1 and so is 128, 128, 32.
    for (int i = 0; i < 256; ++i)
        colors.push_back({static_cast<BYTE>(i % 8 * kStep), static_cast<BYTE>(i / 8 % 8 * kStep),
                          static_cast<BYTE>(i / 64 * kStep)});
    colors.resize(300, {255, 255, 255});
    auto palette = MakePalette(colors);
    TFastColorLookup lookup(palette.get());
    palette.reset();  // the entries were copied; the palette is never read again
    EXPECT_EQ(lookup.ColorCount(), 256);
    EXPECT_EQ(Ask(lookup, {128, 128, 32}).index, 100);
    // Any of the whites from index 256 on would match exactly. Entry 255, with steps 7, 7, 3, is
    // the nearest of those read.
    const Answer white = Ask(lookup, {255, 255, 255});
    EXPECT_EQ(white.index, 255);
    EXPECT_EQ(white.color, (Rgb{224, 224, 96}));

    TFastColorLookup none(nullptr);
    EXPECT_EQ(none.ColorCount(), 0);
}

}  // namespace
