// TBitmap and TCanvas: formats and conversions, rows, palettes, masks,
// transparent drawing, copies and canvas operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {
// Every channel is a multiple of 0x33, so the 8-bit case can show it exactly, while the 16, 15, 4
// and 1-bit cases each alter it.
constexpr TColor kCube = 0x996633;  // blue 0x99, green 0x66, red 0x33: a halftone cube colour

// A 3 x 2 picture: black white red / blue cube lime.
const TColor kPicture[2][3] = {{clBlack, clWhite, clRed}, {clBlue, kCube, clLime}};

// The bitmap must already be at least 3 x 2. Rows of kPicture are y and columns x, hence the
// swapped indices.
void Paint(TBitmap& b) {
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) b.Canvas()->SetPixels(x, y, kPicture[y][x]);
}

// Each case starts from a fresh 24-bit picture, so one conversion's loss can't leak into the next.
// At 5-6-5, kCube's blue 0x99 keeps its top five bits, 19, and widens to 19 * 8 + 19 / 4 = 156 =
// 0x9C; green 0x66 becomes 0x65 with six bits but 0x63 with five. Among the 16 system colours teal
// is nearest to it. At 1 bit only white stays white; even lime turns black.
TEST(Bitmap, PixelFormatConversionsKeepWhatTheTargetCanShow) {
    struct Case {
        TPixelFormat format;
        TBitmapHandleType handleType;
        TColor expected[2][3];
    } cases[] = {
        {pf32bit, bmDIB, {{clBlack, clWhite, clRed}, {clBlue, kCube, clLime}}},
        {pf24bit, bmDIB, {{clBlack, clWhite, clRed}, {clBlue, kCube, clLime}}},
        {pf8bit, bmDIB, {{clBlack, clWhite, clRed}, {clBlue, kCube, clLime}}},
        {pf16bit, bmDIB, {{clBlack, clWhite, clRed}, {clBlue, 0x9C6531, clLime}}},  // 5-6-5 channels
        {pf15bit, bmDIB, {{clBlack, clWhite, clRed}, {clBlue, 0x9C6331, clLime}}},  // 5-5-5 channels
        {pf4bit, bmDIB, {{clBlack, clWhite, clRed}, {clBlue, clTeal, clLime}}},     // 16 system colours
        {pf1bit, bmDIB, {{clBlack, clWhite, clBlack}, {clBlack, clBlack, clBlack}}},
        {pfDevice, bmDDB, {{clBlack, clWhite, clRed}, {clBlue, kCube, clLime}}},
    };
    for (const Case& c : cases) {
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(3, 2);
        Paint(b);
        b.SetPixelFormat(c.format);
        EXPECT_EQ(b.PixelFormat(), c.format);
        EXPECT_EQ(b.HandleType(), c.handleType);
        EXPECT_EQ(b.Width(), 3);
        EXPECT_EQ(b.Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(b.Canvas()->Pixels(x, y), c.expected[y][x])
                    << "format " << static_cast<int>(c.format) << " at " << x << "," << y;
        // And back to 24 bits, unchanged.
        b.SetPixelFormat(pf24bit);
        // The comparison is with c.expected, not kPicture: what the narrowing lost stays lost, but
        // widening must add no further rounding.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Canvas()->Pixels(x, y), c.expected[y][x]);
    }
    // pfCustom is refused even by a bitmap that has no pixels yet.
    TBitmap b;
    EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, IndexedConversionKeepsAFittingColourTable) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 1);
    // Four colours in the table: indices survive the narrowing to 4 bits.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
    // LOGPALETTE already ends in one entry, so the three added to the buffer's size make room for
    // four.
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = 4;
    log->palPalEntry[0] = {1, 2, 3, 0};
    log->palPalEntry[1] = {4, 5, 6, 0};
    log->palPalEntry[2] = {7, 8, 9, 0};
    log->palPalEntry[3] = {10, 11, 12, 0};
    b.SetPixelFormat(pf24bit);
    b.SetPixelFormat(pf8bit);
    // The table has to be in place before the narrowing, as it is kept only because its four
    // entries fit in 16.
    b.SetPalette(CreatePalette(log));
    b.SetPixelFormat(pf4bit);
    // Writing a raw index bypasses colour matching, so the colours read back show which table
    // entry sits at that index.
    auto* row = static_cast<BYTE*>(b.ScanLine(0));
    row[0] = 0x30;  // pixel 0 -> index 3, pixel 1 -> index 0
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), static_cast<TColor>(RGB(10, 11, 12)));
    EXPECT_EQ(b.Canvas()->Pixels(1, 0), static_cast<TColor>(RGB(1, 2, 3)));
    PALETTEENTRY entries[16];
    // The count is 4, not 16: the narrowed table is not padded to the depth's full size.
    EXPECT_EQ(GetPaletteEntries(b.Palette(), 0, 16, entries), 4u);
    EXPECT_EQ(entries[2].peBlue, 9);
}

TEST(Bitmap, ScanLineIsTopRowFirstAndChecked) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(2, 3);
    b.Canvas()->SetPixels(1, 0, static_cast<TColor>(RGB(0x11, 0x22, 0x33)));
    // With 3 bytes a pixel in blue, green, red order, pixel 1 starts at byte 3: its blue 0x33 is
    // there and its red 0x11 at byte 5.
    const auto* top = static_cast<const BYTE*>(b.ScanLine(0));
    EXPECT_EQ(top[3], 0x33);
    EXPECT_EQ(top[5], 0x11);
    EXPECT_NE(b.ScanLine(0), b.ScanLine(2));
    // Valid rows run from 0 to Height - 1, so 3 is the first one refused.
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
    // A device bitmap's rows are 32-bit BGRX.
    b.SetPixelFormat(pfDevice);
    // The row is fetched again because the conversion changed its layout: at 4 bytes a pixel,
    // pixel 1 now has blue at byte 4 and red at byte 6.
    const auto* device = static_cast<const BYTE*>(b.ScanLine(0));
    EXPECT_EQ(device[4], 0x33);
    EXPECT_EQ(device[6], 0x11);
}

TEST(Bitmap, ResizingKeepsPixelsAndFillsWhite) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 2);
    b.Canvas()->SetPixels(0, 0, clRed);
    b.SetWidth(3);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(b.Canvas()->Pixels(2, 1), clWhite);
    // A zero side gives up the bitmap handle, but the pixel format is remembered for the next
    // SetSize.
    b.SetHeight(0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Handle(), nullptr);
    b.SetSize(1, 1);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
}

TEST(Bitmap, MaskMarksTheTransparentColour) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 2);
    Paint(b);
    // tmAuto: the bottom-left pixel's colour (blue).
    EXPECT_EQ(b.TransparentMode(), tmAuto);
    EXPECT_EQ(b.TransparentColor(), clBlue);
    // Asks for the mask anew at each call, so a change of transparent colour shows at once. The
    // old bitmap is selected back before the DC goes, because a bitmap can be selected into only
    // one DC at a time.
    auto maskAt = [&](int x, int y) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP old = SelectObject(dc, b.MaskHandle());
        const COLORREF c = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        return c;
    };
    BITMAP bm{};
    ASSERT_EQ(GetObject(b.MaskHandle(), sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(maskAt(x, y), kPicture[y][x] == clBlue ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
    // Naming a colour leaves tmAuto and makes the earlier mask stale: red at (2, 0) must now be
    // white in it and blue at (0, 1) black.
    b.SetTransparentColor(clRed);
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_EQ(maskAt(2, 0), RGB(255, 255, 255));
    EXPECT_EQ(maskAt(0, 1), RGB(0, 0, 0));
    // A mask deleted by someone else is made again.
    DeleteObject(b.MaskHandle());
    // GetObjectType gives 0 for a dead handle, so this fails if the deleted mask is handed out
    // again.
    EXPECT_EQ(GetObjectType(b.MaskHandle()), OBJ_BITMAP);
}

TEST(Bitmap, TransparentDrawLeavesTransparentPixelsAtEqualAndDoubledSize) {
    TBitmap picture;
    picture.SetPixelFormat(pf8bit);
    picture.SetSize(3, 2);
    Paint(picture);
    picture.SetTransparentColor(clWhite);
    picture.SetTransparent(true);
    // Differs from all colours in kPicture, so an untouched pixel can't pass for a drawn one.
    constexpr TColor kBackdrop = 0x123456;
    for (int scale : {1, 2}) {
        TBitmap target;
        target.SetPixelFormat(pf32bit);
        target.SetSize(8, 6);
        target.Canvas()->Brush()->SetColor(kBackdrop);
        target.Canvas()->FillRect(Rect(0, 0, 8, 6));
        target.Canvas()->StretchDraw(Rect(1, 1, 1 + 3 * scale, 1 + 2 * scale), &picture);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                TColor want = kBackdrop;
                if (x >= 1 && y >= 1 && x < 1 + 3 * scale && y < 1 + 2 * scale) {
                    // Maps a target pixel back to its source by whole division: at scale 2, x = 4
                    // gives (4 - 1) / 2 = column 1. Column 1 of the top row is white, so the
                    // backdrop must show there.
                    const TColor source = kPicture[(y - 1) / scale][(x - 1) / scale];
                    if (source != clWhite) want = source;
                }
                EXPECT_EQ(target.Canvas()->Pixels(x, y), want) << "scale " << scale << " at " << x << "," << y;
            }
    }
}

TEST(Bitmap, AssignCopiesPixelsPaletteAndTransparency) {
    TBitmap source;
    source.SetPixelFormat(pf8bit);
    source.SetSize(3, 2);
    Paint(source);
    source.SetTransparentColor(clRed);
    source.SetTransparent(true);
    TBitmap copy;
    int changes = 0;
    copy.OnChange = [&](TObject*) { ++changes; };
    copy.Assign(&source);
    // Assign may notify more than once, so only the fact of a change is checked.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(copy.PixelFormat(), pf8bit);
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.TransparentColor(), clRed);
    EXPECT_NE(copy.Handle(), source.Handle());
    EXPECT_NE(copy.Palette(), source.Palette());
    // Asking for zero entries into a null buffer returns the size of the table.
    EXPECT_EQ(GetPaletteEntries(copy.Palette(), 0, 0, nullptr), GetPaletteEntries(source.Palette(), 0, 0, nullptr));
    source.Canvas()->SetPixels(0, 0, clLime);
    EXPECT_EQ(copy.Canvas()->Pixels(0, 0), clBlack);
    EXPECT_EQ(copy.Canvas()->Pixels(1, 1), kCube);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}

TEST(Bitmap, HandlesAndPalettesChangeHands) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 2);
    // Ownership moves to the caller and the bitmap is left empty. SetHandle below passes it on to
    // the other bitmap, so the test doesn't delete it.
    HBITMAP handle = b.ReleaseHandle();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(GetObjectType(handle), OBJ_BITMAP);
    TBitmap other;
    other.SetHandle(handle);
    EXPECT_EQ(other.Width(), 2);
    EXPECT_EQ(other.PixelFormat(), pf8bit);
    // No palette was given along with the handle, yet the 8-bit bitmap yields a full one; once
    // released it is the caller's to delete.
    HPALETTE palette = other.ReleasePalette();
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    DeleteObject(palette);
    // The monochrome flag goes with a 1-bit device bitmap.
    other.SetMonochrome(true);
    EXPECT_TRUE(other.Monochrome());
    EXPECT_EQ(other.HandleType(), bmDDB);
    other.SetHandleType(bmDIB);
    EXPECT_EQ(other.PixelFormat(), pf1bit);
}

TEST(Canvas, FillsCopiesAndReportsChanges) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(4, 2);
    TCanvas* canvas = b.Canvas();
    EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 4, 2));
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(Rect(0, 0, 2, 2));
    // Only the fill counts as a change; setting the brush colour does not.
    EXPECT_EQ(changes, 1);
    canvas->Brush()->SetStyle(bsClear);
    // A clear brush paints nothing, so the right half stays white and the left red.
    canvas->FillRect(Rect(0, 0, 4, 2));
    EXPECT_EQ(canvas->Pixels(3, 1), clWhite);
    EXPECT_EQ(canvas->Pixels(1, 1), clRed);
    // Copy the red half over the white one, inverted through the copy mode.
    canvas->SetCopyMode(cmNotSrcCopy);
    // Red (255, 0, 0) inverted is (0, 255, 255), aqua. The two halves don't overlap, so the canvas
    // can be its own source.
    canvas->CopyRect(Rect(2, 0, 4, 2), canvas, Rect(0, 0, 2, 2));
    EXPECT_EQ(canvas->Pixels(3, 0), clAqua);
    // Draw another bitmap at a place.
    TBitmap small;
    small.SetPixelFormat(pf32bit);
    small.SetSize(1, 1);
    small.Canvas()->SetPixels(0, 0, clBlue);
    // The copy mode stays set on the canvas, so plain copying is restored before Draw.
    canvas->SetCopyMode(cmSrcCopy);
    canvas->Draw(1, 1, &small);
    EXPECT_EQ(canvas->Pixels(1, 1), clBlue);
    EXPECT_EQ(canvas->Pixels(0, 1), clRed);
    // Drawing no graphic is accepted without an exception.
    canvas->Draw(0, 0, nullptr);
    TCanvas bare;
    EXPECT_THROW(bare.Handle(), EInvalidOperation);
}
}  // namespace

namespace {
TEST(Bitmap, IsRegisteredForBmpFiles) {
    // Addresses are compared: both lookups must lead to the class's one ClassInfo, and the test
    // registers nothing itself.
    EXPECT_EQ(TPicture::FindFileFormat("bmp"), &TBitmap::ClassInfo);
    EXPECT_EQ(TPicture::FindClassByName("TBitmap"), &TBitmap::ClassInfo);
    auto made = TBitmap::ClassInfo.create();
    EXPECT_EQ(made->ClassName(), "TBitmap");
}

TEST(Bitmap, ClipboardFormGivesACopyOfTheBitmapAndPalette) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 1);
    b.Canvas()->SetPixels(1, 0, clRed);
    WORD format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    b.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(HandleCast<HBITMAP>(data), b.Handle());
    TBitmap pasted;
    // Loading copies too, so the data and palette remain the test's to delete at the end.
    pasted.LoadFromClipboardFormat(format, data, palette);
    EXPECT_EQ(pasted.Canvas()->Pixels(1, 0), clRed);
    EXPECT_EQ(GetObjectType(HandleCast<HGDIOBJ>(data)), OBJ_BITMAP) << "the clipboard keeps its bitmap";
    // The handle is a good one; the format alone causes the refusal.
    EXPECT_THROW(pasted.LoadFromClipboardFormat(CF_DIB, data, palette), EInvalidGraphic);
    DeleteObject(HandleCast<HGDIOBJ>(data));
    DeleteObject(palette);
}
}  // namespace
