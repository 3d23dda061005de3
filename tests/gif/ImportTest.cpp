// Other pictures as frames and images: indexed and true-colour bitmaps,
// transparency from masks, progress, copies of frames and images, and the
// failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "FrameTestSupport.h"
#include "gif/convert/GIFImport.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/MetafileCanvas.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"

using namespace korvane::win;

namespace {

using frames::AddFrame;
using frames::TestImage;

// LOGPALETTE already ends in one PALETTEENTRY, so a block of the header plus colors.size() entries
// has one entry to spare. The block is zeroed, and the flags byte of each entry written stays 0.
// An empty list gives a palette request of 0 entries.
HPALETTE PaletteOf(const std::vector<TColor>& colors) {
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = static_cast<WORD>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        log->palPalEntry[i] = PALETTEENTRY{GetRValue(static_cast<COLORREF>(colors[i])),
                                           GetGValue(static_cast<COLORREF>(colors[i])),
                                           GetBValue(static_cast<COLORREF>(colors[i])), 0};
    return CreatePalette(log);
}

// Any format other than pf1bit and pf4bit counts as 8 bits, so this holds for indexed formats
// only; a true-colour format would give a wrong row size and wrong bit positions.
int BitsOf(TPixelFormat format) { return format == pf1bit ? 1 : format == pf4bit ? 4 : 8; }

// An indexed DIB of the colours whose pixels are the given indices, row by row.
std::unique_ptr<TBitmap> IndexedBitmap(TPixelFormat format, int width, int height, const std::vector<TColor>& colors,
                                       const std::vector<uint8_t>& indices) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(width, height);
    bitmap->SetPalette(PaletteOf(colors));
    const int bits = BitsOf(format);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
        // The pixels are OR-ed in below, so the used bytes must start at 0 or old bits would mix
        // into the indices. The size rounds up to whole bytes: 5 pixels of 4 bits are 20 bits and
        // clear 3 bytes, 11 pixels of 1 bit clear 2.
        std::memset(row, 0, static_cast<size_t>((width * bits + 7) / 8));
        for (int x = 0; x < width; ++x) {
            const uint8_t v = indices[static_cast<size_t>(y * width + x)];
            const int bit = x * bits;
            // The leftmost pixel takes the high bits of its byte. At 4 bits, x = 0 shifts by 4 and
            // x = 1 by 0; at 1 bit, x = 10 lands in byte 1 with a shift of 8 - 1 - 2 = 5. An index
            // too large for the format would spill into the pixel on its left, so callers keep
            // indices below 2^bits.
            row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
        }
    }
    return bitmap;
}

// A 24-bit bitmap of the colours, row by row.
std::unique_ptr<TBitmap> TrueColorBitmap(int width, int height, const std::vector<TColor>& pixels,
                                         TPixelFormat format = pf24bit) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(width, height);
    // Colours go in through the canvas, one at a time, so the same loop serves pf24bit and
    // pf32bit. Tests that need alpha write those bytes into the scan lines afterwards.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap->Canvas()->SetPixels(x, y, pixels[static_cast<size_t>(y * width + x)]);
    return bitmap;
}

// Looks each index up in the colour map the frame really draws with, so tests can compare pictures
// whose maps are ordered differently. Transparency is ignored here: a transparent pixel still
// yields the colour stored at its index.
std::vector<TColor> ShownColors(TGIFSubImage* frame) {
    std::vector<TColor> shown;
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i)
        shown.push_back(frame->EffectiveColorMap()->ColorAt(frame->IndexData()[i]));
    return shown;
}

// Copies the raw indices, so the result can be kept and compared without regard to the colour map.
std::vector<uint8_t> Pixels(TGIFSubImage* frame) {
    return std::vector<uint8_t>(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
}

const std::vector<TColor> kFour = {clBlack, clRed, clLime, clBlue};

TEST(Import, AnEightBitDIBBringsItsColourTableAndBytesAndReportsEveryThirtyTwoRows) {
    std::vector<uint8_t> indices(32 * 100);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 4);
    auto bitmap = IndexedBitmap(pf8bit, 32, 100, kFour, indices);
    Recorder rec;
    TGIFImage image;
    rec.Attach(image);
    std::vector<TObject*> senders;
    // The recorder's handler is saved and then called from the wrapper, so Attach has to come
    // first. Each call adds one sender and one report, which keeps senders and rec.progress in
    // step for the indexing below.
    auto record = image.OnProgress;
    image.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                           const std::string& message) {
        senders.push_back(sender);
        record(sender, stage, percent, redraw, rect, message);
    };
    image.AddFrame(bitmap.get());
    ASSERT_EQ(image.FrameCount(), 1);
    TGIFSubImage* frame = image.FrameAt(0);
    EXPECT_EQ(frame->FrameWidth(), 32);
    EXPECT_EQ(frame->FrameHeight(), 100);
    EXPECT_EQ(Pixels(frame), indices);
    // Only a lower bound is asked of the count, since the map may hold more entries than the four
    // given; the four themselves must keep their positions, because the pixel bytes are taken over
    // unchanged.
    ASSERT_GE(frame->LocalColorMap()->ColorCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->LocalColorMap()->ColorAt(i), kFour[static_cast<size_t>(i)]);

    // With 100 rows the row number is also the percentage, so reports at rows 0, 32, 64 and 96
    // read 0, 32, 64 and 96. The start and end reports stand around them.
    const std::vector<std::pair<TProgressStage, int>> expected = {
        {psStarting, 0}, {psRunning, 0}, {psRunning, 32}, {psRunning, 64}, {psRunning, 96}, {psEnding, 100}};
    ASSERT_EQ(rec.progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rec.progress[i].stage, expected[i].first) << i;
        EXPECT_EQ(rec.progress[i].percent, expected[i].second) << i;
        EXPECT_EQ(rec.progress[i].message, "Converting...");
        EXPECT_EQ(senders[i], frame);
    }
    // The frame keeps the bitmap it was made from.
    ASSERT_TRUE(frame->HasFrameBitmap());
    EXPECT_EQ(frame->FrameBitmap()->PixelFormat(), pf8bit);
}

TEST(Import, PackedIndexedBitmapsUnpackHighBitsFirstAtOddWidths) {
    // Both widths end inside a byte: 5 pixels of 4 bits use two and a half bytes, 11 pixels of 1
    // bit use one byte and 3 bits. An import that read on into the padding, or started the next
    // row at the wrong byte, would shift the following rows.
    struct Case {
        TPixelFormat format;
        int width;
        std::vector<TColor> colors;
    } cases[] = {
        {pf4bit, 5, {clBlack, clRed, clLime, clBlue, clWhite, clYellow, clAqua, clFuchsia, clGray, clNavy, clTeal,
                     clOlive, clMaroon, clPurple, clGreen, clSilver}},
        {pf1bit, 11, {clBlack, clWhite}},
    };
    for (const Case& c : cases) {
        const int colors = static_cast<int>(c.colors.size());
        std::vector<uint8_t> indices(static_cast<size_t>(c.width) * 3);
        // The i / 3 term breaks up the plain step of 7, and the modulus keeps indices inside the
        // table. With 16 colours the first four are 0, 7, 14 and 22 % 16 = 6.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 7 + i / 3) % colors);
        auto bitmap = IndexedBitmap(c.format, c.width, 3, c.colors, indices);
        TGIFImage image;
        image.AddFrame(bitmap.get());
        TGIFSubImage* frame = image.FrameAt(0);
        EXPECT_EQ(Pixels(frame), indices) << c.width;
        for (int i = 0; i < colors; ++i) EXPECT_EQ(frame->LocalColorMap()->ColorAt(i), c.colors[static_cast<size_t>(i)]);
    }
}

TEST(Import, PixelsPastAShortColourTableShowBlackAndTheFrameCanBeWritten) {
    // A 3 x 1 8-bit .bmp whose table holds two colours; its pixels are 1, 7, 0.
    const Bytes file = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,       // file header
                        40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0,    // size, 3 x 1, 1 plane, 8 bits
                        0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // BI_RGB, 4 bytes of pixels
                        2, 0, 0, 0, 0, 0, 0, 0,                             // 2 colours used
                        0, 0, 255, 0, 0, 255, 0, 0,                         // red, lime
                        1, 7, 0, 0};
    TMemoryStream stream;
    Fill(stream, file);
    TBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    TGIFImage image;
    TGIFSubImage* frame = image.FrameAt(image.AddFrame(&bitmap));
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{1, 7, 0}));
    EXPECT_EQ(ShownColors(frame), (std::vector<TColor>{clLime, clBlack, clRed}));
    // The value 7 has no colour in the source table, yet it has to pass through the writer and the
    // reader as it is. Rewinding first matters, as saving leaves the stream at its end.
    TMemoryStream written;
    image.SaveToStream(&written);
    written.SetPosition(0);
    TGIFImage loaded;
    loaded.LoadFromStream(&written);
    EXPECT_EQ(Pixels(loaded.FrameAt(0)), Pixels(frame));
}

TEST(Import, TrueColourWithoutReductionListsColoursInOrderOfFirstAppearance) {
    TGIFImage image;
    image.ReductionSetting = rdNone;
    auto bitmap = TrueColorBitmap(4, 1, {clRed, clLime, clRed, clBlue});
    image.AddFrame(bitmap.get());
    TGIFSubImage* frame = image.FrameAt(0);
    // The second red reuses entry 0 and adds nothing, so four pixels give three colours and the
    // indices 0, 1, 0, 2.
    ASSERT_EQ(frame->LocalColorMap()->ColorCount(), 3);
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(0), clRed);
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(1), clLime);
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(2), clBlue);
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{0, 1, 0, 2}));
}

TEST(Import, TrueColourPatternsLongerThanTheRecentColoursStayExact) {
    // Twelve colours repeating: more than the eight recent ones the import
    // remembers, so the map is searched for the older ones.
    std::vector<TColor> pixels;
    // The red values run from 0 to 220 in steps of 20, which makes twelve distinct colours. A row
    // of 20 is no multiple of 12, so the second row starts at colour 8 and the pattern is shifted
    // from row to row.
    for (int i = 0; i < 60; ++i) pixels.push_back(TGIFColorMap::TripleToColor(static_cast<uint8_t>((i % 12) * 20), 7, 9));
    TGIFImage image;
    image.ReductionSetting = rdNone;
    auto bitmap = TrueColorBitmap(20, 3, pixels, pf32bit);
    image.AddFrame(bitmap.get());
    TGIFSubImage* frame = image.FrameAt(0);
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 12);
    EXPECT_EQ(ShownColors(frame), pixels);
}

// A 32-bit bitmap's alpha: under half transparent, from half on opaque in the
// pixel's own colour; a bitmap whose alpha bytes are all 0 (or all 255)
// carries none. With every reduction.
TEST(Import, ThirtyTwoBitAlphaUnderHalfBecomesTransparency) {
    // Each channel of these colours is 0 or 255, values the cube holds exactly, so the opaque
    // pixels can be compared without rounding even in the reduced cases.
    const std::vector<TColor> colors = {clRed, clLime, clBlue, clYellow, clWhite, clBlack};
    // 127 and 128 sit on either side of the limit, and 1 shows that a faint alpha is not taken for
    // opaque. Pixels 0, 1 and 5 must come out clear, pixels 2, 3 and 4 opaque.
    const std::vector<uint8_t> alphas = {0, 127, 128, 255, 200, 1};
    struct Case {
        const char* name;
        std::function<void(TGIFImage&)> set;
    } const cases[] = {
        {"the quality reduction", [](TGIFImage& image) { image.ReductionQuality = 90; }},
        {"no reduction", [](TGIFImage& image) { image.ReductionSetting = rdNone; }},
        {"the cube", [](TGIFImage&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool anyAlpha : {true, false}) {
            auto bitmap = TrueColorBitmap(6, 1, colors, pf32bit);
            auto* row = static_cast<uint8_t*>(bitmap->ScanLine(0));
            // The alpha is the fourth byte of each pixel. It is written after the colours are
            // drawn, so that whatever the canvas left there is replaced.
            for (int x = 0; x < 6; ++x) row[x * 4 + 3] = anyAlpha ? alphas[static_cast<size_t>(x)] : 0;
            TGIFImage image;
            c.set(image);
            image.AddFrame(bitmap.get());
            TGIFSubImage* frame = image.FrameAt(0);
            const std::vector<TColor> shown = ShownColors(frame);
            if (!anyAlpha) {
                EXPECT_FALSE(frame->IsTransparent());
                EXPECT_EQ(shown, colors);
                continue;
            }
            ASSERT_NE(frame->ControlExtension(), nullptr);
            ASSERT_TRUE(frame->ControlExtension()->GetTransparentFlag());
            const uint8_t transparent = frame->ControlExtension()->GetTransparentIndex();
            for (int x = 0; x < 6; ++x) {
                SCOPED_TRACE(x);
                const bool clear = alphas[static_cast<size_t>(x)] < 128;
                // This checks both directions: a clear pixel must use the transparent index, and
                // an opaque one must not, or it would vanish when drawn.
                EXPECT_EQ(frame->IndexData()[x] == transparent, clear);
                if (!clear) {
                    EXPECT_EQ(shown[static_cast<size_t>(x)], colors[static_cast<size_t>(x)]);
                }
            }
        }
    }
}

// A PNG picture (the platform's class, as TPicture loads it) assigned to an
// image: its alpha becomes transparency the same way.
TEST(Import, APngPictureAssignedToAnImageKeepsItsTransparency) {
    const std::vector<TColor> colors = {clRed, clLime, clBlue, clWhite};
    auto bitmap = TrueColorBitmap(4, 1, colors, pf32bit);
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(0));
    // Only the second pixel lies below 128; 140 is partly see-through in the PNG but counts as
    // opaque in the frame. The picture goes out to a stream and back, so the alpha read is the one
    // a PNG file carries.
    const uint8_t alphas[] = {255, 20, 255, 140};
    for (int x = 0; x < 4; ++x) row[x * 4 + 3] = alphas[x];
    TPngImage png;
    png.Assign(bitmap.get());
    TMemoryStream file;
    png.SaveToStream(&file);
    file.SetPosition(0);
    TPngImage loaded;
    loaded.LoadFromStream(&file);
    TGIFImage image;
    image.ReductionQuality = 90;
    image.Assign(&loaded);
    ASSERT_EQ(image.FrameCount(), 1);
    TGIFSubImage* frame = image.FrameAt(0);
    ASSERT_NE(frame->ControlExtension(), nullptr);
    const uint8_t transparent = frame->ControlExtension()->GetTransparentIndex();
    const std::vector<TColor> shown = ShownColors(frame);
    EXPECT_EQ(shown[0], clRed);
    EXPECT_EQ(frame->IndexData()[1], transparent);
    EXPECT_EQ(shown[2], clBlue);
    EXPECT_EQ(shown[3], clWhite);
}

TEST(Import, TrueColourIsReducedToTheCubeByDefault) {
    TGIFImage image;
    auto bitmap = TrueColorBitmap(3, 1, {RGB(253, 5, 5), RGB(0, 0, 0), RGB(100, 160, 210)});
    image.AddFrame(bitmap.get());
    TGIFSubImage* frame = image.FrameAt(0);
    EXPECT_EQ(frame->FrameBitmap()->PixelFormat(), pf8bit);
    // The reduced bitmap's colour table is the map: the cube first.
    ASSERT_GE(frame->LocalColorMap()->ColorCount(), 216);
    // The cube has six levels per channel, 51 apart, with red counting 36, green 6 and blue 1.
    // Levels 2, 3 and 4 give index 72 + 18 + 4 = 94 and the colour 102, 153, 204, the nearest to
    // 100, 160, 210. In the same way 253 goes to 255 and 5 to 0.
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(36 * 2 + 6 * 3 + 4), static_cast<TColor>(RGB(102, 153, 204)));
    EXPECT_EQ(ShownColors(frame),
              (std::vector<TColor>{static_cast<TColor>(RGB(255, 0, 0)), clBlack, static_cast<TColor>(RGB(102, 153, 204))}));
}

TEST(Import, MoreThan256ColoursWithoutReductionOverflowTheMap) {
    std::vector<TColor> pixels;
    // Pixels 0 to 255 vary in red with green 0, and pixels 256 to 299 start red again with green
    // 1. All 300 colours are distinct, so the 257th already finds the map full.
    for (int i = 0; i < 300; ++i) pixels.push_back(TGIFColorMap::TripleToColor(static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256), 0));
    TGIFImage image;
    image.ReductionSetting = rdNone;
    auto bitmap = TrueColorBitmap(300, 1, pixels);
    Recorder rec;
    rec.Attach(image);
    EXPECT_GIF_ERROR(image.AddFrame(bitmap.get()), "Color table overflow");
    // A failed import must leave no half-made frame in the list, and it still sends its ending
    // report, so that a progress display can close.
    EXPECT_EQ(image.FrameCount(), 0);
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_EQ(rec.progress.back().stage, psEnding);
    EXPECT_EQ(rec.progress.back().percent, 0);
}

TEST(Import, AReductionWithoutPixelsLeavesNoRowsToRead) {
    TGIFImage image;
    image.ReductionSetting = rdUsePalette;  // and no palette given
    auto bitmap = TrueColorBitmap(2, 2, {clRed, clRed, clRed, clRed});
    // The exception is caught by hand because its message is part of the check; the failure after
    // AddFrame covers the case where nothing is raised.
    try {
        image.AddFrame(bitmap.get());
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Scan line index out of range");
    }
}

struct MaskCase {
    const char* name;
    std::vector<TColor> pixels;  // 4 x 2; clFuchsia is the transparent colour
    // Whether the frame should end up transparent, which is the case only if at least one pixel
    // has the bitmap's transparent colour.
    bool transparent;
};

class MaskImport : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskImport, TheMaskedPixelsTakeAnAppendedBlack) {
    const MaskCase& c = GetParam();
    auto bitmap = TrueColorBitmap(4, 2, c.pixels);
    bitmap->SetTransparentColor(clFuchsia);
    bitmap->SetTransparent(true);
    TGIFImage image;
    image.ReductionSetting = rdNone;
    image.AddFrame(bitmap.get());
    TGIFSubImage* frame = image.FrameAt(0);
    TGIFLocalColorMap* map = frame->LocalColorMap();
    EXPECT_EQ(frame->IsTransparent(), c.transparent);
    // A bitmap may be marked transparent and still have no pixel in that colour. Then no extension
    // is created at all, not even one with its flag off.
    if (!c.transparent) {
        EXPECT_EQ(frame->Extensions()->ItemCount(), 0);
        EXPECT_EQ(frame->ControlExtension(), nullptr);
        return;
    }
    ASSERT_NE(frame->ControlExtension(), nullptr);
    const uint8_t t = frame->ControlExtension()->GetTransparentIndex();
    // The four colours of the picture fill entries 0 to 3, so the appended black is entry 4.
    // Fuchsia keeps its own entry, but no pixel points to it any more.
    EXPECT_EQ(t, map->ColorCount() - 1);
    EXPECT_EQ(map->ColorAt(t), clBlack);
    // Sorted by use before black was appended: red three times, the transparent
    // colour and lime twice, blue once.
    EXPECT_EQ(map->ColorCount(), 5);
    // Fuchsia and lime are tied at two pixels each, so only the positions that do not depend on
    // the tie are checked: red at 0 and blue at 3.
    EXPECT_EQ(map->ColorAt(0), clRed);
    EXPECT_EQ(map->ColorAt(3), clBlue);
    for (size_t i = 0; i < c.pixels.size(); ++i) {
        if (c.pixels[i] == clFuchsia)
            EXPECT_EQ(frame->IndexData()[i], t) << i;
        else
            EXPECT_EQ(map->ColorAt(frame->IndexData()[i]), c.pixels[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskImport,
    ::testing::Values(MaskCase{"SomeMarked", {clRed, clFuchsia, clRed, clLime, clFuchsia, clRed, clLime, clBlue}, true},
                      MaskCase{"NoneMarked", {clRed, clRed, clRed, clLime, clRed, clRed, clLime, clBlue}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Import, AMapWithoutRoomTakesNoTransparentColour) {
    // 256 colours in use; one of them is the transparent colour of the bitmap.
    std::vector<uint8_t> indices(256);
    std::vector<TColor> colors(256);
    // The colours (i, 0, 1) are all distinct and none is pure black, so black for the masked pixel
    // would need a 257th entry. The import then succeeds without transparency instead of failing.
    for (int i = 0; i < 256; ++i) {
        indices[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        colors[static_cast<size_t>(i)] = TGIFColorMap::TripleToColor(static_cast<uint8_t>(i), 0, 1);
    }
    auto bitmap = IndexedBitmap(pf8bit, 16, 16, colors, indices);
    bitmap->SetTransparentColor(colors[5]);
    bitmap->SetTransparent(true);
    TGIFImage image;
    image.AddFrame(bitmap.get());
    TGIFSubImage* frame = image.FrameAt(0);
    EXPECT_FALSE(frame->IsTransparent());
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 256);
}

TEST(Import, APictureImportsItsGraphic) {
    TPicture picture;
    auto bitmap = IndexedBitmap(pf8bit, 2, 1, kFour, {3, 1});
    picture.SetGraphic(bitmap.get());
    TGIFImage image;
    image.Assign(&picture);
    ASSERT_EQ(image.FrameCount(), 1);
    // The indices 3 and 1 arrive unchanged, which shows that the indexed bitmap inside the picture
    // was imported as such; a map built by first appearance would have given 0 and 1.
    EXPECT_EQ(Pixels(image.FrameAt(0)), (std::vector<uint8_t>{3, 1}));
}

TEST(Import, AFrameCopiesItsDescriptorPixelsColoursExtensionsAndBitmap) {
    TestImage source(4, 4);
    TGIFSubImage* original = AddFrame(source.image, 1, 2, 3, 1, {4, 3, 1}, 3);
    original->SetInterlaced(true);
    original->LocalColorMap()->AppendColor(clRed);
    auto comment = std::make_unique<TGIFCommentExtension>(original);
    comment->CommentLines()->Add("made by hand");
    original->Extensions()->AppendItem(std::move(comment));
    original->ControlExtension()->SetDelayTime(25);
    // Asking for the bitmap makes the frame build and keep it; without this call the check on the
    // copy's bitmap at the end would have nothing to copy.
    original->GetFrameBitmap();

    TGIFImage copy;
    copy.ImageHeader()->Assign(source.image.ImageHeader());
    copy.AddFrame(original);  // a frame of another image is copied
    ASSERT_EQ(copy.FrameCount(), 1);
    EXPECT_EQ(source.image.FrameCount(), 1);
    TGIFSubImage* frame = copy.FrameAt(0);
    EXPECT_NE(frame, original);
    // The frame was placed at 1, 2 with a size of 3 x 1, so the right and bottom edges are 1 + 3 =
    // 4 and 2 + 1 = 3.
    EXPECT_EQ(frame->FrameBoundsRect(), Rect(1, 2, 4, 3));
    EXPECT_TRUE(frame->IsInterlaced());
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{4, 3, 1}));
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 1);
    ASSERT_EQ(frame->Extensions()->ItemCount(), 2);
    ASSERT_NE(frame->ControlExtension(), nullptr);
    // The extensions have to be copies too, and each must point back to the new frame. One shared
    // with the original, or still naming it as owner, would tie the copy to the life of another
    // image.
    EXPECT_NE(frame->ControlExtension(), original->ControlExtension());
    EXPECT_EQ(frame->ControlExtension()->OwnerFrame(), frame);
    EXPECT_EQ(frame->ControlExtension()->GetDelayTime(), 25);
    EXPECT_TRUE(frame->IsTransparent());
    auto* copiedComment = dynamic_cast<TGIFCommentExtension*>(frame->Extensions()->ExtensionAt(1));
    ASSERT_NE(copiedComment, nullptr);
    EXPECT_EQ(copiedComment->CommentLines()->Text(), "made by hand\n");
    EXPECT_TRUE(frame->HasFrameBitmap());
}

TEST(Import, AFrameMadeForTheImageIsTakenOver) {
    TGIFImage image;
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->PlaceFrame(0, 0, 1, 1);
    // The pointer is released because the image owns the frame once it is added. Later calls with
    // the same pointer cannot take it over again, as one object would then stand in the list
    // twice.
    TGIFSubImage* raw = frame.release();
    EXPECT_EQ(image.AddFrame(raw), 0);
    EXPECT_EQ(image.FrameAt(0), raw);
    // Adding it again copies it.
    EXPECT_EQ(image.AddFrame(raw), 1);
    EXPECT_NE(image.FrameAt(1), raw);
}

TEST(Import, CopyingAnImageReportsPerFrameAndKeepsNoHandlers) {
    TestImage source(3, 1);
    // The last pixel differs from frame to frame, so frames copied in the wrong order would be
    // noticed.
    for (int i = 0; i < 3; ++i) AddFrame(source.image, 0, 0, 3, 1, {0, 1, static_cast<uint8_t>(i)});
    source.image.BackdropColor = clYellow;
    source.image.DrawFlags = dfTileArea;
    source.image.ReductionSetting = rdGrayScale;
    source.image.DitherSetting = dkBurkes;
    source.image.ReductionBitCount = 3;
    source.image.SpeedPercent = 50;
    bool started = false;
    source.image.StartHandler = [&](TObject*) { started = true; };

    TGIFImage copy;
    copy.Assign(&source.image);
    ASSERT_EQ(copy.FrameCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixels(copy.FrameAt(i)), Pixels(source.image.FrameAt(i)));
    EXPECT_EQ(copy.GlobalColorTable()->ColorCount(), source.image.GlobalColorTable()->ColorCount());
    EXPECT_EQ(copy.BackdropColor, clYellow);
    EXPECT_EQ(copy.DrawFlags, dfTileArea);
    EXPECT_EQ(copy.ReductionSetting, rdGrayScale);
    EXPECT_EQ(copy.DitherSetting, dkBurkes);
    // The bit count and the speed are not carried over: the source has 3 and 50, the copy keeps
    // the defaults. The drawing flags, backdrop, reduction and dithering do travel.
    EXPECT_EQ(copy.ReductionBitCount, kDefaultReductionBitCount);
    EXPECT_EQ(copy.SpeedPercent, kDefaultSpeedPercent);
    // The start handler is the exception among the handlers: it is copied, and calling it sets the
    // source's flag. The warning handler and the progress event stay empty in the copy.
    ASSERT_TRUE(copy.StartHandler);
    copy.StartHandler(nullptr);
    EXPECT_TRUE(started);
    EXPECT_FALSE(copy.WarningHandler);
    EXPECT_FALSE(copy.OnProgress);

    // The copy's reports went to the source's progress event.
    std::vector<std::pair<TProgressStage, int>> copying;
    // The source's recorder may hold reports from other work as well, so only those with the
    // copying message are compared.
    for (const Recorder::Report& r : source.rec.progress)
        if (r.message == "Copying...") copying.emplace_back(r.stage, r.percent);
    // One report follows each of the three frames, rounded to the nearest percent: 33.3 becomes 33
    // and 66.7 becomes 67, where cutting off would give 66.
    const std::vector<std::pair<TProgressStage, int>> expected = {
        {psStarting, 0}, {psRunning, 33}, {psRunning, 67}, {psRunning, 100}, {psEnding, 100}};
    EXPECT_EQ(copying, expected);
}

TEST(Import, UnsupportedSourcesAreRefused) {
    TGIFImage image;
    TStringList strings;
    // Adding and assigning refuse in different ways: AddFrame raises the GIF error and leaves the
    // list empty, while Assign, on an image or a frame, raises the general conversion error.
    EXPECT_GIF_ERROR(image.AddFrame(&strings), "Object type not supported for operation");
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_THROW(image.Assign(&strings), EConvertError);
    TGIFSubImage frame(&image);
    EXPECT_THROW(frame.Assign(&strings), EConvertError);
}

TEST(Import, AnEmptyBitmapGivesAnEmptyFrame) {
    TGIFImage image;
    TBitmap empty;
    image.AddFrame(&empty);
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_TRUE(image.FrameAt(0)->IsEmpty());
}

TEST(Import, AnotherGraphicBecomesABitmapFirst) {
    // A GIF image handed to a frame arrives as its composed picture.
    TestImage source(2, 1);
    AddFrame(source.image, 0, 0, 2, 1, {0, 2});
    TGIFImage image;
    image.ReductionSetting = rdNone;
    TGIFSubImage* frame = image.FrameAt(image.AddFrame(static_cast<TGraphic*>(&source.image)));
    // Colours are compared instead of indices, since the new frame has its own map and need not
    // number them as the source did.
    EXPECT_EQ(ShownColors(frame), (std::vector<TColor>{frames::kColors[0], frames::kColors[2]}));
}

// A plain RGB colour has 0 in its top byte and is never negative, so -1 cannot be mistaken for one
// of the colours in these tests.
constexpr int kTransparentPixel = -1;

// What each pixel of the frame shows: its colour, or kTransparentPixel.
std::vector<TColor> Appearance(TGIFSubImage* frame) {
    std::vector<TColor> shown = ShownColors(frame);
    // The control extension is read only when the frame is transparent; a frame without
    // transparency may have none.
    if (frame->IsTransparent())
        for (int32_t i = 0; i < frame->IndexDataSize(); ++i)
            if (frame->IndexData()[i] == frame->ControlExtension()->GetTransparentIndex()) shown[static_cast<size_t>(i)] = kTransparentPixel;
    return shown;
}

TEST(Import, AnIconsMaskBecomesTheTransparentColour) {
    // 3 x 2: the AND mask lets the screen through at (1, 0) and (2, 1), where
    // the colour bitmap is black as icons have it.
    const std::vector<TColor> pixels = {clRed, clBlack, clLime, clBlue, clYellow, clBlack};
    auto color = TrueColorBitmap(3, 2, pixels);
    TBitmap mask;
    mask.SetMonochrome(true);
    mask.SetPixelFormat(pf1bit);
    mask.SetSize(3, 2);
    // The whole mask is set to black, which means opaque, before the two white pixels open it at
    // (1, 0) and (2, 1).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) mask.Canvas()->SetPixels(x, y, clBlack);
    mask.Canvas()->SetPixels(1, 0, clWhite);
    mask.Canvas()->SetPixels(2, 1, clWhite);
    ICONINFO info;
    info.hbmMask = mask.Handle();
    info.hbmColor = color->Handle();
    TIcon icon;
    icon.SetHandle(CreateIconIndirect(&info));
    ASSERT_FALSE(icon.Empty());

    TGIFImage image;
    image.ReductionSetting = rdNone;
    TGIFSubImage* frame = image.FrameAt(image.AddFrame(&icon));
    EXPECT_TRUE(frame->IsTransparent());
    // Pixels 1 and 5 are black in the colour bitmap, but the mask decides: they must come out
    // transparent and not as black.
    EXPECT_EQ(Appearance(frame),
              (std::vector<TColor>{clRed, kTransparentPixel, clLime, clBlue, clYellow, kTransparentPixel}));
}

TEST(Import, AMetafilesUncoveredAreaBecomesTransparent) {
    TMetafile metafile;
    {
        // The canvas has its own scope because the recorded drawing reaches the metafile when the
        // canvas is destroyed; importing before that would find no picture.
        TMetafileCanvas canvas(&metafile);
        canvas.Brush()->SetColor(clRed);
        // The right and bottom edges are not part of the rectangle, so it covers columns 1 to 3 of
        // rows 1 and 2, the red block in the expected picture.
        canvas.FillRect(Rect(1, 1, 4, 3));
        canvas.SetPixels(5, 0, clBlue);
        canvas.SetPixels(0, 3, clWhite);  // white and black cover too
        canvas.SetPixels(1, 3, clBlack);
    }
    metafile.SetWidth(6);
    metafile.SetHeight(4);
    TGIFImage image;
    image.ReductionSetting = rdNone;
    TGIFSubImage* frame = image.FrameAt(image.AddFrame(&metafile));
    ASSERT_EQ(frame->FrameWidth(), 6);
    ASSERT_EQ(frame->FrameHeight(), 4);
    // A one-letter name keeps the expected picture below readable as a grid of 6 x 4.
    const TColor o = kTransparentPixel;
    EXPECT_EQ(Appearance(frame), (std::vector<TColor>{o, o, o, o, o, clBlue,           //
                                                      o, clRed, clRed, clRed, o, o,    //
                                                      o, clRed, clRed, clRed, o, o,    //
                                                      clWhite, clBlack, o, o, o, o}));
}

}  // namespace
