// The image's palette query on true-colour and palette displays, and the
// cached bitmap of the composed first frame.
#include <gtest/gtest.h>

#include "FrameTestSupport.h"
#include "gif/render/DIBAccess.h"

using namespace korvane::win;

namespace {
using frames::AddFrame;
using frames::PixelValues;
using frames::TestImage;

// Checks which palette an image answers with, and how the bitmap composed from its first frame is
// built, reused and dropped. The helper here reads a palette handle back into colours, so that two
// palettes can be compared by content where their handles differ, and the cube check builds on it.
// A scope object switches the screen format to 8 bits for one test and puts it back afterwards,
// because the palette chosen depends on the display. The bitmap tests compare returned pointers to
// tell a reused bitmap from another one.
std::vector<TColor> PaletteColors(HPALETTE palette) {
    std::vector<TColor> colors;
    if (palette == nullptr) return colors;
    // With a null buffer the call copies nothing and returns the number of entries, which sizes
    // the vector for the second call.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    std::vector<PALETTEENTRY> entries(count);
    GetPaletteEntries(palette, 0, count, entries.data());
    for (const PALETTEENTRY& e : entries) colors.push_back(static_cast<TColor>(RGB(e.peRed, e.peGreen, e.peBlue)));
    return colors;
}

// Recognises the 6 x 6 x 6 cube by its size, its two ends and one inner entry. Red has weight 36,
// green 6 and blue 1, in steps of 51: index 36 + 12 + 3 = 51 must be (51, 102, 153). Three
// different digits there would expose swapped channels, which black and white cannot.
bool IsCube(HPALETTE palette) {
    const std::vector<TColor> colors = PaletteColors(palette);
    if (colors.size() != 216) return false;
    return colors[0] == static_cast<TColor>(RGB(0, 0, 0)) && colors[215] == static_cast<TColor>(RGB(255, 255, 255)) &&
           colors[36 * 1 + 6 * 2 + 3] == static_cast<TColor>(RGB(51, 102, 153));
}

// Makes the screen an 8-bit palette display for the test's lifetime.
struct PaletteDisplayScope {
    // Initialised before the constructor body runs, so it holds the format from before the switch.
    ScreenFormat saved = GetScreenFormat();
    PaletteDisplayScope() {
        ScreenFormat eightBit = saved;
        eightBit.bitsPerPixel = 8;
        SetScreenFormat(eightBit);
        // The unit is torn down and set up again after the format changes, so that its
        // initialisation runs with the new format in force. The destructor keeps the same order:
        // format first, then the unit.
        FinalizeGIFUnit();
        InitializeGIFUnit();
    }
    ~PaletteDisplayScope() {
        SetScreenFormat(saved);
        FinalizeGIFUnit();
        InitializeGIFUnit();
    }
};

TEST(ImagePalette, OrderOfPreferenceOnATrueColourDisplay) {
    // On a palette display the cube would answer instead, and the expectations below would not
    // hold.
    ASSERT_FALSE(PaletteDisplay());
    {
        TGIFImage empty;
        EXPECT_EQ(empty.GetPalette(), nullptr);
    }
    {
        // The global table's palette is made once and held.
        TestImage t(3, 2);
        // Asked before any frame exists, so the global table alone supplies the colours.
        HPALETTE palette = t.image.GetPalette();
        EXPECT_EQ(PaletteColors(palette), frames::kColors);
        EXPECT_EQ(t.image.PaletteHandle(), palette);
        EXPECT_EQ(t.image.GetPalette(), palette);
        // A cached bitmap's palette comes first.
        AddFrame(t.image, 0, 0, 3, 2, {0, 1, 2, 2, 1, 0});
        TBitmap* cached = t.image.ImageBitmap();
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(t.image.GetPalette(), cached->GetPalette());
    }
    {
        // Without a global table the first frame's palette answers, and the image holds none.
        TGIFImage image;
        TGIFSubImage* frame = AddFrame(image, 0, 0, 1, 1, {0});
        for (TColor c : {clRed, clBlue}) frame->LocalColorMap()->AppendColor(c);
        HPALETTE palette = image.GetPalette();
        EXPECT_EQ(palette, frame->GetFramePalette());
        EXPECT_EQ(PaletteColors(palette), (std::vector<TColor>{clRed, clBlue}));
        EXPECT_EQ(image.PaletteHandle(), nullptr);
    }
}

TEST(ImagePalette, CubeOnAPaletteDisplay) {
    const PaletteDisplayScope display;
    ASSERT_TRUE(PaletteDisplay());
    TGIFImage empty;
    EXPECT_TRUE(IsCube(empty.GetPalette()));
    TestImage t(2, 2);
    EXPECT_TRUE(IsCube(t.image.GetPalette()));
    EXPECT_EQ(t.image.PaletteHandle(), t.image.GetPalette());
    // Frames are dithered into the cube: red, green, blue, white.
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 2, 2, {0, 1, 2, 3});
    // Each colour has channels of 0 or 255 only, so it lies exactly on the cube: red 5 x 36 = 180,
    // green 5 x 6 = 30, blue 5, white 180 + 30 + 5 = 215.
    EXPECT_EQ(PixelValues(frame->GetFrameBitmap()), (std::vector<uint8_t>{180, 30, 5, 215}));
}

// The image has a frame but no colour table at all, so the query throws. The guard flag must be
// down again after that exception; raising it by hand then stands for a query made from inside
// another one, which must end in the same error.
TEST(ImagePalette, ReenteredQueryFailsAndClearsItsGuard) {
    TGIFImage image;
    AddFrame(image, 0, 0, 1, 1, {0});
    EXPECT_GIF_ERROR(image.GetPalette(), "No global or local color table defined");
    EXPECT_FALSE(image.PaletteQueryBusy);
    image.PaletteQueryBusy = true;
    EXPECT_GIF_ERROR(image.GetPalette(), "No global or local color table defined");
}

TEST(ImagePalette, SetPaletteReleasesACachedBitmapOnlyForANewHandle) {
    TestImage t(3, 2);
    AddFrame(t.image, 0, 0, 3, 2, {0, 1, 2, 2, 1, 0});
    int changes = 0;
    t.image.OnChange = [&](TObject*) { ++changes; };
    // Fetched before a bitmap is cached, because afterwards the query answers with the bitmap's
    // own palette and not the handle the image holds.
    HPALETTE held = t.image.GetPalette();
    ASSERT_NE(t.image.ImageBitmap(), nullptr);
    // Zeroed so that notifications sent while the bitmap was being made do not count.
    changes = 0;
    t.image.SetPalette(held);
    EXPECT_EQ(changes, 0);
    EXPECT_NE(t.image.CachedBitmap(), nullptr);

    // Cleared first, so that a set flag below can only come from the new handle.
    t.image.SetPaletteModified(false);
    t.image.SetPalette(CreateNetscapePalette());
    EXPECT_EQ(t.image.CachedBitmap(), nullptr);
    EXPECT_TRUE(t.image.PaletteModified());
    EXPECT_GT(changes, 0);
}

TEST(CachedBitmap, FullScreenFirstFrameIsCopiedExactly) {
    TestImage t(3, 2);
    EXPECT_EQ(t.image.ImageBitmap(), nullptr);  // no frames
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, {0, 1, 2, 2, 1, 0}, 1);
    // A second frame with another index at the top left corner: were it composed too, the first
    // pixel would be 3 and not 0.
    AddFrame(t.image, 0, 0, 1, 1, {3});
    TBitmap* cached = t.image.ImageBitmap();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(t.image.ImageBitmap(), cached);
    EXPECT_EQ(cached->PixelFormat(), pf8bit);
    EXPECT_EQ(PixelValues(cached), PixelValues(frame->GetFrameBitmap()));
    // Equal indices mean the same picture only if the palettes agree as well, so both are
    // compared.
    EXPECT_EQ(PaletteColors(cached->GetPalette()), PaletteColors(frame->GetFrameBitmap()->GetPalette()));

    // A bitmap receives the same picture; other objects refuse.
    TBitmap copy;
    copy.Assign(&t.image);
    EXPECT_EQ(PixelValues(&copy), PixelValues(cached));
    TCanvas canvas;
    EXPECT_THROW(canvas.Assign(&t.image), EConvertError);
}

TEST(CachedBitmap, SmallerFirstFrameIsDrawnOpaqueAtItsPlace) {
    TestImage t(5, 4);
    AddFrame(t.image, 1, 1, 3, 2, {0, 1, 2, 2, 1, 0}, 1);
    TBitmap* cached = t.image.ImageBitmap();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->Width(), 5);
    EXPECT_EQ(cached->Height(), 4);
    // The frame's indices by row, found one pixel right and down in the bitmap: picture[1][0] = 2
    // is read at (1, 2) and must show colour 2 of the table.
    const uint8_t picture[2][3] = {{0, 1, 2}, {2, 1, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(cached->Canvas()->Pixels(x + 1, y + 1), frames::kColors[picture[y][x]]) << x << ", " << y;
}

TEST(CachedBitmap, PreparedReleasedAndRebuilt) {
    TestImage t(5, 4);
    AddFrame(t.image, 1, 1, 3, 2, {0, 1, 2, 2, 1, 0});
    TBitmap* prepared = t.image.PrepareCachedBitmap();
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->Width(), 5);
    EXPECT_EQ(prepared->Height(), 4);
    EXPECT_EQ(PaletteColors(prepared->GetPalette()), frames::kColors);
    EXPECT_NE(prepared->GetPalette(), t.image.PaletteHandle());  // a copy
    EXPECT_EQ(t.image.PrepareCachedBitmap(), prepared);
    // The prepared bitmap already counts as the cached one, so the query hands it back and does
    // not make another.
    EXPECT_EQ(t.image.ImageBitmap(), prepared);

    // Drawing on the cached bitmap tells the image.
    int changes = 0;
    t.image.OnChange = [&](TObject*) { ++changes; };
    prepared->Canvas()->SetPixels(0, 0, clBlack);
    EXPECT_GT(changes, 0);

    // The prepared pointer must not be used from here on; the next query makes a bitmap anew.
    t.image.ReleaseCachedBitmap();
    EXPECT_EQ(t.image.CachedBitmap(), nullptr);
    ASSERT_NE(t.image.ImageBitmap(), nullptr);
    // A change of size drops it, and so does clearing the image.
    t.image.SetWidth(6);
    EXPECT_EQ(t.image.CachedBitmap(), nullptr);
    ASSERT_NE(t.image.ImageBitmap(), nullptr);
    EXPECT_EQ(t.image.ImageBitmap()->Width(), 6);
    t.image.ClearImage();
    EXPECT_EQ(t.image.CachedBitmap(), nullptr);
    // With its frames gone the image has nothing to compose, so the query gives null and not an
    // empty bitmap.
    EXPECT_EQ(t.image.ImageBitmap(), nullptr);
}

}  // namespace
