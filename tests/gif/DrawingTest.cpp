// Image drawing: still pictures, the cached bitmap, tiling, and when Draw
// starts, reuses or replaces a painter.
#include <gtest/gtest.h>

#include "PainterTestSupport.h"

using namespace korvane::win;

using namespace painter_test;

namespace {

class Drawing : public PainterTest {
protected:
    // Counts painters started, through the handler each new painter copies.
    void CountStarts(TGIFImage& image) {
        image.StartHandler = [this](TObject*) { ++starts; };
    }
    int starts = 0;
};

// Frame 0 red over the whole 2 x 1 screen, frame 1 lime at x = 1; frame 0's
// delay blocks the fake clock, so a threaded painter stays in its wait.
std::unique_ptr<TGIFImage> HeldAnimation() {
    return MakeAnimation(2, 1, {FrameSpec{.width = 2, .color = kRed, .delay = 60000},
                                FrameSpec{.left = 1, .color = kLime, .delay = 1}});
}

TEST_F(Drawing, OneFrameImageDrawsDirectlyEveryTime) {
    auto image = MakeAnimation(2, 1, {FrameSpec{.width = 2, .color = kRed}});
    CountStarts(*image);
    auto target = MakeTarget(4, 2, clGray);
    for (int i = 0; i < 2; ++i) image->Draw(target->Canvas(), Rect(0, 0, 4, 2));
    EXPECT_EQ(target->Canvas()->Pixels(3, 1), clRed);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(image->CachedBitmap(), nullptr);
}

TEST_F(Drawing, WithoutPlayAnimationOnlyTheFirstFrameShows) {
    auto image = HeldAnimation();
    CountStarts(*image);
    image->DrawFlags &= static_cast<TGIFDrawOptions>(~dfPlayAnimation);
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(target->Canvas()->Pixels(1, 0), clRed);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(PainterCount(*image), 0);
}

TEST_F(Drawing, ThreadedPainterShowsItsFirstFrameBeforeDrawReturns) {
    auto image = HeldAnimation();
    CountStarts(*image);
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clRed);
    ASSERT_NE(image->ActivePainter, nullptr);
    ASSERT_NE(image->CachedBitmap(), nullptr);

    // Later draws copy the cached bitmap, on any canvas, without a new painter.
    auto other = MakeTarget(4, 2, clGray);
    image->Draw(other->Canvas(), Rect(0, 0, 4, 2));
    EXPECT_EQ(other->Canvas()->Pixels(3, 1), clRed);
    EXPECT_EQ(starts, 1);

    image->StopActivePainter();
    EXPECT_EQ(image->ActivePainter, nullptr);
    EXPECT_EQ(image->CachedBitmap(), nullptr);
    PumpUntilIdle(*image);
}

TEST_F(Drawing, OnTargetSameRectReusesThePainterOtherRectReplacesIt) {
    auto image = HeldAnimation();
    CountStarts(*image);
    image->DrawFlags |= dfDrawOnTarget;
    auto target = MakeTarget(4, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_TRUE(clock.WaitUntilBlocked());
    TGIFPainter* first = image->ActivePainter;
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(image->ActivePainter, first);
    EXPECT_EQ(starts, 1);

    image->Draw(target->Canvas(), Rect(2, 0, 4, 1));
    ASSERT_TRUE(clock.WaitUntilBlocked());
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(PainterCount(*image), 1);  // the first one has gone
    ASSERT_NE(image->ActivePainter, nullptr);
    EXPECT_EQ(image->ActivePainter->TargetRect(), Rect(2, 0, 4, 1));
    image->StopAllPainters();
    PumpUntilIdle(*image);
    EXPECT_EQ(target->Canvas()->Pixels(3, 0), clRed);
}

TEST_F(Drawing, EmptyDestinationStartsAPainterOnlyWhenComposingAtImageSize) {
    auto image = HeldAnimation();
    CountStarts(*image);
    auto target = MakeTarget(2, 1, clGray);
    image->DrawFlags |= dfDrawOnTarget;
    image->Draw(target->Canvas(), Rect(1, 0, 1, 1));
    EXPECT_EQ(image->ActivePainter, nullptr);
    EXPECT_EQ(starts, 0);

    image->DrawFlags &= static_cast<TGIFDrawOptions>(~dfDrawOnTarget);
    image->Draw(target->Canvas(), Rect(1, 0, 1, 1));
    EXPECT_EQ(starts, 1);
    ASSERT_NE(image->CachedBitmap(), nullptr);
    EXPECT_EQ(image->CachedBitmap()->GetWidth(), 2);
    image->StopAllPainters();
    PumpUntilIdle(*image);
}

// Without a thread the whole animation plays inside the first Draw, into the
// cached bitmap; nested draws return at once, and the destination shows the
// composed picture from the next Draw on.
TEST_F(Drawing, UnthreadedAnimationComposesIntoTheCachedBitmap) {
    auto image = MakeAnimation(2, 1, {FrameSpec{.width = 2, .color = kRed, .delay = 1},
                                      FrameSpec{.left = 1, .color = kLime, .delay = 1}});
    CountStarts(*image);
    image->DrawFlags = dfUseTransparency | dfPlayAnimation;
    auto target = MakeTarget(2, 1, clGray);
    int nested = 0;
    image->AfterFrameHandler = [&](TObject*) {
        image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
        ++nested;
    };
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(target->Canvas()->Pixels(1, 0), clGray);
    ASSERT_NE(image->CachedBitmap(), nullptr);
    EXPECT_EQ(image->CachedBitmap()->Canvas()->Pixels(1, 0), clLime);

    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(target->Canvas()->Pixels(1, 0), clLime);
    EXPECT_EQ(starts, 1);
}

// A 48 x 48 bitmap with a red top-left pixel tiled into (0, 0, 100, 50): tiles
// at x = 0, 48, 96 and y = 0, 48, the last ones reaching past the rectangle.
TEST_F(Drawing, CachedBitmapTilesAtTheImageSize) {
    auto image = MakeAnimation(48, 48, {FrameSpec{.width = 48, .height = 48}, FrameSpec{}});
    image->DrawFlags |= dfTileArea;
    auto tile = MakeTarget(48, 48, clWhite);
    tile->Canvas()->SetPixels(0, 0, clRed);
    auto target = MakeTarget(160, 110, clBlack);
    image->DrawCachedBitmap(target->Canvas(), Rect(0, 0, 100, 50), tile.get());
    for (int x : {0, 48, 96})
        for (int y : {0, 48}) EXPECT_EQ(target->Canvas()->Pixels(x, y), clRed) << x << "," << y;
    EXPECT_EQ(target->Canvas()->Pixels(143, 95), clWhite);  // the last tile's far corner
    EXPECT_EQ(target->Canvas()->Pixels(144, 0), clBlack);
    EXPECT_EQ(target->Canvas()->Pixels(0, 96), clBlack);
}

TEST_F(Drawing, ClearingTheImageStopsAndWaitsForItsPainters) {
    auto image = HeldAnimation();
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_TRUE(clock.WaitUntilBlocked());
    image->ClearImage();
    EXPECT_EQ(PainterCount(*image), 0);
    EXPECT_EQ(image->ActivePainter, nullptr);
    EXPECT_EQ(image->CachedBitmap(), nullptr);
    PumpUntilIdle(*image);
}

// A painting step that a threaded painter handed over before the cached
// bitmap was released must not draw into the released bitmap.
TEST_F(Drawing, StepHandedOverBeforeTheCachedBitmapGoesPaintsNothing) {
    auto image = MakeAnimation(2, 1, {FrameSpec{.width = 2, .color = kRed, .delay = 1},
                                      FrameSpec{.left = 1, .color = kLime, .delay = 60000}});
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_NE(image->CachedBitmap(), nullptr);
    // The painter now hands over the step that composes frame 1.
    ASSERT_TRUE(WaitForMainThreadWork(10000, [] { return false; }));
    image->ReleaseCachedBitmap();
    PumpUntilIdle(*image);
    EXPECT_EQ(image->CachedBitmap(), nullptr);
}

}  // namespace
