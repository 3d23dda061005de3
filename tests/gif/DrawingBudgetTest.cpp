// The drawing memory budget: an image's drawing bitmaps (cached bitmap,
// painter buffers, composed screen) are counted together before they are
// made, and a file past the budget is refused with a message instead of
// taking gigabytes; composing touches only what each frame changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GifkitRun.h"
#include "ModelTestSupport.h"
#include "PainterTestSupport.h"
#include "ReferenceComposition.h"
#include "ScratchDir.h"
#include "gif/GIFImage.h"
#include "gif/image/GIFPainterClock.h"

using namespace korvane::win;

namespace {

using namespace painter_test;

// 114 bytes: a 16384 x 16384 logical screen (the largest the drawing limit
// lets through) with three 2 x 2 frames that loop forever. Drawn the way a
// picture control draws it, it once took 11.4 GB.
const uint8_t kHugeScreenLoop[] = {
    'G', 'I', 'F', '8', '9', 'a',
    0x00, 0x40, 0x00, 0x40,  // logical screen 16384 x 16384
    0x80, 0x00, 0x00,        // global table of 2 entries, background 0, aspect 0
    0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,  // black, red
    // NETSCAPE2.0 loop extension: loop count 0 (forever)
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
    // frame 1: graphic control (keep, delay 10 cs), 2 x 2 at (0, 0); LZW (minimum code size 2) of
    // four times index 1, a clear code before each: 4 1 4 1 4 1 4 1 5 in 3-bit codes
    0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00,
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
    0x02, 0x04, 0x8C, 0x31, 0xC6, 0x0A, 0x00,
    // frame 2: the same at (100, 100) with index 0: 4 0 4 0 4 0 4 0 5
    0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00,
    0x2C, 0x64, 0x00, 0x64, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
    0x02, 0x04, 0x04, 0x21, 0x84, 0x0A, 0x00,
    // frame 3: the same as frame 1 at (16000, 16000)
    0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00,
    0x2C, 0x80, 0x3E, 0x80, 0x3E, 0x02, 0x00, 0x02, 0x00, 0x00,
    0x02, 0x04, 0x8C, 0x31, 0xC6, 0x0A, 0x00,
    0x3B,
};

// The default budget for the test, whatever an earlier test left.
class DrawingBudget : public ::testing::Test {
protected:
    void SetUp() override { SetMaxDrawingBytes(kDefaultMaxDrawingBytes); }
    void TearDown() override { SetMaxDrawingBytes(kDefaultMaxDrawingBytes); }
};

std::unique_ptr<TGIFImage> LoadBytes(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    auto image = std::make_unique<TGIFImage>();
    image->LoadFromStream(&stream);
    return image;
}

std::string PastBudget(int32_t width, int32_t height, const std::string& needs, const std::string& budget,
                       const std::string& held = {}) {
    return "Drawing area of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " + needs +
           " of drawing buffers" + (held.empty() ? "" : " beside " + held + " held") +
           ", past the drawing memory budget of " + budget;
}

// A small canvas like a picture control's.
struct TCanvasBitmap {
    TBitmap bitmap;
    explicit TCanvasBitmap(int32_t width = 32, int32_t height = 32) {
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(width, height);
    }
    TCanvas* Canvas() { return bitmap.Canvas(); }
};

// Every way a program draws an image is refused before anything of the
// screen's size is made, and the image holds nothing afterwards.
void ExpectRefusedEveryWay(TGIFImage& image, const std::string& drawMessage, const std::string& composeMessage) {
    TCanvasBitmap target;
    EXPECT_GIF_ERROR(image.Draw(target.Canvas(), Rect(0, 0, image.GetWidth(), image.GetHeight())), drawMessage);
    EXPECT_GIF_ERROR(image.Draw(target.Canvas(), Rect(0, 0, 32, 32)), drawMessage);
    EXPECT_GIF_ERROR(image.CheckDrawingBudget(), drawMessage);
    EXPECT_GIF_ERROR(TGIFComposedFrames{image}, composeMessage);
    TBitmap out;
    EXPECT_GIF_ERROR(image.ComposeFrame(0, out), composeMessage);
    EXPECT_EQ(image.CachedBitmap(), nullptr);
    EXPECT_EQ(PainterCount(image), 0);
    EXPECT_EQ(image.DrawingAccount()->Held(), 0);
}

TEST_F(DrawingBudget, TheHugeScreenOf114BytesIsRefusedEveryWayItIsDrawn) {
    ASSERT_EQ(sizeof kHugeScreenLoop, 114u);
    auto image = LoadBytes(kHugeScreenLoop, sizeof kHugeScreenLoop);
    ASSERT_EQ(image->FrameCount(), 3);
    // Its cached bitmap alone, 32 bits a pixel, is twice the budget; the
    // composed screen is 24 bits a pixel. The frames only keep: no buffers.
    ExpectRefusedEveryWay(*image, PastBudget(16384, 16384, "1.0 GiB", "512.0 MiB"),
                          PastBudget(16384, 16384, "768.0 MiB", "512.0 MiB"));
    EXPECT_GIF_ERROR(image->ImageBitmap(), PastBudget(16384, 16384, "1.0 GiB", "512.0 MiB"));
    // Threaded or not, the painter never starts.
    image->DrawFlags = dfUseTransparency | dfPlayAnimation;
    TCanvasBitmap target;
    EXPECT_GIF_ERROR(image->Draw(target.Canvas(), Rect(0, 0, 32, 32)), PastBudget(16384, 16384, "1.0 GiB", "512.0 MiB"));
    EXPECT_EQ(image->DrawingAccount()->Held(), 0);
}

TEST_F(DrawingBudget, TwoHundredFramesOnA16000Screen) {
    // Frames of every disposal spread over the screen: the painter needs its
    // compose, scratch and saved-background buffers beside the cached bitmap.
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 200; ++i)
        frames.push_back({.left = static_cast<uint16_t>(i * 79 % 15984), .top = static_cast<uint16_t>(i * 53 % 15984),
                          .width = 16, .height = 16, .color = static_cast<uint8_t>(1 + i % 5), .delay = 2,
                          .disposal = static_cast<uint8_t>(i % 4), .transparentIndex = i % 3 == 0 ? 0 : kOpaque});
    auto image = MakeAnimation(16000, 16000, frames);
    ExpectRefusedEveryWay(*image, PastBudget(16000, 16000, "3.8 GiB", "512.0 MiB"),
                          PastBudget(16000, 16000, "3.6 GiB", "512.0 MiB"));
    // A raised budget lets it through; only the question is asked here, the
    // gigabytes are not made.
    SetMaxDrawingBytes(int64_t{4} << 30);
    EXPECT_NO_THROW(image->CheckDrawingBudget());
}

// The buffers each kind of animation needs, each a 32-bit bitmap of the
// screen: a budget of exactly that many plays it, one byte less refuses it.
TEST_F(DrawingBudget, DrawingPlaysWithinExactlyTheBuffersItNeedsAndNoByteLess) {
    constexpr uint16_t kWidth = 40;
    constexpr uint16_t kHeight = 30;
    constexpr int64_t kScreen = int64_t{kWidth} * kHeight * 4;
    struct Case {
        const char* name;
        std::vector<FrameSpec> frames;
        TGIFDrawOptions flags;
        int64_t screens;  // cached bitmap and painter buffers together
    };
    const FrameSpec keep{.width = 5, .height = 5, .delay = 1, .disposal = fdKeep};
    const FrameSpec background{.left = 10, .width = 5, .height = 5, .color = kLime, .delay = 1,
                               .disposal = fdRestoreBackground};
    const FrameSpec previous{.left = 20, .width = 5, .height = 5, .color = kBlue, .delay = 1,
                             .disposal = fdRestorePrevious};
    const TGIFDrawOptions play = dfUseTransparency | dfPlayAnimation;
    const std::vector<Case> cases = {
        {"frames that keep: the cached bitmap only", {keep, keep}, play, 1},
        {"restore to background, transparency: compose and saved background", {keep, background}, play, 3},
        {"restore to background, no transparency: compose", {keep, background}, dfPlayAnimation, 2},
        {"restore previous: compose and scratch", {keep, previous}, play, 3},
        {"every disposal: all three buffers", {keep, background, previous, keep}, play, 4},
        {"clear each pass restores the background", {keep, keep}, play | dfClearEachPass, 3},
    };
    TInstantPainterClock clock;
    const TPainterClockInstallation installation(&clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeAnimation(kWidth, kHeight, c.frames);
        image->DrawFlags = c.flags;
        // The target is white, as the composed screen's backdrop.
        image->BackdropColor = clWhite;
        EXPECT_EQ(image->DrawingBytesNeeded(), c.screens * kScreen);
        TCanvasBitmap target(kWidth, kHeight);
        SetMaxDrawingBytes(c.screens * kScreen - 1);
        EXPECT_GIF_ERROR(image->Draw(target.Canvas(), Rect(0, 0, kWidth, kHeight)),
                         PastBudget(kWidth, kHeight, std::to_string(c.screens * kScreen) + " bytes",
                                    std::to_string(c.screens * kScreen - 1) + " bytes"));
        EXPECT_EQ(image->DrawingAccount()->Held(), 0);
        SetMaxDrawingBytes(c.screens * kScreen);
        image->Draw(target.Canvas(), Rect(0, 0, kWidth, kHeight));
        // The pass has been played into the cached bitmap, which stays; the
        // painter's buffers went with it.
        ASSERT_NE(image->CachedBitmap(), nullptr);
        EXPECT_EQ(image->DrawingAccount()->Held(), kScreen);
        SetMaxDrawingBytes(kDefaultMaxDrawingBytes);
        TBitmap last;
        image->ComposeFrame(image->FrameCount() - 1, last);
        for (int32_t y = 0; y < kHeight; y += 3)
            for (int32_t x = 0; x < kWidth; x += 3)
                ASSERT_EQ(image->CachedBitmap()->Canvas()->Pixels(x, y), last.Canvas()->Pixels(x, y)) << x << "," << y;
        image->ReleaseCachedBitmap();
        EXPECT_EQ(image->DrawingAccount()->Held(), 0);
    }
}

TEST_F(DrawingBudget, AStillImageDrawsWithoutBuffersButItsBitmapCounts) {
    auto image = MakeAnimation(300, 200, {{.left = 5, .top = 5, .width = 10, .height = 10}});
    SetMaxDrawingBytes(1);
    TCanvasBitmap target;
    image->Draw(target.Canvas(), Rect(0, 0, 300, 200));
    EXPECT_EQ(target.Canvas()->Pixels(6, 6), clRed);
    EXPECT_EQ(image->DrawingBytesNeeded(), 300 * 200 * 4);
    EXPECT_GIF_ERROR(image->ImageBitmap(), PastBudget(300, 200, "240000 bytes", "1 bytes"));
    TBitmap copy;
    EXPECT_GIF_ERROR(copy.Assign(image.get()), PastBudget(300, 200, "240000 bytes", "1 bytes"));
}

// The image's drawings share one budget: while its composed frames hold
// their screen and buffers, a drawing that needs as much again is refused.
TEST_F(DrawingBudget, TheImagesDrawingBitmapsCountTogether) {
    constexpr uint16_t kSide = 100;
    auto image = MakeAnimation(kSide, kSide,
                               {{.width = 4, .height = 4, .delay = 1},
                                {.left = 50, .width = 4, .height = 4, .delay = 1, .disposal = fdRestoreBackground}});
    constexpr int64_t kScreen32 = int64_t{kSide} * kSide * 4;
    constexpr int64_t kScreen24 = int64_t{kSide} * kSide * 3;
    // Composing holds its 24-bit screen, a compose buffer and the saved background.
    SetMaxDrawingBytes(kScreen24 + 2 * kScreen32 + kScreen32);
    TInstantPainterClock clock;
    const TPainterClockInstallation installation(&clock);
    image->DrawFlags = dfUseTransparency | dfPlayAnimation;
    TCanvasBitmap target;
    {
        TGIFComposedFrames frames(*image);
        EXPECT_EQ(image->DrawingAccount()->Held(), kScreen24 + 2 * kScreen32);
        EXPECT_GIF_ERROR(image->Draw(target.Canvas(), Rect(0, 0, kSide, kSide)),
                         PastBudget(kSide, kSide, "120000 bytes", "150000 bytes", "110000 bytes"));
        EXPECT_EQ(image->CachedBitmap(), nullptr);
    }
    EXPECT_EQ(image->DrawingAccount()->Held(), 0);
    image->Draw(target.Canvas(), Rect(0, 0, kSide, kSide));
    EXPECT_NE(image->CachedBitmap(), nullptr);
}

// --- Composing touches only what each frame changes

// A 24-bit screen's pixels as colours, row by row.
std::vector<TColor> ScreenColors(TBitmap& screen) {
    std::vector<TColor> colors;
    for (int32_t y = 0; y < screen.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(screen.ScanLine(y));
        for (int32_t x = 0; x < screen.GetWidth(); ++x)
            colors.push_back(static_cast<TColor>(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x])));
    }
    return colors;
}

// The screen after each frame as the GIF format defines it, computed pixel
// by pixel over the whole screen: a frame's opaque pixels over what the
// frames before left, then its disposal (2: its area back to the backdrop,
// 3: the screen as before it, anything else kept).
std::vector<std::vector<TColor>> ReferencePass(uint16_t width, uint16_t height, const std::vector<FrameSpec>& frames,
                                               TColor backdrop) {
    std::vector<TColor> screen(size_t{width} * height, backdrop);
    std::vector<std::vector<TColor>> shown;
    for (const FrameSpec& f : frames) {
        const std::vector<TColor> before = screen;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const int sx = f.left + x;
                const int sy = f.top + y;
                if (sx >= width || sy >= height || f.color == f.transparentIndex) continue;
                screen[size_t(sy) * width + sx] = kPalette[f.color];
            }
        shown.push_back(screen);
        if (f.disposal == fdRestoreBackground) {
            for (int y = f.top; y < std::min<int>(f.top + f.height, height); ++y)
                for (int x = f.left; x < std::min<int>(f.left + f.width, width); ++x)
                    screen[size_t(y) * width + x] = backdrop;
        } else if (f.disposal == fdRestorePrevious) {
            screen = before;
        }
    }
    return shown;
}

// 200 frames of every disposal (and the undefined 5), some transparent,
// scattered over a screen whose right-hand strip no frame reaches: every
// step equals the whole-screen reference, and a mark put into that strip of
// the composed screen stays there, which a copy of the whole screen per
// frame would have wiped.
TEST_F(DrawingBudget, TwoHundredScatteredFramesComposeAsTheReferenceAndTouchOnlyTheirAreas) {
    constexpr uint16_t kWidth = 320;
    constexpr uint16_t kHeight = 180;
    constexpr uint16_t kUntouchedFrom = 300;
    const uint8_t disposals[] = {fdKeep, fdRestoreBackground, fdRestorePrevious, fdUnspecified, 5,
                                 fdRestorePrevious, fdRestoreBackground};
    std::vector<FrameSpec> frames;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int i = 0; i < 200; ++i) {
        const auto w = static_cast<uint16_t>(1 + next(40));
        const auto h = static_cast<uint16_t>(1 + next(40));
        frames.push_back({.left = static_cast<uint16_t>(next(kUntouchedFrom - w + 1)),
                          .top = static_cast<uint16_t>(next(kHeight - h + 1)), .width = w, .height = h,
                          .color = static_cast<uint8_t>(next(6)), .delay = 1,
                          .disposal = disposals[static_cast<size_t>(i) % std::size(disposals)],
                          .transparentIndex = i % 4 == 0 ? static_cast<int>(next(6)) : kOpaque});
    }
    auto image = MakeAnimation(kWidth, kHeight, frames);
    image->BackdropColor = clWhite;
    // Undefined disposals are composed as "not specified".
    std::vector<FrameSpec> defined = frames;
    for (FrameSpec& f : defined)
        if (f.disposal > fdRestorePrevious) f.disposal = fdUnspecified;
    const std::vector<std::vector<TColor>> expected = ReferencePass(kWidth, kHeight, defined, clWhite);

    TGIFComposedFrames composed(*image);
    constexpr TColor kMark = static_cast<TColor>(0x123456);
    const int32_t markX = kWidth - 7;
    const int32_t markY = kHeight / 2;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(composed.Next()) << i;
        if (i == 0) composed.Screen().Canvas()->SetPixels(markX, markY, kMark);
        std::vector<TColor> want = expected[i];
        want[size_t(markY) * kWidth + markX] = kMark;
        ASSERT_EQ(ScreenColors(composed.Screen()), want) << "frame " << i;
    }
    EXPECT_FALSE(composed.Next());
}

// A frame may carry several Graphic Control Extensions: the buffers follow
// its first (as the painter collects them), its disposal the last. A frame
// whose last one restores the previous picture is composed in the scratch
// buffer after a restored frame, which must then exist.
TEST_F(DrawingBudget, AFrameWhoseLastControlExtensionRestoresThePreviousPictureHasItsScratchBuffer) {
    const std::vector<std::vector<FrameSpec>> cases = {
        {{.width = 2, .height = 2, .delay = 1, .disposal = fdRestoreBackground},
         {.left = 1, .width = 2, .height = 2, .color = kLime, .delay = 1},
         {.left = 2, .width = 2, .height = 2, .color = kBlue, .delay = 1}},
        {{.width = 2, .height = 2, .delay = 1},
         {.left = 1, .width = 2, .height = 2, .color = kLime, .delay = 1},
         {.left = 2, .width = 2, .height = 2, .color = kBlue, .delay = 1, .disposal = fdRestoreBackground}},
    };
    for (const std::vector<FrameSpec>& frames : cases) {
        auto image = MakeAnimation(5, 3, frames);
        image->BackdropColor = clWhite;
        // Frame 1 keeps by its first extension and restores the previous
        // picture by a second one.
        TGIFSubImage* second = image->FrameAt(1);
        auto control = std::make_unique<TGIFGraphicControlExtension>(second);
        control->SetDisposalMethod(fdRestorePrevious);
        second->Extensions()->AppendItem(std::move(control));
        ASSERT_EQ(second->Disposal(), fdRestorePrevious);
        const auto expected = ReferencePass(*image);
        ASSERT_TRUE(expected.has_value());
        TGIFComposedFrames composed(*image);
        for (size_t i = 0; i < expected->size(); ++i) {
            ASSERT_TRUE(composed.Next()) << i;
            EXPECT_EQ(ScreenPixels(composed.Screen()), (*expected)[i]) << "frame " << i;
        }
        EXPECT_FALSE(composed.Next());
        // The painter plays it too.
        TInstantPainterClock clock;
        const TPainterClockInstallation installation(&clock);
        image->DrawFlags = dfUseTransparency | dfPlayAnimation;
        TCanvasBitmap target(5, 3);
        image->Draw(target.Canvas(), Rect(0, 0, 5, 3));
        EXPECT_NE(image->CachedBitmap(), nullptr);
    }
}

TEST_F(DrawingBudget, GifkitRefusesToComposeTheHugeScreenAtOnce) {
    const ScratchDir dir("budget");
    const std::string file = dir / "huge-screen.gif";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(kHugeScreenLoop), sizeof kHugeScreenLoop);
    // PNGs are composed onto a transparent 32-bit screen, BMPs onto the 24-bit backdrop screen.
    for (const auto& [format, needed] : {std::pair{"png", "1.0 GiB"}, std::pair{"bmp", "768.0 MiB"}}) {
        SCOPED_TRACE(format);
        const ToolRun run =
            Gifkit(std::string("frames --composed --format ") + format + " " + file + " " + (dir / "out"), true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(PastBudget(16384, 16384, needed, "512.0 MiB")), std::string::npos) << run.out;
        // Refused before the folder was made.
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
}

}  // namespace
