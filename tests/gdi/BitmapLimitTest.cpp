// The extents a bitmap may have: 1 .. 65535 pixels per side, as long as its
// pixel memory stays within what a DIB header can state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Windows.h"

using namespace korvane::win;

namespace {
// The largest accepted side. The first test uses it as it is, and the second adds one to get the
// smallest refused side, 65536.
constexpr int kMaxSide = 65535;

// Returns a bitmap handle that the caller must delete. The height goes into the header unchanged,
// so a positive one gives a bottom-up DIB.
HBITMAP MakeDib(int width, int height, int bits) {
    // BITMAPINFO declares a single colour entry, so the buffer adds room for a full table behind
    // the header. The vector zeroes it, which is what makes index 0 black.
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    if (bits == 8) {
        // Index 0 black, 1 red, 2 blue.
        info->bmiHeader.biClrUsed = 3;
        // RGBQUAD stores blue, green, red in that order, so 0xFF in third place is red. The first
        // test draws in exactly these table colours, so an 8-bit bitmap gives them back unchanged.
        info->bmiColors[1] = RGBQUAD{0, 0, 0xFF, 0};
        info->bmiColors[2] = RGBQUAD{0xFF, 0, 0, 0};
    }
    // The pixel address is dropped because the tests reach pixels only through DCs.
    void* bits_ = nullptr;
    return CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits_, nullptr, 0);
}

// A bitmap of the kind: "dib8", "dib32", "mono" or "device".
HBITMAP Make(const std::string& kind, int width, int height) {
    if (kind == "dib8") return MakeDib(width, height, 8);
    if (kind == "dib32") return MakeDib(width, height, 32);
    // Any kind other than the two DIBs and "mono" ends up here as a 32-bit bitmap.
    return CreateBitmap(width, height, 1, kind == "mono" ? 1 : 32, nullptr);
}

TEST(BitmapLimits, SidesUpTo65535AreMadeAndBlittedEndToEnd) {
    struct Case {
        int width;
        int height;
    } sizes[] = {{kMaxSide, 1}, {1, kMaxSide}};
    for (const Case& size : sizes) {
        for (const std::string source : {"dib8", "dib32"}) {
            for (const std::string dest : {"dib8", "dib32", "device"}) {
                const std::string name = source + " -> " + dest + ", " + std::to_string(size.width) + " x " +
                                         std::to_string(size.height);
                HBITMAP from = Make(source, size.width, size.height);
                HBITMAP to = Make(dest, size.width, size.height);
                ASSERT_NE(from, nullptr) << name;
                ASSERT_NE(to, nullptr) << name;
                HDC fromDC = CreateCompatibleDC(nullptr);
                HDC toDC = CreateCompatibleDC(nullptr);
                // The previous bitmaps are kept so that they can be selected back, since GDI does
                // not delete a bitmap that a DC still holds.
                HBITMAP fromOld = SelectObject(fromDC, from);
                HBITMAP toOld = SelectObject(toDC, to);
                const int lastX = size.width - 1, lastY = size.height - 1;
                // Marking both ends shows that the blit covers the full length. For 65535 x 1 they
                // are (0, 0) and (65534, 0).
                SetPixel(fromDC, 0, 0, RGB(255, 0, 0));
                SetPixel(fromDC, lastX, lastY, RGB(0, 0, 255));
                EXPECT_TRUE(BitBlt(toDC, 0, 0, size.width, size.height, fromDC, 0, 0, SRCCOPY)) << name;
                EXPECT_EQ(GetPixel(toDC, 0, 0), RGB(255, 0, 0)) << name;
                EXPECT_EQ(GetPixel(toDC, lastX, lastY), RGB(0, 0, 255)) << name;
                // Mirrored, the ends swap.
                EXPECT_TRUE(StretchBlt(toDC, lastX, lastY, -size.width, -size.height, fromDC, 0, 0, size.width,
                                       size.height, SRCCOPY))
                    << name;
                // Source column x lands on lastX - x, so blue from 65534 arrives at 0. The plain
                // copy left red there, so a stretch that drew nothing would fail here.
                EXPECT_EQ(GetPixel(toDC, 0, 0), RGB(0, 0, 255)) << name;
                EXPECT_EQ(GetPixel(toDC, lastX, lastY), RGB(255, 0, 0)) << name;
                SelectObject(fromDC, fromOld);
                SelectObject(toDC, toOld);
                DeleteDC(fromDC);
                DeleteDC(toDC);
                DeleteObject(from);
                DeleteObject(to);
            }
        }
    }
}

// In the last two cases each side is within range, so only the pixel memory can cause the refusal.
TEST(BitmapLimits, LargerSidesAndPixelMemoryBeyondADibHeaderAreRefused) {
    // A side out of range is an invalid parameter; pixel memory that cannot be
    // had is a lack of memory, so that callers can tell their users which.
    struct Case {
        const char* kind;
        int width;
        int height;
        DWORD error;
    } cases[] = {
        {"dib8", kMaxSide + 1, 1, ERROR_INVALID_PARAMETER}, {"dib32", 1, kMaxSide + 1, ERROR_INVALID_PARAMETER},
        {"mono", kMaxSide + 1, 1, ERROR_INVALID_PARAMETER}, {"device", 1, kMaxSide + 1, ERROR_INVALID_PARAMETER},
        {"dib8", 0, 1, ERROR_INVALID_PARAMETER},            {"device", 1, 0, ERROR_INVALID_PARAMETER},
        // 65535 x 65535 at 32 bits needs 16 GiB.
        {"dib32", kMaxSide, kMaxSide, ERROR_NOT_ENOUGH_MEMORY}, {"device", kMaxSide, kMaxSide, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : cases) {
        // Clears the code left by the previous case, which could otherwise satisfy the check
        // below.
        SetLastError(ERROR_SUCCESS);
        HBITMAP made = Make(c.kind, c.width, c.height);
        EXPECT_EQ(made, nullptr) << c.kind << " " << c.width << " x " << c.height;
        EXPECT_EQ(GetLastError(), c.error) << c.kind << " " << c.width << " x " << c.height;
        // Frees a bitmap that was made against expectation, as the failed check does not end the
        // loop.
        if (made != nullptr) DeleteObject(made);
    }
}

}  // namespace
