// TIcon and .ico files: annotated byte fixtures, image selection, handles,
// hostile files, and interchange with ImageMagick in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {
using Bytes = std::vector<BYTE>;
using Rgba = std::array<BYTE, 4>;

// Appends the low byte first, as .ico and DIB fields are little-endian. Bits above the sixteenth
// are dropped, so 0x0118 becomes 18 01.
void U16(Bytes& b, unsigned v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Overwrites four bytes in place, low byte first, so the file keeps its length and later offsets
// stay valid. The index is unchecked: at + 4 must not pass the end of b.
void Poke32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// One image of an icon file as a DIB: a 40-byte BITMAPINFOHEADER with the
// doubled height, the colour table, the XOR rows and the AND rows (both
// bottom row first, padded to 4 bytes).
Bytes Dib(int32_t width, int32_t height, unsigned bits, const Bytes& table, const Bytes& xorRows,
          const Bytes& andRows) {
    // The caller supplies rows that are already padded and bottom-up; nothing here checks them
    // against width, height or bits. That lets a test build the exact bytes it wants.
    Bytes b;
    U32(b, 40);
    U32(b, static_cast<uint32_t>(width));
    // An icon's DIB counts the XOR and AND rows together, so a 2-row image stores 4 here. A reader
    // has to halve the value to get the visible height.
    U32(b, static_cast<uint32_t>(2 * height));
    U16(b, 1);  // planes
    U16(b, bits);
    U32(b, 0);  // BI_RGB
    U32(b, static_cast<uint32_t>(xorRows.size() + andRows.size()));
    U32(b, 0);  // resolutions
    U32(b, 0);
    // A table entry takes four bytes (blue, green, red, 0), so the 8-byte table of the monochrome
    // image gives 2. Images without a table store 0.
    U32(b, static_cast<uint32_t>(table.size() / 4));  // colours used
    U32(b, 0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), xorRows.begin(), xorRows.end());
    b.insert(b.end(), andRows.begin(), andRows.end());
    return b;
}

// One image for Ico: the encoded bytes, either a DIB or a PNG, and what the directory is to say
// about them. The directory values are stored separately from the data, so they need not agree
// with it.
struct Entry {
    Bytes data;
    int width;
    int height;
    unsigned bits;
};

// ICONDIR, the ICONDIRENTRYs and the images one after another, in the
// layout TIcon writes.
Bytes Ico(const std::vector<Entry>& entries) {
    Bytes b;
    U16(b, 0);  // reserved
    U16(b, 1);  // icons
    U16(b, static_cast<unsigned>(entries.size()));
    // The first image starts right after the directory: 6 + 16 * 2 = 38 for two entries. Each
    // entry then moves the offset on by its data size, which holds only because the last loop
    // appends the data in the same order without gaps.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        // The directory has one byte for each dimension, so 256 does not fit and is written as 0.
        b.push_back(static_cast<BYTE>(e.width >= 256 ? 0 : e.width));
        b.push_back(static_cast<BYTE>(e.height >= 256 ? 0 : e.height));
        // The colour count also has just one byte: 1 bit gives 2, 4 bits give 16, and from 8 bits
        // on it is 0.
        b.push_back(static_cast<BYTE>(e.bits < 8 ? 1u << e.bits : 0));  // colour count
        b.push_back(0);
        U16(b, 1);  // planes
        U16(b, e.bits);
        U32(b, static_cast<uint32_t>(e.data.size()));
        U32(b, offset);
        offset += static_cast<uint32_t>(e.data.size());
    }
    for (const Entry& e : entries) b.insert(b.end(), e.data.begin(), e.data.end());
    return b;
}

// 2 x 2, 24 bits: top row red, yellow; bottom row lime and a transparent pixel.
Entry TrueColorImage() {
    // Two 24-bit pixels take 6 bytes, and two zero bytes pad the row to 8. With the header the
    // image is 40 + 16 + 8 = 64 bytes, a size the mutation test builds on.
    const Bytes xorRows = {
        0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0, 0,  // bottom row: lime, black (under the mask)
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0, 0,  // top row: red, yellow (BGR)
    };
    // Mask bits run from the high bit down, so 0x40 (binary 01000000) marks the second pixel from
    // the left.
    const Bytes andRows = {
        0x40, 0, 0, 0,  // bottom row: the second pixel shows the screen
        0x00, 0, 0, 0,  // top row: opaque
    };
    return {Dib(2, 2, 24, {}, xorRows, andRows), 2, 2, 24};
}

// 3 x 2, 1 bit with the table black, yellow: top row yellow black yellow;
// bottom row black yellow and a transparent pixel (black under the mask).
Entry MonochromeImage() {
    const Bytes table = {0, 0, 0, 0, 0x00, 0xFF, 0xFF, 0};
    // The high bit is the leftmost pixel and indexes the table. 0x40 starts 010, which is black,
    // yellow, black; 0xA0 starts 101, which is yellow, black, yellow. The last black of the bottom
    // row lies under the mask bit 0x20.
    const Bytes xorRows = {0x40, 0, 0, 0, 0xA0, 0, 0, 0};
    const Bytes andRows = {0x20, 0, 0, 0, 0x00, 0, 0, 0};
    return {Dib(3, 2, 1, table, xorRows, andRows), 3, 2, 1};
}

// A 2 x 2 RGBA PNG of 80 bytes: red; transparent; lime at alpha 128; blue.
// Made with ImageMagick: convert t.pam -strip PNG32:t.png.
const Bytes kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,  // IHDR
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,  // 2 x 2, RGBA
    0x24, 0x00, 0x00, 0x00, 0x17, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x05, 0xc1, 0x01, 0x01, 0x00,  // IDAT
    0x00, 0x00, 0x82, 0x20, 0xa6, 0xf7, 0xdc, 0x40, 0x04, 0x64, 0xd4, 0x01, 0x2b, 0x69, 0x05, 0x7c,
    0x35, 0x25, 0x85, 0x55, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,  // IEND
};
// The width follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type: 8 + 4
// + 4 = 16. The height comes 4 bytes later.
constexpr size_t kPngWidthOffset = 16;
// IHDR data is 13 bytes long, so its checksum starts at 16 + 13 = 29.
constexpr size_t kPngIhdrCrcOffset = 29;

// The bitwise CRC-32 that PNG chunks use, with the register starting at all ones and inverted at
// the end.
uint32_t Crc32(const BYTE* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is mixed in just for set bits, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// kPng with other IHDR dimensions and the chunk's CRC made right again.
Bytes PngOfSize(uint32_t width, uint32_t height) {
    // Only the header and its checksum change. The result keeps kPng's 80 bytes, so it can be
    // copied over kPng inside a file, while its pixel data still describes 2 x 2 pixels.
    Bytes png = kPng;
    for (int i = 0; i < 4; ++i) {
        // PNG numbers are big-endian, the reverse of U32: i = 0 shifts by 24 and stores the
        // highest byte first.
        png[kPngWidthOffset + i] = static_cast<BYTE>(width >> (24 - 8 * i));
        png[kPngWidthOffset + 4 + i] = static_cast<BYTE>(height >> (24 - 8 * i));
    }
    // The checksum covers the 4-byte chunk type and the 13 data bytes but not the length field, so
    // it starts at 12 and runs for 17. It has to be computed after the new dimensions are in
    // place.
    const uint32_t crc = Crc32(png.data() + 12, 17);  // chunk type and data
    for (int i = 0; i < 4; ++i) png[kPngIhdrCrcOffset + i] = static_cast<BYTE>(crc >> (24 - 8 * i));
    return png;
}

// Runs the bytes through a memory stream that is rewound first, since writing leaves the position
// at the end. Exceptions from LoadFromStream pass through to the caller, which the rejection tests
// depend on.
void Load(TIcon& icon, const Bytes& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    icon.LoadFromStream(&stream);
}

// Copies the bytes out before the stream is destroyed. An icon that writes nothing gives an empty
// vector.
Bytes Save(TIcon& icon) {
    TMemoryStream stream;
    icon.SaveToStream(&stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// The current image drawn at its own size over a background colour.
std::vector<std::vector<TColor>> DrawnOver(TIcon& icon, TColor background, int scale = 1) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(icon.Width() * scale, icon.Height() * scale);
    // The background is painted before the icon, so pixels the icon leaves transparent show this
    // colour and can be told from drawn ones.
    b.Canvas()->Brush()->SetColor(background);
    b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
    b.Canvas()->StretchDraw(Rect(0, 0, b.Width(), b.Height()), &icon);
    std::vector<std::vector<TColor>> rows(static_cast<size_t>(b.Height()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) rows[static_cast<size_t>(y)].push_back(b.Canvas()->Pixels(x, y));
    return rows;
}

// What the current image holds as red, green, blue and alpha, read through
// GetIconInfo: the colour bitmap's pixels; alpha the image's own when it has
// any, else 0 where the mask shows the screen and 255 elsewhere.
std::vector<Rgba> PixelsOf(TIcon& icon) {
    // GetIconInfo hands out bitmaps that belong to the caller, so both are deleted at the end of
    // this function.
    ICONINFO info;
    EXPECT_TRUE(GetIconInfo(icon.Handle(), &info));
    const int width = icon.Width(), height = icon.Height();
    std::vector<Rgba> out;
    HDC maskDC = CreateCompatibleDC(nullptr);
    HDC colorDC = CreateCompatibleDC(nullptr);
    HBITMAP oldMask = SelectObject(maskDC, info.hbmMask);
    HBITMAP oldColor = SelectObject(colorDC, info.hbmColor);
    DIBSECTION section{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns a
    // smaller size. The alpha bytes are read through bmBits just when that test and the 32-bit
    // test both pass.
    const bool alpha32 = GetObject(info.hbmColor, sizeof section, &section) == static_cast<int>(sizeof section) &&
                         section.dsBm.bmBitsPixel == 32;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = GetPixel(colorDC, x, y);
            // A set mask bit reads as white and means the screen shows through, hence alpha 0; a
            // clear bit means 255.
            BYTE a = GetPixel(maskDC, x, y) == RGB(255, 255, 255) ? 0 : 255;
            if (alpha32) {
                // A positive biHeight means the rows are stored bottom-up. In an image 2 rows
                // high, y = 0 is then stored row 1.
                const int stored = section.dsBmih.biHeight < 0 ? y : height - 1 - y;
                const BYTE own = static_cast<const BYTE*>(section.dsBm.bmBits)[stored * section.dsBm.bmWidthBytes + 4 * x + 3];
                // A stored alpha of 0 leaves the mask's answer standing. A 32-bit image whose
                // alpha bytes are all 0 therefore reads as opaque wherever its mask is clear,
                // rather than as invisible.
                if (own != 0) a = own;
            }
            out.push_back({GetRValue(c), GetGValue(c), GetBValue(c), a});
        }
    // GDI does not delete a bitmap while it is selected into a device context, so the old bitmaps
    // go back in before anything is deleted.
    SelectObject(maskDC, oldMask);
    SelectObject(colorDC, oldColor);
    DeleteDC(maskDC);
    DeleteDC(colorDC);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return out;
}

// Pixels agree when their alpha does and, where anything shows, their colour.
void ExpectSamePixels(const std::vector<Rgba>& actual, const std::vector<Rgba>& expected, const std::string& what) {
    // The assertion leaves this helper only, not the calling test; it also keeps the loop from
    // indexing past the shorter list.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    // At most five differing pixels are reported for each comparison, so a wholly wrong image does
    // not flood the log.
    int mismatches = 0;
    for (size_t i = 0; i < actual.size() && mismatches < 5; ++i) {
        const Rgba& a = actual[i];
        const Rgba& e = expected[i];
        // Colour under alpha 0 is ignored, because a reader may store anything there. Where the
        // expected alpha is above 0, all three colour bytes must match exactly.
        const bool same = a[3] == e[3] && (e[3] == 0 || (a[0] == e[0] && a[1] == e[1] && a[2] == e[2]));
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << what << ": pixel " << i << " is " << int(a[0]) << "," << int(a[1]) << "," << int(a[2])
                          << " alpha " << int(a[3]) << ", expected " << int(e[0]) << "," << int(e[1]) << ","
                          << int(e[2]) << " alpha " << int(e[3]);
        }
    }
}

TEST(IconFile, ReadsDibImagesOfTheDepthsWithTheirMasks) {
    TIcon icon;
    Load(icon, Ico({TrueColorImage(), MonochromeImage()}));
    ASSERT_EQ(icon.ImageCount(), 2);
    // The larger image is current.
    EXPECT_EQ(icon.CurrentImage(), 1);
    // 3 x 2 beats 2 x 2 even though the other image has 24 bits against 1: size is weighed before
    // depth.
    EXPECT_EQ(icon.Width(), 3);
    EXPECT_EQ(icon.Height(), 2);
    EXPECT_EQ(icon.BitCount(), 1);
    EXPECT_EQ(DrawnOver(icon, clBlue),
              (std::vector<std::vector<TColor>>{{clYellow, clBlack, clYellow}, {clBlack, clYellow, clBlue}}));
    // Switching images changes depth and pixels together. The masked pixel at the bottom right
    // appears as the blue background.
    icon.SetCurrentImage(0);
    EXPECT_EQ(icon.BitCount(), 24);
    EXPECT_EQ(DrawnOver(icon, clBlue), (std::vector<std::vector<TColor>>{{clRed, clYellow}, {clLime, clBlue}}));
    // Stretched by nearest sample.
    EXPECT_EQ(DrawnOver(icon, clWhite, 2)[3],
              (std::vector<TColor>{clLime, clLime, clWhite, clWhite}));
}

TEST(IconFile, AThirtyTwoBitImageMayLeaveItsMaskOut) {
    // One 2 x 1 image of 32 bits whose entry ends after its colour rows, as
    // some writers make them: opaque red, then a pixel of alpha 0.
    const Bytes file = {0, 0, 1, 0, 1, 0,                                      // icon directory, one image
                        2, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0,     // 2 x 1, 32 bits, 48 bytes at 22
                        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0,      // info header: height doubled
                        0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 255, 255, 0, 0, 0, 0};                            // blue, green, red, alpha
    TIcon icon;
    Load(icon, file);
    EXPECT_EQ(icon.BitCount(), 32);
    EXPECT_EQ(DrawnOver(icon, clBlue), (std::vector<std::vector<TColor>>{{clRed, clBlue}}));
    // Without its last byte the image is cut short.
    TIcon cut;
    // The directory entry still claims 48 bytes at offset 22, which needs 70 bytes in all, and 69
    // are left.
    EXPECT_THROW(Load(cut, Bytes(file.begin(), file.end() - 1)), EInvalidGraphic);
}

TEST(IconFile, TheImagesOwnHeaderCountsNotTheDirectory) {
    // Other programs' directories lie: here width and height 0 (256), no depth.
    Bytes file = Ico({TrueColorImage()});
    // Offsets 6 and 7 are the first entry's width and height; 12 and 13 are its bit count. The DIB
    // behind the directory stays as it was, and its 2 x 2 at 24 bits must win.
    file[6] = 0;
    file[7] = 0;
    file[12] = 0;
    file[13] = 0;
    TIcon icon;
    Load(icon, file);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_EQ(icon.Height(), 2);
    EXPECT_EQ(icon.BitCount(), 24);
}

TEST(IconFile, SelectsTheLargestThenTheDeepestImage) {
    const auto image = [](int size, unsigned bits) {
        // Rows are rounded up to whole 32-bit units. For 16 pixels at 4 bits that is (64 + 31) /
        // 32 * 4 = 8 bytes, and the mask row takes (16 + 31) / 32 * 4 = 4.
        const size_t xorStride = (static_cast<size_t>(size) * bits + 31) / 32 * 4;
        const size_t andStride = (static_cast<size_t>(size) + 31) / 32 * 4;
        // Four bytes for each of the 2^bits colours: 4u << 4 is 64 bytes for 16 colours. Depths
        // above 8 have no table.
        const Bytes table(bits <= 8 ? 4u << bits : 0, 0x80);
        return Entry{Dib(size, size, bits, table, Bytes(xorStride * size, 0), Bytes(andStride * size, 0)), size,
                     size, bits};
    };
    TIcon icon;
    Load(icon, Ico({image(16, 4), image(32, 4), image(32, 8), image(8, 32), image(32, 1)}));
    // Three images are 32 pixels wide, with 4, 8 and 1 bits, so index 2 wins on depth. The 32-bit
    // image at index 3 loses because it is only 8 pixels wide.
    EXPECT_EQ(icon.CurrentImage(), 2);
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.BitCount(), 8);
    // Asking for the handle creates it, and the copy kept here lets the test see later that the
    // icon destroyed it.
    HICON first = icon.Handle();
    icon.SetCurrentImage(3);
    EXPECT_EQ(icon.Width(), 8);
    EXPECT_EQ(icon.BitCount(), 32);
    EXPECT_FALSE(icon.HandleAllocated());  // the old image's handle went with it
    ICONINFO info;
    EXPECT_FALSE(GetIconInfo(first, &info));
    // Five images make 0 to 4 the valid indexes. A refused index must leave the selection at 3.
    EXPECT_THROW(icon.SetCurrentImage(5), EListError);
    EXPECT_THROW(icon.SetCurrentImage(-1), EListError);
    EXPECT_EQ(icon.CurrentImage(), 3);
}

TEST(IconFile, DecodesPngImagesAndWritesThemBackAsPng) {
    const Bytes file = Ico({TrueColorImage(), {kPng, 2, 2, 32}});
    TIcon icon;
    Load(icon, file);
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_EQ(icon.CurrentImage(), 1);  // equally large, deeper
    EXPECT_EQ(icon.BitCount(), 32);
    ExpectSamePixels(PixelsOf(icon), {{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}}, "PNG");
    // The half-transparent lime blends: 255 * 128 / 255 over black.
    EXPECT_EQ(DrawnOver(icon, clBlack)[1][0], static_cast<TColor>(RGB(0, 128, 0)));
    // The match is byte for byte, so the PNG has to come back exactly as it was read; encoding its
    // pixels afresh could give different bytes.
    EXPECT_EQ(Save(icon), file);
}

TEST(IconFile, SavesEveryImageBackAndLeavesTheStreamBehindTheIcon) {
    const Bytes file = Ico({MonochromeImage(), TrueColorImage()});
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
    // Two extra bytes follow the icon. The file is 38 + 64 + 64 = 166 bytes, so loading must stop
    // at 166 and not at 168, which matters when an icon is embedded in a longer stream.
    const BYTE trailer[] = {0xAB, 0xCD};
    stream.WriteBuffer(trailer, sizeof trailer);
    stream.SetPosition(0);
    TIcon icon;
    icon.LoadFromStream(&stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(file.size()));
    EXPECT_EQ(Save(icon), file);
    TIcon copy;
    // The copy must carry over every image and the selection, not just the current image.
    copy.Assign(&icon);
    EXPECT_EQ(copy.CurrentImage(), icon.CurrentImage());
    EXPECT_EQ(Save(copy), file);
    EXPECT_TRUE(copy.Equals(&icon));
    // An empty icon writes nothing, and nothing loads as an empty icon.
    TIcon empty;
    EXPECT_TRUE(Save(empty).empty());
    // The copy held two images until now, so this also shows that loading nothing clears what was
    // there: no selection (-1) and a null handle.
    Load(copy, {});
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.CurrentImage(), -1);
    EXPECT_EQ(copy.Handle(), nullptr);
}

TEST(IconFile, RejectsHostileFilesAndKeepsWhatItHad) {
    const Bytes base = Ico({TrueColorImage(), {kPng, 2, 2, 32}});
    // Two entries put the first image at 6 + 16 * 2 = 38. Within an entry the size is at +8 and
    // the offset at +12; within the DIB the width is at +4, the doubled height at +8, planes at
    // +12, bits at +14 and compression at +16.
    const size_t entry0 = 6, entry1 = 22, dib = 38;
    // 38 + 64 = 102, and with the 80-byte PNG the file ends at 182. Claiming 81 bytes for the PNG
    // therefore overruns by one, and 40 + 16 + 7 = 63 for the DIB falls one byte short of its
    // mask.
    const size_t png = dib + TrueColorImage().data.size();
    // One way to spoil a good file. The name appears in failure messages, and apply edits a fresh
    // copy of base, so the mutations do not add up.
    struct Mutation {
        const char* name;
        std::function<void(Bytes&)> apply;
    } const mutations[] = {
        {"reserved field set", [](Bytes& b) { b[0] = 1; }},
        {"a cursor file", [](Bytes& b) { b[2] = 2; }},
        {"no images", [](Bytes& b) { b[4] = 0; }},
        {"more entries than the file holds", [](Bytes& b) { b[4] = 200; }},
        {"image inside the directory", [=](Bytes& b) { Poke32(b, entry0 + 12, 20); }},
        {"image past the end", [=](Bytes& b) { Poke32(b, entry1 + 8, 81); }},
        {"image of size 0", [=](Bytes& b) { Poke32(b, entry0 + 8, 0); }},
        {"offset far outside", [=](Bytes& b) { Poke32(b, entry1 + 12, 0xFFFFFF00u); }},
        {"size far outside", [=](Bytes& b) { Poke32(b, entry1 + 8, 0xFFFFFFF0u); }},
        {"image size cuts the mask", [=](Bytes& b) { Poke32(b, entry0 + 8, 40 + 16 + 7); }},
        {"header size 12", [=](Bytes& b) { Poke32(b, dib, 12); }},
        {"header size past the image", [=](Bytes& b) { Poke32(b, dib, 124); }},
        {"width 0", [=](Bytes& b) { Poke32(b, dib + 4, 0); }},
        {"width 257", [=](Bytes& b) { Poke32(b, dib + 4, 257); }},
        {"negative width", [=](Bytes& b) { Poke32(b, dib + 4, 0xFFFFFFFEu); }},
        {"odd height", [=](Bytes& b) { Poke32(b, dib + 8, 3); }},
        {"height of 257 rows", [=](Bytes& b) { Poke32(b, dib + 8, 514); }},
        {"top-down height", [=](Bytes& b) { Poke32(b, dib + 8, 0xFFFFFFFCu); }},
        {"two planes", [=](Bytes& b) { b[dib + 12] = 2; }},
        {"16 bits", [=](Bytes& b) { b[dib + 14] = 16; }},
        {"0 bits", [=](Bytes& b) { b[dib + 14] = 0; }},
        {"run-length compressed", [=](Bytes& b) { b[dib + 16] = 1; }},
        {"PNG signature broken after the first byte", [=](Bytes& b) { b[png + 1] = 'X'; }},
        {"PNG of 2000 x 2", [=](Bytes& b) {
             // The changed PNG is as long as the one it replaces, so directory sizes and offsets
             // stay right and the 2000-pixel width is what differs, along with its checksum.
             const Bytes big = PngOfSize(2000, 2);
             std::copy(big.begin(), big.end(), b.begin() + static_cast<long>(png));
         }},
        {"PNG of 2 x 5000", [=](Bytes& b) {
             const Bytes big = PngOfSize(2, 5000);
             std::copy(big.begin(), big.end(), b.begin() + static_cast<long>(png));
         }},
        {"PNG data damaged", [=](Bytes& b) { b[png + 45] ^= 0xFF; }},
        {"PNG without its end", [=](Bytes& b) { Poke32(b, entry1 + 8, 40); }},
    };
    TIcon icon;
    // The icon starts with the 3 x 2 monochrome image. After each failed load it must still have
    // that one image and width 3, so a load may not alter the icon before the whole file has been
    // accepted.
    Load(icon, Ico({MonochromeImage()}));
    for (const Mutation& m : mutations) {
        Bytes file = base;
        m.apply(file);
        // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
        try {
            Load(icon, file);
            ADD_FAILURE() << m.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), SInvalidIcon) << m.name;
        }
        EXPECT_EQ(icon.ImageCount(), 1) << m.name;
        EXPECT_EQ(icon.Width(), 3) << m.name;
    }
    // Every truncation fails the same way.
    for (size_t length = 1; length < base.size(); ++length) {
        const Bytes cut(base.begin(), base.begin() + static_cast<long>(length));
        EXPECT_THROW(Load(icon, cut), EInvalidGraphic) << "cut at " << length;
    }
    EXPECT_EQ(icon.Width(), 3);
    // Putting kPng's own size back must reproduce it exactly. This shows that the oversized PNGs
    // above carry a right checksum and are not refused for a wrong one.
    EXPECT_TRUE(PngOfSize(2, 2) == kPng);  // the CRC helper keeps a valid PNG valid
}

// A directory whose entries name stored images by number: entry i names
// images[named[i]]. Each image is stored once behind the directory.
Bytes IcoNaming(const std::vector<size_t>& named, const std::vector<Entry>& images) {
    Bytes b;
    U16(b, 0);
    U16(b, 1);
    U16(b, static_cast<unsigned>(named.size()));
    std::vector<uint32_t> offsets;
    uint32_t offset = static_cast<uint32_t>(6 + 16 * named.size());
    for (const Entry& e : images) {
        offsets.push_back(offset);
        offset += static_cast<uint32_t>(e.data.size());
    }
    for (size_t index : named) {
        const Entry& e = images[index];
        b.insert(b.end(), {static_cast<BYTE>(e.width), static_cast<BYTE>(e.height), 0, 0});
        U16(b, 1);
        U16(b, e.bits);
        U32(b, static_cast<uint32_t>(e.data.size()));
        U32(b, offsets[index]);
    }
    for (const Entry& e : images) b.insert(b.end(), e.data.begin(), e.data.end());
    return b;
}

// An opaque square DIB of 32 bits, every pixel the same.
Entry SquareImage(int side) {
    const size_t pixels = static_cast<size_t>(side) * static_cast<size_t>(side);
    Bytes xorRows;
    for (size_t i = 0; i < pixels; ++i) xorRows.insert(xorRows.end(), {0x10, 0x20, 0x30, 0xFF});
    const size_t maskStride = (static_cast<size_t>(side) + 31) / 32 * 4;
    return {Dib(side, side, 32, {}, xorRows, Bytes(maskStride * static_cast<size_t>(side), 0)), side, side, 32};
}

// Entries that name one image share it: it is read and kept once, and
// written once. The number of entries and the pixels they name in all are
// bounded; files past a bound are refused with their own message and leave
// the icon as it was.
TEST(IconFile, EntriesNamingOneImageShareItAndAreBounded) {
    const Entry square = SquareImage(256);
    const std::vector<size_t> all256(kMaxIconImages, 0);
    TIcon icon;
    // 256 entries of 256 x 256: exactly the pixel bound.
    Load(icon, IcoNaming(all256, {square}));
    ASSERT_EQ(icon.ImageCount(), kMaxIconImages);
    EXPECT_EQ(icon.CurrentImage(), 0);
    EXPECT_EQ(PixelsOf(icon)[0], (Rgba{0x30, 0x20, 0x10, 0xFF}));
    const Bytes saved = Save(icon);
    EXPECT_EQ(saved, IcoNaming(all256, {square}));  // the image once, every entry pointing at it
    // Every entry shows the same pixels, decoded once when the icon was read.
    for (int32_t i : {kMaxIconImages - 1, 1, 0}) {
        icon.SetCurrentImage(i);
        EXPECT_EQ(icon.Width(), 256);
        EXPECT_EQ(PixelsOf(icon)[256 * 256 - 1], (Rgba{0x30, 0x20, 0x10, 0xFF})) << i;
    }

    // Entries that overlap part of another image, and files past the bounds.
    Bytes overlapping = Ico({TrueColorImage(), TrueColorImage()});
    Poke32(overlapping, 6 + 16 + 12, 6 + 32 + 4);  // the second starts inside the first
    const Bytes png1024 = PngOfSize(1024, 1024);   // only its header is read
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"an image overlapping another", overlapping, SInvalidIcon},
        {"65535 entries naming one 256 x 256 image", IcoNaming(std::vector<size_t>(65535, 0), {square}),
         SIconTooManyImages},
        {"257 entries naming one 2 x 2 image", IcoNaming(std::vector<size_t>(kMaxIconImages + 1, 0), {TrueColorImage()}),
         SIconTooManyImages},
        {"65535 entries naming one 1024 x 1024 PNG", IcoNaming(std::vector<size_t>(65535, 0), {{png1024, 0, 0, 32}}),
         SIconTooManyImages},
        {"16 entries of 1024 x 1024 and one more pixel", IcoNaming({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                                                   {{png1024, 0, 0, 32}, TrueColorImage()}),
         SIconTooManyPixels},
    };
    Load(icon, Ico({MonochromeImage()}));
    for (const Case& c : cases) {
        try {
            Load(icon, c.file);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
        EXPECT_EQ(icon.ImageCount(), 1) << c.name;
        EXPECT_EQ(icon.Width(), 3) << c.name;
    }
}

// Only the image shown is decoded: a file whose other images hold damaged
// pixels loads, and choosing such an image is refused and keeps the one shown.
TEST(IconFile, DecodesOnlyTheImageItShows) {
    Bytes damagedPng = kPng;
    damagedPng[45] ^= 0xFF;  // inside the IDAT data; the header stays valid
    // The 2 x 2 PNG is as large as the 24-bit image but deeper: it would be
    // shown, so a damaged PNG is refused at once.
    TIcon icon;
    EXPECT_THROW(Load(icon, Ico({TrueColorImage(), {damagedPng, 2, 2, 32}})), EInvalidGraphic);
    // Beside a larger image it is not shown, and the file loads.
    Load(icon, Ico({SquareImage(4), {damagedPng, 2, 2, 32}}));
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_EQ(icon.CurrentImage(), 0);
    EXPECT_EQ(icon.Width(), 4);
    try {
        icon.SetCurrentImage(1);
        ADD_FAILURE() << "a damaged image became current";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), SInvalidIcon);
    }
    EXPECT_EQ(icon.CurrentImage(), 0);
    EXPECT_EQ(PixelsOf(icon)[0], (Rgba{0x30, 0x20, 0x10, 0xFF}));
    // It is written back as it was read.
    EXPECT_EQ(Save(icon), Ico({SquareImage(4), {damagedPng, 2, 2, 32}}));
}

// A monochrome mask bitmap, 1 where the string has '1'.
HBITMAP MaskOf(const std::vector<std::string>& rows) {
    // The first string sets the width, so there must be at least one row and the others must be no
    // shorter. Rows go top to bottom, and the caller deletes the bitmap.
    const int width = static_cast<int>(rows[0].size());
    // CreateBitmap wants rows padded to 2 bytes, not to the 4 of a DIB: a width of 4 gives (4 +
    // 15) / 16 * 2 = 2. The string "0100" sets 0x80 >> 1 = 0x40 in the first byte.
    const size_t stride = (static_cast<size_t>(width) + 15) / 16 * 2;
    Bytes bits(stride * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][static_cast<size_t>(x)] == '1') bits[y * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return CreateBitmap(width, static_cast<int>(rows.size()), 1, 1, bits.data());
}

// An icon handle made of a bitmap of the format painted with the colours
// and a mask. For pf32bit the alpha bytes are written too (0: none).
HICON MakeIcon(TPixelFormat format, const std::vector<std::vector<TColor>>& colors,
               const std::vector<std::string>& mask, const std::vector<std::vector<BYTE>>& alpha = {}) {
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(static_cast<int>(colors[0].size()), static_cast<int>(colors.size()));
    for (size_t y = 0; y < colors.size(); ++y)
        for (size_t x = 0; x < colors[y].size(); ++x)
            b.Canvas()->SetPixels(static_cast<int>(x), static_cast<int>(y), colors[y][x]);
    // Alpha is the fourth byte of a pixel and is written straight into the rows after the colours.
    // This needs pf32bit, as other formats have no such byte; with the default empty list the loop
    // does nothing.
    for (size_t y = 0; y < alpha.size(); ++y) {
        auto* row = static_cast<BYTE*>(b.ScanLine(static_cast<int>(y)));
        for (size_t x = 0; x < alpha[y].size(); ++x) row[4 * x + 3] = alpha[y][x];
    }
    HBITMAP maskBitmap = MaskOf(mask);
    ICONINFO info;
    info.hbmMask = maskBitmap;
    info.hbmColor = b.Handle();
    // CreateIconIndirect copies both bitmaps, so the mask can be deleted at once and b may go out
    // of scope. The returned icon belongs to the caller.
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(maskBitmap);
    return icon;
}

// Colours every depth can show (the 16 system colours are in each palette).
const std::vector<std::vector<TColor>> kColors = {{clRed, clLime, clBlue, clYellow}, {clWhite, clBlack, clAqua, clFuchsia}};
// Black and white alone, since a 1-bit image cannot hold the eight colours above.
const std::vector<std::vector<TColor>> kTwoColors = {{clBlack, clWhite, clWhite, clBlack}, {clWhite, clBlack, clBlack, clWhite}};
// Hides the second pixel of the top row and the fourth of the bottom row: lime and fuchsia in
// kColors, white both times in kTwoColors.
const std::vector<std::string> kMask = {"0100", "0001"};

// A bitmap format given to SetHandle and the bit count the icon must report afterwards.
struct Depth {
    TPixelFormat format;
    int bits;
};
// The last two rows are not kept in their own format: pf16bit and pfDevice bitmaps come back as 24
// bits. The loader refuses 16-bit images, as the mutation list shows.
const Depth kDepths[] = {{pf1bit, 1}, {pf4bit, 4}, {pf8bit, 8}, {pf24bit, 24}, {pf32bit, 32}, {pf16bit, 24}, {pfDevice, 24}};

// What an icon of kColors (kTwoColors for 1 bit) under kMask holds.
std::vector<Rgba> Expected(int bits) {
    // Pixels are listed row by row from the top left, the same order as in PixelsOf, so the two
    // lists can be compared by index.
    std::vector<Rgba> out;
    const auto& colors = bits == 1 ? kTwoColors : kColors;
    for (size_t y = 0; y < 2; ++y)
        for (size_t x = 0; x < 4; ++x) {
            const COLORREF c = ColorToRGB(colors[y][x]);
            out.push_back({GetRValue(c), GetGValue(c), GetBValue(c), BYTE(kMask[y][x] == '1' ? 0 : 255)});
        }
    return out;
}

TEST(Icon, SetHandleKeepsTheImageInItsDepthAndItRoundTrips) {
    for (const Depth& d : kDepths) {
        TIcon icon;
        icon.SetHandle(MakeIcon(d.format, d.bits == 1 ? kTwoColors : kColors, kMask));
        ASSERT_EQ(icon.ImageCount(), 1);
        EXPECT_EQ(icon.BitCount(), d.bits) << static_cast<int>(d.format);
        ExpectSamePixels(PixelsOf(icon), Expected(d.bits), "set from format " + std::to_string(static_cast<int>(d.format)));
        TIcon loaded;
        // Saving and loading again takes the pixels through the file format, so a depth that
        // survives only in the handle would fail here.
        Load(loaded, Save(icon));
        EXPECT_EQ(loaded.BitCount(), d.bits);
        ExpectSamePixels(PixelsOf(loaded), Expected(d.bits), "reloaded " + std::to_string(d.bits));
    }
}

TEST(Icon, SetHandleTakesAlphaAndMonochromeIconsAndKeepsLargeOnesAsPng) {
    {
        TIcon icon;
        // The mask is clear everywhere, so transparency can come from the alpha bytes alone.
        // PixelsOf treats a stored 0 as "ask the mask", so the two pixels with alpha 0 pass only
        // if the reloaded icon has them set in its mask.
        icon.SetHandle(MakeIcon(pf32bit, kColors, {"0000", "0000"}, {{255, 0, 128, 255}, {1, 255, 255, 0}}));
        TIcon loaded;
        Load(loaded, Save(icon));
        ExpectSamePixels(PixelsOf(loaded),
                         {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 128}, {255, 255, 0, 255},
                          {255, 255, 255, 1}, {0, 0, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 0}},
                         "alpha");
    }
    {
        // A monochrome icon: AND rows above XOR rows.
        HBITMAP mask = MaskOf({"0110", "0000", "0011", "1010"});
        ICONINFO info;
        info.hbmMask = mask;
        TIcon icon;
        icon.SetHandle(CreateIconIndirect(&info));
        DeleteObject(mask);
        // The mask bitmap has 4 rows: two AND rows above two XOR rows, which leaves an icon 2 rows
        // high.
        EXPECT_EQ(icon.Height(), 2);
        EXPECT_EQ(icon.BitCount(), 1);
        TIcon loaded;
        Load(loaded, Save(icon));
        // Top row, AND 0110 with XOR 0011: 0 and 0 give black, 1 and 0 the blue screen, 1 and 1
        // the inverted screen (blue becomes yellow), 0 and 1 white. In the bottom row AND is 0, so
        // XOR 1010 gives white, black, white, black.
        EXPECT_EQ(DrawnOver(loaded, clBlue),
                  (std::vector<std::vector<TColor>>{{clBlack, clBlue, clYellow, clWhite}, {clWhite, clBlack, clWhite, clBlack}}));
    }
    {
        TBitmap big;
        big.SetPixelFormat(pf24bit);
        big.SetSize(300, 257);
        big.Canvas()->Brush()->SetColor(clRed);
        big.Canvas()->FillRect(Rect(0, 0, 300, 257));
        // One blue pixel in the last corner shows that the final row and column survive, which an
        // all-red picture could not.
        big.Canvas()->SetPixels(299, 256, clBlue);
        HBITMAP mask = CreateBitmap(300, 257, 1, 1, nullptr);
        ICONINFO info;
        info.hbmMask = mask;
        info.hbmColor = big.Handle();
        TIcon icon;
        icon.SetHandle(CreateIconIndirect(&info));
        DeleteObject(mask);
        const Bytes saved = Save(icon);
        // Guards the reads below: the single image starts at 6 + 16 = 22, and its 8 signature
        // bytes end at 30.
        ASSERT_GT(saved.size(), 30u);
        EXPECT_EQ(saved[6], 0);  // 256 and more are written as 0
        EXPECT_TRUE(std::equal(kPng.begin(), kPng.begin() + 8, saved.begin() + 22));
        TIcon loaded;
        Load(loaded, saved);
        // The directory bytes are 0 for such sizes, so 300 and 257 have to come from the PNG's own
        // header.
        EXPECT_EQ(loaded.Width(), 300);
        EXPECT_EQ(loaded.Height(), 257);
        const std::vector<Rgba> pixels = PixelsOf(loaded);
        EXPECT_EQ(pixels.front(), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixels.back(), (Rgba{0, 0, 255, 255}));
    }
}

TEST(Icon, HandlesChangeHands) {
    TIcon icon;
    EXPECT_EQ(icon.Handle(), nullptr);
    HICON made = MakeIcon(pf24bit, kColors, kMask);
    icon.SetHandle(made);
    // The same handle comes back: SetHandle takes the handle over instead of copying it, and the
    // icon is then responsible for destroying it.
    EXPECT_EQ(icon.Handle(), made);
    EXPECT_TRUE(icon.HandleAllocated());
    // Released, the handle is the caller's; the icon keeps its image and makes a new one.
    EXPECT_EQ(icon.ReleaseHandle(), made);
    EXPECT_FALSE(icon.HandleAllocated());
    EXPECT_EQ(icon.Width(), 4);
    HICON again = icon.Handle();
    EXPECT_NE(again, nullptr);
    // The released handle is still alive at this point, so the new one cannot happen to reuse its
    // value. That is why it is destroyed after this check and not before.
    EXPECT_NE(again, made);
    EXPECT_TRUE(DestroyIcon(made));
    ExpectSamePixels(PixelsOf(icon), Expected(24), "after release");

    // A handle that names no icon is refused and changes nothing.
    EXPECT_THROW(icon.SetHandle(made), EInvalidGraphic);
    EXPECT_EQ(icon.Handle(), again);
    // Setting null is no error, unlike a dead handle: it empties the icon and destroys the handle
    // it owned.
    icon.SetHandle(nullptr);
    EXPECT_TRUE(icon.Empty());
    ICONINFO info;
    EXPECT_FALSE(GetIconInfo(again, &info));  // the icon destroyed the handle it owned
}

TEST(Icon, SizeIsFixedTransparentByDefaultAndAssignCopies) {
    TIcon icon;
    EXPECT_TRUE(icon.GetTransparent());
    EXPECT_FALSE(icon.Modified());
    Load(icon, Ico({TrueColorImage()}));
    // An icon's size comes from its images, so setting another width or height throws instead of
    // scaling.
    try {
        icon.SetWidth(5);
        ADD_FAILURE() << "width changed";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), SChangeIconSize);
    }
    EXPECT_THROW(icon.SetHeight(5), EInvalidGraphicOperation);

    TIcon copy;
    copy.Assign(&icon);
    EXPECT_EQ(DrawnOver(copy, clBlue), DrawnOver(icon, clBlue));
    // Assigning null empties the copy, while the source keeps its image: the two do not depend on
    // each other.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_FALSE(icon.Empty());
    TBitmap bitmap;
    // A bitmap is a graphic but not an icon, and the assignment refuses it instead of converting.
    EXPECT_THROW(copy.Assign(&bitmap), EConvertError);
    // A picture holding an icon copies into one.
    TPicture picture;
    picture.SetGraphic(&icon);
    copy.Assign(&picture);
    EXPECT_EQ(Save(copy), Save(icon));
}

// A bitmap assigned from an icon is its current image in 32 bits with
// straight alpha: the image's own alpha, or its AND mask (pixels that would
// invert the screen among the transparent ones).
TEST(Icon, AssignedToABitmapGivesAlphaFromTheImageOrItsMask) {
    // 2 x 1, 24 bits: white under the mask (inverts the screen), then blue.
    const Entry inverting = {Dib(2, 1, 24, {}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0, 0}, {0x80, 0, 0, 0}), 2, 1, 24};
    constexpr Rgba kClear = {0, 0, 0, 0};  // the colour of a transparent pixel is not compared
    const Rgba red = {0xFF, 0, 0, 0xFF}, yellow = {0xFF, 0xFF, 0, 0xFF}, lime = {0, 0xFF, 0, 0xFF},
               black = {0, 0, 0, 0xFF}, blue = {0, 0, 0xFF, 0xFF}, halfLime = {0, 0xFF, 0, 0x80};
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Rgba> rows;  // top row first
    } const cases[] = {
        {"24 bits and a mask", Ico({TrueColorImage()}), {red, yellow, lime, kClear}},
        {"1 bit and a mask", Ico({MonochromeImage()}), {yellow, black, yellow, black, yellow, kClear}},
        {"inverting pixels", Ico({inverting}), {kClear, blue}},
        {"PNG with alpha", Ico({{kPng, 2, 2, 32}}), {red, kClear, halfLime, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIcon icon;
        Load(icon, c.file);
        TBitmap bitmap;
        bitmap.Assign(&icon);
        ASSERT_EQ(bitmap.PixelFormat(), pf32bit);
        ASSERT_EQ(bitmap.Width() * bitmap.Height(), static_cast<int32_t>(c.rows.size()));
        ASSERT_EQ(bitmap.Width(), icon.Width());
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const BYTE* p = static_cast<const BYTE*>(bitmap.ScanLine(y)) + 4 * x;
                const Rgba want = c.rows[static_cast<size_t>(y * bitmap.Width() + x)];
                const Rgba got = {p[2], p[1], p[0], p[3]};
                EXPECT_EQ(got[3], want[3]) << x << "," << y;
                if (want[3] != 0) {
                    EXPECT_EQ(got, want) << x << "," << y;
                }
            }
    }
    TIcon empty;
    TBitmap bitmap;
    bitmap.SetSize(3, 3);
    bitmap.Assign(&empty);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Icon, IsRegisteredForIcoFilesAndStoredRecords) {
    // Class descriptions are compared by address, so the lookup has to return TIcon's own one.
    EXPECT_EQ(TPicture::FindFileFormat("ico"), &TIcon::ClassInfo);
    EXPECT_EQ(TPicture::FindClassByName("TIcon"), &TIcon::ClassInfo);
    EXPECT_NE(TPicture::GraphicFilter().find("Icon (*.ico)|*.ico"), std::string::npos);

    TPicture picture;
    TIcon icon;
    Load(icon, Ico({MonochromeImage(), TrueColorImage()}));
    picture.SetGraphic(&icon);
    TMemoryStream record;
    picture.WriteData(&record);
    record.SetPosition(0);
    TPicture read;
    // The reading picture starts without a graphic and is told no type, so the record itself must
    // lead it to TIcon.
    read.ReadData(&record);
    ASSERT_NE(dynamic_cast<TIcon*>(read.Graphic()), nullptr);
    EXPECT_EQ(static_cast<TIcon*>(read.Graphic())->ImageCount(), 2);
    // The record must be consumed to its last byte, or whatever follows it in a longer stream
    // would be read from the wrong place.
    EXPECT_EQ(record.Position(), record.Size());

    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test runs at the same time from using one another's file. The .ico
    // ending is what lets LoadFromFile choose the class.
    const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/korvane_icon_" + std::to_string(::getpid()) + ".ico";
    icon.SaveToFile(path);
    TPicture fromFile;
    fromFile.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TIcon*>(fromFile.Graphic()), nullptr);
    EXPECT_EQ(fromFile.Width(), 3);
    std::remove(path.c_str());
}

// --- ImageMagick ---

bool HaveImageMagick() { return std::system("convert -version > /dev/null 2>&1") == 0; }

// Gives each test a scratch folder and the means to pass pictures to ImageMagick and back. Its
// tests are skipped where the convert command does not run.
class IconInterchange : public testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp before folder_ is set. TearDown still runs, and the empty
        // name tells it that there is nothing to remove.
        if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed: no interchange checks";
        const char* dir = std::getenv("TMPDIR");
        folder_ = std::string(dir != nullptr ? dir : "/tmp") + "/korvane_icons_" + std::to_string(::getpid());
        ASSERT_EQ(std::system(("mkdir -p " + folder_).c_str()), 0);
    }
    void TearDown() override {
        if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
    }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // Writes an RGBA picture as a PAM file that ImageMagick reads.
    std::string WritePam(const std::string& name, int width, int height, const std::vector<Rgba>& pixels) {
        // The pixels follow the text header as raw bytes in the order red, green, blue, alpha.
        // Their number must be width * height, which is not checked. The stream closes on return,
        // so the file is complete before convert opens it.
        const std::string path = Path(name);
        std::ofstream out(path, std::ios::binary);
        out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (const Rgba& p : pixels) out.write(reinterpret_cast<const char*>(p.data()), 4);
        return path;
    }

    // ImageMagick's reading of image index of an icon file, as RGBA.
    std::vector<Rgba> MagickPixels(const std::string& ico, int index) {
        // Each call writes to this same name, so the result is read into memory before returning.
        const std::string raw = Path("magick.rgba");
        // The index in brackets picks one image of the file, counted from 0. The single quotes
        // keep the shell from taking the brackets as a pattern.
        const std::string command = "convert '" + ico + "[" + std::to_string(index) + "]' -depth 8 rgba:" + raw;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(raw, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Rgba> out;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) out.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        return out;
    }

    std::string folder_;
};

// Nine pixels do not fill whole 4-byte units at 1, 4 or 8 bits, so row padding is exercised. A
// height unlike the width exposes swapped axes.
constexpr int kPictureWidth = 9;
constexpr int kPictureHeight = 7;

// Pictures for each depth that ImageMagick writes: two opaque colours (it
// writes 1 bit only without transparency), twelve colours with holes, up to
// 63 colours with holes, and every alpha.
std::vector<Rgba> Picture(int bits) {
    std::vector<Rgba> px;
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            // Numbers the pixels from 0 to 62, which gives each one its own colour where the depth
            // allows.
            const int i = x + y * kPictureWidth;
            switch (bits) {
                case 1: px.push_back((x * y + x) % 3 ? Rgba{200, 30, 40, 255} : Rgba{10, 20, 250, 255}); break;
                case 4:
                    // i % 12 gives twelve colours, and the transparent black makes thirteen,
                    // within the 16 of a 4-bit table. The blue value wraps to a byte: 11 * 50 =
                    // 550 becomes 38.
                    px.push_back((x + y) % 5 == 0 ? Rgba{0, 0, 0, 0}
                                                  : Rgba{BYTE(i % 12 * 20), BYTE(255 - i % 12 * 20), BYTE(i % 12 * 50), 255});
                    break;
                case 8:
                    // i * 4 reaches 248 at most, so red alone keeps the 63 values apart. With the
                    // transparent black they fit a 256-colour table.
                    px.push_back((x + 2 * y) % 7 == 0 ? Rgba{0, 0, 0, 0}
                                                      : Rgba{BYTE(i * 4), BYTE(i * 7), BYTE(i * 13), 255});
                    break;
                // Alpha runs from 0 at the top left and wraps at the far corner: 8 * 31 + 6 * 5 =
                // 278 becomes 22.
                default: px.push_back({BYTE(x * 28), BYTE(y * 36), BYTE(x * y * 9), BYTE(x * 31 + y * 5)}); break;
            }
        }
    return px;
}

TEST_F(IconInterchange, IconsWrittenByImageMagickLoadWithTheirPixelsAndMasks) {
    for (int bits : {1, 4, 8, 32}) {
        const std::string pam = WritePam("in" + std::to_string(bits) + ".pam", kPictureWidth, kPictureHeight, Picture(bits));
        const std::string ico = Path("magick" + std::to_string(bits) + ".ico");
        const std::string type = bits == 32 ? "-type truecoloralpha" : "-type palette";
        ASSERT_EQ(std::system(("convert " + pam + " " + type + " " + ico).c_str()), 0);
        TIcon icon;
        icon.LoadFromFile(ico);
        EXPECT_EQ(icon.BitCount(), bits);
        ASSERT_EQ(icon.Width(), kPictureWidth);
        ASSERT_EQ(icon.Height(), kPictureHeight);
        const std::string what = "ImageMagick's " + std::to_string(bits) + "-bit icon";
        // Checked twice: here against ImageMagick's reading of the same file, and below against
        // the source picture, which would also reveal a mistake both readers share.
        ExpectSamePixels(PixelsOf(icon), MagickPixels(ico, 0), what);
        // ImageMagick writes palette icons with an empty AND mask, so only
        // its 32-bit icon keeps the picture's transparency; the colours of
        // the others are the picture's wherever it is opaque.
        std::vector<Rgba> expected = Picture(bits);
        // The holes of the 4-bit and 8-bit pictures become opaque black. The 1-bit picture has no
        // holes, so nothing changes there.
        if (bits != 32)
            for (Rgba& p : expected)
                if (p[3] == 0) p = {0, 0, 0, 255};
        ExpectSamePixels(PixelsOf(icon), expected, what);
    }
}

TEST_F(IconInterchange, SeveralSizesInOneFileIncludingAPngImage) {
    // A 256-pixel picture, which ImageMagick stores as PNG, resized to four sizes.
    const std::string png = Path("big.png");
    // Copy replaces the 60 x 60 corner, alpha included, with transparent pixels. Blending a
    // transparent square over the gradient would have changed nothing.
    ASSERT_EQ(std::system(("convert -size 256x256 radial-gradient:red-blue -size 60x60 xc:none -compose copy "
                           "-composite PNG32:" + png).c_str()),
              0);
    const std::string ico = Path("sizes.ico");
    ASSERT_EQ(std::system(("convert " + png + " -define icon:auto-resize=256,48,32,16 " + ico).c_str()), 0);
    TIcon icon;
    icon.LoadFromFile(ico);
    ASSERT_EQ(icon.ImageCount(), 4);
    EXPECT_EQ(icon.Width(), 256);
    // Both sides count images in file order, so index i names the same image for TIcon and for
    // convert.
    for (int i = 0; i < icon.ImageCount(); ++i) {
        icon.SetCurrentImage(i);
        ExpectSamePixels(PixelsOf(icon), MagickPixels(ico, i), "image " + std::to_string(i));
    }
    // Written back, ImageMagick sees every image as before.
    const std::string ours = Path("ours-sizes.ico");
    icon.SaveToFile(ours);
    // The roles are reversed here: ImageMagick reads the file TIcon wrote, and TIcon's own pixels
    // are the expected ones. This also shows that saving keeps the order of the images.
    for (int i = 0; i < icon.ImageCount(); ++i) {
        icon.SetCurrentImage(i);
        ExpectSamePixels(MagickPixels(ours, i), PixelsOf(icon), "written image " + std::to_string(i));
    }
}

TEST_F(IconInterchange, ImageMagickReadsOurIconsOfEveryDepth) {
    for (const Depth& d : kDepths) {
        TIcon icon;
        icon.SetHandle(MakeIcon(d.format, d.bits == 1 ? kTwoColors : kColors, kMask));
        const std::string ico = Path("ours.ico");
        icon.SaveToFile(ico);
        // Expected serves here as it did for the handle tests, so for each depth an outside reader
        // must see the same colours and the same two holes.
        ExpectSamePixels(MagickPixels(ico, 0), Expected(d.bits), "our " + std::to_string(d.bits) + "-bit icon");
    }
    TIcon alpha;
    alpha.SetHandle(MakeIcon(pf32bit, kColors, {"0000", "0000"}, {{255, 0, 128, 255}, {1, 255, 255, 0}}));
    const std::string ico = Path("alpha.ico");
    alpha.SaveToFile(ico);
    // Compared with the icon's own reading rather than a table, so ImageMagick has to agree on
    // partial alphas such as 128 and 1 as well as on the transparent pixels.
    ExpectSamePixels(MagickPixels(ico, 0), PixelsOf(alpha), "our alpha icon");
}
}  // namespace
