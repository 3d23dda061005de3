// Colour maps: capacity growth, searching, appending and removing, the
// out-of-range answers, palettes, and the table bytes written.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"

using namespace korvane::win;

namespace {

// One row of the capacity table: the number of entries asked for and the exact capacity a fresh
// map must then report. The rows pin down steps at powers of two with a floor of 16, so a request
// for 1 gives 16 and a request for 33 gives 64.
struct CapacityCase {
    int32_t request;
    int32_t capacity;
};

class EnsureCapacityTest : public ::testing::TestWithParam<CapacityCase> {};

// The image, and with it the map, is new for each row, so a larger capacity from an earlier
// request cannot hide a wrong answer.
TEST_P(EnsureCapacityTest, RoundsUpAndCaps) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    map->EnsureCapacity(GetParam().request);
    EXPECT_EQ(map->Capacity(), GetParam().capacity);
}

// The requests sit on both sides of a step: 16 still fits the first block, 17 needs 32. 250 and
// 256 both end at 256, the most entries a GIF colour table can have.
INSTANTIATE_TEST_SUITE_P(Sizes, EnsureCapacityTest,
                         ::testing::Values(CapacityCase{1, 16}, CapacityCase{16, 16}, CapacityCase{17, 32},
                                           CapacityCase{33, 64}, CapacityCase{250, 256}, CapacityCase{256, 256}));

// Twenty entries pass the first step of 16, so the map has to move to 32 while it is being filled.
// Red carries the index, which makes a lost or shifted entry visible.
TEST(ColorMap, GrowingKeepsTheEntries) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    for (int i = 0; i < 20; ++i) map->AppendColor(TGIFColorMap::TripleToColor(static_cast<uint8_t>(i), 1, 2));
    EXPECT_EQ(map->Capacity(), 32);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(map->ColorAt(i), TGIFColorMap::TripleToColor(static_cast<uint8_t>(i), 1, 2));
}

// The answer is the smallest bit count whose power of two holds n: 16 fits in 4 bits, 17 needs 5.
// One colour still takes 1 bit, and only zero colours give 0.
TEST(ColorMap, BitsForColors) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {256, 8}};
    for (const auto& [n, bits] : cases) EXPECT_EQ(BitsForColors(n), bits) << n;
}

TEST(ColorMap, TripleConversionIgnoresTheTopByte) {
    // Red is the lowest byte of a TColor, then green, then blue. The 0x80 on top must not leak
    // into any of the three, and the way back leaves the top byte zero.
    const TGIFColorMap::TGIFColor c = TGIFColorMap::ColorToTriple(static_cast<TColor>(0x80332211));
    EXPECT_EQ(c.Red, 0x11);
    EXPECT_EQ(c.Green, 0x22);
    EXPECT_EQ(c.Blue, 0x33);
    EXPECT_EQ(TGIFColorMap::TripleToColor(0x11, 0x22, 0x33), 0x332211);
}

TEST(ColorMap, FindColorDuplicatesDependOnTheOrder) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    // Blue stands at 2 and at 5, so the index found tells which duplicate the search prefers: the
    // last one in an unsorted map, the first one in a sorted map.
    const TColor colors[] = {clRed, clLime, clBlue, clWhite, clBlack, clBlue};
    for (TColor c : colors) map->AppendColor(c);
    EXPECT_EQ(map->FindColor(clBlue), 5);
    // This sets the flag and moves no entries: the colours are in no brightness order, and blue is
    // still found at 2.
    map->SetSorted(true);
    EXPECT_EQ(map->FindColor(clBlue), 2);
    EXPECT_EQ(map->FindColor(clYellow), -1);
    // Any change forgets the order.
    map->AppendUniqueColor(clBlue);
    EXPECT_TRUE(map->IsSorted());  // found: nothing appended
    // Yellow is not in the map, so it is appended: six entries become seven and the flag is
    // dropped.
    map->AppendUniqueColor(clYellow);
    EXPECT_FALSE(map->IsSorted());
    EXPECT_EQ(map->ColorCount(), 7);
}

TEST(ColorMap, AppendBeyond256Overflows) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    for (int i = 0; i < 256; ++i) map->AppendColor(i);
    // The 257th colour is refused with an error, and the 256 already there stay.
    EXPECT_GIF_ERROR(map->AppendColor(clWhite), "Color table overflow");
    EXPECT_EQ(map->ColorCount(), 256);
}

TEST(ColorMap, RemoveColorShiftsDownAndChecksTheIndex) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    for (TColor c : {clRed, clLime, clBlue}) map->AppendColor(c);
    // Taking out lime at 1 moves blue from 2 to 1.
    map->RemoveColor(1);
    EXPECT_EQ(map->ColorCount(), 2);
    EXPECT_EQ(map->ColorAt(1), clBlue);
    // Index 2 was valid before the removal and is now the first one past the end. The refused
    // calls must leave the count at 2.
    EXPECT_GIF_ERROR(map->RemoveColor(2), "Invalid color index");
    EXPECT_GIF_ERROR(map->RemoveColor(-1), "Invalid color index");
    EXPECT_EQ(map->ColorCount(), 2);
}

TEST(ColorMap, ColorAtOutOfRangeWarnsAndAnswersEntryZero) {
    TGIFImage image;
    Recorder rec;
    rec.Attach(image);
    TGIFColorMap* map = image.GlobalColorTable();
    for (TColor c : {clRed, clLime, clBlue, clWhite}) map->AppendColor(c);
    // A bad index on a map with colours does not raise: the caller gets entry 0, here red, and the
    // image reports a warning with the map as its sender.
    EXPECT_EQ(map->ColorAt(300), clRed);
    ASSERT_EQ(rec.warnings, std::vector<std::string>{"Invalid color index"});
    EXPECT_EQ(rec.senders[0], map);
}

TEST(ColorMap, ColorAtOfAnEmptyMapWarnsThenRaises) {
    TGIFImage image;
    Recorder rec;
    rec.Attach(image);
    // With no colours even index 0 is out of range, and there is no entry 0 to fall back on. The
    // warning therefore comes first and the exception follows.
    EXPECT_GIF_ERROR(image.GlobalColorTable()->ColorAt(0), "Color table is empty");
    EXPECT_EQ(rec.warnings, std::vector<std::string>{"Invalid color index"});
}

TEST(ColorMap, PaletteRoundTrip) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    for (TColor c : {clRed, clLime, clBlue}) map->AppendColor(c);
    HPALETTE palette = map->MakePalette();
    ASSERT_NE(palette, nullptr);
    std::array<PALETTEENTRY, 3> entries{};
    ASSERT_EQ(GetPaletteEntries(palette, 0, 3, entries.data()), 3u);
    EXPECT_EQ(entries[2].peBlue, 0xFF);
    // PC_NOCOLLAPSE asks GDI to give the entry a free slot of the system palette instead of
    // matching it to a colour already there.
    EXPECT_EQ(entries[2].peFlags, PC_NOCOLLAPSE);

    TGIFSubImage frame(&image);
    frame.LocalColorMap()->LoadFromPalette(palette);
    EXPECT_EQ(frame.LocalColorMap()->ColorCount(), 3);
    EXPECT_EQ(frame.LocalColorMap()->ColorAt(1), clLime);
    // The handle is a GDI object that the test has to delete, and only after the frame's map has
    // read its colours from it.
    DeleteObject(palette);
    image.GlobalColorTable()->ResetMap();
    // A map without colours answers null, not a palette of zero entries.
    EXPECT_EQ(image.GlobalColorTable()->MakePalette(), nullptr);
}

TEST(ColorMap, LoadFromAnEmptyPaletteSendsNoChange) {
    TGIFImage image;
    // The image's palette handle is dropped by every change of the global map.
    std::vector<uint8_t> block(sizeof(LOGPALETTE));
    // LOGPALETTE already contains room for one entry, so a block of its plain size is enough for a
    // header that announces none.
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = kPaletteVersion;
    lp->palNumEntries = 0;
    HPALETTE empty = CreatePalette(lp);
    TGIFColorMap* map = image.GlobalColorTable();
    map->AppendColor(clRed);
    HPALETTE held = map->MakePalette();
    image.SetPalette(held);
    // CreatePalette may refuse a palette without entries; then only the check after this block
    // runs.
    if (empty != nullptr) {
        map->LoadFromPalette(empty);
        EXPECT_EQ(map->ColorCount(), 0);
        // The load empties the map, yet the image still holds its palette, which shows that no
        // change was sent.
        EXPECT_EQ(image.PaletteHandle(), held);
        DeleteObject(empty);
    }
    map->AppendColor(clBlue);  // a change: the image lets go of its palette
    EXPECT_EQ(image.PaletteHandle(), nullptr);
}

TEST(ColorMap, LoadFromRGBQuads) {
    TGIFImage image;
    const RGBQUAD quads[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    TGIFColorMap* map = image.GlobalColorTable();
    map->LoadFromRGBQuads(quads, 2);
    EXPECT_EQ(map->ColorCount(), 2);
    // RGBQUAD stores blue first, so {4, 5, 6} is red 6, green 5, blue 4.
    EXPECT_EQ(map->ColorAt(1), TGIFColorMap::TripleToColor(6, 5, 4));
    // A count of 0 empties the map; it does not leave the old colours in place.
    map->LoadFromRGBQuads(quads, 0);
    EXPECT_EQ(map->ColorCount(), 0);
}

TEST(ColorMap, AssignCopiesColoursAndOrder) {
    TGIFImage image;
    TGIFColorMap* global = image.GlobalColorTable();
    for (TColor c : {clRed, clLime, clBlue}) global->AppendColor(c);
    global->SetSorted(true);
    TGIFSubImage frame(&image);
    frame.LocalColorMap()->Assign(global);
    EXPECT_EQ(frame.LocalColorMap()->ColorCount(), 3);
    EXPECT_EQ(frame.LocalColorMap()->Capacity(), global->Capacity());
    EXPECT_TRUE(frame.LocalColorMap()->IsSorted());
    EXPECT_EQ(frame.LocalColorMap()->ColorAt(2), clBlue);
    TStringList strings;
    // Assigning from an object that is no colour map raises EConvertError.
    EXPECT_THROW(frame.LocalColorMap()->Assign(&strings), EConvertError);
}

// Each written entry takes three bytes, so 5 colours are padded to 8 entries and 24 bytes.
struct TableCase {
    int colors;
    size_t bytesWritten;
};

class ColorTableWriteTest : public ::testing::TestWithParam<TableCase> {};

// Tables are padded with black to the next power of two, at least 2 entries.
TEST_P(ColorTableWriteTest, PadsToAPowerOfTwo) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorTable();
    for (int i = 0; i < GetParam().colors; ++i) map->AppendColor(0x010101 * (i + 1));
    TMemoryStream out;
    map->SaveToStream(&out);
    const Bytes bytes = Contents(out);
    ASSERT_EQ(bytes.size(), GetParam().bytesWritten);
    // Only the bytes behind the last real colour are checked. With 129 colours that is 127 entries
    // of padding; with 0, 2 or 256 colours there is no padding and the loop does not run.
    for (size_t i = static_cast<size_t>(GetParam().colors) * 3; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// An empty map writes nothing at all, while a single colour already writes two entries.
INSTANTIATE_TEST_SUITE_P(Sizes, ColorTableWriteTest,
                         ::testing::Values(TableCase{0, 0}, TableCase{1, 6}, TableCase{2, 6}, TableCase{3, 12},
                                           TableCase{5, 24}, TableCase{129, 768}, TableCase{256, 768}));

TEST(ColorMap, ReadingATableIgnoresTheStreamsSortFlag) {
    TGIFImage image;
    TMemoryStream in;
    // 2 x 1 screen, packed 0x88: global table flag and sort flag, 2 entries.
    Fill(in, Cat({fx::kGIF89a, {0x02, 0x00, 0x01, 0x00, 0x88, 0x00, 0x00, 1, 2, 3, 4, 5, 6}}));
    image.ImageHeader()->LoadFromStream(&in);
    EXPECT_EQ(image.GlobalColorTable()->ColorCount(), 2);
    // The flag decides which duplicate FindColor returns, so a map read from a stream starts as
    // unsorted whatever the stream claims.
    EXPECT_FALSE(image.GlobalColorTable()->IsSorted());
    EXPECT_EQ(in.Position(), in.Size());
}

}  // namespace
