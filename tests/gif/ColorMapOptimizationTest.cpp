// The colour map optimisation: use counts, the order by falling use, the
// remapped pixels and transparent indexes, dropped colours, and the
// background colour that keeps its place in the global table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ModelTestSupport.h"

namespace {

// Colour k of the fixtures: red k * 10, so that moved colours are easy to name.
TColor Shade(int k) { return TGIFColorMap::TripleToColor(static_cast<uint8_t>(k * 10), 0, 0); }

std::vector<int> Reds(TGIFColorMap* map) {
    std::vector<int> reds;
    for (int32_t i = 0; i < map->ColorCount(); ++i) reds.push_back(map->Entries()[i].Red / 10);
    return reds;
}

// A frame of the image with the given pixels in one row and a local map of
// `colors` shades.
TGIFSubImage* AddFrame(TGIFImage& image, const std::vector<uint8_t>& pixels, int colors) {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->PlaceFrame(0, 0, static_cast<uint16_t>(pixels.size()), 1);
    std::copy(pixels.begin(), pixels.end(), frame->IndexData());
    for (int k = 0; k < colors; ++k) frame->LocalColorMap()->AppendColor(Shade(k));
    TGIFSubImage* raw = frame.get();
    image.FrameList()->AppendItem(std::move(frame));
    return raw;
}

std::vector<uint8_t> Pixels(TGIFSubImage* frame) {
    return std::vector<uint8_t>(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
}

// Pixels that give each colour k the use count counts[k].
std::vector<uint8_t> WithCounts(const std::vector<int>& counts) {
    std::vector<uint8_t> pixels;
    for (size_t k = 0; k < counts.size(); ++k) pixels.insert(pixels.end(), static_cast<size_t>(counts[k]), static_cast<uint8_t>(k));
    return pixels;
}

struct SortCase {
    const char* name;
    std::vector<int> counts;
    std::vector<int> newOrder;  // old index of each new entry, after dropping
    bool changed;
};

class SortMapByUseTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortMapByUseTest, OrdersByFallingUseAndDropsUnusedColours) {
    const SortCase& c = GetParam();
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, WithCounts(c.counts), static_cast<int>(c.counts.size()));
    const std::vector<uint8_t> before = Pixels(frame);
    TGIFLocalColorMap* map = frame->LocalColorMap();
    map->SetSorted(false);

    EXPECT_TRUE(map->OptimizeColorMap());
    EXPECT_TRUE(map->IsSorted());
    EXPECT_EQ(Reds(map), c.newOrder);
    // Every pixel still shows the colour it showed.
    const std::vector<uint8_t> after = Pixels(frame);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(c.newOrder[after[i]], before[i]) << i;
    if (!c.changed) {
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SortMapByUseTest,
    ::testing::Values(
        // Already in order: nothing moves, and the unused colour 2 stays.
        SortCase{"InOrder", {5, 3, 0}, {0, 1, 2}, false},
        SortCase{"Reordered", {5, 3, 5, 0}, {2, 0, 1}, true},
        SortCase{"EqualCountsSwap", {1, 1}, {1, 0}, true},
        SortCase{"UnusedInTheMiddle", {2, 0, 7}, {2, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorMapOptimization, PixelsOfTheFiveThreeFiveZeroCaseAreRewritten) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, {0, 1, 2, 0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 4);
    ASSERT_TRUE(frame->LocalColorMap()->OptimizeColorMap());
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 3);
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{1, 2, 0, 1, 1, 1, 1, 2, 2, 0, 0, 0, 0}));
}

TEST(ColorMapOptimization, MapsOfOneColourOrNoneAreLeftAlone) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, {0, 0}, 1);
    EXPECT_FALSE(frame->LocalColorMap()->OptimizeColorMap());
    EXPECT_FALSE(frame->LocalColorMap()->IsSorted());
    EXPECT_FALSE(image.GlobalColorTable()->OptimizeColorMap());
}

TEST(ColorMapOptimization, TheTransparentIndexFollowsItsColour) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, {1, 1, 1, 0, 2, 2}, 3);
    auto* control = new TGIFGraphicControlExtension(frame);
    frame->Extensions()->AppendItem(std::unique_ptr<TGIFItem>(control));
    control->SetTransparentFlag(true);
    control->SetTransparentIndex(0);
    ASSERT_TRUE(frame->LocalColorMap()->OptimizeColorMap());
    EXPECT_EQ(Reds(frame->LocalColorMap()), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(control->GetTransparentIndex(), 2);
}

TEST(ColorMapOptimization, TheGlobalTableCountsEveryFrameThatUsesIt) {
    TGIFImage image;
    for (int k = 0; k < 3; ++k) image.GlobalColorTable()->AppendColor(Shade(k));
    image.ImageHeader()->SetBackgroundIndex(2);
    AddFrame(image, {1, 1, 0}, 0);
    TGIFSubImage* second = AddFrame(image, {1, 2, 2, 2}, 0);
    TGIFSubImage* own = AddFrame(image, {0, 0, 0, 0, 0, 0}, 2);  // its own map: not counted
    ASSERT_TRUE(image.GlobalColorTable()->OptimizeColorMap());
    // Uses: colour 0 once, 1 three times, 2 three times; the sort puts 2 before 1.
    EXPECT_EQ(Reds(image.GlobalColorTable()), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(Pixels(second), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Pixels(own), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(image.ImageHeader()->BackgroundIndex(), 0);
}

TEST(ColorMapOptimization, TheBackgroundColourMovesWithItsIndexAndStaysWhenUnused) {
    TGIFImage image;
    for (int k = 0; k < 4; ++k) image.GlobalColorTable()->AppendColor(Shade(k));
    // The backdrop is colour 3, which no pixel uses.
    image.ImageHeader()->SetBackgroundIndex(3);
    AddFrame(image, {2, 2, 2, 0, 0, 1}, 0);
    const TColor backdrop = image.BackgroundColor();
    ASSERT_TRUE(image.GlobalColorTable()->OptimizeColorMap());
    // The backdrop counts as used once, as colour 1 is.
    EXPECT_EQ(Reds(image.GlobalColorTable()), (std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(image.ImageHeader()->BackgroundIndex(), 2);
    EXPECT_EQ(image.BackgroundColor(), backdrop);

    // A global table that no frame uses keeps only the backdrop's colour.
    TGIFImage unused;
    for (int k = 0; k < 3; ++k) unused.GlobalColorTable()->AppendColor(Shade(k));
    unused.ImageHeader()->SetBackgroundIndex(1);
    AddFrame(unused, {0, 1}, 2);
    ASSERT_TRUE(unused.GlobalColorTable()->OptimizeColorMap());
    EXPECT_EQ(Reds(unused.GlobalColorTable()), (std::vector<int>{1}));
    EXPECT_EQ(unused.ImageHeader()->BackgroundIndex(), 0);
}

TEST(ColorMapOptimization, AGlobalTableWithABackgroundPastItsEndIsEmptiedWhenUnused) {
    TGIFImage image;
    for (int k = 0; k < 2; ++k) image.GlobalColorTable()->AppendColor(Shade(k));
    image.ImageHeader()->SetBackgroundIndex(9);
    AddFrame(image, {0, 1}, 2);
    ASSERT_TRUE(image.GlobalColorTable()->OptimizeColorMap());
    EXPECT_EQ(image.GlobalColorTable()->ColorCount(), 0);
    EXPECT_EQ(image.ImageHeader()->BackgroundIndex(), 9);
}

TEST(ColorMapOptimization, ASortedMapIsWrittenWithTheSortFlagAndReadsBackTheSame) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, {2, 2, 0, 1, 1, 1}, 3);
    ASSERT_TRUE(frame->LocalColorMap()->OptimizeColorMap());
    TMemoryStream stream;
    image.SaveToStream(&stream);
    stream.SetPosition(0);
    TGIFImage loaded;
    loaded.LoadFromStream(&stream);
    ASSERT_EQ(loaded.FrameCount(), 1);
    EXPECT_NE(loaded.FrameAt(0)->ImagePacked() & kLocalSortFlag, 0);
    // The table is written padded to a power of two.
    EXPECT_EQ(Reds(loaded.FrameAt(0)->LocalColorMap()), (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(Pixels(loaded.FrameAt(0)), Pixels(frame));
}

TEST(ColorMapOptimization, ContainsIndexLooksOnlyAtTheFirstCountBytes) {
    const uint8_t bytes[] = {4, 5, 6};
    EXPECT_TRUE(ContainsIndex(bytes, 6, 3));
    EXPECT_FALSE(ContainsIndex(bytes, 6, 2));
    EXPECT_FALSE(ContainsIndex(bytes, 4, 0));
    EXPECT_FALSE(ContainsIndex(nullptr, 0, 5));
}

}  // namespace
