// The row paths of the blits and DIB transfers against the per-pixel
// reference they replace: every call runs twice on the same random pixels,
// once through each path, and the pixels must come out byte for byte the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelRows.h"
#include "platform/gdi/Windows.h"

using namespace korvane::win;

namespace {
constexpr DWORD kMask565[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD kMask101010[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
constexpr DWORD kMaskBlueFirst[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
constexpr DWORD kMaskOverlapping[3] = {0x0000FF00, 0x00000FF0, 0x000000FF};
constexpr int kMaxTableBits = 8;

// The layouts a blit meets: device bitmaps, and DIBs of every depth either
// way up, with channel masks other than the standard ones.
struct Layout {
    const char* name;
    int bits;
    bool dib;
    bool topDown;
    const DWORD* masks;  // BI_BITFIELDS masks, or null
};

const Layout kLayouts[] = {
    {"mono DDB", 1, false, false, nullptr},
    {"colour DDB", 32, false, false, nullptr},
    {"1-bit DIB", 1, true, false, nullptr},
    {"1-bit top-down DIB", 1, true, true, nullptr},
    {"4-bit DIB", 4, true, false, nullptr},
    {"4-bit top-down DIB", 4, true, true, nullptr},
    {"8-bit DIB", 8, true, false, nullptr},
    {"8-bit top-down DIB", 8, true, true, nullptr},
    {"16-bit DIB", 16, true, false, nullptr},
    {"16-bit 565 top-down DIB", 16, true, true, kMask565},
    {"24-bit DIB", 24, true, false, nullptr},
    {"24-bit top-down DIB", 24, true, true, nullptr},
    {"32-bit DIB", 32, true, false, nullptr},
    {"32-bit top-down DIB", 32, true, true, nullptr},
    {"32-bit blue-first DIB", 32, true, false, kMaskBlueFirst},
    {"32-bit 10-10-10 DIB", 32, true, true, kMask101010},
    {"32-bit DIB of overlapping masks", 32, true, false, kMaskOverlapping},
};

using Random = std::mt19937;

COLORREF RandomColor(Random& random) { return static_cast<COLORREF>(random() & 0xFFFFFF); }

// A colour table of 1 .. 2^bits random entries; pixels past its end show black.
std::vector<RGBQUAD> RandomTable(Random& random, int bits) {
    std::vector<RGBQUAD> table(1 + random() % (1u << bits));
    for (RGBQUAD& q : table) q = RGBQUAD{BYTE(random()), BYTE(random()), BYTE(random()), 0};
    return table;
}

// A DIB header of the layout with its colour table or masks after it.
std::vector<BYTE> DibInfo(const Layout& layout, int width, int height, const std::vector<RGBQUAD>& table) {
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = layout.topDown ? -height : height;
    info->bmiHeader.biBitCount = static_cast<WORD>(layout.bits);
    if (layout.bits <= kMaxTableBits) {
        info->bmiHeader.biClrUsed = static_cast<DWORD>(table.size());
        std::copy(table.begin(), table.end(), info->bmiColors);
    } else if (layout.masks != nullptr) {
        info->bmiHeader.biCompression = BI_BITFIELDS;
        std::memcpy(reinterpret_cast<BYTE*>(info->bmiColors), layout.masks, 3 * sizeof(DWORD));
    }
    return buffer;
}

const BITMAPINFO* AsInfo(const std::vector<BYTE>& buffer) { return reinterpret_cast<const BITMAPINFO*>(buffer.data()); }

HBITMAP MakeBitmap(const Layout& layout, int width, int height, const std::vector<RGBQUAD>& table) {
    if (!layout.dib) return CreateBitmap(width, height, 1, static_cast<UINT>(layout.bits), nullptr);
    void* bits = nullptr;
    return CreateDIBSection(nullptr, AsInfo(DibInfo(layout, width, height, table)), DIB_RGB_COLORS, &bits, nullptr,
                            0);
}

std::vector<BYTE>& Storage(HBITMAP bitmap) { return gdi::Lookup<gdi::Bitmap>(bitmap)->storage; }

// A memory DC with a bitmap of random pixels selected; released at the end.
class Surface {
public:
    Surface(const Layout& layout, int width, int height, const std::vector<RGBQUAD>& table, Random& random)
        : bitmap_(MakeBitmap(layout, width, height, table)), dc_(CreateCompatibleDC(nullptr)) {
        EXPECT_NE(bitmap_, nullptr) << layout.name;
        previous_ = SelectObject(dc_, bitmap_);
        for (BYTE& b : Storage(bitmap_)) b = static_cast<BYTE>(random());
    }
    ~Surface() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }

private:
    HBITMAP bitmap_;
    HDC dc_;
    HBITMAP previous_ = nullptr;
};

// The reference paths for as long as the object lives.
class ReferencePaths {
public:
    ReferencePaths() { gdi::SetReferencePixelPaths(true); }
    ~ReferencePaths() { gdi::SetReferencePixelPaths(false); }
    ReferencePaths(const ReferencePaths&) = delete;
    ReferencePaths& operator=(const ReferencePaths&) = delete;
};

// Where two results differ ("" when they agree).
std::string Difference(const std::vector<BYTE>& actual, const std::vector<BYTE>& expected) {
    if (actual.size() != expected.size()) return "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i)
        if (actual[i] != expected[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(actual[i]) + " instead of " +
                   std::to_string(expected[i]);
    return "";
}

// Runs blit on both paths from the same pixels in storage and answers where
// the results differ ("" when they agree).
template <class Blit>
std::string CompareRowPathWithReference(std::vector<BYTE>& storage, Blit blit) {
    const std::vector<BYTE> before = storage;
    BOOL referenceDone = FALSE;
    {
        ReferencePaths reference;
        referenceDone = blit();
    }
    const std::vector<BYTE> expected = storage;
    storage = before;
    const BOOL rowDone = blit();
    if (rowDone != referenceDone) return "the paths answer differently";
    return Difference(storage, expected);
}

template <class Blit>
std::string CompareRowPathWithReference(HBITMAP dest, Blit blit) {
    return CompareRowPathWithReference(Storage(dest), blit);
}

// Surface sizes with odd widths that cut bytes and 32-bit words anywhere;
// the largest has more pixels than an 8-bit source has values, which blits
// convert through a whole table.
struct Size {
    int width;
    int height;
};
const Size kSizes[] = {{1, 1}, {7, 3}, {9, 5}, {33, 6}, {65, 9}};

// Destination and source rectangles (left, top, width, height) of a blit for
// a destination of w x h and a source of sw x sh; negative extents mirror.
// Equal extents make a BitBlt, which the source may not fill.
struct Geometry {
    const char* name;
    RECT (*dest)(int w, int h);
    RECT (*source)(int w, int h, int sw, int sh);
};

const Geometry kGeometries[] = {
    {"whole", [](int w, int h) { return RECT{0, 0, w, h}; }, [](int w, int h, int, int) { return RECT{0, 0, w, h}; }},
    {"same size at offsets", [](int w, int h) { return RECT{1, 1, w, h}; },
     [](int w, int h, int sw, int) { return RECT{sw / 2, 0, w, h}; }},
    {"destination partly above and left", [](int w, int h) { return RECT{-3, -2, w + 1, h + 1}; },
     [](int w, int h, int, int) { return RECT{0, 0, w + 1, h + 1}; }},
    {"destination partly below and right", [](int w, int h) { return RECT{w - 2, h - 1, 5, 4}; },
     [](int, int, int, int) { return RECT{0, 0, 5, 4}; }},
    {"destination wholly outside", [](int w, int) { return RECT{w + 1, 0, 3, 3}; },
     [](int, int, int, int) { return RECT{0, 0, 3, 3}; }},
    {"source partly outside", [](int w, int h) { return RECT{0, 0, w, h}; },
     [](int w, int h, int, int sh) { return RECT{-2, sh - 3, w, h}; }},
    {"mirrored destination", [](int w, int h) { return RECT{w - 1, h - 1, -w, -h}; },
     [](int, int, int sw, int sh) { return RECT{0, 0, sw, sh}; }},
    {"mirrored source", [](int w, int h) { return RECT{0, 0, w, h}; },
     [](int, int, int sw, int sh) { return RECT{sw - 1, 0, -sw, sh}; }},
    {"stretched", [](int w, int h) { return RECT{-1, 0, 2 * w + 1, 3 * h}; },
     [](int, int, int sw, int sh) { return RECT{0, 0, sw, sh}; }},
    {"shrunk and mirrored", [](int w, int h) { return RECT{w / 2, h - 1, -(w / 2 + 1), -(h / 2 + 1)}; },
     [](int, int, int sw, int sh) { return RECT{0, 1, sw, sh - 1}; }},
    {"far larger than the surface", [](int w, int h) { return RECT{-100000, -7, 300001, h + 20 + w}; },
     [](int, int, int sw, int sh) { return RECT{0, 0, sw, sh}; }},
};

// The operations the component draws with, pattern-only ones, and generic
// ternary codes that take the truth-table fallback.
const DWORD kRops[] = {SRCCOPY,  SRCAND,    SRCPAINT,  SRCINVERT,  NOTSRCCOPY, DSTCOPY,
                       PATCOPY,  PATINVERT, DSTINVERT, BLACKNESS,  WHITENESS,  0x00B8074A,
                       SRCERASE, MERGECOPY, 0x00220326};

bool UsesSourceOperand(DWORD rop) {
    const DWORD code = (rop >> 16) & 0xFF;
    return (((code >> 2) ^ code) & 0x33) != 0;
}

// Colours of the DCs: text and background for monochrome <-> colour, a
// source background that sometimes is a colour the source shows, a brush.
void RandomColors(HDC dest, HDC source, Random& random) {
    SetTextColor(dest, RandomColor(random));
    SetBkColor(dest, RandomColor(random));
    SetBkColor(source, random() % 2 ? GetPixel(source, 0, 0) : RandomColor(random));
}

// Both sides get the same table half of the time when their depths match,
// so that indices pass raw as well as by colour.
std::vector<RGBQUAD> SourceTable(const Layout& source, const Layout& dest, const std::vector<RGBQUAD>& destTable,
                                 Random& random) {
    if (!source.dib || source.bits > kMaxTableBits) return {};
    if (source.bits == dest.bits && dest.dib && random() % 2) return destTable;
    return RandomTable(random, source.bits);
}

std::vector<RGBQUAD> TableFor(const Layout& layout, Random& random) {
    return layout.dib && layout.bits <= kMaxTableBits ? RandomTable(random, layout.bits) : std::vector<RGBQUAD>{};
}

TEST(BlitRowPath, MatchesThePerPixelBlitForEveryLayoutOperationAndGeometry) {
    Random random(20240611);
    int blits = 0;
    for (const Layout& destLayout : kLayouts) {
        for (const Layout& sourceLayout : kLayouts) {
            for (size_t r = 0; r < std::size(kRops); ++r) {
                for (size_t g = 0; g < std::size(kGeometries); ++g) {
                    const Size size = kSizes[(r + g) % std::size(kSizes)];
                    // Half of the sources have the destination's size.
                    const Size sourceSize = (r + g) % 2 == 0 ? size : kSizes[(r + 2 * g + 1) % std::size(kSizes)];
                    const std::vector<RGBQUAD> destTable = TableFor(destLayout, random);
                    Surface dest(destLayout, size.width, size.height, destTable, random);
                    Surface source(sourceLayout, sourceSize.width, sourceSize.height,
                                   SourceTable(sourceLayout, destLayout, destTable, random), random);
                    RandomColors(dest.Dc(), source.Dc(), random);
                    HBRUSH brush = CreateSolidBrush(RandomColor(random));
                    HBRUSH previousBrush = SelectObject(dest.Dc(), brush);
                    const RECT d = kGeometries[g].dest(size.width, size.height);
                    const RECT s = kGeometries[g].source(size.width, size.height, sourceSize.width, sourceSize.height);
                    const DWORD rop = kRops[r];
                    const std::string difference = CompareRowPathWithReference(dest.Bitmap(), [&] {
                        if (rop == PATCOPY && d.right > 0 && d.bottom > 0) {
                            const RECT rect{d.left, d.top, d.left + d.right, d.top + d.bottom};
                            return FillRect(dest.Dc(), &rect, brush) != 0 ? TRUE : FALSE;
                        }
                        if (!UsesSourceOperand(rop)) return PatBlt(dest.Dc(), d.left, d.top, d.right, d.bottom, rop);
                        if (d.right == s.right && d.bottom == s.bottom)
                            return BitBlt(dest.Dc(), d.left, d.top, d.right, d.bottom, source.Dc(), s.left, s.top, rop);
                        return StretchBlt(dest.Dc(), d.left, d.top, d.right, d.bottom, source.Dc(), s.left, s.top,
                                          s.right, s.bottom, rop);
                    });
                    EXPECT_EQ(difference, "") << sourceLayout.name << " -> " << destLayout.name << ", rop "
                                              << std::hex << rop << std::dec << ", " << kGeometries[g].name << ", "
                                              << size.width << " x " << size.height;
                    SelectObject(dest.Dc(), previousBrush);
                    DeleteObject(brush);
                    ++blits;
                }
            }
        }
    }
    EXPECT_GT(blits, 0);
}

// Masks of either kind at offsets into them, with the operation pairs of
// transparent drawing (copy where opaque, keep elsewhere) and others.
const Layout kMaskLayouts[] = {
    {"mono DDB mask", 1, false, false, nullptr},
    {"1-bit DIB mask", 1, true, false, nullptr},
    {"1-bit top-down DIB mask", 1, true, true, nullptr},
};

const DWORD kRop4s[] = {MAKEROP4(DSTCOPY, SRCCOPY), MAKEROP4(SRCCOPY, DSTCOPY), MAKEROP4(SRCINVERT, PATCOPY),
                        MAKEROP4(0x00B8074A, SRCAND), MAKEROP4(PATINVERT, DSTINVERT)};

struct MaskPlacement {
    const char* name;
    int destLeft, destTop;
    int width, height;  // negative: mirrored
    int sourceLeft, sourceTop;
    int maskLeft, maskTop;
};

const MaskPlacement kMaskPlacements[] = {
    {"at the origin", 0, 0, 33, 9, 0, 0, 0, 0},
    {"at an offset into the mask", 1, 2, 7, 3, 3, 1, 5, 3},
    {"partly outside the destination and the source", -2, -1, 65, 9, -1, 0, 1, 0},
    {"mirrored, which MaskBlt refuses on both paths", 30, 8, -27, -7, 32, 8, 2, 1},
};

TEST(BlitRowPath, MaskBltMatchesThePerPixelBlit) {
    Random random(7);
    constexpr Size kDestSize{65, 9};
    constexpr Size kSourceSize{33, 9};
    constexpr Size kMaskSize{70, 12};
    for (const Layout& destLayout : kLayouts) {
        for (const Layout& sourceLayout : kLayouts) {
            for (const Layout& maskLayout : kMaskLayouts) {
                for (DWORD rop4 : kRop4s) {
                    for (const MaskPlacement& at : kMaskPlacements) {
                        const std::vector<RGBQUAD> destTable = TableFor(destLayout, random);
                        Surface dest(destLayout, kDestSize.width, kDestSize.height, destTable, random);
                        Surface source(sourceLayout, kSourceSize.width, kSourceSize.height,
                                       SourceTable(sourceLayout, destLayout, destTable, random), random);
                        Surface mask(maskLayout, kMaskSize.width, kMaskSize.height, RandomTable(random, 1), random);
                        RandomColors(dest.Dc(), source.Dc(), random);
                        HBRUSH brush = CreateSolidBrush(RandomColor(random));
                        HBRUSH previousBrush = SelectObject(dest.Dc(), brush);
                        // MaskBlt takes a bitmap that no DC holds.
                        HBITMAP maskBitmap = mask.Bitmap();
                        HBITMAP stand = CreateBitmap(1, 1, 1, 1, nullptr);
                        HBITMAP held = SelectObject(mask.Dc(), stand);
                        const std::string difference = CompareRowPathWithReference(dest.Bitmap(), [&] {
                            return MaskBlt(dest.Dc(), at.destLeft, at.destTop, at.width, at.height, source.Dc(),
                                           at.sourceLeft, at.sourceTop, maskBitmap, at.maskLeft, at.maskTop, rop4);
                        });
                        EXPECT_EQ(difference, "") << sourceLayout.name << " -> " << destLayout.name << " through "
                                                  << maskLayout.name << ", rop4 " << std::hex << rop4 << std::dec
                                                  << ", " << at.name;
                        SelectObject(mask.Dc(), held);
                        DeleteObject(stand);
                        SelectObject(dest.Dc(), previousBrush);
                        DeleteObject(brush);
                    }
                }
            }
        }
    }
}

// Unstretched copies of 8-bit pixels onto 32-bit bitmaps look their values up
// in a table eight at a time, with a tail of single pixels: widths around
// multiples of eight, odd offsets on both sides, rectangles cut by either
// bitmap's edges, and some too small for the whole table.
const Layout kIndexedSources[] = {
    {"8-bit DIB", 8, true, false, nullptr},
    {"8-bit top-down DIB", 8, true, true, nullptr},
};

const Layout kDeviceLayouts[] = {
    {"colour DDB", 32, false, false, nullptr},
    {"32-bit DIB", 32, true, false, nullptr},
    {"32-bit top-down DIB", 32, true, true, nullptr},
    {"32-bit 10-10-10 DIB", 32, true, true, kMask101010},
};

struct CopyPlacement {
    const char* name;
    int destLeft, destTop;
    int width, height;
    int sourceLeft, sourceTop;
};

constexpr Size kCopyDestSize{45, 40};
constexpr Size kCopySourceSize{43, 38};

const CopyPlacement kCopyPlacements[] = {
    {"the whole source", 0, 0, 43, 38, 0, 0},
    {"one column", 44, 0, 1, 38, 42, 0},
    {"seven columns at odd offsets", 3, 1, 7, 37, 5, 1},
    {"eight columns", 1, 0, 8, 38, 0, 0},
    {"nine columns", 0, 3, 9, 33, 33, 5},
    {"fifteen columns", 29, 2, 15, 20, 1, 17},
    {"seventeen columns", 11, 9, 17, 31, 26, 7},
    {"thirty-one columns", 1, 1, 31, 9, 3, 3},
    {"too few pixels for the whole table", 2, 2, 5, 4, 7, 9},
    {"cut by the destination's edges", -3, -2, 50, 45, 0, 0},
    {"cut by the source's edges", 4, 3, 40, 36, -5, 6},
};

TEST(BlitRowPath, UnstretchedIndexedCopiesOntoDeviceDepthsMatchThePerPixelBlit) {
    Random random(17);
    for (const Layout& destLayout : kDeviceLayouts) {
        for (const Layout& sourceLayout : kIndexedSources) {
            for (const CopyPlacement& at : kCopyPlacements) {
                for (const bool stretchCall : {false, true}) {
                    Surface dest(destLayout, kCopyDestSize.width, kCopyDestSize.height, {}, random);
                    Surface source(sourceLayout, kCopySourceSize.width, kCopySourceSize.height,
                                   RandomTable(random, sourceLayout.bits), random);
                    const std::string difference = CompareRowPathWithReference(dest.Bitmap(), [&] {
                        if (stretchCall)
                            return StretchBlt(dest.Dc(), at.destLeft, at.destTop, at.width, at.height, source.Dc(),
                                              at.sourceLeft, at.sourceTop, at.width, at.height, SRCCOPY);
                        return BitBlt(dest.Dc(), at.destLeft, at.destTop, at.width, at.height, source.Dc(),
                                      at.sourceLeft, at.sourceTop, SRCCOPY);
                    });
                    EXPECT_EQ(difference, "") << sourceLayout.name << " -> " << destLayout.name << ", " << at.name
                                              << (stretchCall ? ", StretchBlt" : ", BitBlt");
                }
            }
        }
    }
}

// Transparent drawing walks the mask 64 bits at a time: masks of whole bytes
// set and clear as well as mixed ones, rows of several words and a tail,
// read from every bit offset (a word then spans nine bytes), with the source
// drawn where the mask is clear or where it is set.
std::vector<BYTE> RunsOfBytes(size_t count, Random& random) {
    std::vector<BYTE> bytes(count);
    for (BYTE& b : bytes) {
        const unsigned kind = random() % 3;
        b = kind == 0 ? BYTE{0x00} : kind == 1 ? BYTE{0xFF} : static_cast<BYTE>(random());
    }
    return bytes;
}

const Layout kTransparentSources[] = {
    {"8-bit DIB", 8, true, false, nullptr},
    {"8-bit top-down DIB", 8, true, true, nullptr},
    {"colour DDB", 32, false, false, nullptr},
};

const DWORD kTransparentRop4s[] = {MAKEROP4(DSTCOPY, SRCCOPY), MAKEROP4(SRCCOPY, DSTCOPY),
                                   MAKEROP4(DSTCOPY, SRCINVERT)};

const MaskPlacement kTransparentPlacements[] = {
    {"at the origin", 0, 0, 157, 11, 0, 0, 0, 0},
    {"one word", 3, 1, 64, 10, 2, 1, 0, 2},
    {"one word from five bits in", 0, 0, 64, 9, 40, 2, 5, 0},
    {"mask one bit in", 2, 1, 150, 10, 1, 0, 1, 0},
    {"mask seven bits in, odd width", 5, 3, 131, 8, 4, 1, 7, 5},
    {"mask nine bits in, narrower than a byte", 30, 2, 6, 9, 17, 0, 9, 1},
    {"cut by the destination's edges", -4, -3, 170, 16, 0, 0, 3, 0},
    {"cut by the source's edges", 6, 2, 155, 11, -3, 4, 2, 2},
};

TEST(BlitRowPath, TransparentMaskBltOntoDeviceDepthsMatchesThePerPixelBlit) {
    Random random(29);
    constexpr Size kDestSize{161, 12};
    constexpr Size kSourceSize{157, 11};
    constexpr Size kMaskSize{180, 19};
    for (const Layout& destLayout : kDeviceLayouts) {
        for (const Layout& sourceLayout : kTransparentSources) {
            for (const Layout& maskLayout : kMaskLayouts) {
                for (const DWORD rop4 : kTransparentRop4s) {
                    for (const MaskPlacement& at : kTransparentPlacements) {
                        Surface dest(destLayout, kDestSize.width, kDestSize.height, {}, random);
                        Surface source(sourceLayout, kSourceSize.width, kSourceSize.height,
                                       TableFor(sourceLayout, random), random);
                        Surface mask(maskLayout, kMaskSize.width, kMaskSize.height, RandomTable(random, 1), random);
                        Storage(mask.Bitmap()) = RunsOfBytes(Storage(mask.Bitmap()).size(), random);
                        HBITMAP stand = CreateBitmap(1, 1, 1, 1, nullptr);
                        HBITMAP held = SelectObject(mask.Dc(), stand);
                        const std::string difference = CompareRowPathWithReference(dest.Bitmap(), [&] {
                            return MaskBlt(dest.Dc(), at.destLeft, at.destTop, at.width, at.height, source.Dc(),
                                           at.sourceLeft, at.sourceTop, mask.Bitmap(), at.maskLeft, at.maskTop,
                                           rop4);
                        });
                        EXPECT_EQ(difference, "") << sourceLayout.name << " -> " << destLayout.name << " through "
                                                  << maskLayout.name << ", rop4 " << std::hex << rop4 << std::dec
                                                  << ", " << at.name;
                        SelectObject(mask.Dc(), held);
                        DeleteObject(stand);
                    }
                }
            }
        }
    }
}

// A blit within one bitmap sees the pixels it has already changed; the row
// path leaves such blits to the reference, whose order decides the result.
TEST(BlitRowPath, ABlitWithinOneBitmapMatchesThePerPixelBlit) {
    Random random(3);
    for (const Layout& layout : kLayouts) {
        Surface surface(layout, 33, 6, TableFor(layout, random), random);
        const std::string difference = CompareRowPathWithReference(surface.Bitmap(), [&] {
            return StretchBlt(surface.Dc(), 2, 1, 31, 5, surface.Dc(), 0, 0, -20, 4, SRCINVERT);
        });
        EXPECT_EQ(difference, "") << layout.name;
    }
}

// Scan lines of a transfer: all of them, and a band that starts past the
// first (scan lines count from the bottom).
struct Band {
    const char* name;
    UINT start;
    UINT lines;
};
const Band kBands[] = {{"all lines", 0, 100}, {"a band", 1, 3}};

TEST(DibTransferRowPath, SetDIBitsAndGetDIBitsMatchThePerPixelTransfer) {
    Random random(11);
    constexpr Size kBitmapSize{33, 6};
    for (const Layout& bitmapLayout : kLayouts) {
        for (const Layout& dibLayout : kLayouts) {
            if (!dibLayout.dib) continue;
            for (const Band& band : kBands) {
                for (const Size dibSize : {Size{33, 6}, Size{9, 5}}) {
                    Surface surface(bitmapLayout, kBitmapSize.width, kBitmapSize.height, TableFor(bitmapLayout, random),
                                    random);
                    std::vector<BYTE> info =
                        DibInfo(dibLayout, dibSize.width, dibSize.height, TableFor(dibLayout, random));
                    const size_t stride = (static_cast<size_t>(dibSize.width) * dibLayout.bits + 31) / 32 * 4;
                    std::vector<BYTE> bits(stride * dibSize.height);
                    for (BYTE& b : bits) b = static_cast<BYTE>(random());
                    const std::string set = CompareRowPathWithReference(surface.Bitmap(), [&] {
                        return SetDIBits(surface.Dc(), surface.Bitmap(), band.start, band.lines, bits.data(),
                                         AsInfo(info), DIB_RGB_COLORS) > 0;
                    });
                    EXPECT_EQ(set, "") << "SetDIBits of a " << dibLayout.name << " into a " << bitmapLayout.name
                                       << ", " << band.name << ", " << dibSize.width << " x " << dibSize.height;
                    // The output buffer starts from the same random bytes on both paths.
                    const std::vector<BYTE> infoBefore = info;
                    std::vector<BYTE> referenceInfo;
                    const std::string get = CompareRowPathWithReference(bits, [&] {
                        info = infoBefore;
                        const int lines = GetDIBits(surface.Dc(), surface.Bitmap(), band.start, band.lines, bits.data(),
                                                    reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
                        if (referenceInfo.empty()) referenceInfo = info;
                        return lines > 0;
                    });
                    EXPECT_EQ(get, "") << "GetDIBits of a " << bitmapLayout.name << " as a " << dibLayout.name << ", "
                                       << band.name << ", " << dibSize.width << " x " << dibSize.height;
                    EXPECT_EQ(Difference(info, referenceInfo), "") << "the colour table GetDIBits fills";
                }
            }
        }
    }
}

// Initial bits of a colour device bitmap come in their own depth.
TEST(DibTransferRowPath, CreateBitmapWithInitialBitsMatchesThePerPixelTransfer) {
    Random random(5);
    for (const UINT depth : {16u, 24u, 32u}) {
        for (const Size size : kSizes) {
            const size_t stride = (static_cast<size_t>(size.width) * depth + 15) / 16 * 2;
            std::vector<BYTE> bits(stride * size.height);
            for (BYTE& b : bits) b = static_cast<BYTE>(random());
            std::vector<BYTE> expected;
            {
                ReferencePaths reference;
                HBITMAP made = CreateBitmap(size.width, size.height, 1, depth, bits.data());
                expected = Storage(made);
                DeleteObject(made);
            }
            HBITMAP made = CreateBitmap(size.width, size.height, 1, depth, bits.data());
            EXPECT_EQ(Difference(Storage(made), expected), "")
                << depth << " bits, " << size.width << " x " << size.height;
            DeleteObject(made);
        }
    }
}

}  // namespace
