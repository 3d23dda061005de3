// Composed frames without a painter: the screen after each frame of one pass,
// against pixels worked out by hand and against the painter's own steps on
// every animation of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ComposedSteps.h"
#include "CorpusFiles.h"
#include "ModelTestSupport.h"
#include "PainterTestSupport.h"
#include "gif/GIFImage.h"
#include "gif/model/GIFLimits.h"

using namespace korvane::win;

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

// --- The transparent screen

// A pixel of a transparent screen: its colour, or none where it is
// transparent. Anything between is a fault here, since GIF pixels are either.
using TAlphaPixel = std::optional<TColor>;
constexpr TAlphaPixel kClear = std::nullopt;

std::vector<TAlphaPixel> AlphaRow(TBitmap& bitmap) {
    std::vector<TAlphaPixel> row;
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    const auto* pixels = static_cast<const uint8_t*>(bitmap.ScanLine(0));
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
        const uint8_t* p = pixels + 4 * x;  // blue, green, red, alpha
        if (p[3] == 0) {
            // Transparent black, as a browser's canvas starts.
            EXPECT_EQ(p[0] | p[1] | p[2], 0) << "x = " << x;
            row.push_back(kClear);
        } else {
            EXPECT_EQ(p[3], 255) << "x = " << x;
            row.push_back(static_cast<TColor>(RGB(p[2], p[1], p[0])));
        }
    }
    return row;
}

// Every disposal on a 3 x 1 screen that nothing covers at first.
// 0: red at x = 0, kept.
// 1: lime at x = 1, restored to the background: transparent again.
// 2: blue at x = 2, restore-previous after a restored frame.
// 3: the whole row, transparent but for white at x = 1, restore-previous
//    after a restore-previous frame.
// 4: black at x = 1, disposal 5 (composed as not specified).
// 5: lime at x = 2, restore-previous after a kept frame.
TEST(ComposeFrame, TheTransparentScreenFollowsEveryDisposal) {
    auto image = MakeAnimation(
        3, 1,
        {{.color = kRed, .delay = 1, .disposal = fdKeep},
         {.left = 1, .color = kLime, .delay = 1, .disposal = fdRestoreBackground},
         {.left = 2, .color = kBlue, .delay = 1, .disposal = fdRestorePrevious},
         {.width = 3, .color = kYellow, .delay = 1, .disposal = fdRestorePrevious, .transparentIndex = kYellow,
          .pixels = {{1, 0, kWhite}}},
         {.left = 1, .color = kBlack, .delay = 1, .disposal = 5},
         {.left = 2, .color = kLime, .delay = 1, .disposal = fdRestorePrevious}});
    const std::vector<std::vector<TAlphaPixel>> expected = {
        {clRed, kClear, kClear}, {clRed, clLime, kClear},  {clRed, kClear, clBlue},
        {clRed, clWhite, kClear}, {clRed, clBlack, kClear}, {clRed, clBlack, clLime}};
    TGIFComposedFrames frames(*image, csTransparent);
    EXPECT_EQ(frames.Kind(), csTransparent);
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(frames.Next()) << i;
        EXPECT_EQ(frames.FrameIndex(), static_cast<int32_t>(i));
        EXPECT_EQ(AlphaRow(frames.Screen()), expected[i]) << "after frame " << i;
        TBitmap single;
        image->ComposeFrame(static_cast<int32_t>(i), single, csTransparent);
        EXPECT_EQ(AlphaRow(single), expected[i]) << "ComposeFrame(" << i << ")";
    }
    EXPECT_FALSE(frames.Next());
    EXPECT_EQ(AlphaRow(frames.Screen()), expected.back());
}

TEST(ComposeFrame, TheTransparentScreensPassAndPixels) {
    struct Case {
        const char* name;
        uint16_t width;
        std::vector<FrameSpec> frames;
        int32_t shown;  // frames the pass shows
        std::vector<TAlphaPixel> last;
    };
    const std::vector<Case> cases = {
        {"a still image's transparent pixels", 2,
         {{.width = 2, .color = kRed, .delay = 1, .transparentIndex = kRed, .pixels = {{1, 0, kLime}}}}, 1,
         {kClear, clLime}},
        {"a still image wholly transparent", 2,
         {{.width = 2, .color = kRed, .delay = 1, .transparentIndex = kRed}}, 1, {kClear, kClear}},
        {"a frame cut by the screen's edge", 2, {{.color = kRed}, {.left = 1, .width = 2, .color = kBlue}}, 2,
         {clRed, clBlue}},
        // The global table holds six colours: index 7 shows black, as frame bitmaps show it.
        {"an index past the colour table", 2, {{.left = 1, .color = 7}, {.color = kLime}}, 2, {clLime, clBlack}},
        {"a frame without pixels ends the pass", 2, {{.color = kRed}, {.empty = true}, {.left = 1, .color = kLime}},
         1, {clRed, kClear}},
        {"an empty first frame", 2, {{.empty = true}, {.color = kLime}}, 0, {kClear, kClear}},
        // No frame asks for buffers: the painter keeps every frame, and so does this screen.
        {"kept frames over transparent ones", 2,
         {{.width = 2, .color = kRed, .delay = 1, .transparentIndex = kRed, .pixels = {{0, 0, kBlue}}},
          {.left = 1, .color = kYellow, .delay = 1, .transparentIndex = kRed}},
         2, {clBlue, clYellow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeAnimation(c.width, 1, c.frames);
        // Placing a frame widens the screen to hold it; the file may be narrower.
        image->ImageHeader()->SetLogicalWidth(c.width);
        TGIFComposedFrames frames(*image, csTransparent);
        int32_t shown = 0;
        while (frames.Next()) ++shown;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(AlphaRow(frames.Screen()), c.last);
        TBitmap last;
        image->ComposeFrame(image->FrameCount() - 1, last, csTransparent);
        EXPECT_EQ(AlphaRow(last), c.last);
    }
}

// The transparent screen takes 32 bits a pixel, and a frame restoring the
// previous picture a copy of the area under it; both count against the
// image's drawing memory budget before anything is made.
TEST(ComposeFrame, TheTransparentScreenKeepsToTheDrawingBudget) {
    // 100 x 100: 30,000 bytes at 24 bits, 40,000 at 32; the restoring frame
    // is 50 x 50, 10,000 bytes at 32 bits.
    auto kept = MakeAnimation(100, 100, {{.width = 100, .height = 100}, {.left = 1}});
    auto restoring = MakeAnimation(100, 100,
                                   {{.width = 100, .height = 100, .delay = 1},
                                    {.width = 50, .height = 50, .delay = 1, .disposal = fdRestorePrevious}});
    kept->SetLimits({.MaxDrawingBytes = 39999});
    EXPECT_NO_THROW(TGIFComposedFrames(*kept, csBackdrop));
    EXPECT_GIF_ERROR(TGIFComposedFrames(*kept, csTransparent),
                     "Drawing area of 100 x 100 pixels needs 40000 bytes of drawing buffers, past the drawing memory "
                     "budget of 39999 bytes");
    restoring->SetLimits({.MaxDrawingBytes = 49999});
    TBitmap out;
    EXPECT_GIF_ERROR(restoring->ComposeFrame(1, out, csTransparent),
                     "Drawing area of 100 x 100 pixels needs 50000 bytes of drawing buffers, past the drawing memory "
                     "budget of 49999 bytes");
    restoring->SetLimits({.MaxDrawingBytes = 50000});
    EXPECT_NO_THROW(restoring->ComposeFrame(1, out, csTransparent));
    // Given back when the composition ends.
    EXPECT_EQ(restoring->DrawingAccount()->Held(), 0);
    auto huge = MakeAnimation(20000, 20000, {{.color = kRed}, {.left = 1}});
    EXPECT_GIF_ERROR(TGIFComposedFrames(*huge, csTransparent),
                     "Drawing area of 20000 x 20000 pixels exceeds the drawing limit");
    TBitmap backdrop;
    EXPECT_GIF_ERROR(PaintFrameWithAlpha(*kept->FrameAt(0), backdrop, 0, 0),
                     "A frame is painted with alpha only onto a 32-bit bitmap");
}

// Over the backdrop colour the transparent screen shows what the backdrop
// screen shows, step by step, on every animation of the corpus: opaque
// pixels in the same colour, transparent ones where the backdrop shows.
std::string TransparentDifference(const std::string& path, std::string& skipped) {
    constexpr int64_t kMaxComposedPixels = 20'000'000;
    TGIFImage image;
    try {
        image.LoadFromFile(path);
    } catch (const std::exception&) {
        skipped = "does not load";
        return {};
    }
    if (int64_t{image.GetWidth()} * image.GetHeight() * std::max(image.FrameCount(), 1) > kMaxComposedPixels) {
        skipped = "larger than the comparison takes";
        return {};
    }
    // A backdrop no GIF colour is likely to have.
    const TColor backdrop = static_cast<TColor>(RGB(1, 254, 3));
    image.BackdropColor = backdrop;
    try {
        TGIFComposedFrames opaque(image, csBackdrop);
        TGIFComposedFrames clear(image, csTransparent);
        const int32_t width = image.GetWidth();
        for (int32_t step = 0;; ++step) {
            const bool more = opaque.Next();
            if (clear.Next() != more) return "the passes end apart at step " + std::to_string(step);
            if (!more) break;
            if (clear.FrameIndex() != opaque.FrameIndex()) return "the frames differ at step " + std::to_string(step);
            for (int32_t y = 0; y < image.GetHeight() && width > 0; ++y) {
                const auto* o = static_cast<const uint8_t*>(opaque.Screen().ScanLine(y));
                const auto* c = static_cast<const uint8_t*>(clear.Screen().ScanLine(y));
                for (int32_t x = 0; x < width; ++x, o += 3, c += 4) {
                    const COLORREF shown = RGB(o[2], o[1], o[0]);
                    const bool same = c[3] == 255 ? RGB(c[2], c[1], c[0]) == shown
                                                  : c[3] == 0 && shown == ColorToRGB(backdrop);
                    if (!same)
                        return "step " + std::to_string(step) + " differs at " + std::to_string(x) + ", " +
                               std::to_string(y);
                }
            }
        }
    } catch (const GIFException& e) {
        skipped = std::string("not composed: ") + e.what();
    }
    return {};
}

TEST(ComposeFrame, TheTransparentScreenOverTheBackdropIsTheBackdropScreenOnTheCorpus) {
    if (!std::filesystem::is_directory(KORVANE_CORPUS_DIR))
        GTEST_SKIP() << "the corpus is not present: " << KORVANE_CORPUS_DIR;
    int compared = 0;
    for (const std::string& path : CorpusGifFiles()) {
        std::string skipped;
        EXPECT_EQ(TransparentDifference(path, skipped), "") << path;
        if (skipped.empty()) ++compared;
    }
    EXPECT_GT(compared, 0);
    std::printf("compared %d files\n", compared);
}

}  // namespace
