// Icons (making, handing out, drawing, failing) and the filled shapes,
// every pixel of small surfaces checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Windows.h"

using namespace korvane::win;

namespace {
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// A top-down 24- or 32-bit DIB section, or an indexed one with a colour table.
HBITMAP MakeDib(int bits, int width, int height, const std::vector<COLORREF>& table = {}) {
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = -height;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    info->bmiHeader.biClrUsed = static_cast<DWORD>(table.size());
    for (size_t i = 0; i < table.size(); ++i)
        info->bmiColors[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
    void* bits_ = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    EXPECT_NE(h, nullptr);
    return h;
}

// A memory DC with a bitmap selected; everything released at the end.
struct Surface {
    explicit Surface(HBITMAP bm) : bitmap(bm), dc(CreateCompatibleDC(nullptr)) { previous = SelectObject(dc, bitmap); }
    Surface(int width, int height, COLORREF fill) : Surface(MakeDib(32, width, height)) {
        HBRUSH brush = CreateSolidBrush(fill);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Surface() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // The pixels as rows of characters: '#' for the colour, '.' for anything else.
    std::vector<std::string> Art(COLORREF color) const {
        BITMAP bm{};
        GetObject(bitmap, sizeof bm, &bm);
        std::vector<std::string> rows;
        for (int y = 0; y < bm.bmHeight; ++y) {
            std::string row;
            for (int x = 0; x < bm.bmWidth; ++x) row += At(x, y) == color ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    HBITMAP bitmap;
    HDC dc;
    HBITMAP previous;
};

// Bits of a monochrome bitmap, rows padded to 16 bits, 1 where the string has '1'.
HBITMAP MakeMask(const std::vector<std::string>& rows) {
    const int width = static_cast<int>(rows[0].size());
    const size_t stride = (static_cast<size_t>(width) + 15) / 16 * 2;
    std::vector<BYTE> bits(stride * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][static_cast<size_t>(x)] == '1') bits[y * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return CreateBitmap(width, static_cast<int>(rows.size()), 1, 1, bits.data());
}

void Paint(HBITMAP bitmap, const std::vector<std::vector<COLORREF>>& rows) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP previous = SelectObject(dc, bitmap);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) SetPixel(dc, static_cast<int>(x), static_cast<int>(y), rows[y][x]);
    SelectObject(dc, previous);
    DeleteDC(dc);
}

// Writes the alpha byte of a 32-bit DIB section's pixel.
void SetAlpha(HBITMAP bitmap, int x, int y, BYTE alpha) {
    DIBSECTION section{};
    ASSERT_EQ(GetObject(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    auto* row = static_cast<BYTE*>(section.dsBm.bmBits) + static_cast<size_t>(y) * section.dsBm.bmWidthBytes;
    row[4 * x + 3] = alpha;
}

// The 2 x 2 icon of the drawing tests: opaque red, transparent (black under
// a 1 in the mask), inverting (white under a 1) and opaque green.
struct TestIcon {
    TestIcon() {
        HBITMAP color = MakeDib(24, 2, 2);
        Paint(color, {{kRed, kBlack}, {kWhite, kGreen}});
        HBITMAP mask = MakeMask({"01", "10"});
        ICONINFO info;
        info.hbmMask = mask;
        info.hbmColor = color;
        icon = CreateIconIndirect(&info);
        DeleteObject(mask);
        DeleteObject(color);
    }
    ~TestIcon() { DestroyIcon(icon); }
    TestIcon(const TestIcon&) = delete;
    TestIcon& operator=(const TestIcon&) = delete;
    HICON icon;
};

TEST(Icons, CreateIndirectCopiesTheBitmapsAndGetIconInfoHandsOutNewCopies) {
    HBITMAP color = MakeDib(8, 2, 1, {kBlack, kRed, kBlue});
    Paint(color, {{kRed, kBlue}});
    HBITMAP mask = MakeMask({"01"});
    ICONINFO in;
    in.hbmMask = mask;
    in.hbmColor = color;
    in.xHotspot = 7;
    HICON icon = CreateIconIndirect(&in);
    ASSERT_NE(icon, nullptr);
    // The icon keeps its own pixels whatever happens to the bitmaps it was made from.
    Paint(color, {{kBlack, kBlack}});
    DeleteObject(color);
    DeleteObject(mask);

    for (int round = 0; round < 2; ++round) {
        ICONINFO out;
        ASSERT_TRUE(GetIconInfo(icon, &out));
        EXPECT_TRUE(out.fIcon);
        EXPECT_EQ(out.xHotspot, 1u);  // an icon's hotspot is its centre
        EXPECT_EQ(out.yHotspot, 0u);
        ASSERT_NE(out.hbmColor, nullptr);
        DIBSECTION section{};
        // The colour bitmap keeps its format: an 8-bit DIB section with its table.
        ASSERT_EQ(GetObject(out.hbmColor, sizeof section, &section), static_cast<int>(sizeof section));
        EXPECT_EQ(section.dsBm.bmBitsPixel, 8);
        BITMAP maskInfo{};
        ASSERT_EQ(GetObject(out.hbmMask, sizeof maskInfo, &maskInfo), static_cast<int>(sizeof maskInfo));
        EXPECT_EQ(maskInfo.bmBitsPixel, 1);
        {
            Surface c(out.hbmColor);
            EXPECT_EQ(c.At(0, 0), kRed);
            EXPECT_EQ(c.At(1, 0), kBlue);
            Surface m(out.hbmMask);
            EXPECT_EQ(m.At(0, 0), kBlack);
            EXPECT_EQ(m.At(1, 0), kWhite);
            // Both belong to the caller: a change to them does not reach the icon.
            SetPixel(c.dc, 0, 0, kBlue);
            SetPixel(m.dc, 0, 0, kWhite);
        }  // deletes both
    }
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST(Icons, TheMaskHandedOutMarksAlphaZeroOfAnAlphaIcon) {
    HBITMAP color = MakeDib(32, 3, 1);
    Paint(color, {{kRed, kGreen, kBlue}});
    SetAlpha(color, 0, 0, 255);
    SetAlpha(color, 1, 0, 0);    // transparent by alpha alone
    SetAlpha(color, 2, 0, 128);  // half transparent: shown
    HBITMAP mask = MakeMask({"000"});
    ICONINFO in;
    in.hbmMask = mask;
    in.hbmColor = color;
    HICON icon = CreateIconIndirect(&in);
    DeleteObject(mask);
    DeleteObject(color);
    ICONINFO out;
    ASSERT_TRUE(GetIconInfo(icon, &out));
    {
        Surface m(out.hbmMask);
        EXPECT_EQ(m.At(0, 0), kBlack);
        EXPECT_EQ(m.At(1, 0), kWhite);
        EXPECT_EQ(m.At(2, 0), kBlack);
        DeleteObject(out.hbmColor);
    }
    DestroyIcon(icon);
}

TEST(Icons, DrawIconExMasksPaintsOrBoth) {
    TestIcon icon;
    struct Case {
        UINT flags;
        COLORREF expected[2][2];
    } const cases[] = {
        // The mask ANDs black (0) or white (1): transparent and inverting pixels keep the blue.
        {DI_MASK, {{kBlack, kBlue}, {kBlue, kBlack}}},
        // The image alone is copied.
        {DI_IMAGE, {{kRed, kBlack}, {kWhite, kGreen}}},
        // AND, then XOR: white under a 1 inverts the blue to yellow.
        {DI_NORMAL, {{kRed, kBlue}, {kYellow, kGreen}}},
    };
    for (const Case& c : cases) {
        Surface dest(4, 3, kBlue);
        ASSERT_TRUE(DrawIconEx(dest.dc, 1, 1, icon.icon, 0, 0, 0, nullptr, c.flags));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool inIcon = x >= 1 && x < 3 && y >= 1;
                EXPECT_EQ(dest.At(x, y), inIcon ? c.expected[y - 1][x - 1] : kBlue)
                    << "flags " << c.flags << " at " << x << "," << y;
            }
    }
    Surface dest(2, 2, kBlue);
    ASSERT_TRUE(DrawIcon(dest.dc, 0, 0, icon.icon));
    EXPECT_EQ(dest.At(0, 1), kYellow);
}

TEST(Icons, DrawIconExStretchesMirrorsAndFillsWithTheBrushFirst) {
    TestIcon icon;
    {
        Surface dest(4, 4, kBlue);
        ASSERT_TRUE(DrawIconEx(dest.dc, 0, 0, icon.icon, 4, 4, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(dest.Art(kRed), (std::vector<std::string>{"##..", "##..", "....", "...."}));
        EXPECT_EQ(dest.Art(kYellow), (std::vector<std::string>{"....", "....", "##..", "##.."}));
        EXPECT_EQ(dest.Art(kGreen), (std::vector<std::string>{"....", "....", "..##", "..##"}));
    }
    {
        // A negative width runs left from x: column 1 shows the icon's column 0.
        Surface dest(3, 2, kBlue);
        ASSERT_TRUE(DrawIconEx(dest.dc, 1, 0, icon.icon, -2, 0, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(dest.At(1, 0), kRed);
        EXPECT_EQ(dest.At(0, 0), kBlue);
        EXPECT_EQ(dest.At(0, 1), kGreen);
        EXPECT_EQ(dest.At(2, 0), kBlue);
    }
    {
        // A brush replaces what was under the icon: its transparent pixel shows the brush.
        Surface dest(3, 2, kBlue);
        HBRUSH brush = CreateSolidBrush(kWhite);
        ASSERT_TRUE(DrawIconEx(dest.dc, 0, 0, icon.icon, 0, 0, 0, brush, DI_NORMAL));
        DeleteObject(brush);
        EXPECT_EQ(dest.At(1, 0), kWhite);
        EXPECT_EQ(dest.At(0, 1), kBlack);  // white inverted
        EXPECT_EQ(dest.At(2, 0), kBlue);
    }
}

TEST(Icons, DrawingsFarLargerThanTheSurfaceShowTheirVisiblePart) {
    // Two thousand million pixels wide with the surface in its middle: the
    // surface shows the icon's right column (sample (2i + 1) * 2 / (2 * 2e9) = 1).
    TestIcon icon;
    Surface dest(2, 2, kBlue);
    ASSERT_TRUE(DrawIconEx(dest.dc, -1000000000, 0, icon.icon, 2000000000, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(dest.Art(kGreen), (std::vector<std::string>{"..", "##"}));
    EXPECT_EQ(dest.Art(kBlue), (std::vector<std::string>{"##", ".."}));
    // The same for a stretching blit, mirrored upwards from the bottom row.
    HBITMAP pixels = MakeDib(24, 2, 2);
    Paint(pixels, {{kRed, kGreen}, {kYellow, kWhite}});
    Surface source(pixels);
    ASSERT_TRUE(StretchBlt(dest.dc, -1000000000, 1, 2000000000, -2000000000, source.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dest.At(0, 1), kGreen);
    EXPECT_EQ(dest.At(1, 0), kGreen);
}

TEST(Icons, AlphaIconsBlendOverTheDestinationWithStraightAlpha) {
    HBITMAP color = MakeDib(32, 3, 1);
    Paint(color, {{kRed, kRed, kRed}});
    SetAlpha(color, 0, 0, 255);
    SetAlpha(color, 1, 0, 128);
    SetAlpha(color, 2, 0, 0);
    // The mask is all 0: an alpha icon is not masked.
    HBITMAP mask = MakeMask({"000"});
    ICONINFO in;
    in.hbmMask = mask;
    in.hbmColor = color;
    HICON icon = CreateIconIndirect(&in);
    DeleteObject(mask);
    DeleteObject(color);
    Surface dest(3, 1, kBlue);
    ASSERT_TRUE(DrawIconEx(dest.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(dest.At(0, 0), kRed);
    // (255 * 128 + 0 * 127) / 255 and (0 * 128 + 255 * 127) / 255, rounded.
    EXPECT_EQ(dest.At(1, 0), RGB(128, 0, 127));
    EXPECT_EQ(dest.At(2, 0), kBlue);
    DestroyIcon(icon);
}

TEST(Icons, AMonochromeIconKeepsItsXorMaskBelowTheAndMask) {
    // AND 0 1 over XOR 1 1: white, then the inverse of the destination.
    HBITMAP mask = MakeMask({"01", "11"});
    ICONINFO in;
    in.hbmMask = mask;
    HICON icon = CreateIconIndirect(&in);
    DeleteObject(mask);
    ASSERT_NE(icon, nullptr);
    Surface dest(2, 2, kBlue);
    ASSERT_TRUE(DrawIconEx(dest.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(dest.At(0, 0), kWhite);
    EXPECT_EQ(dest.At(1, 0), kYellow);
    EXPECT_EQ(dest.At(0, 1), kBlue);  // below the one-row icon
    ICONINFO out;
    ASSERT_TRUE(GetIconInfo(icon, &out));
    EXPECT_EQ(out.hbmColor, nullptr);
    BITMAP bm{};
    GetObject(out.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmHeight, 2);
    DeleteObject(out.hbmMask);
    DestroyIcon(icon);
}

TEST(Icons, FailLikeThePlatform) {
    TestIcon icon;
    HBITMAP color = MakeDib(24, 2, 2);
    HBITMAP smallMask = MakeMask({"00"});
    HBITMAP oddMask = MakeMask({"00", "00", "00"});
    Surface dest(2, 2, kBlue);
    ICONINFO info;

    info.hbmMask = nullptr;
    info.hbmColor = color;
    SetLastError(0);
    EXPECT_EQ(CreateIconIndirect(&info), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
    info.hbmMask = smallMask;  // smaller than the colour bitmap
    EXPECT_EQ(CreateIconIndirect(&info), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    info.hbmMask = oddMask;  // a monochrome icon's mask has two halves
    info.hbmColor = nullptr;
    EXPECT_EQ(CreateIconIndirect(&info), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    SetLastError(0);
    EXPECT_FALSE(DrawIconEx(nullptr, 0, 0, icon.icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DrawIconEx(dest.dc, 0, 0, icon.icon, 0, 0, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Icons are no GDI objects, and bitmaps are no icons.
    EXPECT_EQ(GetObjectType(icon.icon), 0u);
    EXPECT_FALSE(DeleteObject(icon.icon));
    EXPECT_FALSE(DestroyIcon(HandleCast<HICON>(color)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_EQ(GetObjectType(color), static_cast<DWORD>(OBJ_BITMAP));
    ICONINFO out;
    EXPECT_TRUE(GetIconInfo(icon.icon, &out));
    DeleteObject(out.hbmMask);
    DeleteObject(out.hbmColor);

    // A destroyed icon is gone for every call.
    info.hbmMask = MakeMask({"00", "00"});
    info.hbmColor = color;
    HICON gone = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    ASSERT_TRUE(DestroyIcon(gone));
    SetLastError(0);
    EXPECT_FALSE(DestroyIcon(gone));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_FALSE(GetIconInfo(gone, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_FALSE(DrawIconEx(dest.dc, 0, 0, gone, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_FALSE(DestroyIcon(nullptr));

    // A cursor keeps its hotspot.
    info.fIcon = FALSE;
    info.hbmMask = MakeMask({"00", "00"});
    info.xHotspot = 1;
    info.yHotspot = 1;
    HICON cursor = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    ASSERT_TRUE(GetIconInfo(cursor, &out));
    EXPECT_FALSE(out.fIcon);
    EXPECT_EQ(out.xHotspot, 1u);
    EXPECT_EQ(out.yHotspot, 1u);
    DeleteObject(out.hbmMask);
    DeleteObject(out.hbmColor);
    DestroyIcon(cursor);

    DeleteObject(color);
    DeleteObject(smallMask);
    DeleteObject(oddMask);
}

// --- Filled shapes ---

// Selects a brush (null: none) and a pen into the surface's DC for the test's length.
struct Tools {
    Tools(HDC dc, COLORREF brushColor, bool brush, HPEN pen)
        : dc_(dc), brush_(brush ? CreateSolidBrush(brushColor) : HandleCast<HBRUSH>(GetStockObject(NULL_BRUSH))),
          pen_(pen != nullptr ? pen : HandleCast<HPEN>(GetStockObject(NULL_PEN))) {
        oldBrush_ = SelectObject(dc_, HandleCast<HGDIOBJ>(brush_));
        oldPen_ = SelectObject(dc_, HandleCast<HGDIOBJ>(pen_));
    }
    ~Tools() {
        SelectObject(dc_, oldBrush_);
        SelectObject(dc_, oldPen_);
        DeleteObject(brush_);
        DeleteObject(pen_);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;

private:
    HDC dc_;
    HBRUSH brush_;
    HPEN pen_;
    HGDIOBJ oldBrush_;
    HGDIOBJ oldPen_;
};

TEST(Shapes, EllipseFillsThePixelsWhoseCentresLieInsideAndOutlinesTheOuterOnes) {
    const std::vector<std::string> filled = {
        "..........",  //
        "...####...",  //
        "..######..",  //
        ".########.",  //
        ".########.",  //
        "..######..",  //
        "...####...",  //
        "..........",
    };
    {
        Surface s(10, 8, kWhite);
        Tools tools(s.dc, kRed, true, nullptr);
        ASSERT_TRUE(Ellipse(s.dc, 1, 1, 9, 7));
        EXPECT_EQ(s.Art(kRed), filled);
    }
    {
        // Corners in the other order give the same ellipse.
        Surface s(10, 8, kWhite);
        Tools tools(s.dc, kRed, true, nullptr);
        ASSERT_TRUE(Ellipse(s.dc, 9, 7, 1, 1));
        EXPECT_EQ(s.Art(kRed), filled);
    }
    {
        Surface s(10, 8, kWhite);
        Tools tools(s.dc, kRed, true, CreatePen(PS_SOLID, 1, kBlue));
        ASSERT_TRUE(Ellipse(s.dc, 1, 1, 9, 7));
        EXPECT_EQ(s.Art(kBlue), (std::vector<std::string>{"..........", "...####...", "..#....#..", ".#......#.",
                                                          ".#......#.", "..#....#..", "...####...", ".........."}));
        EXPECT_EQ(s.Art(kRed), (std::vector<std::string>{"..........", "..........", "...####...", "..######..",
                                                         "..######..", "...####...", "..........", ".........."}));
    }
    {
        // The default pen of a DC is black, and the null brush fills nothing.
        Surface s(10, 8, kWhite);
        HGDIOBJ old = SelectObject(s.dc, GetStockObject(NULL_BRUSH));
        ASSERT_TRUE(Ellipse(s.dc, 1, 1, 9, 7));
        SelectObject(s.dc, old);
        EXPECT_EQ(s.At(4, 3), kWhite);
        EXPECT_EQ(s.At(1, 3), kBlack);
    }
}

TEST(Shapes, PolygonFillsByTheEvenOddRuleAndLeavesRightAndBottomEdgesOut) {
    struct Case {
        const char* name;
        std::vector<POINT> points;
        std::vector<std::string> expected;
    } const cases[] = {
        {"rectangle as FillRect", {{1, 1}, {5, 1}, {5, 4}, {1, 4}}, {"......", ".####.", ".####.", ".####.", "......"}},
        {"triangle", {{0, 0}, {6, 0}, {0, 6}}, {"#####.", "####..", "###...", "##....", "#....."}},
        {"square with a square hole",
         {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}, {2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}},
         {"#####.", "#####.", "##.##.", "#####.", "#####."}},
        {"two points fill nothing", {{0, 0}, {5, 4}}, {"......", "......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        Surface s(6, 5, kWhite);
        Tools tools(s.dc, kGreen, true, nullptr);
        ASSERT_TRUE(Polygon(s.dc, c.points.data(), static_cast<int>(c.points.size()))) << c.name;
        EXPECT_EQ(s.Art(kGreen), c.expected) << c.name;
    }
}

TEST(Shapes, PolygonOutlineJoinsTheVerticesAndAWidePenPaintsSquares) {
    {
        Surface s(6, 5, kWhite);
        Tools tools(s.dc, kGreen, false, CreatePen(PS_SOLID, 1, kBlack));
        const POINT triangle[] = {{0, 0}, {4, 0}, {0, 4}};
        ASSERT_TRUE(Polygon(s.dc, triangle, 3));
        EXPECT_EQ(s.Art(kBlack), (std::vector<std::string>{"#####.", "#..#..", "#.#...", "##....", "#....."}));
    }
    {
        // Width 3: one pixel before and one after the line in both directions.
        Surface s(8, 6, kWhite);
        Tools tools(s.dc, kGreen, false, CreatePen(PS_SOLID, 3, kBlack));
        const POINT line[] = {{2, 2}, {5, 2}};
        ASSERT_TRUE(Polygon(s.dc, line, 2));
        EXPECT_EQ(s.Art(kBlack),
                  (std::vector<std::string>{"........", ".######.", ".######.", ".######.", "........", "........"}));
    }
}

TEST(Shapes, HugeShapesAreClippedToTheSurfaceAndBadArgumentsFail) {
    Surface s(8, 8, kWhite);
    {
        Tools tools(s.dc, kRed, true, CreatePen(PS_SOLID, 1, kBlue));
        // Far larger than the surface, whose pixels all lie deep inside.
        ASSERT_TRUE(Ellipse(s.dc, -2000000000, -2000000000, 2000000000, 2000000000));
        EXPECT_EQ(s.Art(kRed), std::vector<std::string>(8, "########"));
        const POINT far[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {-2000000000, 2000000000}};
        ASSERT_TRUE(Polygon(s.dc, far, 3));
    }
    EXPECT_TRUE(Ellipse(s.dc, 2, 2, 2, 6));  // no width: nothing to draw
    SetLastError(0);
    const POINT one[] = {{1, 1}};
    EXPECT_FALSE(Polygon(s.dc, one, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Polygon(s.dc, nullptr, 3));
    EXPECT_FALSE(Ellipse(nullptr, 0, 0, 4, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // On an indexed surface the shape takes the nearest colour of the table.
    Surface indexed(MakeDib(8, 4, 4, {kWhite, kBlack, RGB(250, 0, 0)}));
    Tools tools(indexed.dc, kRed, true, nullptr);
    ASSERT_TRUE(Ellipse(indexed.dc, 0, 0, 4, 4));
    EXPECT_EQ(indexed.At(1, 1), RGB(250, 0, 0));
}
}  // namespace
