// Windows .bmp files: small annotated fixtures, malformed files, round trips
// and interchange with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"

using namespace korvane::win;

namespace {
using Bytes = std::vector<BYTE>;

void U16(Bytes& b, unsigned v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// File header and a BITMAPINFOHEADER-style header of headerSize bytes
// (zero-filled past the 40 standard bytes); table and pixels follow.
Bytes Bmp(int32_t width, int32_t height, unsigned bits, uint32_t compression, const Bytes& table, const Bytes& pixels,
          uint32_t headerSize = 40, uint32_t colorsUsed = 0) {
    Bytes b;
    U16(b, 0x4D42);                                                              // "BM"
    U32(b, static_cast<uint32_t>(14 + headerSize + table.size() + pixels.size()));  // file size
    U32(b, 0);                                                                   // reserved
    U32(b, static_cast<uint32_t>(14 + headerSize + table.size()));                // pixel offset
    U32(b, headerSize);
    U32(b, static_cast<uint32_t>(width));
    U32(b, static_cast<uint32_t>(height));
    U16(b, 1);  // planes
    U16(b, bits);
    U32(b, compression);
    U32(b, static_cast<uint32_t>(pixels.size()));  // image size
    U32(b, 2835);                                   // 72 dpi, twice
    U32(b, 2835);
    U32(b, colorsUsed);
    U32(b, 0);  // important colours
    b.resize(14 + headerSize, 0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

void Load(TBitmap& bitmap, const Bytes& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    bitmap.LoadFromStream(&stream);
}

TColor At(TBitmap& b, int x, int y) { return b.Canvas()->Pixels(x, y); }

// A 2 x 2 picture, top row red, blue; bottom row lime, white.
void ExpectPicture(TBitmap& b) {
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(At(b, 0, 0), clRed);
    EXPECT_EQ(At(b, 1, 0), clBlue);
    EXPECT_EQ(At(b, 0, 1), clLime);
    EXPECT_EQ(At(b, 1, 1), clWhite);
}

TEST(BmpFile, ReadsTheDepthsAndRowOrders) {
    // 24-bit rows are 6 bytes of BGR plus 2 bytes of padding.
    const Bytes bottomRow24 = {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0, 0};
    const Bytes topRow24 = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0};
    Bytes bottomUp24 = bottomRow24;
    bottomUp24.insert(bottomUp24.end(), topRow24.begin(), topRow24.end());
    Bytes topDown24 = topRow24;
    topDown24.insert(topDown24.end(), bottomRow24.begin(), bottomRow24.end());
    // A colour table of red, blue, lime, white (BGRX).
    const Bytes table = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    // 565 words: red 0xF800, blue 0x001F, lime 0x07E0, white 0xFFFF.
    Bytes masks565;
    U32(masks565, 0xF800);
    U32(masks565, 0x07E0);
    U32(masks565, 0x001F);
    struct Case {
        const char* name;
        Bytes file;
        TPixelFormat format;
    } cases[] = {
        {"24-bit bottom-up", Bmp(2, 2, 24, BI_RGB, {}, bottomUp24), pf24bit},
        {"24-bit top-down", Bmp(2, -2, 24, BI_RGB, {}, topDown24), pf24bit},
        {"24-bit V5 header", Bmp(2, 2, 24, BI_RGB, {}, bottomUp24, 124), pf24bit},
        {"32-bit", Bmp(2, 2, 32, BI_RGB, {}, {0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}), pf32bit},
        {"8-bit, 4 colours", Bmp(2, 2, 8, BI_RGB, table, {2, 3, 0, 0, 0, 1, 0, 0}, 40, 4), pf8bit},
        {"4-bit", Bmp(2, 2, 4, BI_RGB, table, {0x23, 0, 0, 0, 0x01, 0, 0, 0}, 40, 4), pf4bit},
        // Runs (count, index) bottom row first; 0 0 ends a line, 0 1 the bitmap.
        {"8-bit RLE8", Bmp(2, 2, 8, BI_RLE8, table, {1, 2, 1, 3, 0, 0, 1, 0, 1, 1, 0, 1}, 40, 4), pf8bit},
        // A run of 2 alternates the two nibbles of its index byte.
        {"4-bit RLE4", Bmp(2, 2, 4, BI_RLE4, table, {2, 0x23, 0, 0, 2, 0x01, 0, 1}, 40, 4), pf4bit},
        {"16-bit 5-6-5 bit fields", [&] {
             Bytes px = {0xE0, 0x07, 0xFF, 0xFF, 0x00, 0xF8, 0x1F, 0x00};
             Bytes withMasks = masks565;
             withMasks.insert(withMasks.end(), px.begin(), px.end());
             Bytes f = Bmp(2, 2, 16, BI_BITFIELDS, {}, withMasks);
             return f;
         }(),
         pf16bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        Load(b, c.file);
        EXPECT_EQ(b.PixelFormat(), c.format);
        ExpectPicture(b);
    }
}

TEST(BmpFile, ReadsAbsoluteRunsAndDeltasOfRle8) {
    const Bytes table = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0};  // red blue lime white
    // 4 x 2. Bottom row: absolute run of 3 (blue red white, padded to a word), 1 x lime.
    // Then a delta of (1, 1) moves past the right edge of the top row and a line end follows,
    // so the top row keeps index 0 (red).
    const Bytes runs = {0, 3, 1, 0, 3, 0, 1, 2, 0, 2, 1, 1, 0, 0, 0, 1};
    TBitmap b;
    Load(b, Bmp(4, 2, 8, BI_RLE8, table, runs, 40, 4));
    EXPECT_EQ(At(b, 0, 1), clBlue);
    EXPECT_EQ(At(b, 1, 1), clRed);
    EXPECT_EQ(At(b, 2, 1), clWhite);
    EXPECT_EQ(At(b, 3, 1), clLime);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(b, x, 0), clRed) << x;
}

TEST(BmpFile, ReadsAnOs2CoreHeader) {
    // 12-byte header: width, height, planes, bits as 16-bit words; 3-byte colour entries.
    Bytes b;
    U16(b, 0x4D42);
    U32(b, 14 + 12 + 6 + 8);
    U32(b, 0);
    U32(b, 14 + 12 + 6);
    U32(b, 12);
    U16(b, 3);  // width
    U16(b, 2);  // height
    U16(b, 1);
    U16(b, 1);
    const Bytes table = {0, 0, 0xFF, 0xFF, 0, 0};  // red, blue
    b.insert(b.end(), table.begin(), table.end());
    const Bytes rows = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};  // bottom: 1 0 1, top: 0 1 0
    b.insert(b.end(), rows.begin(), rows.end());
    TBitmap bitmap;
    Load(bitmap, b);
    EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
    EXPECT_EQ(At(bitmap, 0, 0), clRed);
    EXPECT_EQ(At(bitmap, 1, 0), clBlue);
    EXPECT_EQ(At(bitmap, 0, 1), clBlue);
    EXPECT_EQ(At(bitmap, 2, 1), clBlue);
}

TEST(BmpFile, RejectsMalformedFiles) {
    const Bytes good = Bmp(1, 1, 24, BI_RGB, {}, {1, 2, 3, 0});
    auto with = [&](size_t offset, BYTE value) {
        Bytes b = good;
        b[offset] = value;
        return b;
    };
    // One run of one pixel and the end of the bitmap, with an image size
    // that claims almost 4 GB of runs.
    Bytes rleBeyondFile = Bmp(1, 1, 8, BI_RLE8, {0, 0, 0, 0}, {0x01, 0x00, 0x00, 0x01}, 40, 1);
    rleBeyondFile[37] = 0xFF;
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"signature", with(0, 'X')},
        {"header size", with(14, 20)},
        {"zero width", with(18, 0)},
        {"planes", with(26, 2)},
        {"3 bits per pixel", with(28, 3)},
        {"RLE8 at 24 bits", with(30, static_cast<BYTE>(BI_RLE8))},
        {"unknown compression", with(30, 9)},
        {"truncated pixels", Bytes(good.begin(), good.end() - 1)},
        {"width far beyond the data", with(19, 0x7F)},
        {"truncated header", Bytes(good.begin(), good.begin() + 20)},
        {"RLE data beyond the file", rleBeyondFile},
        {"header size 125", with(14, 125)},
        {"pixels offset past the end", with(13, 0x80)},
        {"the most negative height", [&] {
             Bytes b = good;
             b[22] = b[23] = b[24] = 0;
             b[25] = 0x80;
             return b;
         }()},
        {"height 65536", [&] {
             Bytes b = good;
             b[22] = b[23] = b[25] = 0;
             b[24] = 1;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        TBitmap b;
        EXPECT_THROW(Load(b, c.file), EInvalidGraphic) << c.name;
    }
    // Past the picture classes' limits: refused by the header's sizes, with
    // the limit's message, whatever pixel data follows.
    for (const auto& [width, height] : {std::pair{8193, 8192}, std::pair{65535, 1025}}) {
        TBitmap b;
        try {
            Load(b, Bmp(width, height, 8, BI_RGB, {0, 0, 0, 0}, Bytes(64, 0), 40, 1));
            ADD_FAILURE() << width << " x " << height << " loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "BMP picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels exceeds the limit of 67108864 pixels and 65535 a side");
        }
        EXPECT_TRUE(b.Empty());
    }
    // An empty stream gives an empty bitmap.
    TBitmap empty;
    Load(empty, {});
    EXPECT_TRUE(empty.Empty());
}

// Runs that never end their line: 17 MB of them count the column far past
// 2^31 pixels. Each stays in its row; what fits the picture is drawn and the
// rest is cut off. The inputs are made here, not kept as files.
TEST(BmpFile, EndlessRunsStayInsideThePicture) {
    constexpr size_t kRunBytes = size_t{17} << 20;
    auto repeated = [&](const Bytes& unit) {
        Bytes runs;
        runs.reserve(kRunBytes + unit.size());
        while (runs.size() < kRunBytes) runs.insert(runs.end(), unit.begin(), unit.end());
        return runs;
    };
    Bytes table;  // index i is (i, i, i)
    for (int i = 0; i < 256; ++i) U32(table, static_cast<uint32_t>(i * 0x010101));
    // Absolute runs of 254 literal pixels: 254 bytes of 8-bit indices, or 127
    // bytes of 4-bit ones and a byte that pads the run to a 16-bit boundary.
    Bytes absolute8 = {0x00, 0xFE};
    absolute8.resize(2 + 254, 0x41);
    Bytes absolute4 = {0x00, 0xFE};
    absolute4.resize(2 + 128, 0x41);
    struct Case {
        const char* name;
        int width;
        int height;
        unsigned bits;
        uint32_t compression;
        Bytes prefix;  // before the endless runs
        Bytes unit;    // repeated to 17 MB
        TColor topLeft;
        TColor bottomRight;
    } cases[] = {
        // 255 pixels of index 0x41 again and again, as in the crash report.
        {"RLE8 runs, 1 x 1", 1, 1, 8, BI_RLE8, {}, {0xFF, 0x41}, TColor(0x414141), TColor(0x414141)},
        {"RLE8 runs, 300 x 2", 300, 2, 8, BI_RLE8, {}, {0xFF, 0x41}, clBlack, TColor(0x414141)},
        {"RLE4 runs, 3 x 1", 3, 1, 4, BI_RLE4, {}, {0xFF, 0x12}, TColor(0x010101), TColor(0x010101)},
        {"RLE8 absolute runs", 2, 2, 8, BI_RLE8, {}, absolute8, clBlack, TColor(0x414141)},
        {"RLE4 absolute runs", 2, 2, 4, BI_RLE4, {}, absolute4, clBlack, TColor(0x010101)},
        // Deltas that move right by 255 without moving up, after one pixel.
        {"RLE8 deltas", 2, 1, 8, BI_RLE8, {0x01, 0x07}, {0x00, 0x02, 0xFF, 0x00}, TColor(0x070707), clBlack},
        // Deltas up by 255 rows leave the picture at once.
        {"RLE8 deltas upwards", 1, 2, 8, BI_RLE8, {0x01, 0x07}, {0x00, 0x02, 0x00, 0xFF}, clBlack, TColor(0x070707)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.prefix;
        const Bytes runs = repeated(c.unit);
        data.insert(data.end(), runs.begin(), runs.end());
        Bytes file = Bmp(c.width, c.height, c.bits, c.compression,
                         Bytes(table.begin(), table.begin() + 4 * (size_t{1} << c.bits)), data);
        TBitmap b;
        ASSERT_NO_THROW(Load(b, file));
        ASSERT_EQ(b.Width(), c.width);
        ASSERT_EQ(b.Height(), c.height);
        EXPECT_EQ(At(b, 0, 0), c.topLeft);
        EXPECT_EQ(At(b, c.width - 1, c.height - 1), c.bottomRight);
    }
}

// From the V3 header on, bit fields may name an alpha field: the pixels come
// out as 32-bit blue, green, red and alpha, which is where a 32-bit file with
// 8-bit channels keeps it already. An alpha mask that overlaps a colour is no
// alpha.
TEST(BmpFile, ReadsTheAlphaFieldOfLaterHeaders) {
    struct Case {
        const char* name;
        unsigned bits;
        uint32_t red, green, blue, alpha;
        std::vector<uint32_t> pixels;  // one row
        Bytes bgra;                    // what the rows hold after loading, 4 bytes a pixel
        TPixelFormat format;
    } const cases[] = {
        {"RGBA bytes", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, {0x11223380, 0x445566FF},
         {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF}, pf32bit},
        {"BGRA bytes as stored", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, {0x80112233, 0x00445566},
         {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}, pf32bit},
        {"A1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {0xFC00, 0x001F}, {0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0}, pf32bit},
        {"A4R4G4B4", 16, 0x0F00, 0x00F0, 0x000F, 0xF000, {0x8F00, 0xF0F0}, {0, 0, 0xFF, 0x88, 0, 0xFF, 0, 0xFF}, pf32bit},
        {"alpha over red", 16, 0xF800, 0x07E0, 0x001F, 0x8000, {0xF800, 0x001F}, {}, pf16bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels;
        for (uint32_t p : c.pixels) {
            if (c.bits == 16)
                U16(pixels, p);
            else
                U32(pixels, p);
        }
        pixels.resize((pixels.size() + 3) / 4 * 4, 0);
        Bytes file = Bmp(static_cast<int32_t>(c.pixels.size()), 1, c.bits, BI_BITFIELDS, {}, pixels, 124);
        const uint32_t fields[] = {c.red, c.green, c.blue, c.alpha};
        for (size_t i = 0; i < 4; ++i)
            for (size_t k = 0; k < 4; ++k) file[14 + 40 + 4 * i + k] = static_cast<BYTE>(fields[i] >> (8 * k));
        TBitmap b;
        Load(b, file);
        EXPECT_EQ(b.PixelFormat(), c.format);
        if (c.bgra.empty()) continue;
        const auto* row = static_cast<const BYTE*>(b.ScanLine(0));
        EXPECT_EQ(Bytes(row, row + c.bgra.size()), c.bgra);
    }
}

// Bit fields must name separate runs of bits inside the pixel.
TEST(BmpFile, RejectsBitFieldsThatOverlapOrLeaveThePixel) {
    struct Case {
        const char* name;
        unsigned bits;
        uint32_t red, green, blue;
        bool valid;
    } cases[] = {
        {"5-6-5", 16, 0xF800, 0x07E0, 0x001F, true},
        {"red only", 16, 0xF800, 0, 0, true},
        {"10-10-10", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, true},
        {"overlapping", 16, 0xFC00, 0x07E0, 0x001F, false},
        {"with a gap", 16, 0xF00F, 0x07E0, 0, false},
        {"past 16 bits", 16, 0x1F0000, 0x07E0, 0x001F, false},
        {"a channel of 25 bits", 32, 0x1FFFFFF, 0, 0, false},
        {"all 32 bits", 32, 0xFFFFFFFF, 0, 0, false},
        {"none", 32, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Bytes masksAndPixels;
        U32(masksAndPixels, c.red);
        U32(masksAndPixels, c.green);
        U32(masksAndPixels, c.blue);
        U32(masksAndPixels, 0xFFFFFFFF);  // the one pixel and its padding
        TBitmap b;
        if (c.valid) {
            EXPECT_NO_THROW(Load(b, Bmp(1, 1, c.bits, BI_BITFIELDS, {}, masksAndPixels))) << c.name;
            EXPECT_EQ(GetRValue(ColorToRGB(At(b, 0, 0))), 255) << c.name;
        } else {
            EXPECT_THROW(Load(b, Bmp(1, 1, c.bits, BI_BITFIELDS, {}, masksAndPixels)), EInvalidGraphic) << c.name;
        }
    }
}

// A 5 x 3 picture (odd width, so rows need padding) in colours every format can show.
TColor PictureColor(TPixelFormat format, int x, int y) {
    static const TColor kColors[] = {clBlack, clWhite, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
    if (format == pf1bit) return (x + y) % 2 ? clWhite : clBlack;
    return kColors[(x + 2 * y) % 8];
}

void PaintPicture(TBitmap& b, TPixelFormat format) {
    b.SetPixelFormat(format);
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.Canvas()->SetPixels(x, y, PictureColor(format, x, y));
}

const TPixelFormat kFileFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice};

TEST(BmpFile, RoundTripsEveryFormat) {
    for (TPixelFormat format : kFileFormats) {
        TBitmap original;
        PaintPicture(original, format);
        TMemoryStream stream;
        original.SaveToStream(&stream);
        stream.SetPosition(0);
        TBitmap loaded;
        loaded.LoadFromStream(&stream);
        EXPECT_EQ(stream.Position(), stream.Size());
        // A device bitmap comes back as the 32-bit DIB it was written as.
        EXPECT_EQ(loaded.PixelFormat(), format == pfDevice ? pf32bit : format);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(At(loaded, x, y), PictureColor(format, x, y)) << static_cast<int>(format) << " " << x << "," << y;
    }
}

// Sides of up to 65535 pixels, as a GIF frame may have: loaded from a file,
// drawn into other bitmaps at their full size and mirrored; a side of 65536
// is refused.
TEST(BmpFile, LoadsAndDrawsSidesOf65535Pixels) {
    constexpr int kMaxSide = 65535;
    struct Case {
        int width;
        int height;
        unsigned bits;
    } cases[] = {{kMaxSide, 1, 8}, {1, kMaxSide, 8}, {kMaxSide, 1, 32}, {1, kMaxSide, 32}};
    // The top-left pixel red, the bottom-right one blue, the others green.
    const Bytes table = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};  // red, green, blue
    for (const Case& c : cases) {
        const size_t pixelBytes = c.bits / 8;
        const size_t stride = (static_cast<size_t>(c.width) * c.bits + 31) / 32 * 4;
        Bytes pixels(stride * static_cast<size_t>(c.height), 0);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int index = x == 0 && y == 0 ? 0 : (x == c.width - 1 && y == c.height - 1 ? 2 : 1);
                // Rows are stored bottom row first.
                BYTE* p = pixels.data() + static_cast<size_t>(c.height - 1 - y) * stride + x * pixelBytes;
                if (c.bits == 8)
                    p[0] = static_cast<BYTE>(index);
                else
                    std::copy_n(table.begin() + 4 * index, 4, p);
            }
        }
        TBitmap loaded;
        Load(loaded, Bmp(c.width, c.height, c.bits, BI_RGB, c.bits == 8 ? table : Bytes{}, pixels, 40, c.bits == 8 ? 3 : 0));
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                                 std::to_string(c.bits) + " bits";
        ASSERT_EQ(loaded.Width(), c.width) << name;
        ASSERT_EQ(loaded.Height(), c.height) << name;
        for (TPixelFormat format : {pf32bit, pf8bit, pfDevice}) {
            TBitmap target;
            target.SetPixelFormat(format);
            target.SetSize(c.width, c.height);
            target.Canvas()->Draw(0, 0, &loaded);
            EXPECT_EQ(At(target, 0, 0), clRed) << name << ", format " << static_cast<int>(format);
            EXPECT_EQ(At(target, c.width / 2, c.height / 2), clLime) << name << ", format " << static_cast<int>(format);
            EXPECT_EQ(At(target, c.width - 1, c.height - 1), clBlue) << name << ", format " << static_cast<int>(format);
            // Mirrored both ways the corners swap.
            StretchBlt(target.Canvas()->Handle(), c.width - 1, c.height - 1, -c.width, -c.height,
                       loaded.Canvas()->Handle(), 0, 0, c.width, c.height, SRCCOPY);
            EXPECT_EQ(At(target, 0, 0), clBlue) << name << " mirrored";
            EXPECT_EQ(At(target, c.width - 1, c.height - 1), clRed) << name << " mirrored";
        }
    }
    TBitmap tooWide;
    EXPECT_THROW(Load(tooWide, Bmp(kMaxSide + 1, 1, 8, BI_RGB, table, Bytes(kMaxSide + 1 + 3, 1), 40, 3)),
                 EInvalidGraphic);
}

// --- ImageMagick ---

bool HaveImageMagick() { return std::system("convert -version > /dev/null 2>&1") == 0; }

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/korvane_bmp_" + std::to_string(::getpid()) + "_" + name;
}

// Reads a binary PPM (P6, maxval 255) as rows of RGB.
bool ReadPpm(const std::string& path, int& width, int& height, std::vector<BYTE>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return false;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<size_t>(in.gcount()) == rgb.size();
}

TEST(BmpInterchange, LoadsATrueColourBmpWrittenByImageMagick) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    // A 3 x 2 PPM: red lime blue / yellow white black.
    const std::string ppm = TempPath("in.ppm");
    const std::string bmp = TempPath("in.bmp");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n3 2\n255\n";
        const BYTE px[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0};
        out.write(reinterpret_cast<const char*>(px), sizeof px);
    }
    const std::string command = "convert " + ppm + " -type TrueColor BMP3:" + bmp;
    ASSERT_EQ(std::system(command.c_str()), 0);
    TBitmap b;
    b.LoadFromFile(bmp);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    const TColor expected[2][3] = {{clRed, clLime, clBlue}, {clYellow, clWhite, clBlack}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(b, x, y), expected[y][x]) << x << "," << y;
    std::remove(ppm.c_str());
    std::remove(bmp.c_str());
}

TEST(BmpInterchange, ImageMagickReadsOurBmpFiles) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
        TBitmap b;
        PaintPicture(b, format);
        const std::string bmp = TempPath("out.bmp");
        const std::string ppm = TempPath("out.ppm");
        b.SaveToFile(bmp);
        const std::string command = "convert " + bmp + " -depth 8 " + ppm;
        ASSERT_EQ(std::system(command.c_str()), 0) << static_cast<int>(format);
        int width = 0, height = 0;
        std::vector<BYTE> rgb;
        ASSERT_TRUE(ReadPpm(ppm, width, height, rgb));
        ASSERT_EQ(width, 5);
        ASSERT_EQ(height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const size_t i = (static_cast<size_t>(y) * 5 + x) * 3;
                const COLORREF c = ColorToRGB(PictureColor(format, x, y));
                EXPECT_EQ(RGB(rgb[i], rgb[i + 1], rgb[i + 2]), c)
                    << "format " << static_cast<int>(format) << " at " << x << "," << y;
            }
        std::remove(bmp.c_str());
        std::remove(ppm.c_str());
    }
}
}  // namespace
