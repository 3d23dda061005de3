// Composed frames without a painter: the screen after each frame of one pass,
// against pixels worked out by hand and against the painter's own steps on
// every animation of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ComposedSteps.h"
#include "CorpusFiles.h"
#include "ModelTestSupport.h"
#include "PainterTestSupport.h"
#include "gif/GIFImage.h"
#include "gif/model/GIFLimits.h"

namespace {

using namespace painter_test;

std::vector<TColor> Row(TBitmap& bitmap) {
    std::vector<TColor> row;
    for (int x = 0; x < bitmap.GetWidth(); ++x) row.push_back(bitmap.Canvas()->Pixels(x, 0));
    return row;
}

// Every disposal on a 3 x 1 screen with a white backdrop.
// 0: the whole screen red, kept.
// 1: lime at x = 1, restored to the background afterwards.
// 2: blue at x = 2, restore-previous after a restored frame.
// 3: yellow at x = 0, restore-previous after a restore-previous frame.
// 4: black at x = 1, disposal 5 (composed as not specified).
// 5: lime at x = 2, restore-previous after a kept frame.
std::unique_ptr<TGIFImage> EveryDisposal() {
    auto image = MakeAnimation(3, 1,
                               {{.width = 3, .color = kRed, .delay = 1, .disposal = fdKeep},
                                {.left = 1, .color = kLime, .delay = 1, .disposal = fdRestoreBackground},
                                {.left = 2, .color = kBlue, .delay = 1, .disposal = fdRestorePrevious},
                                {.left = 0, .color = kYellow, .delay = 1, .disposal = fdRestorePrevious},
                                {.left = 1, .color = kBlack, .delay = 1, .disposal = 5},
                                {.left = 2, .color = kLime, .delay = 1, .disposal = fdRestorePrevious}});
    image->BackdropColor = clWhite;
    return image;
}

TEST(ComposeFrame, FollowsEveryDisposal) {
    auto image = EveryDisposal();
    const std::vector<std::vector<TColor>> expected = {
        {clRed, clRed, clRed},     {clRed, clLime, clRed},     {clRed, clWhite, clBlue},
        {clYellow, clWhite, clRed}, {clRed, clBlack, clRed}, {clRed, clBlack, clLime}};
    TGIFComposedFrames frames(*image);
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(frames.Next()) << i;
        EXPECT_EQ(frames.FrameIndex(), static_cast<int32_t>(i));
        EXPECT_EQ(Row(frames.Screen()), expected[i]) << "after frame " << i;
        TBitmap single;
        image->ComposeFrame(static_cast<int32_t>(i), single);
        EXPECT_EQ(single.PixelFormat(), pf24bit);
        EXPECT_EQ(Row(single), expected[i]) << "ComposeFrame(" << i << ")";
    }
    EXPECT_FALSE(frames.Next());
    EXPECT_EQ(frames.FrameIndex(), 5);
}

TEST(ComposeFrame, BackdropAndPassEnd) {
    struct Case {
        const char* name;
        TColor backdrop;
        std::vector<FrameSpec> frames;
        int32_t shown;  // frames the pass shows
        std::vector<TColor> last;
    };
    const std::vector<Case> cases = {
        // Transparent pixels show the GIF background colour (index 0, black).
        {"background colour", clNone, {{.color = kRed, .delay = 1, .transparentIndex = kRed}, {.left = 1}}, 2,
         {clBlack, clRed}},
        {"backdrop colour", clBlue, {{.color = kRed, .delay = 1, .transparentIndex = kRed}, {.left = 1}}, 2,
         {clBlue, clRed}},
        // A frame without pixels ends the pass: the frame after it is never shown.
        {"empty frame", clWhite, {{.color = kRed}, {.empty = true}, {.left = 1, .color = kLime}}, 1,
         {clRed, clWhite}},
        {"empty first frame", clWhite, {{.empty = true}, {.color = kLime}}, 0, {clWhite, clWhite}},
        // A still image is its frame drawn at once.
        {"still", clWhite, {{.left = 1, .color = kLime, .delay = 1, .disposal = fdRestoreBackground}}, 1,
         {clWhite, clLime}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeAnimation(2, 1, c.frames);
        image->BackdropColor = c.backdrop;
        TGIFComposedFrames frames(*image);
        int32_t shown = 0;
        while (frames.Next()) ++shown;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(Row(frames.Screen()), c.last);
        // Past the end of the pass the screen stays as the pass left it.
        TBitmap last;
        image->ComposeFrame(image->FrameCount() - 1, last);
        EXPECT_EQ(Row(last), c.last);
    }
}

TEST(ComposeFrame, RefusesAnIndexOutsideTheFramesAndAScreenBeyondTheDrawingLimit) {
    auto image = EveryDisposal();
    TBitmap out;
    EXPECT_GIF_ERROR(image->ComposeFrame(-1, out), "Frame index -1 is out of range: the image has 6 frames");
    EXPECT_GIF_ERROR(image->ComposeFrame(6, out), "Frame index 6 is out of range: the image has 6 frames");
    // A screen larger than any frame may be; its frames are tiny.
    auto huge = MakeAnimation(20000, 20000, {{.color = kRed}, {.left = 1}});
    EXPECT_GIF_ERROR(TGIFComposedFrames{*huge}, "Drawing area of 20000 x 20000 pixels exceeds the drawing limit");
    EXPECT_GIF_ERROR(huge->ComposeFrame(0, out), "Drawing area of 20000 x 20000 pixels exceeds the drawing limit");
}

// Within a raised limit and budget, a screen whose bitmap the platform cannot
// give says which bitmap it was; a bare "Out of system resources" would not.
TEST(ComposeFrame, ABitmapThatCannotBeMadeNamesTheDrawingArea) {
    struct TLimitGuard {
        int64_t held = GetMaxFramePixels();
        int64_t budget = GetMaxDrawingBytes();
        ~TLimitGuard() {
            SetMaxFramePixels(held);
            SetMaxDrawingBytes(budget);
        }
    } guard;
    SetMaxFramePixels(int64_t{65535} * 65535);
    SetMaxDrawingBytes(INT64_MAX);
    // 65535 x 65535 pixels of 24 or 32 bits pass what one bitmap may hold.
    auto image = MakeAnimation(65535, 65535, {{.color = kRed}, {.left = 1}});
    const std::string message = "Drawing area of 65535 x 65535 pixels cannot be made: Out of system resources";
    try {
        TGIFComposedFrames frames(*image);
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), message);
    }
    try {
        image->PrepareCachedBitmap();
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// The painter's steps against the composed frames, file by file; empty when
// they agree. `skipped` tells why a file was not compared.
std::string PainterDifference(const std::string& path, std::string& skipped) {
    TGIFImage image;
    try {
        image.LoadFromFile(path);
    } catch (const std::exception&) {
        skipped = "does not load";
        return {};
    }
    // The painter has no area to paint; a still image's frame is drawn
    // onto none, as Draw draws it.
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        skipped = "screen without extent";
        return {};
    }
    image.BackdropColor = ComposedBackdrop(image);
    TComposedTimeline painted;
    try {
        painted = ComposeOnePass(image, image.BackdropColor);
    } catch (const std::exception& e) {
        skipped = std::string("not drawn: ") + e.what();
        return {};
    }
    std::vector<std::vector<uint8_t>> composed;
    try {
        TGIFComposedFrames frames(image);
        while (frames.Next()) composed.push_back(composed_steps_detail::ScreenPixels(frames.Screen()));
        if (composed.empty()) composed.push_back(composed_steps_detail::ScreenPixels(frames.Screen()));
    } catch (const std::exception& e) {
        return std::string("the painter draws it, composing raises ") + e.what();
    }
    if (composed.size() != painted.steps.size())
        return std::to_string(composed.size()) + " frames composed, the painter shows " +
               std::to_string(painted.steps.size());
    for (size_t i = 0; i < composed.size(); ++i)
        if (composed[i] != painted.steps[i].rgb) return "frame " + std::to_string(i) + " differs";
    if (image.FrameCount() > 0) {
        TBitmap last;
        image.ComposeFrame(image.FrameCount() - 1, last);
        if (composed_steps_detail::ScreenPixels(last) != composed.back()) return "ComposeFrame of the last differs";
    }
    return {};
}

TEST(ComposeFrame, ShowsWhatThePainterShowsOnTheCorpus) {
    if (!std::filesystem::is_directory(KORVANE_CORPUS_DIR))
        GTEST_SKIP() << "the corpus is not present: " << KORVANE_CORPUS_DIR;
    int compared = 0;
    std::string skips;
    for (const std::string& path : CorpusGifFiles()) {
        std::string skipped;
        EXPECT_EQ(PainterDifference(path, skipped), "") << path;
        if (skipped.empty())
            ++compared;
        else
            skips += "\n  " + path + ": " + skipped;
    }
    EXPECT_GT(compared, 0);
    std::printf("compared %d files%s\n", compared, skips.empty() ? "" : ("; left out:" + skips).c_str());
}

}  // namespace
