// Extensions: each kind read from annotated bytes, written back byte for byte,
// and every failure of the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "ModelTestSupport.h"

#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibMemory.h"
#endif

namespace {

// A frame of an image, and a helper that reads extension bytes into it.
struct FrameFixture {
    // Members are destroyed in reverse order of declaration, so the order here matters: with rec
    // below image, the recorder would be gone while the image it was attached to still exists.
    Recorder rec;  // outlives the image
    TGIFImage image;
    // Borrowed. The image's frame list takes the unique_ptr in the constructor, and this pointer
    // is fetched back from the list.
    TGIFSubImage* frame;
    TMemoryStream in;

    FrameFixture() {
        rec.Attach(image);
        image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));
        frame = image.FrameAt(0);
    }
    // Goes straight to the frame's extension list, so the bytes start at an extension introducer
    // and need no GIF header, screen descriptor or image data. An exception from the reader passes
    // through to the test.
    void Read(const Bytes& bytes) {
        Fill(in, bytes);
        frame->Extensions()->LoadFromStream(&in, frame);
    }
    TGIFExtension* At(int i) { return frame->Extensions()->ExtensionAt(i); }
    // Saves the extension list alone, without the header or the image, so the result can be
    // compared directly with the bytes given to Read.
    Bytes Written() {
        TMemoryStream out;
        frame->Extensions()->SaveToStream(&out);
        return Contents(out);
    }
};

// Introducer, application label, block size 11 and the 11 identifier characters. Tests append the
// data sub-blocks and the terminator.
const Bytes kNetscapeHead = Cat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0")});

TEST(GraphicControl, ReadsFlagsDelayAndIndex) {
    FrameFixture f;
    f.Read(fx::kControl);
    auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(f.At(0));
    ASSERT_NE(gce, nullptr);
    EXPECT_TRUE(gce->GetTransparentFlag());
    EXPECT_EQ(gce->GetDisposalMethod(), fdRestoreBackground);
    EXPECT_EQ(gce->GetDelayTime(), 10);
    EXPECT_EQ(gce->GetTransparentIndex(), 3);
    EXPECT_FALSE(gce->UserInputFlag());
    // The frame takes its transparency from the control extension linked to it, so the flag has to
    // show up here as well as on the extension.
    EXPECT_TRUE(f.frame->IsTransparent());
    EXPECT_EQ(f.frame->ControlExtension(), gce);
    EXPECT_EQ(f.Written(), fx::kControl);
    EXPECT_TRUE(f.rec.warnings.empty());
}

// An odd block size or terminator is read past without a test, and written
// as the four bytes that follow need it, so that other decoders read on.
TEST(GraphicControl, OddBlockSizeAndTerminatorAreReadAndWrittenSound) {
    FrameFixture f;
    // The packed byte 0x1E is 0001 1110 in binary: bit 0 (transparency) is clear, bit 1 (user
    // input) is set, and bits 2 to 4 give disposal method 7. The size byte 0x07 does not change
    // how many bytes are read: still four, then 0x55 in the terminator's place.
    const Bytes odd = {0x21, 0xF9, 0x07, 0x1E, 0x34, 0x12, 0xFF, 0x55};
    f.Read(odd);
    auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(f.At(0));
    EXPECT_EQ(static_cast<int>(gce->GetDisposalMethod()), 7);  // values beyond the members pass through
    EXPECT_TRUE(gce->UserInputFlag());
    EXPECT_FALSE(f.frame->IsTransparent());
    // The four body bytes come back untouched, while the size is written as 4 and the terminator
    // as 0.
    EXPECT_EQ(f.Written(), (Bytes{0x21, 0xF9, 0x04, 0x1E, 0x34, 0x12, 0xFF, 0x00}));
}

// Unlike a comment or plain text that is cut short, a control extension does not fail the load: it
// stays in the list with a warning. Its packed byte has the transparency bit set, yet the frame
// does not count as transparent.
TEST(GraphicControl, ShortBodyWarnsAndKeepsWhatArrived) {
    FrameFixture f;
    f.Read({0x21, 0xF9, 0x04, 0x01});
    EXPECT_EQ(f.rec.warnings, std::vector<std::string>{"Premature end of data"});
    auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(f.At(0));
    EXPECT_EQ(gce->ControlPacked(), 0x01);
    EXPECT_FALSE(f.frame->IsTransparent());
}

TEST(GraphicControl, Setters) {
    FrameFixture f;
    // Made on the stack and never put in the frame's list. It is declared after the fixture, so it
    // is destroyed before the frame it refers to.
    TGIFGraphicControlExtension gce(f.frame);
    gce.SetControlPacked(0xFF);
    gce.SetDisposalMethod(fdRestorePrevious);
    // The disposal method fills bits 2 to 4. Putting 3 in place of 7 turns 0xFF into 0xEF, with
    // the bits on both sides kept. Clearing the transparency bit below then gives 0xEE.
    EXPECT_EQ(gce.ControlPacked(), 0xEF);
    gce.SetTransparentFlag(false);
    EXPECT_FALSE(f.frame->IsTransparent());
    EXPECT_EQ(gce.ControlPacked(), 0xEE);
    // No colours anywhere: any index is taken.
    gce.SetTransparentIndex(20);
    EXPECT_EQ(gce.GetTransparentIndex(), 20);
    // With 16 colours in the global table, the valid indices are 0 to 15. From here on 20 is
    // refused: the index becomes 0 and a warning is raised, while 15, the last entry, is still
    // taken.
    for (int i = 0; i < 16; ++i) f.image.GlobalColorTable()->AppendColor(i);
    gce.SetTransparentIndex(20);
    EXPECT_EQ(gce.GetTransparentIndex(), 0);
    EXPECT_EQ(f.rec.warnings, std::vector<std::string>{"Invalid color index"});
    gce.SetTransparentIndex(15);
    EXPECT_EQ(gce.GetTransparentIndex(), 15);
}

TEST(GraphicControl, DestroyingTheLinkedExtensionClearsTheFrame) {
    FrameFixture f;
    f.Read(Cat({fx::kControl, fx::kControl}));
    ASSERT_EQ(f.frame->Extensions()->ItemCount(), 2);
    TGIFExtension* first = f.At(0);
    EXPECT_EQ(f.frame->ControlExtension(), first);  // the first one made is the link
    // Deleting an item directly also takes it out of the list that owns it, so the list is not
    // left with a dangling entry. The link from the frame is cleared too, and the second control
    // extension does not take its place.
    delete first;
    EXPECT_EQ(f.frame->Extensions()->ItemCount(), 1);
    EXPECT_EQ(f.frame->ControlExtension(), nullptr);
    EXPECT_FALSE(f.frame->IsTransparent());
}

TEST(Comment, SubBlocksAreLines) {
    FrameFixture f;
    f.Read({0x21, 0xFE, 0x02, 'a', 'b', 0x02, 'c', 'd', 0x00});
    auto* comment = dynamic_cast<TGIFCommentExtension*>(f.At(0));
    ASSERT_NE(comment, nullptr);
    ASSERT_EQ(comment->CommentLines()->Count(), 2);
    EXPECT_EQ(comment->CommentLines()->Get(0), "ab");
    EXPECT_EQ(comment->CommentLines()->Get(1), "cd");
}

TEST(Comment, ZeroByteEndsALine) {
    FrameFixture f;
    // The sub-block is four bytes long, so the zero after 'a' lies inside the data and is not the
    // terminator. The line stops there.
    f.Read({0x21, 0xFE, 0x04, 'a', 0x00, 'b', 'c', 0x00});
    auto* comment = dynamic_cast<TGIFCommentExtension*>(f.At(0));
    EXPECT_EQ(comment->CommentLines()->Get(0), "a");
}

// A sub-block holds at most 255 bytes, so 300 characters are written as 255 and 45. An empty line
// has to be dropped, because a sub-block of size 0 is the terminator and would end the comment
// before the long line.
TEST(Comment, LongLinesSplitAndEmptyLinesVanish) {
    FrameFixture f;
    auto comment = std::make_unique<TGIFCommentExtension>(f.frame);
    comment->CommentLines()->Add("abc");
    comment->CommentLines()->Add("");
    comment->CommentLines()->Add(std::string(300, 'x'));
    f.frame->Extensions()->AppendItem(std::move(comment));
    const Bytes written = f.Written();
    const Bytes expected = Cat({{0x21, 0xFE, 0x03}, Text("abc"), {0xFF}, Bytes(255, 'x'), {45}, Bytes(45, 'x'), {0}});
    EXPECT_EQ(written, expected);

    FrameFixture g;
    g.Read(written);
    auto* back = dynamic_cast<TGIFCommentExtension*>(g.At(0));
    // The split is not undone on reading. Two lines went in beside the empty one, and three come
    // back, since the reader makes a line of each of these sub-blocks.
    ASSERT_EQ(back->CommentLines()->Count(), 3);
    EXPECT_EQ(back->CommentLines()->Get(1).size(), 255u);
    EXPECT_EQ(back->CommentLines()->Get(2).size(), 45u);
}

TEST(Comment, TextCutShortFails) {
    FrameFixture f;
    EXPECT_GIF_ERROR(f.Read({0x21, 0xFE, 0x05, 'a', 'b'}), "Premature end of data");
    // An extension that fails while it is being read is not left half filled in the list.
    EXPECT_EQ(f.frame->Extensions()->ItemCount(), 0);
}

TEST(PlainText, RoundTrip) {
    FrameFixture f;
    // Grid 1,2 of 0x0130 x 4, cells 8 x 16, colours 1 and 0, then one line "Hi".
    const Bytes text = {0x21, 0x01, 0x0C, 0x01, 0x00, 0x02, 0x00, 0x30, 0x01, 0x04, 0x00,
                        0x08, 0x10, 0x01, 0x00, 0x02, 'H',  'i',  0x00};
    f.Read(text);
    auto* ext = dynamic_cast<TGIFTextExtension*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->TextBlock().GridWidth, 0x0130);
    EXPECT_EQ(ext->TextBlock().CharCellHeight, 16);
    EXPECT_EQ(ext->TextLines()->Get(0), "Hi");
    EXPECT_EQ(f.Written(), text);
    FrameFixture g;
    // The stream ends inside the 12-byte grid block, which raises an error, where a control
    // extension cut short merely warns.
    EXPECT_GIF_ERROR(g.Read({0x21, 0x01, 0x0C, 0x01, 0x00}), "Premature end of data");
}

TEST(Loop, ReadAndWriteNetscape) {
    FrameFixture f;
    // Two data sub-blocks, numbers in little-endian order. 03 01 05 00 has id 1 and a 16-bit loop
    // count of 5; 05 02 00 10 00 00 has id 2 and a 32-bit buffer size of 0x1000. A zero byte ends
    // them.
    const Bytes loop = Cat({kNetscapeHead, {0x03, 0x01, 0x05, 0x00, 0x05, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00}});
    f.Read(loop);
    auto* ext = dynamic_cast<TGIFAppExtNSLoop*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->LoopCount(), 5);
    EXPECT_EQ(ext->BufferSize(), 0x1000u);
    EXPECT_EQ(f.Written(), loop);
}

TEST(Loop, NewExtensionWritesTheShortForm) {
    FrameFixture f;
    f.frame->Extensions()->AppendItem(std::make_unique<TGIFAppExtNSLoop>(f.frame));
    // An extension that was given no buffer size writes no sub-block with id 2. The loop count
    // sub-block is written even when the count is 0.
    EXPECT_EQ(f.Written(), Cat({kNetscapeHead, {0x03, 0x01, 0x00, 0x00, 0x00}}));
}

// Both identifiers are read by the same class, so the instance has to remember which one it met.
// Writing a fixed identifier would turn this block into a NETSCAPE2.0 one.
TEST(Loop, AnimExtsKeepsItsIdentifier) {
    FrameFixture f;
    const Bytes loop = Cat({{0x21, 0xFF, 0x0B}, Text("ANIMEXTS1.0"), {0x03, 0x01, 0x02, 0x00, 0x00}});
    f.Read(loop);
    auto* ext = dynamic_cast<TGIFAppExtNSLoop*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->LoopCount(), 2);
    EXPECT_EQ(f.Written(), loop);
}

struct LoopCase {
    const char* name;
    Bytes data;  // after the 11 identifier bytes
    int loopCount;
    // Null when the load is expected to succeed. When it is set, the test returns after checking
    // the error and the empty list, and does not look at loopCount or warnings.
    const char* error;
    std::vector<std::string> warnings;
};

class LoopSubBlockTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopSubBlockTest, Reads) {
    const LoopCase& c = GetParam();
    FrameFixture f;
    if (c.error != nullptr) {
        EXPECT_GIF_ERROR(f.Read(Cat({kNetscapeHead, c.data})), c.error);
        EXPECT_EQ(f.frame->Extensions()->ItemCount(), 0);
        return;
    }
    f.Read(Cat({kNetscapeHead, c.data}));
    auto* ext = dynamic_cast<TGIFAppExtNSLoop*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->LoopCount(), c.loopCount);
    EXPECT_EQ(f.rec.warnings, c.warnings);
}

// Id 0x09 counts as id 1 because the low bits decide, and the spare byte 0x07 is skipped. Id 3 is
// skipped whole, so the count comes from the next sub-block. Size 2 leaves one byte for a two-byte
// count, and size 4 leaves three for a four-byte buffer size; both are invalid data. A stream that
// ends inside the count is an error, but one that ends after it is a warning: with size 9 the
// count 5 is already known when the skip runs out of bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopSubBlockTest,
    ::testing::Values(LoopCase{"Plain", {0x03, 0x01, 0x05, 0x00, 0x00}, 5, nullptr, {}},
                      LoopCase{"IdLowBitsAndTrailingByte", {0x04, 0x09, 0x05, 0x00, 0x07, 0x00}, 5, nullptr, {}},
                      LoopCase{"UnknownIdSkipped", {0x03, 0x03, 0x05, 0x00, 0x03, 0x01, 0x09, 0x00, 0x00}, 9, nullptr, {}},
                      LoopCase{"LoopTooShort", {0x02, 0x01, 0x05, 0x00}, 0, "Invalid GIF data", {}},
                      LoopCase{"BufferTooShort", {0x04, 0x02, 0x05, 0x00, 0x00, 0x00}, 0, "Invalid GIF data", {}},
                      LoopCase{"PayloadCut", {0x03, 0x01, 0x05}, 0, "Premature end of data", {}},
                      LoopCase{"EndsWithoutTerminator", {0x03, 0x01, 0x05, 0x00}, 5, nullptr, {"Premature end of data"}},
                      LoopCase{"SkipBeyondTheEnd", {0x09, 0x01, 0x05, 0x00}, 5, nullptr, {"Premature end of data"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationExtension, UnknownIdentifierIsHeldRawAndWrittenBack) {
    FrameFixture f;
    const Bytes app = Cat({{0x21, 0xFF, 0x0B}, Text("XMP DataXMP"), {0x05, 1, 2, 3, 4, 5, 0x00}});
    f.Read(app);
    auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->SignatureText(), "XMP DataXMP");
    ASSERT_EQ(ext->BlockCount(), 1);
    EXPECT_EQ(ext->BlockAt(0)->SubBlockSize(), 5);
    // The sub-block holds the bytes 1 to 5 without the size byte, so index 4 is its last one.
    EXPECT_EQ(ext->BlockAt(0)->BlockBytes()[4], 5);
    EXPECT_EQ(f.Written(), app);
    // Its first data sub-block is as short as a short block size byte: no warning.
    EXPECT_TRUE(f.rec.warnings.empty());
}

// The same letters in lower case do not match the registered identifier, so the block is held raw
// even though its data would make a valid loop count.
TEST(ApplicationExtension, IdentifierIsComparedWithCase) {
    FrameFixture f;
    f.Read(Cat({{0x21, 0xFF, 0x0B}, Text("netscape2.0"), {0x03, 0x01, 0x05, 0x00, 0x00}}));
    EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(f.At(0)), nullptr);
}

TEST(ApplicationExtension, BlockSizeTenLeavesTheLastIdentifierByteZero) {
    FrameFixture f;
    f.Read(Cat({{0x21, 0xFF, 0x0A}, Text("ABCDEFGH12"), {0x01, 0x42, 0x00}}));
    auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    ASSERT_EQ(ext->BlockCount(), 1);
    // The size is written as 11 whatever was read. The ten characters are followed by a zero for
    // the missing eleventh, so this block does not come back byte for byte.
    EXPECT_EQ(f.Written(), Cat({{0x21, 0xFF, 0x0B}, Text("ABCDEFGH12"), {0x00, 0x01, 0x42, 0x00}}));
}

TEST(ApplicationExtension, LargerBlockKeepsElevenBytesAndTheRawData) {
    FrameFixture f;
    // Size 13 covers the 11 identifier bytes and two more. The two 0xEE bytes have to be passed
    // over before the data; otherwise the first would be taken for the size of a sub-block.
    f.Read(Cat({{0x21, 0xFF, 0x0D}, Text("ABCDEFGH123"), {0xEE, 0xEE}, {0x01, 0x42, 0x00}}));
    auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(f.At(0));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->SignatureText(), "ABCDEFGH123");
    ASSERT_EQ(ext->BlockCount(), 1);
    EXPECT_EQ(f.in.Position(), f.in.Size());
}

struct BadExtensionCase {
    const char* name;
    Bytes bytes;
    const char* error;
};

class BadExtensionTest : public ::testing::TestWithParam<BadExtensionCase> {};

TEST_P(BadExtensionTest, Raises) {
    FrameFixture f;
    // In this table the load ends with an exception, and the extension being read must not remain
    // in the list.
    EXPECT_GIF_ERROR(f.Read(GetParam().bytes), GetParam().error);
    EXPECT_EQ(f.frame->Extensions()->ItemCount(), 0);
}

// Where the label or the block size cannot be read, the message is "Unknown extension type", here
// raised as an error; a complete block with an unknown label raises the same text as a mere
// warning. An identifier cut short gives a different message with block size 10 than with 11.
// Blocks kept raw can run out in the head (size 8 with four bytes left) or in a data sub-block
// (size 4 with one byte left).
INSTANTIATE_TEST_SUITE_P(
    Cases, BadExtensionTest,
    ::testing::Values(
        BadExtensionCase{"BlockSizeMissing", {0x21, 0xFF}, "Unknown extension type"},
        BadExtensionCase{"IdentifierCut", Cat({{0x21, 0xFF, 0x0B}, Text("NETS")}), "Premature end of data"},
        BadExtensionCase{"ShortIdentifierCut", Cat({{0x21, 0xFF, 0x0A}, Text("NETS")}), "Unknown extension type"},
        BadExtensionCase{"RawBlockCut", Cat({{0x21, 0xFF, 0x0B}, Text("ABCDEFGH123"), {0x05, 1, 2}}),
                         "Premature end of data"},
        BadExtensionCase{"LabelMissing", {0x21}, "Unknown extension type"},
        // Blocks that are kept raw: a sub-block cut short still ends the load.
        BadExtensionCase{"UnknownLabelSubBlockCut", {0x21, 0xF0, 0x03, 'a', 'b', 'c', 0x05, 1, 2},
                         "Premature end of data"},
        BadExtensionCase{"ShortAppHeadCut", Cat({{0x21, 0xFF, 0x08}, Text("ABCD")}), "Premature end of data"},
        BadExtensionCase{"ShortAppDataCut", Cat({{0x21, 0xFF, 0x08}, Text("ABCDEFGH"), {0x04, 1}}),
                         "Premature end of data"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Blocks that no class reads: kept in place, with a warning ----------------

struct KeptBlockCase {
    const char* name;
    Bytes bytes;  // the whole block, introducer to terminator
    uint8_t label;
    // For an application block of the wrong size the head counts as a sub-block too: eight head
    // bytes and then "xy" make 2.
    int blocks;  // sub-blocks held
    const char* warning;
};

class KeptBlockTest : public ::testing::TestWithParam<KeptBlockCase> {};

// Between a Graphic Control Extension and a comment, before an image: the block
// keeps its place, the comment after it reads from the right byte, and the
// block alone writes back exactly the bytes it was read from.
TEST_P(KeptBlockTest, StaysInPlaceAndWritesBackAsItStood) {
    const KeptBlockCase& c = GetParam();
    FrameFixture f;
    // The trailing 0x2C gives the list a regular place to stop, so that the warning expected below
    // can come from the kept block alone.
    f.Read(Cat({fx::kControl, c.bytes, fx::kComment, {0x2C}}));
    ASSERT_EQ(f.frame->Extensions()->ItemCount(), 3);
    EXPECT_EQ(f.At(0), f.frame->ControlExtension());
    auto* kept = dynamic_cast<TGIFUnknownExtension*>(f.At(1));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->ExtensionLabel(), c.label);
    EXPECT_EQ(kept->BlockCount(), c.blocks);
    auto* comment = dynamic_cast<TGIFCommentExtension*>(f.At(2));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->CommentLines()->Get(0), "abc");
    EXPECT_EQ(f.in.Position(), f.in.Size() - 1);  // at the Image Separator
    EXPECT_EQ(f.rec.warnings, std::vector<std::string>{c.warning});
    // The kept extension itself is the sender, so a handler can get at the block that the warning
    // is about. For a stray byte between extensions the sender is the list.
    EXPECT_EQ(f.rec.senders, std::vector<TObject*>{kept});
    // Saved by itself rather than through the list, so that its neighbours' bytes stay out of the
    // comparison.
    TMemoryStream out;
    kept->SaveToStream(&out);
    EXPECT_EQ(Contents(out), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptBlockTest,
    ::testing::Values(
        // Label 0xF0; sub-blocks "abc" and 01 02; terminator.
        KeptBlockCase{"UnknownLabel", {0x21, 0xF0, 0x03, 'a', 'b', 'c', 0x02, 0x01, 0x02, 0x00}, 0xF0, 2,
                      "Unknown extension type"},
        KeptBlockCase{"UnknownLabelWithoutData", {0x21, 0xF0, 0x00}, 0xF0, 0, "Unknown extension type"},
        // Zero bytes inside a sub-block are data, not the end of a line as in a comment.
        KeptBlockCase{"UnknownLabelZeroBytes", {0x21, 0x2A, 0x03, 0x00, 0x00, 0x00, 0x00}, 0x2A, 1,
                      "Unknown extension type"},
        // Block size 8 and its 8 bytes, then one data sub-block "xy"; terminator.
        KeptBlockCase{"ShortAppBlock", Cat({{0x21, 0xFF, 0x08}, Text("ABCDEFGH"), {0x02, 'x', 'y', 0x00}}), 0xFF, 2,
                      "Unsupported Application Extension block size"},
        // A 9-byte head that starts like "NETSCAPE2.0", then loop data: still no loop block.
        KeptBlockCase{"ShortAppBlockLikeALoop", Cat({{0x21, 0xFF, 0x09}, Text("NETSCAPE2"), {0x03, 0x01, 0x05, 0x00, 0x00}}),
                      0xFF, 2, "Unsupported Application Extension block size"},
        // Block size 0: the size byte is the terminator too.
        KeptBlockCase{"AppBlockSize0", {0x21, 0xFF, 0x00}, 0xFF, 0, "Unsupported Application Extension block size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeptBlock, DecidesTheVersionAndLetsTheImageLoad) {
    // An 87a stream: a block of label 0xF0 (one sub-block 01), a 2 x 1 image of
    // pixels 1, 1, the trailer.
    Recorder rec;
    TGIFImage image;
    rec.Attach(image);
    TMemoryStream in;
    // The header says 87a although the stream holds an extension. The reader accepts that, and the
    // version asked for at the end follows from what the image holds, not from this header.
    Fill(in, Cat({Text("GIF87a"), fx::kScreen2x1, {0x21, 0xF0, 0x01, 0x01, 0x00}, fx::kImage2x1, fx::kPixels11,
                  fx::kTrailer}));
    image.LoadFromStream(&in);
    ASSERT_EQ(image.FrameCount(), 1);
    TGIFSubImage* frame = image.FrameAt(0);
    ASSERT_EQ(frame->Extensions()->ItemCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFUnknownExtension*>(frame->Extensions()->ExtensionAt(0)), nullptr);
    // The pixels show that the reader went on at the right byte after the block, and did not lose
    // the image behind it.
    ASSERT_FALSE(frame->IsEmpty());
    EXPECT_EQ(frame->IndexData()[0], 1);
    EXPECT_EQ(frame->IndexData()[1], 1);
    EXPECT_EQ(rec.warnings, std::vector<std::string>{"Unknown extension type"});
    // Written again, the frame that holds an extension needs 89a.
    EXPECT_EQ(image.ImageVersion(), fv89a);
}

// Frame index, extension index and the bytes it writes alone, of every kept block.
using KeptPlaces = std::vector<std::tuple<int32_t, int32_t, Bytes>>;

// Gathers place and content together, so that comparing two results with == checks that no block
// was lost, added, moved or changed. Each block is saved to a fresh stream and thus gives its own
// bytes and nothing else.
KeptPlaces KeptBlocks(TGIFImage& image) {
    KeptPlaces kept;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFExtensionList* extensions = image.FrameAt(i)->Extensions();
        for (int32_t j = 0; j < extensions->ItemCount(); ++j) {
            if (dynamic_cast<TGIFUnknownExtension*>(extensions->ExtensionAt(j)) == nullptr) continue;
            TMemoryStream out;
            extensions->ExtensionAt(j)->SaveToStream(&out);
            kept.emplace_back(i, j, Contents(out));
        }
    }
    return kept;
}

// Files that other readers show and this one used to refuse: each loads, every
// kept block stands in the file as it writes itself, and a written copy of the
// image holds the same blocks in the same places.
TEST(KeptBlock, CorpusFilesKeepTheirBlocksThroughAWrittenCopy) {
    for (const char* name : {"ancell-gif-test-suite/unknown-extension.gif", "blink/short-app-extension-string.gif",
                             "image-gif/regression/issue-209-extension-block-type.gif"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = std::filesystem::path(KORVANE_CORPUS_DIR) / name;
        // Without the corpus the test is skipped instead of failed. GTEST_SKIP returns from the
        // whole test body, not just from this pass of the loop.
        if (!std::filesystem::is_regular_file(path)) GTEST_SKIP() << "corpus not present: " << path;
        TMemoryStream in;
        in.LoadFromFile(path.string());
        // The bytes as they stood on disk, held for the search below, which looks for each kept
        // block in them.
        const Bytes file = Contents(in);
        Recorder rec;
        TGIFImage image;
        rec.Attach(image);
        ASSERT_NO_THROW(image.LoadFromStream(&in));
        const KeptPlaces kept = KeptBlocks(image);
        ASSERT_FALSE(kept.empty());
        // One warning for each kept block, so nothing else in the file may raise one.
        EXPECT_EQ(rec.warnings.size(), kept.size());
        for (const auto& [frame, index, bytes] : kept)
            EXPECT_NE(std::search(file.begin(), file.end(), bytes.begin(), bytes.end()), file.end())
                << "frame " << frame << ", extension " << index << " is not written as it stood";

        TMemoryStream written;
        image.SaveToStream(&written);
        // Saving leaves the position behind the last byte written, and loading starts at the
        // current position.
        written.SetPosition(0);
        TGIFImage copy;
        ASSERT_NO_THROW(copy.LoadFromStream(&written));
        EXPECT_EQ(KeptBlocks(copy), kept);
    }
}

TEST(ExtensionList, StopsAtAStrayByteWithAWarning) {
    FrameFixture f;
    // The control extension takes bytes 0 to 7, so the stray zero is at offset 8. The list stops
    // in front of it and leaves it unread, and does not search on to the 0x2C.
    f.Read(Cat({fx::kControl, {0x00, 0x2C}}));
    EXPECT_EQ(f.frame->Extensions()->ItemCount(), 1);
    EXPECT_EQ(f.rec.warnings, std::vector<std::string>{"Invalid extension introducer"});
    EXPECT_EQ(f.rec.senders[0], f.frame->Extensions());
    EXPECT_EQ(f.in.Position(), 8);  // at the stray byte
}

TEST(ExtensionList, StopsAtSeparatorAndTrailer) {
    // The Image Separator and the Trailer end the list in the regular way: no warning, and the
    // byte is left in the stream for whoever reads the next block.
    for (uint8_t end : {0x2C, 0x3B}) {
        FrameFixture f;
        f.Read(Cat({fx::kComment, fx::kControl, {end}}));
        EXPECT_EQ(f.frame->Extensions()->ItemCount(), 2);
        EXPECT_EQ(f.in.Position(), f.in.Size() - 1);
        EXPECT_TRUE(f.rec.warnings.empty());
    }
}

// An extension that is loaded directly reads its own introducer and label and compares the label
// with that of its class. The messages differ from those of the list: a missing label is
// "Premature end of data" here, but "Unknown extension type" when the list has to choose a class
// first.
TEST(Extension, OwnHeadIsChecked) {
    FrameFixture f;
    TGIFCommentExtension comment(f.frame);
    TMemoryStream in;
    Fill(in, {0x21, 0xF9, 0x00});
    EXPECT_GIF_ERROR(comment.LoadFromStream(&in), "Internal error: Extension Instance does not match Extension Label");
    Fill(in, {0x2C, 0xFE, 0x00});
    EXPECT_GIF_ERROR(comment.LoadFromStream(&in), "Invalid extension introducer");
    Fill(in, {0x21});
    EXPECT_GIF_ERROR(comment.LoadFromStream(&in), "Premature end of data");
    EXPECT_EQ(comment.RequiredVersion(), fv89a);
}

TEST(Extension, FindExtensionClassLeavesTheStreamWhereItWas) {
    TMemoryStream in;
    Fill(in, Cat({kNetscapeHead, {0x03, 0x01, 0x00, 0x00, 0x00}}));
    // Position 1 is the label, just past the introducer. For label 0xFF the lookup has to read on
    // as far as the identifier to tell a loop block from other application blocks, and then go
    // back, so that the chosen class can read the block itself.
    in.SetPosition(1);
    EXPECT_EQ(TGIFExtension::FindExtensionClass(&in), TGIFAppExtNSLoop::ClassInfo());
    EXPECT_EQ(in.Position(), 1);
    Fill(in, {0x21, 0xFE, 0x00});
    in.SetPosition(1);
    EXPECT_EQ(TGIFExtension::FindExtensionClass(&in), TGIFCommentExtension::ClassInfo());
}

TEST(Registry, HoldsTheSixEntries) {
    EXPECT_EQ(LabelRegistry().LookupLabel(0x01), TGIFTextExtension::ClassInfo());
    EXPECT_EQ(LabelRegistry().LookupLabel(0xF9), TGIFGraphicControlExtension::ClassInfo());
    EXPECT_EQ(LabelRegistry().LookupLabel(0xFE), TGIFCommentExtension::ClassInfo());
    EXPECT_EQ(LabelRegistry().LookupLabel(0xFF), TGIFApplicationExtension::ClassInfo());
    EXPECT_EQ(LabelRegistry().LookupLabel(0x02), nullptr);
    TAppSignature anim{};
    // The signature is a plain run of bytes without a closing zero, so the characters are copied
    // by count and not as a C string.
    std::memcpy(anim.data(), "ANIMEXTS1.0", kAppSignatureSize);
    EXPECT_EQ(AppRegistry().LookupIdentifier(anim), TGIFAppExtNSLoop::ClassInfo());
}

}  // namespace

// --- Writing what was read, without changing what it shows ----------------------

namespace {

// The stream is gone when this returns, so the image has to hold all that the tests ask it for. No
// recorder is attached: errors still reach the test as exceptions, while warnings are not checked.
std::unique_ptr<TGIFImage> LoadedFrom(const Bytes& bytes) {
    TMemoryStream in;
    Fill(in, bytes);
    auto image = std::make_unique<TGIFImage>();
    image->LoadFromStream(&in);
    return image;
}

Bytes SavedBytes(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(&out);
    return Contents(out);
}

#ifdef KORVANE_HAVE_GIFLIB
// The image count giflib reads, -1 when it fails.
int GiflibImages(const Bytes& bytes) {
    MemoryReader input{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (gif == nullptr) return -1;
    // The count is used only when the whole file was decoded; a failure part of the way gives -1,
    // the same as a failed open. It has to be taken before DGifCloseFile, which frees gif.
    const int images = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return images;
}
#endif

}  // namespace

TEST(CommentExtension, WithoutTextIsWrittenAsOneNulSubBlockThatGiflibReads) {
    // 21 FE 00 would make giflib take the image descriptor after it for a
    // sub-block of the comment.
    auto image = LoadedFrom(fx::Still());
    TGIFSubImage* frame = image->FrameAt(0);
    auto comment = std::make_unique<TGIFCommentExtension>(frame);
    // The list takes over the unique_ptr, so this borrowed pointer is how the loop changes the
    // lines of the same extension between saves.
    TGIFCommentExtension* raw = comment.get();
    frame->Extensions()->AppendItem(std::move(comment));
    // No lines, one empty line and two empty lines have no text to write in common, and all three
    // must give the same bytes.
    for (const std::vector<std::string>& lines : {std::vector<std::string>{}, std::vector<std::string>{""},
                                                  std::vector<std::string>{"", ""}}) {
        raw->CommentLines()->Clear();
        for (const std::string& line : lines) raw->CommentLines()->Add(line);
        const Bytes written = SavedBytes(*image);
        // Introducer, label, a sub-block of size 1 holding a zero, the terminator, and then the
        // Image Separator. Having 0x2C in the pattern proves that the image follows directly.
        const Bytes nul = {0x21, 0xFE, 0x01, 0x00, 0x00, 0x2C};
        EXPECT_NE(std::search(written.begin(), written.end(), nul.begin(), nul.end()), written.end());
        auto again = LoadedFrom(written);
        EXPECT_EQ(again->FrameAt(0)->IndexDataSize(), 2);
        const std::vector<std::string> comments = again->Comments();
        // The zero byte reads back as one empty line, so the comment survives as an empty text and
        // does not vanish.
        ASSERT_EQ(comments.size(), 1u);
        EXPECT_EQ(comments[0], "");
#ifdef KORVANE_HAVE_GIFLIB
        EXPECT_EQ(GiflibImages(written), 1);
#endif
    }
    const std::string corpus = std::string(KORVANE_CORPUS_DIR) + "/ancell-gif-test-suite/nul-comment.gif";
    if (std::filesystem::exists(corpus)) {
        TGIFImage file;
        file.LoadFromFile(corpus);
#ifdef KORVANE_HAVE_GIFLIB
        EXPECT_EQ(GiflibImages(SavedBytes(file)), 1);
#endif
    }
}

TEST(ControlExtension, OfAFrameWithoutAnImageIsNotGivenToTheNextImage) {
    // tests/data/optimizer/control-apart-from-its-image.gif: a control
    // extension (transparent index 0, delay 100), a zero byte, then an opaque
    // 16 x 16 image of which 32 pixels have index 0. The reader holds the
    // extension in a frame without an image.
    TGIFImage image;
    image.LoadFromFile(std::string(KORVANE_TEST_DATA_DIR) + "/optimizer/control-apart-from-its-image.gif");
    ASSERT_EQ(image.FrameCount(), 2);
    ASSERT_TRUE(image.FrameAt(0)->IsEmpty());
    ASSERT_NE(image.FrameAt(0)->ControlExtension(), nullptr);
    const Bytes pixels(image.FrameAt(1)->IndexData(), image.FrameAt(1)->IndexData() + 256);
    // These 32 pixels would turn see-through if the control extension, whose transparent index is
    // 0, were written in front of this image.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 32);
    for (EncoderKind kind : {ekLZW, ekRLE}) {
        image.EncoderSetting = kind;
        auto again = LoadedFrom(SavedBytes(image));
        TGIFSubImage* shown = nullptr;
        // Looks for the frame that has pixels instead of using a fixed index, so the test does not
        // depend on whether the empty frame is written as a frame of its own.
        for (int32_t i = 0; i < again->FrameCount(); ++i)
            if (!again->FrameAt(i)->IsEmpty()) shown = again->FrameAt(i);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->IsTransparent());
        EXPECT_EQ(shown->DelayCentiseconds(), 0);
        // Together with the two checks above: neither the transparency nor the delay of 100 has
        // passed to the image, and no control extension is linked to it at all.
        EXPECT_EQ(shown->ControlExtension(), nullptr);
        EXPECT_EQ(Bytes(shown->IndexData(), shown->IndexData() + 256), pixels);
    }
    // A control extension in front of a plain-text extension of its own frame
    // governs that text, and stays.
    TGIFSubImage* apart = image.FrameAt(0);
    apart->Extensions()->AppendItem(std::make_unique<TGIFTextExtension>(apart));
    const Bytes written = SavedBytes(image);
    const Bytes controlThenText = {0x21, 0xF9};
    const auto control = std::search(written.begin(), written.end(), controlThenText.begin(), controlThenText.end());
    ASSERT_NE(control, written.end());
    // A control extension takes 8 bytes: introducer, label, size, four body bytes and terminator.
    // Offsets 8 and 9 from its start are therefore the introducer and label of the next block,
    // which has to be the plain text.
    EXPECT_EQ(*(control + 8), 0x21);
    EXPECT_EQ(*(control + 9), 0x01);
}

TEST(Frame, ATransparentIndexPastItsTableIsWrittenWithACodeSizeThatHoldsIt) {
    // A local table of two colours; pixels 0, 5, 1, 5 with transparent index
    // 5, as other writers make them and every viewer shows them.
    const Bytes file = Cat({fx::kGIF89a,
                            {0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},              // 4 x 1, no global table
                            {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x05, 0x00},        // transparent index 5
                            {0x2C, 0, 0, 0, 0, 0x04, 0x00, 0x01, 0x00, 0x80},        // local table of 2
                            {0xFF, 0, 0, 0, 0, 0xFF},                                // red, blue
                            {0x03, 0x03, 0x08, 0x15, 0x95, 0x00},                    // clear, 0, 5, 1, 5, end at 4 bits
                            fx::kTrailer});
    const Bytes pixels = {0, 5, 1, 5};
    auto loaded = LoadedFrom(file);
    TGIFImage& image = *loaded;
    ASSERT_EQ(Bytes(image.FrameAt(0)->IndexData(), image.FrameAt(0)->IndexData() + 4), pixels);
    ASSERT_EQ(image.FrameAt(0)->TransparentIndex(), 5);
    const Bytes written = SavedBytes(image);
    auto again = LoadedFrom(written);
    TGIFSubImage* read = again->FrameAt(0);
    EXPECT_EQ(Bytes(read->IndexData(), read->IndexData() + 4), pixels);
    ASSERT_TRUE(read->IsTransparent());
    EXPECT_EQ(read->ControlExtension()->GetTransparentIndex(), 5);
    // The code size byte after the 2-entry table: 3 bits hold index 5.
    const Bytes table = {0xFF, 0, 0, 0, 0, 0xFF};
    const auto at = std::search(written.begin(), written.end(), table.begin(), table.end());
    ASSERT_NE(at, written.end());
    // The table is 6 bytes long, and the code size byte follows it directly. Two colours alone
    // would need just the minimum of 2, where the clear code is 4 and the end code is 5, so a
    // pixel of 5 would read as the end of the data. With 3 the clear code is 8, and 0 to 7 are all
    // literals.
    EXPECT_EQ(*(at + 6), 3);
    // Another pixel past the table gives the frame a table that holds it,
    // black past the table's colours, as our painter shows it.
    image.FrameAt(0)->IndexData()[0] = 4;
    auto wider = LoadedFrom(SavedBytes(image));
    TGIFSubImage* widened = wider->FrameAt(0);
    EXPECT_EQ(Bytes(widened->IndexData(), widened->IndexData() + 4), (Bytes{4, 5, 1, 5}));
    // Colour tables have a power of two as their size, and 8 is the smallest that takes in both
    // index 4 and the transparent index 5.
    ASSERT_EQ(widened->LocalColorCount(), 8);
    // The colours that were in the table keep their places; the added entry at index 4 is black.
    EXPECT_EQ(widened->LocalColorMap()->ColorAt(1), image.FrameAt(0)->LocalColorMap()->ColorAt(1));
    EXPECT_EQ(widened->LocalColorMap()->ColorAt(4), clBlack);
    EXPECT_EQ(widened->TransparentIndex(), 5);
#ifdef KORVANE_HAVE_GIFLIB
    EXPECT_EQ(GiflibImages(written), 1);
#endif
}
