// DIB access: row sizes, the cube palette, the GDI result guard, and the
// writer's header, colour table, row order, errors and write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gif/model/GIFTypes.h"
#include "gif/render/DIBAccess.h"
#include "gif/render/DIBReader.h"
#include "gif/render/DIBWriter.h"

using namespace korvane::win;

namespace {

// Checks DIB row arithmetic, palette creation, GDI failure texts, and the writer and reader
// classes through the bitmaps they work on. A writer builds its header and pixel memory at the
// first RowAddress call and hands the picture to its bitmap when it is released or destroyed.
// Tests of the finished picture therefore keep the writer in an inner scope and look at the bitmap
// after it. Palettes are held by a smart pointer, so a failed assertion that leaves a test early
// still frees them.
struct PaletteDeleter {
    // unique_ptr calls this only for a handle that isn't null, so a palette that could not be
    // created never reaches DeleteObject.
    void operator()(HPALETTE__* palette) const { DeleteObject(palette); }
};
using PalettePtr = std::unique_ptr<HPALETTE__, PaletteDeleter>;

// Gives an empty pointer if the palette cannot be created. The entry count is stored in a WORD, so
// a list of more than 65535 entries would be cut to its low 16 bits.
PalettePtr MakePalette(const std::vector<PALETTEENTRY>& entries) {
    // LOGPALETTE already contains one entry, so the buffer is one entry longer than needed; that
    // also keeps an empty list within bounds.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = static_cast<WORD>(entries.size());
    std::memcpy(log->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
    return PalettePtr(CreatePalette(log));
}

// Reads a little-endian value byte by byte, so the offset needs no alignment; at + 3 must lie
// inside the vector. Bytes 40, 4, 0, 0 give 40 + 4 * 256 = 1064. The top byte is widened to
// unsigned before the shift, because 128 or more shifted by 24 does not fit a signed int.
uint32_t U32(const std::vector<BYTE>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<BYTE>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Passes only if the action raises E, or a class derived from it, with exactly this text. An
// exception of another type is not caught here and leaves the test body. A failure is recorded
// without ending the test, so loops over cases carry on.
template <class E>
void ExpectRaises(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "nothing raised, expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// Widths are in pixels and alignments in bits, while the result is in bytes. Five pixels of 24
// bits are 120 bits, rounded up to 128, hence 16 bytes; 33 pixels of 1 bit just miss one 32-bit
// unit and take two, hence 8.
TEST(DIBTest, RowBytesRoundUpToTheAlignment) {
    struct Case {
        int64_t width, bits, alignment, bytes;
    };
    for (const Case c : {Case{5, 8, 32, 8}, Case{5, 24, 32, 16}, Case{4, 8, 32, 4}, Case{1, 24, 32, 4},
                         Case{1, 1, 32, 4}, Case{32, 1, 32, 4}, Case{33, 1, 32, 8}, Case{3, 4, 16, 2},
                         Case{10, 24, 8, 30}, Case{0, 8, 32, 0}, Case{100000, 32, 32, 400000}}) {
        EXPECT_EQ(AlignedRowBytes(c.width, c.bits, c.alignment), c.bytes)
            << c.width << " x " << c.bits << " bits, " << c.alignment;
    }
}

TEST(DIBTest, CubePaletteHasRedSlowest) {
    PalettePtr palette(CreateNetscapePalette());
    WORD count = 0;
    // For a palette, GetObject stores only the number of entries, as a WORD. The assertions stop
    // the test here because everything below indexes 216 entries.
    ASSERT_NE(GetObject(palette.get(), sizeof(count), &count), 0);
    ASSERT_EQ(count, 216);
    std::vector<PALETTEENTRY> entries(216);
    ASSERT_EQ(GetPaletteEntries(palette.get(), 0, 216, entries.data()), 216u);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // Each channel has six levels, 51 apart. Entry 43 is 36 + 6 + 1, so all three
                // levels are 1 and each channel is 51; entry 215 is level 5 throughout, which is
                // white.
                const PALETTEENTRY& e = entries[36 * r + 6 * g + b];
                EXPECT_EQ(e.peRed, 51 * r);
                EXPECT_EQ(e.peGreen, 51 * g);
                EXPECT_EQ(e.peBlue, 51 * b);
                EXPECT_EQ(e.peFlags, 0);
            }
    EXPECT_EQ(entries[215].peRed + entries[215].peGreen + entries[215].peBlue, 3 * 255);
    EXPECT_EQ(entries[43].peRed, 51);
    EXPECT_EQ(entries[43].peBlue, 51);
    EXPECT_EQ(entries[1].peBlue, 51);  // blue varies fastest
    EXPECT_EQ(entries[1].peRed, 0);
}

TEST(DIBTest, GdiGuardPassesValuesAndRaisesTheSystemText) {
    // A value other than null comes back unchanged, which lets the guard wrap a creating call
    // directly, as the next line does.
    EXPECT_EQ(CheckGdiHandle(42), 42);
    PalettePtr palette(CheckGdiHandle(CreateNetscapePalette()));
    EXPECT_NE(palette, nullptr);

    struct Case {
        DWORD lastError;
        const char* message;
    };
    for (const Case c : {Case{ERROR_INVALID_HANDLE, "The handle is invalid."},
                         Case{ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
                         Case{ERROR_SUCCESS, "Out of system resources"}}) {
        // The guard takes its text from the last error, so it is set immediately before the call.
        // With ERROR_SUCCESS there is no system error to describe and the fixed fallback text is
        // expected.
        SetLastError(c.lastError);
        ExpectRaises<EOutOfResources>([] { CheckGdiHandle(static_cast<HPALETTE>(nullptr)); }, c.message);
    }
    // A real failure: the GDI sets its own error.
    ExpectRaises<EOutOfResources>([] { CheckGdiHandle(CreatePalette(nullptr)); }, "The parameter is incorrect.");
}

TEST(DIBTest, BitmapsOfAFrameNameThemselvesWhenTheyCannotBeMade) {
    HBITMAP made = CreateBitmap(4, 2, 1, 1, nullptr);
    // The guard hands back the same handle and does not take it over; the test still has to delete
    // it.
    EXPECT_EQ(CheckFrameBitmap(made, "Transparency mask of a frame", 4, 2), made);
    DeleteObject(made);
    // 65535 x 65535 at 32 bits passes what a bitmap may hold.
    ExpectRaises<EOutOfResources>(
        [] { CheckFrameBitmap(CreateBitmap(65535, 65535, 1, 32, nullptr), "Masked picture of a frame", 65535, 65535); },
        "Masked picture of a frame of 65535 x 65535 pixels cannot be made: Not enough memory resources are "
        "available to process this command.");
    // Clears the error left by the failed creation above, which would otherwise supply the text
    // instead of the fallback.
    SetLastError(ERROR_SUCCESS);
    ExpectRaises<EOutOfResources>([] { CheckFrameBitmap(nullptr, "Inverse mask of a frame", 7, 3); },
                                  "Inverse mask of a frame of 7 x 3 pixels cannot be made: Out of system resources");
}

TEST(DIBTest, WriterRefusesFormatsFirstThenDimensions) {
    struct Case {
        TPixelFormat format;
        int32_t width, height;
        const char* message;
    };
    // The 4-bit case with 0 x 0 pixels is wrong in both respects and settles the order: the format
    // is reported, not the dimensions.
    for (const Case c : {Case{pf1bit, 4, 4, "Unsupported PixelFormat"}, Case{pf4bit, 0, 0, "Unsupported PixelFormat"},
                         Case{pf32bit, 4, 4, "Unsupported PixelFormat"}, Case{pfDevice, 4, 4, "Unsupported PixelFormat"},
                         Case{pf15bit, 4, 4, "Unsupported PixelFormat"},
                         Case{pf8bit, 0, 4, "Invalid image dimensions"}, Case{pf24bit, 4, 0, "Invalid image dimensions"},
                         Case{pf8bit, -3, 4, "Invalid image dimensions"}}) {
        TBitmap bitmap;
        ExpectRaises<GIFException>([&] { TDIBWriter writer(&bitmap, c.format, c.width, c.height, nullptr); },
                                   c.message);
        // The constructor raised, so no destructor ran; the bitmap must not have been touched
        // before the checks.
        EXPECT_TRUE(bitmap.GetEmpty());
    }
}

// The header of the DIB as it is built, field by field, and its colour table.
TEST(DIBTest, WriterHeaderAndColourTable) {
    // The first entry carries a flag to show that palette flags do not end up in the reserved byte
    // of the colour table, which is expected to be 0.
    PalettePtr four = MakePalette({{10, 20, 30, PC_NOCOLLAPSE}, {255, 0, 0, 0}, {0, 255, 0, 0}, {1, 2, 3, 0}});
    // More entries than an 8-bit table can hold: only 256 may be taken over.
    std::vector<PALETTEENTRY> many(300, PALETTEENTRY{9, 8, 7, 0});
    PalettePtr tooMany = MakePalette(many);
    struct Case {
        const char* what;
        TPixelFormat format;
        HPALETTE palette;
        uint16_t bits;
        size_t headerSize;
        uint32_t used, important;
    };
    // The used count stays 256 for every 8-bit image, whatever the palette holds, whereas the
    // important count is the number of entries taken from it: 0, 4, or 300 limited to 256.
    for (const Case c : {Case{"8-bit without palette", pf8bit, nullptr, 8, 1064, 256, 0},
                         Case{"8-bit, 4 entries", pf8bit, four.get(), 8, 1064, 256, 4},
                         Case{"8-bit, 300 entries", pf8bit, tooMany.get(), 8, 1064, 256, 256},
                         Case{"24-bit", pf24bit, four.get(), 24, 40, 0, 0}}) {
        SCOPED_TRACE(c.what);
        TBitmap bitmap;
        TDIBWriter writer(&bitmap, c.format, 5, 10, c.palette);
        // Construction alone builds nothing; asking for a row does.
        EXPECT_TRUE(writer.Header().empty());
        writer.RowAddress(0);
        const std::vector<BYTE>& h = writer.Header();
        // An 8-bit header is 40 bytes plus 256 entries of 4, so 1064; 24-bit has no table. A wrong
        // size must stop the test, since the reads below are not bounds checked.
        ASSERT_EQ(h.size(), c.headerSize);
        EXPECT_EQ(U32(h, 0), 40u);   // header size
        EXPECT_EQ(U32(h, 4), 5u);    // width
        EXPECT_EQ(U32(h, 8), 10u);   // height, positive: bottom-up
        EXPECT_EQ(U16(h, 12), 1);    // planes
        EXPECT_EQ(U16(h, 14), c.bits);
        // Compression, image size and the two resolutions; zero compression means plain
        // uncompressed rows.
        for (size_t at : {16, 20, 24, 28}) EXPECT_EQ(U32(h, at), 0u) << "offset " << at;
        EXPECT_EQ(U32(h, 32), c.used);
        EXPECT_EQ(U32(h, 36), c.important);
        if (c.format != pf8bit) continue;
        for (uint32_t i = 0; i < 256; ++i) {
            const BYTE* q = &h[40 + 4 * i];  // blue, green, red, reserved
            // Entries beyond the palette's four, and all of them without a palette, must be zero
            // rather than leftover memory.
            if (c.palette == four.get() && i < 4) {
                const std::vector<std::array<BYTE, 4>> expected = {{30, 20, 10, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {3, 2, 1, 0}};
                EXPECT_EQ((std::array<BYTE, 4>{q[0], q[1], q[2], q[3]}), expected[i]) << "entry " << i;
            } else if (c.palette == tooMany.get()) {
                EXPECT_EQ((std::array<BYTE, 4>{q[0], q[1], q[2], q[3]}), (std::array<BYTE, 4>{7, 8, 9, 0}));
            } else {
                EXPECT_EQ(U32(h, 40 + 4 * i), 0u) << "entry " << i;
            }
        }
    }
}

TEST(DIBTest, WriterRowsAreBottomUpAndPadded) {
    struct Case {
        TPixelFormat format;
        int32_t width;
        int64_t rowBytes;
    };
    // Five 24-bit pixels take 15 bytes and are padded to 16, while eight 8-bit pixels already fill
    // whole units and get no padding.
    for (const Case c : {Case{pf8bit, 5, 8}, Case{pf24bit, 5, 16}, Case{pf8bit, 8, 8}, Case{pf24bit, 1, 4}}) {
        TBitmap bitmap;
        TDIBWriter writer(&bitmap, c.format, c.width, 10, nullptr);
        auto* row0 = static_cast<BYTE*>(writer.RowAddress(0));
        auto* row9 = static_cast<BYTE*>(writer.RowAddress(9));
        // Row 0 is the last row of pixel memory, row 9 the first.
        EXPECT_EQ(row0 - row9, 9 * c.rowBytes);
        // The total distance alone would not reveal uneven steps, so each neighbouring pair is
        // measured too. Comparing the pointers relies on every call returning an address in the
        // same block.
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ(static_cast<BYTE*>(writer.RowAddress(r)) - static_cast<BYTE*>(writer.RowAddress(r + 1)),
                      c.rowBytes);
    }
}

TEST(DIBTest, WriterRowOutsideTheImageRaisesAfterBuilding) {
    for (int32_t row : {-1, 10, 11}) {
        TBitmap bitmap;
        // A new writer for each row makes the bad request the first one. The header filled
        // afterwards shows that the row is checked only once the DIB has been built.
        TDIBWriter writer(&bitmap, pf8bit, 5, 10, nullptr);
        ExpectRaises<EInvalidGraphicOperation>([&] { writer.RowAddress(row); }, "Scan line index out of range");
        EXPECT_FALSE(writer.Header().empty()) << row;
    }
}

TEST(DIBTest, WriterTooLargeForMemoryRaisesAndLeavesTheBitmapEmpty) {
    TBitmap bitmap;
    {
        // Construction succeeds even at this size, because the memory is requested only with the
        // first row. After the failure the header is empty again, and the writer's destructor must
        // not pass anything on to the bitmap.
        TDIBWriter writer(&bitmap, pf24bit, 1 << 20, 1 << 20, nullptr);  // 3 TiB of rows
        ExpectRaises<EOutOfMemory>([&] { writer.RowAddress(0); }, "Failed to allocate memory for GIF DIB");
        EXPECT_TRUE(writer.Header().empty());
    }
    EXPECT_TRUE(bitmap.GetEmpty());
}

TEST(DIBTest, UnusedWriterLeavesTheBitmapAsItWas) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(3, 2);
    {
        // No row is requested, so there is no picture to hand over; a write-back here would show
        // as 7 x 9 pixels at 8 bits.
        TDIBWriter writer(&bitmap, pf8bit, 7, 9, nullptr);
    }
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
}

// 8-bit: index (x + 2 y) mod 4 over a 4-entry palette, 5 x 3 (rows padded to 8).
TEST(DIBTest, WrittenIndexedRowsReachTheBitmapWithTheirColourTable) {
    PalettePtr palette = MakePalette({{10, 20, 30, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {1, 2, 3, 0}});
    TBitmap bitmap;
    {
        TDIBWriter writer(&bitmap, pf8bit, 5, 3, palette.get());
        for (int y = 0; y < 3; ++y) {
            auto* row = static_cast<BYTE*>(writer.RowAddress(y));
            // Row 1 holds 2, 3, 0, 1, 2. The shift by two per row makes swapped neighbouring rows
            // visible.
            for (int x = 0; x < 5; ++x) row[x] = static_cast<BYTE>((x + 2 * y) % 4);
        }
        EXPECT_TRUE(bitmap.GetEmpty());  // pixels arrive when the writer ends
        // The destructor still runs after this explicit release, and the bitmap must survive that
        // second ending intact.
        writer.Release();
    }
    ASSERT_EQ(bitmap.GetWidth(), 5);
    ASSERT_EQ(bitmap.GetHeight(), 3);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    for (int y = 0; y < 3; ++y) {
        const auto* row = static_cast<const BYTE*>(bitmap.ScanLine(y));
        for (int x = 0; x < 5; ++x) EXPECT_EQ(row[x], (x + 2 * y) % 4) << x << "," << y;
    }
    std::vector<PALETTEENTRY> table(4);
    ASSERT_GE(GetPaletteEntries(bitmap.Palette(), 0, 4, table.data()), 4u);
    // The colours went from red-first palette entries to a blue-first table and back. Entry 0 has
    // different red and blue values, so an exchange of the two would be noticed.
    EXPECT_EQ(table[0].peRed, 10);
    EXPECT_EQ(table[0].peBlue, 30);
    EXPECT_EQ(table[1].peRed, 255);
    EXPECT_EQ(table[3].peBlue, 3);
}

TEST(DIBTest, WrittenTrueColourRowsReachTheBitmap) {
    TBitmap bitmap;
    {
        TDIBWriter writer(&bitmap, pf24bit, 3, 2, nullptr);
        // Blue and red depend on the column and green on the row, so pixel (2, 1) is 20, 100, 202
        // and mixed-up channels, columns or rows all show.
        for (int y = 0; y < 2; ++y) {
            auto* row = static_cast<BYTE*>(writer.RowAddress(y));
            for (int x = 0; x < 3; ++x) {
                row[3 * x] = static_cast<BYTE>(10 * x);       // blue
                row[3 * x + 1] = static_cast<BYTE>(100 * y);  // green
                row[3 * x + 2] = static_cast<BYTE>(200 + x);  // red
            }
        }
    }  // the destructor ends the writer too
    ASSERT_EQ(bitmap.GetWidth(), 3);
    ASSERT_EQ(bitmap.GetHeight(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    for (int y = 0; y < 2; ++y) {
        const auto* row = static_cast<const BYTE*>(bitmap.ScanLine(y));
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(row[3 * x], 10 * x);
            EXPECT_EQ(row[3 * x + 1], 100 * y);
            EXPECT_EQ(row[3 * x + 2], 200 + x);
        }
    }
}

TEST(DIBTest, ReaderConvertsTheCallersBitmapInPlace) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(2, 2);
    for (int y = 0; y < 2; ++y) {
        auto* row = static_cast<BYTE*>(bitmap.ScanLine(y));
        for (int x = 0; x < 2; ++x) {
            row[4 * x] = static_cast<BYTE>(1 + x);       // blue
            row[4 * x + 1] = static_cast<BYTE>(50 + y);  // green
            row[4 * x + 2] = 200;                        // red
        }
    }
    {
        // The reader changes the bitmap it is given instead of working on a copy: pixels shrink
        // from four bytes to three while it is being constructed.
        TDIBReader reader(&bitmap, pf24bit);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        const auto* row = static_cast<const BYTE*>(reader.RowAddress(1));
        // Byte 3 starts the second pixel of row 1, now that pixels are three bytes wide: blue 1 +
        // 1, green 50 + 1, red 200.
        EXPECT_EQ(row[3], 2);
        EXPECT_EQ(row[4], 51);
        EXPECT_EQ(row[5], 200);
        ExpectRaises<EInvalidGraphicOperation>([&] { reader.RowAddress(2); }, "Scan line index out of range");
    }
    // The end of the reader does not bring back the 32-bit format; callers keep the converted
    // bitmap.
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(GetBitmapPixelFormat(&bitmap), pf24bit);
}

}  // namespace
