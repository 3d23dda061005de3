// Header and frame items: the signature scan, the descriptor's packed bytes,
// the version rules, frame bounds, pixels and placement on the screen.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"

using namespace korvane::win;

namespace {

// One stream and the outcome of reading it as a header. The name becomes part of the test's name,
// so it has to stay alphanumeric. An accepted stream must describe a 2 x 1 screen and end with its
// header, because the test checks both.
struct SignatureCase {
    const char* name;
    Bytes stream;
    const char* error;  // null: accepted
};

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

// The signature is found at byte 0 or at byte 4. Four bytes of junk in front are skipped, five are
// not.
TEST_P(SignatureTest, ScansAtTheStartAndFourBytesOn) {
    TGIFImage image;
    TMemoryStream in;
    Fill(in, GetParam().stream);
    if (GetParam().error == nullptr) {
        image.ImageHeader()->LoadFromStream(&in);
        EXPECT_EQ(image.ImageHeader()->LogicalWidth(), 2);
        EXPECT_EQ(image.ImageHeader()->LogicalHeight(), 1);
        // Reading stops right behind the header, with nothing left over and nothing read twice.
        EXPECT_EQ(in.Position(), in.Size());
    } else {
        EXPECT_GIF_ERROR(image.ImageHeader()->LoadFromStream(&in), GetParam().error);
    }
}

const Bytes kJunk4 = {1, 2, 3, 4};
const Bytes kJunk5 = {1, 2, 3, 4, 5};
// "GIF" followed by three blanks is accepted, so the version text is not checked, and neither is
// the case of the letters. The short streams each end inside another part: 4 of 6 signature bytes,
// 3 of 7 descriptor bytes, and 4 of the 6 table bytes that packed 0x80 announces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTest,
    ::testing::Values(SignatureCase{"Plain", Cat({fx::kGIF89a, fx::kScreen2x1NoTable}), nullptr},
                      SignatureCase{"LowerCase", Cat({Text("gif87a"), fx::kScreen2x1NoTable}), nullptr},
                      SignatureCase{"AnyVersion", Cat({Text("GIF   "), fx::kScreen2x1NoTable}), nullptr},
                      SignatureCase{"FourAhead", Cat({kJunk4, fx::kGIF89a, fx::kScreen2x1NoTable}), nullptr},
                      SignatureCase{"FiveAhead", Cat({kJunk5, fx::kGIF89a, fx::kScreen2x1NoTable}),
                                    "Invalid GIF signature"},
                      SignatureCase{"NotGIF", Cat({Text("GIG89a"), fx::kScreen2x1NoTable, kJunk4}),
                                    "Invalid GIF signature"},
                      SignatureCase{"ShortSignature", Text("GIF8"), "Premature end of data"},
                      SignatureCase{"ShortDescriptor", Cat({fx::kGIF89a, {2, 0, 1}}), "Premature end of data"},
                      SignatureCase{"ShortTable", Cat({fx::kGIF89a, {2, 0, 1, 0, 0x80, 0, 0, 1, 2, 3, 4}}),
                                    "Premature end of data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Header, ReadsTheDescriptorAndTheTableSize) {
    TGIFImage image;
    TMemoryStream in;
    // 0x0140 x 0x00F0, packed 0x81 (4-entry table), background 3, aspect 49.
    Bytes table(12, 7);
    // Words are stored low byte first, so 0x40 0x01 is 320. The low three bits of 0x81 are 1,
    // which means 2^(1+1) = 4 entries, or 12 bytes of table.
    Fill(in, Cat({fx::kGIF89a, {0x40, 0x01, 0xF0, 0x00, 0x81, 0x03, 0x31}, table}));
    TGIFHeader* header = image.ImageHeader();
    header->LoadFromStream(&in);
    EXPECT_EQ(header->LogicalWidth(), 320);
    EXPECT_EQ(header->LogicalHeight(), 240);
    EXPECT_EQ(header->ScreenPacked(), 0x81);
    EXPECT_EQ(header->BackgroundIndex(), 3);
    EXPECT_EQ(header->PixelAspect(), 49);
    EXPECT_EQ(header->GlobalColorMap()->ColorCount(), 4);
    // The table is not marked as sorted here; the aspect of 49 alone asks for 89a.
    EXPECT_EQ(header->RequiredVersion(), fv89a);
    // Background index 3 is the last of the four entries, and all of them are 7, 7, 7.
    EXPECT_EQ(image.BackgroundColor(), 0x070707);
}

TEST(Header, RequiredVersion) {
    TGIFImage image;
    TGIFHeader* header = image.ImageHeader();
    EXPECT_EQ(header->RequiredVersion(), fv87a);
    header->SetPixelAspect(49);
    EXPECT_EQ(header->RequiredVersion(), fv89a);
    // The aspect goes back to 0 so that the sort flag below is the only reason left for 89a.
    header->SetPixelAspect(0);
    header->GlobalColorMap()->AppendColor(clRed);
    // The flag is set after the colour because a change to the map forgets it.
    header->GlobalColorMap()->SetSorted(true);
    EXPECT_EQ(header->RequiredVersion(), fv89a);
}

// Colours of the global table and of one frame, and the screen's packed byte they must give. Bit 7
// says that a global table follows, bits 4 to 6 hold the colour resolution less one, bit 3 is the
// sort flag and bits 0 to 2 the table size as bits less one.
struct PackedCase {
    const char* name;
    int globalColors;
    bool globalSorted;
    int localColors;  // of one frame without pixels; -1: no frame
    uint8_t packed;
};

class HeaderPrepareFieldsTest : public ::testing::TestWithParam<PackedCase> {};

TEST_P(HeaderPrepareFieldsTest, PackedByte) {
    const PackedCase& c = GetParam();
    TGIFImage image;
    for (int i = 0; i < c.globalColors; ++i) image.GlobalColorTable()->AppendColor(i);
    // Set after the colours, since appending one would clear the flag again.
    image.GlobalColorTable()->SetSorted(c.globalSorted);
    // The frame is never given a size. Its table still counts towards the colour resolution.
    if (c.localColors >= 0) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        for (int i = 0; i < c.localColors; ++i) frame->LocalColorMap()->AppendColor(i);
        image.FrameList()->AppendItem(std::move(frame));
    }
    // The packed byte is worked out here from the maps, so it has to run before ScreenPacked is
    // read.
    image.ImageHeader()->PrepareFields();
    EXPECT_EQ(image.ImageHeader()->ScreenPacked(), c.packed);
}

// Three global colours need 2 bits, so both fields hold 1: 0x80 + 0x10 + 0x01 = 0x91, and sorting
// adds 0x08. With 200 local colours the resolution rises to 8 bits while the size stays that of
// the 4 global ones: 0xF1. Without a global table bit 7 is clear and both fields hold the same
// value: 3 for 16 local colours (0x33), 7 when there are no colours at all (0x77).
INSTANTIATE_TEST_SUITE_P(Cases, HeaderPrepareFieldsTest,
                         ::testing::Values(PackedCase{"NoMaps", 0, false, -1, 0x77},
                                           PackedCase{"Global3", 3, false, -1, 0x91},
                                           PackedCase{"Global3Sorted", 3, true, -1, 0x99},
                                           PackedCase{"Global4Local200", 4, false, 200, 0xF1},
                                           PackedCase{"OnlyLocal16", 0, false, 16, 0x33},
                                           PackedCase{"Global256", 256, false, 2, 0xF7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Header, WritesSignatureDescriptorAndPaddedTable) {
    TGIFImage image;
    // The two bytes differ, so a swapped byte order would show: 0x0102 is written as 02 01.
    image.ImageHeader()->SetLogicalWidth(0x0102);
    image.ImageHeader()->SetLogicalHeight(3);
    image.ImageHeader()->SetBackgroundIndex(2);
    for (TColor c : {clRed, clLime, clBlue}) image.GlobalColorTable()->AppendColor(c);
    // The frame has to be there, as a header without frames cannot be saved.
    image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));  // no extensions: 87a
    TMemoryStream out;
    image.ImageHeader()->SaveToStream(&out);
    const Bytes expected = Cat({Text("GIF87a"),
                                {0x02, 0x01, 0x03, 0x00, 0x91, 0x02, 0x00},
                                {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}});
    // After the signature come width, height, packed 0x91, background 2 and aspect 0. The three
    // colours are then padded with one black entry to the four that 0x91 announces.
    EXPECT_EQ(Contents(out), expected);
}

TEST(Header, SaveItemToFileWritesOnlyTheHeader) {
    TGIFImage image;
    // Present only because saving needs a frame; nothing of it may reach the file.
    image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));
    const std::string path = ::testing::TempDir() + "/header_only.gif";
    image.ImageHeader()->SaveItemToFile(path);
    TGIFImage other;
    other.ImageHeader()->LoadItemFromFile(path);
    TMemoryStream file;
    file.LoadFromFile(path);
    // 6 bytes of signature and 7 of screen descriptor, with no table.
    EXPECT_EQ(file.Size(), 13);
}

TEST(Header, SavingWithoutFramesFailsBeforeWriting) {
    TGIFImage image;
    TMemoryStream out;
    // Without a frame no version can be settled. That is found out before the first byte goes out,
    // so the stream stays empty and not half written.
    EXPECT_GIF_ERROR(image.ImageHeader()->SaveToStream(&out), "Unsupported GIF version");
    EXPECT_EQ(out.Size(), 0);
}

// --- Frames -------------------------------------------------------------------

TEST(Frame, PlacedFrameHasZeroPixelsInRowOrder) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    // A frame counts as empty until it is given a size.
    EXPECT_TRUE(frame.IsEmpty());
    frame.PlaceFrame(0, 0, 3, 2);
    ASSERT_EQ(frame.IndexDataSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frame.IndexData()[i], 0);
    // Rows follow each other without padding: index 5 is row 1 times width 3 plus column 2.
    frame.IndexData()[5] = 9;
    EXPECT_EQ(frame.PixelAt(2, 1), 9);
    EXPECT_EQ(frame.ScanlineAt(1), frame.IndexData() + 3);
    EXPECT_FALSE(frame.IsEmpty());
    // A new width makes a new pixel block of 5 * 2 = 10, and the column gained reads as 0.
    frame.SetBoundsPart(bpWidth, 5);
    EXPECT_EQ(frame.IndexDataSize(), 10);
    EXPECT_EQ(frame.PixelAt(4, 1), 0);
    frame.SetBoundsPart(bpLeft, 7);  // the size stays: pixels are kept
    EXPECT_EQ(frame.IndexDataSize(), 10);
    EXPECT_EQ(frame.GetBoundsPart(bpLeft), 7);
    // An unknown part answers 0 and does not raise.
    EXPECT_EQ(frame.GetBoundsPart(99), 0);
    // Right and bottom are exclusive: 7 + 5 = 12 and 0 + 2 = 2.
    EXPECT_EQ(frame.FrameBoundsRect(), Rect(7, 0, 12, 2));
}

TEST(Frame, PixelCoordinatesAreChecked) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.PlaceFrame(0, 0, 3, 2);
    // Valid columns run from 0 to 2 and rows from 0 to 1, so 3 and 2 are the first values past the
    // end.
    EXPECT_GIF_ERROR(frame.PixelAt(3, 0), "Invalid pixel coordinates");
    EXPECT_GIF_ERROR(frame.PixelAt(0, 2), "Invalid pixel coordinates");
    EXPECT_GIF_ERROR(frame.PixelAt(-1, 0), "Invalid pixel coordinates");
    EXPECT_GIF_ERROR(frame.ScanlineAt(-1), "Invalid pixel coordinates");
    TGIFSubImage flat(&image);
    flat.PlaceFrame(0, 0, 0, 1);
    // Row 0 lies within the height of 1, but a width of 0 leaves no pixels to point at, so the
    // complaint is about the empty image and not the coordinate.
    EXPECT_GIF_ERROR(flat.ScanlineAt(0), "Image is empty");
}

// One placement on a square screen. The offset and extent serve first as left and width, then as
// top and height, and the same grown size is expected both times. The warnings are those of the
// width pass.
struct PlaceCase {
    const char* name;
    int imageSize;  // both width and height
    uint16_t offset;
    uint16_t extent;
    int grownSize;
    std::vector<std::string> warnings;
};

class PlaceFrameTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceFrameTest, GrowsTheScreen) {
    const PlaceCase& c = GetParam();
    TGIFImage image;
    Recorder rec;
    rec.Attach(image);
    image.SetWidth(c.imageSize);
    image.SetHeight(c.imageSize);
    TGIFSubImage frame(&image);
    // A height of 0 keeps this call to the width alone; the second frame does the same for the
    // height.
    frame.PlaceFrame(c.offset, 0, c.extent, 0);
    EXPECT_EQ(image.GetWidth(), c.grownSize);
    EXPECT_EQ(rec.warnings, c.warnings);
    // Cleared so that the second comparison sees only what the height pass reports.
    rec.warnings.clear();
    TGIFSubImage tall(&image);
    tall.PlaceFrame(0, c.offset, 0, c.extent);
    EXPECT_EQ(image.GetHeight(), c.grownSize);
    std::vector<std::string> expected = c.warnings;
    // Only the first message names the direction; the one about the logical screen is the same for
    // both.
    if (!expected.empty()) expected[0] = "Image height too small for contained frames";
    EXPECT_EQ(rec.warnings, expected);
}

// The frame ends at 10 + 20 = 30. A screen of 25 grows to that with two warnings, a screen of 0
// takes the size silently, and a screen of 40 is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceFrameTest,
    ::testing::Values(PlaceCase{"TooSmall", 25, 10, 20, 30,
                                {"Image width too small for contained frames", "Image exceeds Logical Screen size"}},
                      PlaceCase{"EmptyScreen", 0, 10, 20, 30, {}},
                      PlaceCase{"Fits", 40, 10, 20, 40, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Local colours plus the frame's packed byte before and after PrepareFields. Bit 7 announces a
// local table, bit 6 interlacing and bit 5 sorting, bits 3 and 4 are reserved, and bits 0 to 2
// hold the table size as bits less one.
struct FramePackedCase {
    const char* name;
    int localColors;
    bool sorted;
    uint8_t before;
    uint8_t after;
};

class FramePrepareFieldsTest : public ::testing::TestWithParam<FramePackedCase> {};

TEST_P(FramePrepareFieldsTest, PackedByte) {
    const FramePackedCase& c = GetParam();
    TGIFImage image;
    TGIFSubImage frame(&image);
    for (int i = 0; i < c.localColors; ++i) frame.LocalColorMap()->AppendColor(i);
    frame.LocalColorMap()->SetSorted(c.sorted);
    // The starting byte matters, because PrepareFields keeps some of its bits and replaces the
    // others.
    frame.SetImagePacked(c.before);
    frame.PrepareFields();
    EXPECT_EQ(frame.ImagePacked(), c.after);
}

// Without a table the interlace and reserved bits survive and the rest is cleared: 0xFF becomes
// 0x58, 0xA7 becomes 0. With a table only interlacing is kept: 0x58 with 3 colours becomes 0x80 +
// 0x40 + 0x01 = 0xC1. For 200 sorted colours the reserved 0x18 goes and 0x80 + 0x20 + 0x07 = 0xA7
// remains.
INSTANTIATE_TEST_SUITE_P(Cases, FramePrepareFieldsTest,
                         ::testing::Values(FramePackedCase{"NoTableKeepsInterlaceAndReserved", 0, false, 0xFF, 0x58},
                                           FramePackedCase{"NoTableClear", 0, false, 0xA7, 0x00},
                                           FramePackedCase{"TwoColours", 2, false, 0x00, 0x80},
                                           FramePackedCase{"InterlacedKept", 3, false, 0x58, 0xC1},
                                           FramePackedCase{"Sorted200", 200, true, 0x18, 0xA7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, RequiredVersionAndEffectiveMap) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    EXPECT_EQ(frame.RequiredVersion(), fv87a);
    // With colours in neither map the answer is the frame's own empty map, not the global one and
    // not null.
    EXPECT_EQ(frame.EffectiveColorMap(), frame.LocalColorMap());
    image.GlobalColorTable()->AppendColor(clRed);
    EXPECT_EQ(frame.EffectiveColorMap(), image.GlobalColorTable());
    // A single local colour is enough to put the global table aside for this frame.
    frame.LocalColorMap()->AppendColor(clBlue);
    EXPECT_EQ(frame.EffectiveColorMap(), frame.LocalColorMap());
    frame.LocalColorMap()->SetSorted(true);
    EXPECT_EQ(frame.RequiredVersion(), fv89a);
    // The flag is taken back so that the comment extension alone has to ask for 89a.
    frame.LocalColorMap()->SetSorted(false);
    frame.Extensions()->AppendItem(std::make_unique<TGIFCommentExtension>(&frame));
    EXPECT_EQ(frame.RequiredVersion(), fv89a);
}

TEST(Frame, DestroyingAFrameTakesItOutOfTheList) {
    TGIFImage image;
    image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));
    image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));
    TGIFSubImage* first = image.FrameAt(0);
    TGIFSubImage* second = image.FrameAt(1);
    // The list owns the frame, so the destructor has to unhook it; otherwise the list would keep a
    // dangling pointer and free it a second time.
    delete first;  // the frame leaves the list on its own
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameAt(0), second);
    // The second frame has moved to index 0, and index 1 is now out of range.
    EXPECT_THROW(image.FrameList()->ItemAt(1), EListError);
}

TEST(Frame, WritesExtensionsDescriptorTableAndPixelData) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.Extensions()->AppendItem(std::make_unique<TGIFCommentExtension>(&frame));
    frame.PlaceFrame(1, 2, 3, 1);
    for (TColor c : {clRed, clLime, clBlue}) frame.LocalColorMap()->AppendColor(c);
    TMemoryStream out;
    // The parts go out in the order the format needs: extensions, descriptor, table, pixels. The
    // table was filled after the frame was placed, which makes no difference.
    frame.SaveToStream(&out);
    // A comment without lines is one sub-block holding a NUL byte.
    const Bytes expected = Cat({{0x21, 0xFE, 0x01, 0x00, 0x00},
                                {0x2C, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x01, 0x00, 0x81},
                                {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0},
                                // min code size 2; codes clear 4, 0, 6 (00), end 5 at 3 bits
                                {0x02, 0x02, 0x84, 0x0B, 0x00}});
    // Codes are packed from the low bit up: 4 + 0 * 8 + 6 * 64 + 5 * 512 = 0xB84, written as 84
    // 0B. The 02 before them is the length of that sub-block and the closing 00 ends the data.
    EXPECT_EQ(Contents(out), expected);
}

TEST(Frame, PixelsPastTheirTableAreWrittenWithATableThatShowsThemBlack) {
    // Every entry of the table as written holds (a local table of 3 colours is
    // written with 4, the last black); past it the frame gets a table of its
    // own, its colours then black: the local table widened, the global one
    // copied (even where another frame's table is wider), or black alone
    // where there is no table at all.
    struct Case {
        const char* name;
        int localColors, globalColors, otherFrameColors;
        int past;           // the pixel past the table
        // The smallest power of two that includes the index in past: 5 needs 6 entries and so gets
        // 8, 15 needs 16.
        int writtenColors;  // entries of the frame's table as read back (0: none)
    };
    // In the first case index 3 falls on the padding of a table of 3, so the usual 4 entries are
    // enough. In the third, the other frame's 16 colours would cover index 15 in bit depth, but
    // the global table itself has only 2, so the first frame still needs its own.
    for (const Case& c : {Case{"local table of 3", 3, 16, 0, 3, 4}, Case{"local table of 2", 2, 16, 0, 5, 8},
                          Case{"global table of 2", 0, 2, 16, 15, 16}, Case{"no table at all", 0, 0, 0, 2, 4}}) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        for (int i = 0; i < c.globalColors; ++i) image.GlobalColorTable()->AppendColor(clWhite);
        auto frame = std::make_unique<TGIFSubImage>(&image);
        auto other = std::make_unique<TGIFSubImage>(&image);
        for (int i = 0; i < c.localColors; ++i) frame->LocalColorMap()->AppendColor(clRed);
        for (int i = 0; i < c.otherFrameColors; ++i) other->LocalColorMap()->AppendColor(clBlue);
        frame->PlaceFrame(0, 0, 2, 1);
        other->PlaceFrame(0, 0, 1, 1);
        // Ownership moves to the list below; the pointer stays valid because the frame itself does
        // not move.
        TGIFSubImage* f = frame.get();
        image.FrameList()->AppendItem(std::move(frame));
        image.FrameList()->AppendItem(std::move(other));
        // Pixel 0 keeps index 0, so the test also sees that the real colours survive next to the
        // black ones added.
        f->ScanlineAt(0)[1] = static_cast<uint8_t>(c.past);
        for (EncoderKind kind : {ekLZW, ekRLE}) {
            SCOPED_TRACE(kind == ekLZW ? "LZW" : "RLE");
            image.EncoderSetting = kind;
            TMemoryStream out;
            image.SaveToStream(&out);
            // Saving leaves the position at the end, so it has to go back before the stream is
            // read.
            out.SetPosition(0);
            TGIFImage again;
            again.LoadFromStream(&out);
            TGIFSubImage* read = again.FrameAt(0);
            EXPECT_EQ(read->ScanlineAt(0)[0], 0);
            EXPECT_EQ(read->ScanlineAt(0)[1], c.past);
            TGIFColorMap* shown = read->EffectiveColorMap();
            ASSERT_EQ(shown->ColorCount(), c.writtenColors > 0 ? c.writtenColors : shown->ColorCount());
            // A local table is expected when the frame had one or when the pixel lies past the
            // global one. In the third case the frame had none and comes back with 16 entries of
            // its own.
            EXPECT_EQ(read->LocalColorCount(), c.localColors > 0 || c.past >= c.globalColors ? c.writtenColors : 0);
            EXPECT_EQ(shown->ColorAt(c.past), clBlack);
            // Index 0 shows the first colour of the table the frame started from: local red, else
            // global white, else the black of a table made from nothing.
            EXPECT_EQ(shown->ColorAt(0), c.localColors > 0 ? clRed : c.globalColors > 0 ? clWhite : clBlack);
        }
    }
}

TEST(Frame, AnImageWithoutTablesWhosePixelsAreAll0IsWrittenWithoutATable) {
    TGIFImage image;
    auto frame = std::make_unique<TGIFSubImage>(&image);
    // Fresh pixels are all 0. Index 0 is past an empty table too, but unlike the index 2 in the
    // test above it does not make the writer add a table.
    frame->PlaceFrame(0, 0, 2, 1);
    image.FrameList()->AppendItem(std::move(frame));
    TMemoryStream out;
    image.SaveToStream(&out);
    out.SetPosition(0);
    TGIFImage again;
    again.LoadFromStream(&out);
    EXPECT_EQ(again.GlobalColorTable()->ColorCount(), 0);
    EXPECT_EQ(again.FrameAt(0)->LocalColorCount(), 0);
}

TEST(Frame, EmptyFrameWritesOnlyItsExtensions) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    auto comment = std::make_unique<TGIFCommentExtension>(&frame);
    comment->CommentLines()->Add("abc");
    frame.Extensions()->AppendItem(std::move(comment));
    TMemoryStream out;
    frame.SaveToStream(&out);
    // The frame was never placed, so no descriptor, table or pixel data follows. The comment's
    // text is one sub-block: length 3, "abc", then the 00 that ends the extension.
    EXPECT_EQ(Contents(out), Cat({{0x21, 0xFE, 0x03}, Text("abc"), {0x00}}));
}

}  // namespace
