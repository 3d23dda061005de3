// Frame transparency and the optimiser's steps: trimming, hiding unchanged
// pixels, choosing a transparent colour, clean-up of transparency, disposal,
// extensions and empty frames, progress and the reduction check.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "PainterTestSupport.h"
#include "gif/convert/LossyCoding.h"
#include "gif/render/FrameTransparency.h"

using namespace korvane::win;

namespace {

using painter_test::FrameSpec;
using painter_test::kBlack;
using painter_test::kBlue;
using painter_test::kLime;
using painter_test::kOpaque;
using painter_test::kRed;
using painter_test::kWhite;
using painter_test::MakeAnimation;

std::vector<uint8_t> Pixels(TGIFSubImage* frame) {
    return std::vector<uint8_t>(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
}

void SetPixels(TGIFSubImage* frame, const std::vector<uint8_t>& pixels) {
    ASSERT_EQ(pixels.size(), static_cast<size_t>(frame->IndexDataSize()));
    std::copy(pixels.begin(), pixels.end(), frame->IndexData());
}

FrameDisposal Disposal(TGIFSubImage* frame) {
    return frame->ControlExtension() != nullptr ? frame->ControlExtension()->GetDisposalMethod() : fdUnspecified;
}

int Delay(TGIFSubImage* frame) {
    return frame->ControlExtension() != nullptr ? frame->ControlExtension()->GetDelayTime() : 0;
}

// --- Trimming

TEST(FrameTransparency, TrimmingKeepsTheRectangleOfVisiblePixels) {
    auto image = MakeAnimation(20, 20, {FrameSpec{10, 10, 4, 3, kWhite, 5, fdKeep, kWhite}});
    TGIFSubImage* frame = image->FrameAt(0);
    frame->IndexData()[1 * 4 + 2] = kRed;
    frame->GetFrameBitmap();
    TrimTransparentBorder(frame);
    EXPECT_EQ(frame->FrameBoundsRect(), Rect(12, 11, 13, 12));
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{kRed}));
    EXPECT_FALSE(frame->HasFrameBitmap());
}

TEST(FrameTransparency, TrimmingEmptiesAnAllTransparentFrameAndLeavesOpaqueOnes) {
    auto image = MakeAnimation(8, 8, {FrameSpec{1, 1, 3, 2, kWhite, 5, fdKeep, kWhite},
                                      FrameSpec{1, 1, 3, 2, kWhite, 5, fdKeep, kOpaque}});
    TrimTransparentBorder(image->FrameAt(0));
    EXPECT_TRUE(image->FrameAt(0)->IsEmpty());
    TrimTransparentBorder(image->FrameAt(1));
    EXPECT_EQ(image->FrameAt(1)->FrameBoundsRect(), Rect(1, 1, 4, 3));
}

// --- Hiding unchanged pixels

TEST(FrameTransparency, HidingGivesAnOpaqueLocalMapFrameABlackTransparentColour) {
    auto image = MakeAnimation(4, 1, {FrameSpec{0, 0, 4, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 4, 1, kRed, 5, fdKeep}});
    TGIFSubImage* previous = image->FrameAt(0);
    SetPixels(previous, {kRed, kLime, kBlue, kWhite});
    TGIFSubImage* frame = image->FrameAt(1);
    // A local map of four colours: red, lime, yellow, white.
    for (TColor c : {clRed, clLime, clYellow, clWhite}) frame->LocalColorMap()->AppendColor(c);
    SetPixels(frame, {0, 2, 2, 3});
    HideUnchangedPixels(frame, previous);
    ASSERT_EQ(frame->LocalColorMap()->ColorCount(), 5);
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(4), clBlack);
    ASSERT_NE(frame->ControlExtension(), nullptr);
    EXPECT_TRUE(frame->IsTransparent());
    EXPECT_EQ(frame->ControlExtension()->GetTransparentIndex(), 4);
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{4, 2, 2, 4}));
}

TEST(FrameTransparency, PixelsAreComparedByColourNotByIndex) {
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kBlue, 5, fdKeep}, FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}});
    TGIFSubImage* frame = image->FrameAt(1);
    for (int i = 0; i < 8; ++i) frame->LocalColorMap()->AppendColor(i == 7 ? clBlue : clYellow);
    SetPixels(frame, {7, 3});
    HideUnchangedPixels(frame, image->FrameAt(0));
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{8, 3}));
}

TEST(FrameTransparency, HidingChangesNothingWhereThePreviousFrameDoesNotStayOrMeet) {
    struct Case {
        const char* name;
        FrameSpec previous;
    } cases[] = {
        {"restored to the background", FrameSpec{0, 0, 2, 1, kRed, 5, fdRestoreBackground}},
        {"restored to what was before", FrameSpec{0, 0, 2, 1, kRed, 5, fdRestorePrevious}},
        {"elsewhere", FrameSpec{5, 5, 2, 1, kRed, 5, fdKeep}},
    };
    for (const Case& c : cases) {
        auto image = MakeAnimation(8, 8, {c.previous, FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}});
        TGIFSubImage* frame = image->FrameAt(1);
        frame->GetFrameBitmap();
        HideUnchangedPixels(frame, image->FrameAt(0));
        EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{kRed, kRed})) << c.name;
        EXPECT_FALSE(frame->IsTransparent()) << c.name;
        EXPECT_TRUE(frame->HasFrameBitmap()) << c.name;
    }
}

// Against the screen the frames before composed: a pixel is hidden where the
// screen shows its colour, whichever frame drew it, and kept where the screen
// shows no colour of its own (never drawn, cleared to the background).
TEST(FrameTransparency, HidingAgainstTheShownScreenFollowsEveryFrameBefore) {
    constexpr int kHidden = -1;
    struct Case {
        const char* name;
        FrameSpec middle;              // between a red frame over pixels 0-3 and the frame hidden
        std::vector<int> after;        // the last frame's five red pixels, kHidden where hidden
    } const cases[] = {
        {"kept blue at 0", FrameSpec{0, 0, 1, 1, kBlue, 5, fdKeep}, {kRed, kHidden, kHidden, kHidden, kRed}},
        {"restoring what was before", FrameSpec{0, 0, 1, 1, kBlue, 5, fdRestorePrevious},
         {kHidden, kHidden, kHidden, kHidden, kRed}},
        {"cleared at 0", FrameSpec{0, 0, 1, 1, kBlue, 5, fdRestoreBackground}, {kRed, kHidden, kHidden, kHidden, kRed}},
        {"transparent at 0", FrameSpec{0, 0, 1, 1, kBlue, 5, fdKeep, kBlue},
         {kHidden, kHidden, kHidden, kHidden, kRed}},
        {"red past the screen", FrameSpec{4, 0, 2, 1, kRed, 5, fdKeep}, {kHidden, kHidden, kHidden, kHidden, kHidden}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeAnimation(5, 1, {FrameSpec{0, 0, 4, 1, kRed, 5, fdKeep}, c.middle,
                                          FrameSpec{0, 0, 5, 1, kRed, 5, fdKeep}});
        TShownScreen screen(5, 1);
        screen.Show(*image->FrameAt(0));
        screen.Show(*image->FrameAt(1));
        TGIFSubImage* frame = image->FrameAt(2);
        HideShownPixels(frame, screen, nullptr);
        ASSERT_TRUE(frame->IsTransparent());
        const int t = frame->ControlExtension()->GetTransparentIndex();
        std::vector<uint8_t> expected;
        for (int v : c.after) expected.push_back(static_cast<uint8_t>(v == kHidden ? t : v));
        EXPECT_EQ(Pixels(frame), expected);
    }
}

// Transparent pixels show again as the screen's colour where the frame's map
// holds it; over no colour, or a colour the map lacks, they stay hidden.
TEST(FrameTransparency, FillingFromTheShownScreenShowsHiddenPixelsAgain) {
    auto image = MakeAnimation(4, 1, {FrameSpec{0, 0, 3, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 4, 1, kBlue, 5, fdKeep, kWhite}});
    SetPixels(image->FrameAt(0), {kRed, kLime, kRed});
    TGIFSubImage* frame = image->FrameAt(1);
    SetPixels(frame, {kWhite, kWhite, kBlue, kWhite});
    TShownScreen screen(4, 1);
    screen.Show(*image->FrameAt(0));
    FillFromShownScreen(frame, screen);
    // Pixel 3 was never drawn: the backdrop, or the page, shows through it.
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{kRed, kLime, kBlue, kWhite}));

    auto local = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 2, 1, 1, 5, fdKeep, 1}});
    TGIFSubImage* own = local->FrameAt(1);
    for (TColor c : {clBlue, clYellow}) own->LocalColorMap()->AppendColor(c);
    TShownScreen red(2, 1);
    red.Show(*local->FrameAt(0));
    FillFromShownScreen(own, red);
    EXPECT_EQ(Pixels(own), (std::vector<uint8_t>{1, 1})) << "red is not in the frame's own map";
}

TEST(FrameTransparency, AFullLocalMapTakesNoTransparentColour) {
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}});
    TGIFSubImage* frame = image->FrameAt(1);
    for (int i = 0; i < 256; ++i) frame->LocalColorMap()->AppendColor(clRed);
    EXPECT_FALSE(CanAddTransparentColor(frame));
    HideUnchangedPixels(frame, image->FrameAt(0));
    EXPECT_FALSE(frame->IsTransparent());
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 256);
}

TEST(FrameTransparency, ABorrowedTransparentIndexMustNotBeOneTheFrameShows) {
    // Frame 0 is transparent with index 2 (lime) on the global table. Frame 2
    // shows lime itself, so it cannot take index 2 for the pixels it hides:
    // its lime pixel would vanish.
    auto image = MakeAnimation(3, 1, {FrameSpec{0, 0, 3, 1, kLime, 5, fdKeep, kLime},
                                      FrameSpec{0, 0, 3, 1, kRed, 5, fdKeep},
                                      FrameSpec{0, 0, 3, 1, kRed, 5, fdKeep}});
    SetPixels(image->FrameAt(2), {kRed, kLime, kBlue});
    const int32_t globalColors = image->GlobalColorTable()->ColorCount();
    HideUnchangedPixels(image->FrameAt(2), image->FrameAt(1));
    TGIFSubImage* frame = image->FrameAt(2);
    ASSERT_TRUE(frame->IsTransparent());
    const uint8_t t = frame->ControlExtension()->GetTransparentIndex();
    EXPECT_NE(t, kLime);
    EXPECT_EQ(t, globalColors);  // black appended to the global table
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{t, kLime, kBlue}));

    // A frame that does not show the index borrows it.
    auto other = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kLime, 5, fdKeep, kLime},
                                      FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}});
    SetPixels(other->FrameAt(2), {kRed, kBlue});
    EXPECT_EQ(ChooseTransparentIndex(other->FrameAt(2)), kLime);
}

// --- The optimiser's steps

TEST(Optimizer, AnImageWithoutFramesIsLeftAloneWithoutReports) {
    Recorder rec;
    TGIFImage image;
    rec.Attach(image);
    image.OptimizeImage(kAllOptimizeOptions, rdUsePalette, dkNearestColor, 8);
    EXPECT_TRUE(rec.progress.empty());
}

TEST(Optimizer, CleanUpDropsTransparencyThatNoPixelUses) {
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep, kBlue}, FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep, kRed}});
    image->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
    EXPECT_FALSE(image->FrameAt(0)->IsTransparent());
    EXPECT_FALSE(image->FrameAt(0)->ControlExtension()->GetTransparentFlag());
    EXPECT_TRUE(image->FrameAt(1)->IsTransparent());
}

struct DisposalCase {
    const char* name;
    FrameSpec next;
    FrameDisposal expected;
};

class CoveredDisposal : public ::testing::TestWithParam<DisposalCase> {};

TEST_P(CoveredDisposal, GoesOnlyWhenTheNextFrameHidesItForGood) {
    const DisposalCase& c = GetParam();
    auto image = MakeAnimation(20, 20, {FrameSpec{0, 0, 10, 10, kRed, 5, fdRestoreBackground}, c.next,
                                        FrameSpec{0, 0, 1, 1, kBlue, 5, fdKeep}});
    image->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
    EXPECT_EQ(Disposal(image->FrameAt(0)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoveredDisposal,
    ::testing::Values(DisposalCase{"Covered", FrameSpec{0, 0, 20, 20, kLime, 5, fdKeep}, fdUnspecified},
                      DisposalCase{"CoveredAndCleared", FrameSpec{0, 0, 20, 20, kLime, 5, fdRestoreBackground}, fdUnspecified},
                      DisposalCase{"PartlyCovered", FrameSpec{2, 2, 3, 3, kLime, 5, fdKeep}, fdRestoreBackground},
                      DisposalCase{"CoveredByATransparentFrame",
                                   FrameSpec{0, 0, 20, 20, kLime, 5, fdKeep, kBlue, -1, false, {{3, 3, kBlue}}},
                                   fdRestoreBackground},
                      // The next frame brings back the screen as this frame's disposal left it.
                      DisposalCase{"CoveredByARestoringFrame", FrameSpec{0, 0, 20, 20, kLime, 5, fdRestorePrevious},
                                   fdRestoreBackground}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Optimizer, AnEmptiedFrameHandsItsTimeToTheFrameShownBefore) {
    // Frame 1 shows nothing; the screen keeps frame 0's picture meanwhile.
    // Frame 3 shows nothing either, after frame 2, which has no delay and so
    // is shown for the default 10 hundredths.
    auto image = MakeAnimation(4, 4, {FrameSpec{0, 0, 2, 2, kRed, 30, fdKeep},
                                      FrameSpec{1, 1, 2, 2, kWhite, 20, fdKeep, kWhite},
                                      FrameSpec{0, 0, 1, 1, kBlue, 0, fdKeep},
                                      FrameSpec{0, 0, 1, 1, kWhite, 1, fdRestorePrevious, kWhite},
                                      FrameSpec{0, 0, 1, 1, kLime, 990, fdKeep},
                                      FrameSpec{0, 0, 1, 1, kWhite, 20, fdKeep, kWhite}});
    image->OptimizeImage(optTrimFrames, rdNone, dkNearestColor, 8);
    ASSERT_EQ(image->FrameCount(), 4);
    EXPECT_EQ(Delay(image->FrameAt(0)), 50);
    // 10 for no delay and 3 for the shortest.
    EXPECT_EQ(Delay(image->FrameAt(1)), 13);
    // Together longer than a painter without a thread waits: both stay.
    EXPECT_EQ(Delay(image->FrameAt(2)), 990);
    EXPECT_EQ(Delay(image->FrameAt(3)), 20);
}

TEST(Optimizer, EmptyFramesThatStillShowOrClearSomethingStay) {
    struct Case {
        const char* name;
        std::vector<FrameSpec> frames;
        int expectedFrames;
    } cases[] = {
        // The backdrop shows for 20 hundredths before frame 1.
        {"FirstFrame", {FrameSpec{0, 0, 2, 2, kWhite, 20, fdKeep, kWhite}, FrameSpec{0, 0, 1, 1, kRed, 5, fdKeep}}, 2},
        // Without a delay it is shown for the default time.
        {"FirstFrameWithoutDelay", {FrameSpec{0, 0, 2, 2, kWhite, 0, fdKeep, kWhite}, FrameSpec{0, 0, 1, 1, kRed, 5, fdKeep}}, 2},
        // It clears its area afterwards.
        {"ClearsItsArea",
         {FrameSpec{0, 0, 2, 2, kRed, 5, fdKeep}, FrameSpec{0, 0, 2, 2, kWhite, 5, fdRestoreBackground, kWhite},
          FrameSpec{0, 0, 1, 1, kBlue, 5, fdKeep}},
         3},
        // While it shows, the screen is frame 0's cleared area, not frame 0.
        {"AfterAClearedFrame",
         {FrameSpec{0, 0, 2, 2, kRed, 5, fdRestoreBackground}, FrameSpec{0, 0, 2, 2, kWhite, 5, fdKeep, kWhite},
          FrameSpec{0, 0, 1, 1, kBlue, 5, fdKeep}},
         3},
    };
    for (const Case& c : cases) {
        auto image = MakeAnimation(4, 4, c.frames);
        image->OptimizeImage(optTrimFrames, rdNone, dkNearestColor, 8);
        EXPECT_EQ(image->FrameCount(), c.expectedFrames) << c.name;
    }
}

TEST(Optimizer, AnEmptyFrameBeforeFramesWithPicturesStays) {
    // The animation ends at an empty frame; without it, frame 2 would show.
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}, FrameSpec{.empty = true},
                                      FrameSpec{0, 0, 2, 1, kBlue, 5, fdKeep}, FrameSpec{.empty = true}});
    image->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
    EXPECT_EQ(image->FrameCount(), 3);
    EXPECT_TRUE(image->FrameAt(1)->IsEmpty());
}

TEST(Optimizer, AFrameThatClearsItsAreaIsTrimmedOnlyWhereTheClearingShowsNothing) {
    // Each frame clears its whole area afterwards. Before frame 0 the screen
    // is unknown, so frame 0 keeps its area; frame 0's clearing leaves the
    // background everywhere, so frames 1 and 2 shrink to their visible pixel.
    // Frame 3 follows a frame that keeps its picture: it keeps that picture's area.
    auto image = MakeAnimation(4, 4, {FrameSpec{0, 0, 4, 4, kWhite, 5, fdRestoreBackground, kWhite, -1, false, {{1, 1, kBlue}}},
                                      FrameSpec{0, 0, 4, 4, kWhite, 5, fdRestoreBackground, kWhite, -1, false, {{2, 2, kRed}}},
                                      FrameSpec{0, 0, 4, 4, kWhite, 5, fdRestoreBackground, kWhite, -1, false, {{0, 3, kRed}}},
                                      FrameSpec{1, 0, 2, 1, kLime, 5, fdKeep},
                                      FrameSpec{0, 0, 4, 4, kWhite, 5, fdRestoreBackground, kWhite, -1, false, {{3, 3, kRed}}}});
    image->OptimizeImage(optTrimFrames, rdNone, dkNearestColor, 8);
    ASSERT_EQ(image->FrameCount(), 5);
    EXPECT_EQ(image->FrameAt(0)->FrameBoundsRect(), Rect(0, 0, 4, 4));
    EXPECT_EQ(image->FrameAt(1)->FrameBoundsRect(), Rect(2, 2, 3, 3));
    EXPECT_EQ(image->FrameAt(2)->FrameBoundsRect(), Rect(0, 3, 1, 4));
    EXPECT_EQ(image->FrameAt(4)->FrameBoundsRect(), Rect(1, 0, 4, 4));
}

TEST(Optimizer, CleanUpDropsExtensionsThatCarryNothing) {
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 0, fdKeep, kOpaque, 0},
                                      FrameSpec{0, 0, 2, 1, kBlue, 10, fdKeep}});
    TGIFSubImage* first = image->FrameAt(0);
    first->Extensions()->AppendItem(std::make_unique<TGIFCommentExtension>(first));
    first->Extensions()->AppendItem(std::make_unique<TGIFTextExtension>(first));
    first->Extensions()->AppendItem(std::make_unique<TGIFUnknownAppExtension>(first));
    image->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
    // The loop count of the animation stays; the control block of delay 0,
    // kept disposal and no transparency goes; the one with a delay stays.
    ASSERT_EQ(first->Extensions()->ItemCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(first->Extensions()->ExtensionAt(0)), nullptr);
    EXPECT_EQ(first->ControlExtension(), nullptr);
    EXPECT_EQ(Delay(image->FrameAt(1)), 10);

    // A still image has no use for a loop count.
    auto still = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 10, fdRestoreBackground, kOpaque, 0}});
    still->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
    EXPECT_EQ(still->FrameAt(0)->Extensions()->ItemCount(), 0);
}

TEST(Optimizer, ProgressAndTheReductionCheck) {
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}});
    Recorder rec;
    rec.Attach(*image);
    EXPECT_GIF_ERROR(image->OptimizeImage(optReduction, rdUsePalette, dkNearestColor, 8), "Invalid reduction method");
    ASSERT_GE(rec.progress.size(), 2u);
    EXPECT_EQ(rec.progress.front().stage, psStarting);
    EXPECT_EQ(rec.progress.front().message, "Optimizing...");
    EXPECT_EQ(rec.progress.back().stage, psEnding);
    EXPECT_EQ(rec.progress.back().percent, 0);
    // The lock was released: the list can be taken again from another thread.
    bool locked = false;
    std::thread([&] {
        const TThreadList::Locked list(*image->PainterList());
        locked = true;
    }).join();
    EXPECT_TRUE(locked);

    rec.progress.clear();
    image->OptimizeImage(optReduction | optCleanUp, rdUsePalette, dkNearestColor, 8);
    EXPECT_EQ(rec.progress.back().stage, psEnding);
    EXPECT_EQ(rec.progress.back().percent, 100);
}

TEST(Optimizer, AHundredThousandFramesOnTheGlobalTable) {
    // Every frame repeats the one before but for one pixel: each hides three
    // pixels with a transparent index borrowed from a later frame.
    constexpr int kFrames = 100000;
    TGIFImage image;
    image.ImageHeader()->SetLogicalWidth(2);
    image.ImageHeader()->SetLogicalHeight(2);
    image.GlobalColorTable()->AppendColor(clRed);
    image.GlobalColorTable()->AppendColor(clBlue);
    for (int i = 0; i < kFrames; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->PlaceFrame(0, 0, 2, 2);
        frame->IndexData()[i % 4] = 1;
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDelayTime(1);
        frame->Extensions()->AppendItem(std::move(control));
        image.FrameList()->AppendItem(std::move(frame));
    }
    image.OptimizeImage(kAllOptimizeOptions, rdNone, dkNearestColor, 8);
    ASSERT_EQ(image.FrameCount(), kFrames);
    // Black was appended once, as index 2, and every later frame shows only
    // the two pixels that changed: the last one its bottom row.
    EXPECT_EQ(image.GlobalColorTable()->ColorCount(), 3);
    TGIFSubImage* last = image.FrameAt(kFrames - 1);
    ASSERT_TRUE(last->IsTransparent());
    EXPECT_EQ(last->FrameBoundsRect(), Rect(0, 1, 2, 2));
}

TEST(Optimizer, OptimizeOnWriteOptimisesTheStoredRecord) {
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}});
    image->FrameAt(0)->Extensions()->AppendItem(std::make_unique<TGIFCommentExtension>(image->FrameAt(0)));
    TMemoryStream plain;
    image->WriteData(&plain);
    OptimizeOnWrite = true;
    TMemoryStream optimised;
    image->WriteData(&optimised);
    OptimizeOnWrite = false;
    EXPECT_LT(optimised.Size(), plain.Size());
    EXPECT_EQ(image->FrameAt(0)->Extensions()->ItemCount(), 0);
}

}  // namespace

namespace {

TEST(Optimizer, AFrameWhoseTransparentColourWasDroppedStillHidesIntoItsMap) {
    // Frame 1's local map: red, lime, black; black is its transparent colour
    // and no pixel uses it, so sorting the map (lime first) drops it.
    auto image = MakeAnimation(3, 1, {FrameSpec{0, 0, 3, 1, kRed, 5, fdKeep}, FrameSpec{0, 0, 3, 1, kRed, 5, fdKeep, 2}});
    TGIFSubImage* frame = image->FrameAt(1);
    for (TColor c : {clRed, clLime, clBlack}) frame->LocalColorMap()->AppendColor(c);
    SetPixels(frame, {1, 0, 1});
    image->OptimizeImage(optColorMaps | optHideUnchanged, rdNone, dkNearestColor, 8);
    ASSERT_TRUE(frame->IsTransparent());
    EXPECT_LT(frame->ControlExtension()->GetTransparentIndex(), frame->LocalColorMap()->ColorCount());
    TMemoryStream stream;
    image->SaveToStream(&stream);
    stream.SetPosition(0);
    TGIFImage loaded;
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(Pixels(loaded.FrameAt(1)), Pixels(frame));
}

}  // namespace

#include "ComposedSteps.h"

namespace {

// Animations around frames whose disposal value names no disposal, which
// the painter composes as "not specified", next to frames that restore: each
// must look the same after the step.
struct LookCase {
    const char* name;
    std::vector<FrameSpec> frames;
    OptimizeOptions options;
};

class UndefinedDisposalLooks : public painter_test::PainterTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(UndefinedDisposalLooks, TheStepKeepsThePictures) {
    const LookCase& c = GetParam();
    auto original = MakeAnimation(2, 1, c.frames);
    auto optimised = MakeAnimation(2, 1, c.frames);
    optimised->OptimizeImage(c.options, rdNone, dkNearestColor, 8);
    const TColor backdrop = ComposedBackdrop(*original);
    EXPECT_EQ(DescribeTimelineDifference(Timeline(ComposeOnePass(*original, backdrop)),
                                         Timeline(ComposeOnePass(*optimised, backdrop))),
              "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndefinedDisposalLooks,
    ::testing::Values(
        // Frame 0 is kept under frame 1, which restores it.
        LookCase{"TheLastRestoringFrameStays",
                 {FrameSpec{0, 0, 2, 1, kRed, 5, 7}, FrameSpec{0, 0, 2, 1, kWhite, 8, fdRestorePrevious, kWhite},
                  FrameSpec{0, 0, 1, 1, kBlue, 10, fdKeep}},
                 optTrimFrames},
        // Frame 0's clearing shows where frames 1 and 2 leave it.
        LookCase{"AFrameAfterAnUndefinedOneStays",
                 {FrameSpec{0, 0, 2, 1, kRed, 15, fdRestoreBackground}, FrameSpec{1, 0, 1, 1, kBlue, 5, 5},
                  FrameSpec{0, 0, 1, 1, kWhite, 20, fdRestoreBackground, kWhite}},
                 optTrimFrames},
        // Frame 3 restores what frame 2 left.
        LookCase{"ARestorePreviousFrameAfterAnUndefinedOneKeepsItsDisposal",
                 {FrameSpec{0, 0, 2, 1, kRed, 5, fdRestoreBackground}, FrameSpec{1, 0, 1, 1, kLime, 5, fdRestorePrevious},
                  FrameSpec{0, 0, 1, 1, kBlue, 5, 4}, FrameSpec{0, 0, 2, 1, kWhite, 5, fdRestorePrevious},
                  FrameSpec{0, 0, 2, 1, kRed, 5, fdKeep}},
                 optCleanUp},
        // Frame 2 restores what frame 1 left.
        LookCase{"TheFrameAfterARemovedOneSeesTheSameDisposal",
                 {FrameSpec{0, 0, 2, 1, kRed, 10, fdKeep}, FrameSpec{0, 0, 2, 1, kWhite, 16, 4, kWhite},
                  FrameSpec{0, 0, 2, 1, kBlue, 7, fdRestorePrevious}, FrameSpec{0, 0, 1, 1, kLime, 5, fdKeep}},
                 optTrimFrames}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(Optimizer, CleanUpLeavesAnImageItsLastFrameSoThatItCanBeWritten) {
    // One frame without pixels whose only extension, a comment, goes.
    auto image = MakeAnimation(2, 1, {FrameSpec{.empty = true}});
    image->FrameAt(0)->Extensions()->AppendItem(std::make_unique<TGIFCommentExtension>(image->FrameAt(0)));
    TMemoryStream before;
    image->SaveToStream(&before);
    image->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
    ASSERT_EQ(image->FrameCount(), 1);
    TMemoryStream after;
    EXPECT_NO_THROW(image->SaveToStream(&after));
}

}  // namespace

// --- The loop count and the better choices

namespace {

int64_t SavedSize(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(&out);
    return out.Size();
}

std::unique_ptr<TGIFImage> Reloaded(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(&out);
    out.SetPosition(0);
    auto again = std::make_unique<TGIFImage>();
    again->LoadFromStream(&out);
    return again;
}

bool HasLoop(TGIFSubImage* frame) {
    for (int32_t k = 0; k < frame->Extensions()->ItemCount(); ++k)
        if (dynamic_cast<TGIFAppExtNSLoop*>(frame->Extensions()->ExtensionAt(k)) != nullptr) return true;
    return false;
}

}  // namespace

TEST(Optimizer, TheLoopCountAPlayerHonoursMovesToTheFirstFrame) {
    struct Case {
        const char* name;
        std::vector<int> loops;  // per frame: the loop count of its extension, -1 for none
        bool emptyFrame1;
        std::optional<int32_t> expected;
    } const cases[] = {
        {"on a later frame", {-1, -1, 5}, false, 5},
        {"the first of several", {-1, 5, 3}, false, 5},
        {"frame 0's own stays", {2, 5, -1}, false, 2},
        {"past a frame without an image, which ends the pass", {-1, -1, 5}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrameSpec> frames;
        for (size_t i = 0; i < c.loops.size(); ++i) {
            FrameSpec frame{0, 0, 2, 2, static_cast<uint8_t>(i % 2 == 0 ? kRed : kBlue), 10, fdKeep};
            frame.loopCount = c.loops[i];
            frame.empty = c.emptyFrame1 && i == 1;
            frames.push_back(frame);
        }
        auto image = MakeAnimation(2, 2, frames);
        image->OptimizeImage(optCleanUp, rdNone, dkNearestColor, 8);
        EXPECT_EQ(image->LoopCount(), c.expected);
        if (c.expected) {
            EXPECT_TRUE(HasLoop(image->FrameAt(0)));
            for (int32_t i = 1; i < image->FrameCount(); ++i) EXPECT_FALSE(HasLoop(image->FrameAt(i))) << i;
        }
    }
}

TEST(Optimizer, TheLoopCountOfTheCorpusFileWithSeveralStaysTheFirst) {
    const std::string path = std::string(KORVANE_CORPUS_DIR) + "/wuffs/artificial-gif/multiple-loop-counts.gif";
    if (!std::ifstream(path)) GTEST_SKIP() << "the corpus is not present: " << KORVANE_CORPUS_DIR;
    TGIFImage image;
    image.LoadFromFile(path);
    ASSERT_EQ(image.LoopCount(), 50);
    for (OptimizeOptions options : {kAllOptimizeOptions, kSmallestOptimizeOptions}) {
        TGIFImage copy;
        copy.LoadFromFile(path);
        copy.OptimizeImage(options, rdNone, dkNearestColor, 8);
        EXPECT_EQ(Reloaded(copy)->LoopCount(), 50) << int(options);
    }
}

TEST(Optimizer, SmallestFramesKeepTheFramesOwnPixelsWhereHidingCodesLarger) {
    // Frame 1 is one colour; half its pixels happen to repeat frame 0's noise.
    // Hidden, they become noise of the transparent index; kept, they are one
    // run.
    constexpr uint16_t kSide = 64;
    auto image = MakeAnimation(kSide, kSide, {FrameSpec{0, 0, kSide, kSide, kRed, 10, fdKeep},
                                              FrameSpec{0, 0, kSide, kSide, kBlue, 10, fdKeep}});
    std::mt19937 random(3);
    TGIFSubImage* first = image->FrameAt(0);
    for (int32_t i = 0; i < first->IndexDataSize(); ++i) first->IndexData()[i] = random() % 2 == 0 ? kBlue : kLime;
    auto hidden = Reloaded(*image);
    hidden->OptimizeImage(optHideUnchanged, rdNone, dkNearestColor, 8);
    auto chosen = Reloaded(*image);
    chosen->OptimizeImage(optHideUnchanged | optSmallestFrames, rdNone, dkNearestColor, 8);
    EXPECT_TRUE(hidden->FrameAt(1)->IsTransparent());
    EXPECT_FALSE(chosen->FrameAt(1)->IsTransparent());
    EXPECT_EQ(Pixels(chosen->FrameAt(1)), std::vector<uint8_t>(kSide * kSide, kBlue));
    EXPECT_LT(SavedSize(*chosen), SavedSize(*hidden));
    // Where hiding pays, it stays.
    auto still = MakeAnimation(kSide, kSide, {FrameSpec{0, 0, kSide, kSide, kRed, 10, fdKeep},
                                              FrameSpec{0, 0, kSide, kSide, kRed, 10, fdKeep}});
    for (int32_t i = 0; i < still->FrameAt(0)->IndexDataSize(); ++i) {
        const uint8_t noise = random() % 2 == 0 ? uint8_t{kBlue} : uint8_t{kLime};
        still->FrameAt(0)->IndexData()[i] = noise;
        still->FrameAt(1)->IndexData()[i] = i % kSide < 60 ? noise : uint8_t{kWhite};
    }
    still->OptimizeImage(kSmallestOptimizeOptions, rdNone, dkNearestColor, 8);
    EXPECT_TRUE(still->FrameAt(1)->IsTransparent());
    EXPECT_EQ(still->FrameAt(1)->FrameWidth(), 4);
}

void ExpectSameColours(TGIFImage& a, TGIFImage& b) {
    ASSERT_EQ(a.FrameCount(), b.FrameCount());
    for (int32_t f = 0; f < a.FrameCount(); ++f) {
        TGIFSubImage* x = a.FrameAt(f);
        TGIFSubImage* y = b.FrameAt(f);
        ASSERT_EQ(x->IndexDataSize(), y->IndexDataSize());
        for (int32_t i = 0; i < x->IndexDataSize(); ++i)
            ASSERT_EQ(x->EffectiveColorMap()->ColorAt(x->IndexData()[i]), y->EffectiveColorMap()->ColorAt(y->IndexData()[i]))
                << "frame " << f << " pixel " << i;
    }
}

TEST(Optimizer, ALocalTableOfTheGlobalTablesColoursGivesWayToIt) {
    // Frame 1's table holds the global table's six colours in another order.
    auto image = MakeAnimation(16, 16, {FrameSpec{0, 0, 16, 16, kRed, 10, fdKeep},
                                        FrameSpec{0, 0, 16, 16, kRed, 10, fdKeep}});
    std::mt19937 random(11);
    TGIFSubImage* second = image->FrameAt(1);
    for (int32_t c = 5; c >= 0; --c) second->LocalColorMap()->AppendColor(image->GlobalColorTable()->ColorAt(c));
    for (int32_t i = 0; i < second->IndexDataSize(); ++i) second->IndexData()[i] = static_cast<uint8_t>(random() % 6);
    const int64_t before = SavedSize(*image);
    auto plain = Reloaded(*image);
    image->OptimizeImage(optShareColorMaps, rdNone, dkNearestColor, 8);
    EXPECT_EQ(image->FrameAt(1)->LocalColorMap()->ColorCount(), 0);
    EXPECT_LT(SavedSize(*image), before);
    ExpectSameColours(*plain, *image);
}

TEST(Optimizer, AFrameOfFewColoursOnAWideGlobalTableGetsANarrowTableWhereThatCodesSmaller) {
    // Frame 0 uses 254 colours of the global table; frame 1, small, two that
    // stay at the end of the table when it is sorted by use.
    auto image = MakeAnimation(64, 64, {FrameSpec{0, 0, 64, 64, kRed, 10, fdKeep},
                                        FrameSpec{0, 0, 8, 2, kRed, 10, fdKeep}});
    TGIFColorMap* global = image->GlobalColorTable();
    while (global->ColorCount() < 256) global->AppendColor(static_cast<TColor>(global->ColorCount() * 0x010307));
    std::mt19937 random(11);
    TGIFSubImage* first = image->FrameAt(0);
    for (int32_t i = 0; i < first->IndexDataSize(); ++i) first->IndexData()[i] = static_cast<uint8_t>(random() % 254);
    TGIFSubImage* second = image->FrameAt(1);
    for (int32_t i = 0; i < second->IndexDataSize(); ++i) second->IndexData()[i] = random() % 3 == 0 ? 254 : 255;
    const int64_t before = SavedSize(*image);
    auto plain = Reloaded(*image);
    image->OptimizeImage(optShareColorMaps, rdNone, dkNearestColor, 8);
    EXPECT_EQ(image->FrameAt(1)->LocalColorMap()->ColorCount(), 2);
    EXPECT_LT(SavedSize(*image), before);
    ExpectSameColours(*plain, *image);
}

TEST(Optimizer, LargeFramesWeighedOnSeveralCoresShowTheSamePictures) {
    // Enough pixels for the choices and the lossy rewrite to spread over
    // cores: a block moving over a speckled backdrop.
    constexpr uint16_t kWidth = 480, kHeight = 320;
    std::vector<FrameSpec> specs;
    for (int f = 0; f < 5; ++f) specs.push_back(FrameSpec{0, 0, kWidth, kHeight, kRed, 10, fdKeep});
    auto image = MakeAnimation(kWidth, kHeight, specs);
    for (int f = 0; f < 5; ++f) {
        TGIFSubImage* frame = image->FrameAt(f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool block = x >= 40 * f && x < 40 * f + 60 && y >= 100 && y < 160;
                frame->IndexData()[y * kWidth + x] =
                    block ? uint8_t{painter_test::kYellow} : static_cast<uint8_t>((x / 7 + y / 5 + (x * y % 11 == 0)) % 4);
            }
    }
    auto expected = Reloaded(*image);
    for (OptimizeOptions options : {kSmallestOptimizeOptions, OptimizeOptions(optHideUnchanged | optSmallestFrames)}) {
        auto copy = Reloaded(*image);
        copy->OptimizeImage(options, rdNone, dkNearestColor, 8);
        auto again = Reloaded(*copy);
        TGIFComposedFrames a(*expected), b(*again);
        int shown = 0;
        while (a.Next()) {
            ASSERT_TRUE(b.Next());
            for (int y = 0; y < kHeight; ++y)
                ASSERT_EQ(0, std::memcmp(a.Screen().ScanLine(y), b.Screen().ScanLine(y), kWidth * 3)) << "row " << y;
            ++shown;
        }
        EXPECT_EQ(shown, 5);
        EXPECT_LT(SavedSize(*copy), SavedSize(*expected));
    }
    // Lossy: the same frames, each pixel within the distance of its colour.
    auto lossy = Reloaded(*image);
    ApplyLossyCoding(*lossy, kDefaultLossyLevel);
    for (int f = 0; f < 5; ++f) {
        TGIFSubImage* a = expected->FrameAt(f);
        TGIFSubImage* b = lossy->FrameAt(f);
        for (int32_t i = 0; i < a->IndexDataSize(); ++i) {
            const TColor ca = a->EffectiveColorMap()->ColorAt(a->IndexData()[i]);
            const TColor cb = b->EffectiveColorMap()->ColorAt(b->IndexData()[i]);
            const int dr = int(ca & 0xFF) - int(cb & 0xFF), dg = int(ca >> 8 & 0xFF) - int(cb >> 8 & 0xFF),
                      db = int(ca >> 16 & 0xFF) - int(cb >> 16 & 0xFF);
            ASSERT_LE(dr * dr + dg * dg + db * db, LossySquaredDistance(kDefaultLossyLevel)) << f << " " << i;
        }
    }
}
