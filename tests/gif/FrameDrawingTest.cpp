// Frame drawing: where frames land, tiling, and transparent drawing at
// natural and changed size through the mask.
#include <gtest/gtest.h>

#include <functional>

#include "FrameTestSupport.h"

using namespace korvane::win;

namespace {
using frames::AddFrame;
using frames::Destination;
using frames::TestImage;

const TColor kGray = static_cast<TColor>(RGB(0x80, 0x80, 0x80));
const TColor kRed = frames::kColors[0];
const TColor kGreen = frames::kColors[1];
const TColor kBlue = frames::kColors[2];

// Compares every pixel of the destination with expected(x, y).
void ExpectPixels(TBitmap* bitmap, const std::function<TColor(int, int)>& expected) {
    for (int y = 0; y < bitmap->Height(); ++y)
        for (int x = 0; x < bitmap->Width(); ++x)
            ASSERT_EQ(bitmap->Canvas()->Pixels(x, y), expected(x, y)) << "at " << x << ", " << y;
}

TEST(FrameDrawing, ScaleFrameRectMapsTheFrameIntoTheImageRectangle) {
    TestImage t(16, 16);
    TGIFSubImage* frame = AddFrame(t.image, 4, 4, 8, 8, std::vector<uint8_t>(64, 0));
    const std::pair<TRect, TRect> cases[] = {
        {Rect(0, 0, 32, 32), Rect(8, 8, 24, 24)},
        {Rect(10, 20, 42, 52), Rect(18, 28, 34, 44)},
        {Rect(0, 0, 16, 16), Rect(4, 4, 12, 12)},
        // 2.5 and 7.5 round away from zero.
        {Rect(0, 0, 10, 10), Rect(3, 3, 8, 8)},
        // Different horizontal and vertical scales.
        {Rect(0, 0, 64, 8), Rect(16, 2, 48, 6)},
    };
    for (const auto& [whole, part] : cases) EXPECT_EQ(frame->ScaleFrameRect(whole), part);
}

TEST(FrameDrawing, PaintFrameDrawsOpaqueAtTheScaledPlace) {
    TestImage t(16, 16);
    TGIFSubImage* frame = AddFrame(t.image, 4, 4, 8, 8, std::vector<uint8_t>(64, 0));
    auto dest = Destination(32, 32, kGray);
    frame->PaintFrame(dest->Canvas(), Rect(0, 0, 32, 32), true, false);
    ExpectPixels(dest.get(), [](int x, int y) { return x >= 8 && x < 24 && y >= 8 && y < 24 ? kRed : kGray; });
}

// The frame (4, 4, 8 x 8) of a 16 x 16 image tiled into (0, 0, 40, 40) lands at
// 4, 20 and 36 on both axes at its own size, the last tiles reaching past the
// rectangle. Its top-left pixel is transparent.
TEST(FrameDrawing, TilesRepeatAtTheImageSize) {
    std::vector<uint8_t> pixels(64, 0);
    pixels[0] = 3;
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        TestImage t(16, 16);
        TGIFSubImage* frame = AddFrame(t.image, 4, 4, 8, 8, pixels, 3);
        auto dest = Destination(48, 48, kGray);
        frame->PaintFrame(dest->Canvas(), Rect(0, 0, 40, 40), transparent, true);
        auto inTile = [](int v) { return (v >= 4 && v < 12) || (v >= 20 && v < 28) || (v >= 36 && v < 44); };
        ExpectPixels(dest.get(), [&](int x, int y) {
            if (!inTile(x) || !inTile(y)) return kGray;
            if ((x - 4) % 16 == 0 && (y - 4) % 16 == 0) return transparent ? kGray : frames::kColors[3];
            return kRed;
        });
    }
}

// A frame reaching past its 4 x 4 screen, at (2, 2) with 4 x 4 pixels whose
// columns are red, green, blue and white, tiled into (0, 0, 8, 8): each copy
// of the screen shows the frame's part inside the screen, its first two
// columns and rows, and nothing of it spills into the next copy. Its top-left
// pixel is transparent.
TEST(FrameDrawing, TilesAreCutToTheirCopyOfTheScreen) {
    std::vector<uint8_t> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4);
    pixels[0] = 4;
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        TestImage t;
        TGIFSubImage* frame = AddFrame(t.image, 2, 2, 4, 4, pixels, 4);
        // Placing the frame grew the screen around it; the file's screen is smaller.
        t.image.ImageHeader()->SetLogicalWidth(4);
        t.image.ImageHeader()->SetLogicalHeight(4);
        auto dest = Destination(8, 8, kGray);
        frame->PaintFrame(dest->Canvas(), Rect(0, 0, 8, 8), transparent, true);
        ExpectPixels(dest.get(), [&](int x, int y) {
            if (x % 4 < 2 || y % 4 < 2) return kGray;
            const int column = x % 4 - 2;
            if (column == 0 && y % 4 == 2) return transparent ? kGray : frames::kColors[4];
            return frames::kColors[static_cast<size_t>(column)];
        });
    }
}

TEST(FrameDrawing, TilingStartingAtTheRightEdgeDrawsNothing) {
    TestImage t(16, 16);
    TGIFSubImage* frame = AddFrame(t.image, 4, 4, 8, 8, std::vector<uint8_t>(64, 0));
    auto dest = Destination(16, 16, kGray);
    frame->PaintFrame(dest->Canvas(), Rect(0, 0, 4, 4), false, true);
    ExpectPixels(dest.get(), [](int, int) { return kGray; });
}

TEST(FrameDrawing, TilingAScreenWithoutSizeDrawsOneCopy) {
    TestImage t;
    TGIFSubImage* frame = AddFrame(t.image, 1, 1, 2, 2, std::vector<uint8_t>(4, 0));
    t.image.ImageHeader()->SetLogicalWidth(0);
    t.image.ImageHeader()->SetLogicalHeight(0);
    auto dest = Destination(8, 8, kGray);
    frame->PaintFrame(dest->Canvas(), Rect(0, 0, 8, 8), false, true);
    ExpectPixels(dest.get(), [](int x, int y) { return x >= 1 && x < 3 && y >= 1 && y < 3 ? kRed : kGray; });
}

// 3 x 2 frame (red green blue / blue green red) at (1, 1) of a 5 x 4 image;
// green (index 1) is transparent.
struct TransparentCase {
    const char* name;
    int scale;         // 1: MaskBlt at natural size; 2: mask-and-paint
    bool transparent;  // transparency requested
};

TEST(FrameDrawing, TransparentPixelsLeaveTheDestinationAlone) {
    const TransparentCase cases[] = {
        {"natural size", 1, true},
        {"doubled", 2, true},
        {"natural size, opaque", 1, false},
        {"doubled, opaque", 2, false},
    };
    const TColor picture[2][3] = {{kRed, kGreen, kBlue}, {kBlue, kGreen, kRed}};
    for (const TransparentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage t(5, 4);
        TGIFSubImage* frame = AddFrame(t.image, 1, 1, 3, 2, {0, 1, 2, 2, 1, 0}, 1);
        auto dest = Destination(5 * c.scale, 4 * c.scale, kGray);
        HDC dc = dest->Canvas()->Handle();
        const COLORREF text = RGB(1, 2, 3);
        const COLORREF background = RGB(4, 5, 6);
        SetTextColor(dc, text);
        SetBkColor(dc, background);

        frame->PaintFrame(dest->Canvas(), Rect(0, 0, 5 * c.scale, 4 * c.scale), c.transparent, false);

        EXPECT_EQ(GetTextColor(dest->Canvas()->Handle()), text);
        EXPECT_EQ(GetBkColor(dest->Canvas()->Handle()), background);
        ExpectPixels(dest.get(), [&](int x, int y) {
            const int fx = x / c.scale - 1;
            const int fy = y / c.scale - 1;
            if (fx < 0 || fx >= 3 || fy < 0 || fy >= 2) return kGray;
            const TColor colour = picture[fy][fx];
            return c.transparent && colour == kGreen ? kGray : colour;
        });
    }
}

TEST(FrameDrawing, TransparentFrameWithoutTransparentPixelsIsDrawnOpaque) {
    for (int scale : {1, 2}) {
        TestImage t(3, 2);
        // Transparent index 3 never occurs: no mask.
        TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, {0, 1, 2, 2, 1, 0}, 3);
        auto dest = Destination(3 * scale, 2 * scale, kGray);
        frame->PaintFrame(dest->Canvas(), Rect(0, 0, 3 * scale, 2 * scale), true, false);
        EXPECT_FALSE(frame->HasFrameMask());
        ExpectPixels(dest.get(), [&](int x, int y) {
            const uint8_t index = frame->IndexData()[(y / scale) * 3 + x / scale];
            return frames::kColors[index];
        });
    }
}

TEST(FrameDrawing, MaskedStretchBltMirrorsAndShrinks) {
    // 4 x 1 source blue red red green; the mask hides the green pixel.
    TestImage t(4, 1);
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 4, 1, {2, 0, 0, 1}, 1);
    ASSERT_TRUE(frame->HasFrameMask());
    HDC maskDC = CreateCompatibleDC(nullptr);
    HBITMAP previous = SelectObject(maskDC, frame->FrameMask());
    HDC source = frame->GetFrameBitmap()->Canvas()->Handle();

    // Halved: the nearest samples are source pixels 1 and 3.
    auto halved = Destination(2, 1, kGray);
    EXPECT_TRUE(MaskedStretchBlt(halved->Canvas()->Handle(), 0, 0, 2, 1, source, 0, 0, 4, 1, maskDC, 0, 0));
    ExpectPixels(halved.get(), [](int x, int) { return x == 0 ? kRed : kGray; });

    // A negative width mirrors the picture and its mask alike.
    auto mirrored = Destination(4, 1, kGray);
    EXPECT_TRUE(MaskedStretchBlt(mirrored->Canvas()->Handle(), 3, 0, -4, 1, source, 0, 0, 4, 1, maskDC, 0, 0));
    const TColor expected[] = {kGray, kRed, kRed, kBlue};
    ExpectPixels(mirrored.get(), [&](int x, int) { return expected[x]; });

    SelectObject(maskDC, previous);
    DeleteDC(maskDC);
}

}  // namespace
