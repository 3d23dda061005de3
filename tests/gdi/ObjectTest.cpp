// Object handles, DIB sections, palettes and global memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Windows.h"

using namespace korvane::win;

namespace {

// The bitmap b is moved between two DCs to check each refusal and then each success, so the order
// of the calls is what is being tested.
TEST(Objects, SelectionAnswersThePreviousObjectAndGuardsSelectedBitmaps) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetObjectType(screen), OBJ_DC);

    HBITMAP a = CreateBitmap(4, 4, 1, 32, nullptr);
    HBITMAP b = CreateBitmap(4, 4, 1, 1, nullptr);
    // The bitmap a fresh memory DC starts with is kept, because selecting it back later is what
    // releases b from this DC.
    HBITMAP stock = SelectObject(dc, a);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(GetObjectType(stock), OBJ_BITMAP);
    EXPECT_EQ(SelectObject(dc, b), a);
    // A bitmap lives in one DC at a time, and a selected one cannot be deleted.
    HDC other = CreateCompatibleDC(nullptr);
    // b is still held by dc here, so both the second selection and the deletion must be refused
    // without disturbing it; the next selection into dc still answers b.
    EXPECT_EQ(SelectObject(other, b), nullptr);
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(SelectObject(dc, stock), b);
    EXPECT_NE(SelectObject(other, b), nullptr);
    // Deleting the DC frees its bitmap for deletion.
    DeleteDC(other);
    EXPECT_TRUE(DeleteObject(b));
    // Type 0 means the handle no longer names an object.
    EXPECT_EQ(GetObjectType(b), 0u);
    EXPECT_TRUE(DeleteObject(a));

    // Each setter answers the value it replaces, so the first call of a pair shows the DC's
    // default and the second shows that the first was stored.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(SetTextColor(dc, RGB(4, 5, 6)), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(dc, RGB(7, 8, 9)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkColor(dc, 0), RGB(7, 8, 9));
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    // The handle belonged to a bitmap, deleted above, so it names no DC and the setter has to
    // answer its error value.
    EXPECT_EQ(SetTextColor(HandleCast<HDC>(a), 0), CLR_INVALID);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST(Objects, DescribeBitmapsAndDibSections) {
    // A 13 x 3 monochrome bitmap: rows of 16 bits, bits given top-down.
    const BYTE bits[] = {0xFF, 0xF8, 0x00, 0x00, 0x80, 0x08};
    // Thirteen bits round up to 16, so a row takes 2 bytes and three rows take six. In the last
    // row 0x80 sets x = 0 and 0x08 sets x = 8 + 4 = 12, which is why pixel 12 reads white and
    // pixel 11 black.
    HBITMAP mono = CreateBitmap(13, 3, 1, 1, bits);
    BITMAP bm{};
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 13);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmWidthBytes, 2);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // Only a DIB section exposes its pixel memory; for a plain bitmap the pointer stays null.
    EXPECT_EQ(bm.bmBits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP old = SelectObject(dc, mono);
    EXPECT_EQ(GetPixel(dc, 12, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 12, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 11, 2), RGB(0, 0, 0));
    // With a monochrome bitmap selected a compatible bitmap is monochrome too.
    HBITMAP compatible = CreateCompatibleBitmap(dc, 2, 2);
    ASSERT_EQ(GetObject(compatible, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(compatible);
    SelectObject(dc, old);

    // A top-down 5 x 2 8-bit DIB section with a 2-entry table.
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
    // BITMAPINFO declares a single colour entry, so the buffer is sized by hand to make room for
    // the second one.
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = 5;
    info->bmiHeader.biHeight = -2;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biClrUsed = 2;
    // RGBQUAD stores blue first, so {10, 20, 30} reads back as RGB(30, 20, 10).
    info->bmiColors[0] = RGBQUAD{10, 20, 30, 0};
    info->bmiColors[1] = RGBQUAD{40, 50, 60, 0};
    void* pixels = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
    // Five one-byte pixels round up to a multiple of 4 bytes, giving 8.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    EXPECT_EQ(ds.dsBm.bmBits, pixels);
    EXPECT_EQ(ds.dsBmih.biHeight, -2);
    EXPECT_EQ(ds.dsBmih.biClrUsed, 2u);
    // The write goes straight to the section's memory and must be visible through GetPixel. The
    // first row is left at index 0, so it shows table entry 0.
    static_cast<BYTE*>(pixels)[8 + 4] = 1;  // second row, last pixel
    old = SelectObject(dc, dib);
    EXPECT_EQ(GetPixel(dc, 4, 1), RGB(60, 50, 40));
    EXPECT_EQ(GetPixel(dc, 4, 0), RGB(30, 20, 10));
    RGBQUAD table[4] = {};
    // Four entries are asked for, but the answer is limited to the two the table has.
    EXPECT_EQ(GetDIBColorTable(dc, 0, 4, table), 2u);
    EXPECT_EQ(table[1], (RGBQUAD{40, 50, 60, 0}));
    const RGBQUAD replacement{1, 2, 3, 0};
    // The pixel still holds index 1; only the colour behind that index changes.
    EXPECT_EQ(SetDIBColorTable(dc, 1, 1, &replacement), 1u);
    EXPECT_EQ(GetPixel(dc, 4, 1), RGB(3, 2, 1));
    // A compatible bitmap of a DIB section is a DIB section of its format and colours.
    compatible = CreateCompatibleBitmap(dc, 3, 3);
    // An answer of the full DIBSECTION size is what identifies a DIB section, as a plain bitmap
    // fills only a BITMAP.
    ASSERT_EQ(GetObject(compatible, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    DeleteObject(compatible);
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteObject(mono);
    DeleteDC(dc);

    // pixels still holds the address from the earlier section, so the null check below shows that
    // a failed call clears it.
    info->bmiHeader.biBitCount = 7;
    EXPECT_EQ(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &pixels, nullptr, 0), nullptr);
    EXPECT_EQ(pixels, nullptr);
}

TEST(Objects, GetDIBitsReadsAnyBitmapAsABottomUpDib) {
    HBITMAP colour = CreateBitmap(2, 2, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP old = SelectObject(dc, colour);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));  // top left
    SetPixel(dc, 1, 1, RGB(4, 5, 6));  // bottom right
    // GetDIBits requires that the bitmap is not selected into a DC, so it is taken out first.
    SelectObject(dc, old);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    // A positive height asks for bottom-up rows. Each row is 2 * 3 = 6 bytes padded to 8, hence
    // the 2 * 8 buffer.
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    BYTE out[2 * 8] = {};
    ASSERT_EQ(GetDIBits(dc, colour, 0, 2, out, &info, DIB_RGB_COLORS), 2);
    // Row 0 of the output is the bottom row: (0, 0, 0) then (6, 5, 4) in BGR.
    const BYTE expected[16] = {0, 0, 0, 6, 5, 4, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0};
    // The comparison includes the two padding bytes of each row, which must stay 0.
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
    DeleteObject(colour);
    DeleteDC(dc);
}

TEST(Palettes, HalftonePaletteKeepsTheStaticColoursAndTheCube) {
    HDC screen = GetDC(nullptr);
    HPALETTE halftone = CreateHalftonePalette(screen);
    ReleaseDC(nullptr, screen);
    // With no buffer the call answers the palette's size instead of copying entries.
    ASSERT_EQ(GetPaletteEntries(halftone, 0, 0, nullptr), 256u);
    std::vector<PALETTEENTRY> entries(256);
    GetPaletteEntries(halftone, 0, 256, entries.data());
    std::vector<PALETTEENTRY> statics(20);
    GetPaletteEntries(HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, statics.data());
    auto same = [](const PALETTEENTRY& a, const PALETTEENTRY& b) {
        return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
    };
    // The 20 static colours are split between the two ends: for i = 3, entry 3 matches static 3
    // and entry 249 matches static 13.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(same(entries[static_cast<size_t>(i)], statics[static_cast<size_t>(i)])) << i;
        EXPECT_TRUE(same(entries[static_cast<size_t>(246 + i)], statics[static_cast<size_t>(10 + i)])) << i;
    }
    // Steps of 51 run from 0 to 255, giving 6 * 6 * 6 = 216 colours. Each must be matched exactly;
    // colours are compared rather than indices, so its position in the palette does not matter.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                const COLORREF c = RGB(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51));
                const UINT i = GetNearestPaletteIndex(halftone, c);
                EXPECT_TRUE(same(entries[i], PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0})) << r << g << b;
            }
    WORD count = 0;
    // For a palette GetObject writes just the entry count, a WORD, and so answers 2 bytes.
    EXPECT_EQ(GetObject(halftone, sizeof count, &count), 2);
    EXPECT_EQ(count, 256);
    DeleteObject(halftone);
}

TEST(GlobalMemory, BlocksLockCountAndFree) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 10u);
    auto* p = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[9], 0);
    p[9] = 7;
    // The second lock gives the same address and raises the lock count to 2.
    EXPECT_EQ(GlobalLock(block), p);
    // The result tells whether the block is still locked: 2 to 1 answers true, 1 to 0 answers
    // false, which is no failure here.
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(static_cast<BYTE*>(GlobalLock(block))[9], 7);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalSize(block), 0u);
    // GlobalFree answers null on success and the handle itself on failure, so freeing twice gives
    // the handle back.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GlobalLock(block), nullptr);
}
}  // namespace

namespace {
TEST(Objects, AWindowDcDrawsOnAScreenSizedSurface) {
    // The screen format outlasts the test, so it is saved here and restored at the end. An ASSERT
    // that returned early would skip the restoring and leave the 16 x 8 screen to later tests.
    ScreenFormat saved = GetScreenFormat();
    ScreenFormat small = saved;
    small.width = 16;
    small.height = 8;
    SetScreenFormat(small);
    HDC screen = GetDC(nullptr);
    RECT clip{};
    EXPECT_EQ(GetClipBox(screen, &clip), SIMPLEREGION);
    EXPECT_EQ(clip, (RECT{0, 0, 16, 8}));
    // Only width and height were changed, so the depth checked here and below comes from the saved
    // format.
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    // (15, 7) is the last pixel of a 16 x 8 surface, so this also checks its extent.
    SetPixel(screen, 15, 7, RGB(9, 8, 7));
    EXPECT_EQ(GetPixel(screen, 15, 7), RGB(9, 8, 7));
    // A bitmap compatible with the screen has the screen's depth.
    HBITMAP compatible = CreateCompatibleBitmap(screen, 2, 2);
    BITMAP bm{};
    GetObject(compatible, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DeleteObject(compatible);
    ReleaseDC(nullptr, screen);
    SetScreenFormat(saved);
}
}  // namespace
