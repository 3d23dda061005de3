// The image on the clipboard: the "GIF Image" block and the bitmap, copying
// and pasting, and the failures.
#include <gtest/gtest.h>

#include <cstring>

#include "FrameTestSupport.h"
#include "PainterTestSupport.h"

using namespace korvane::win;

namespace {

using frames::AddFrame;
using frames::TestImage;

// Opens the clipboard for a test and leaves it closed and empty.
class ClipboardTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
    }
    void TearDown() override {
        EmptyClipboard();
        CloseClipboard();
    }
};

// A 3 x 2 screen with three frames of the test colours.
void MakeThreeFrames(TGIFImage& image) {
    AddFrame(image, 0, 0, 3, 2, {0, 1, 2, 3, 0, 1});
    AddFrame(image, 1, 0, 2, 2, {2, 2, 2, 2});
    AddFrame(image, 0, 1, 3, 1, {3, 3, 3}, 3);
}

Bytes StreamOf(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(&stream);
    return Contents(stream);
}

// What copying an image answered.
struct Offered {
    WORD format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
};

// Copies the image as a program does: the image places its GIF block, the
// caller the bitmap and palette it answers.
Offered Copy(TGIFImage& image) {
    Offered offered;
    image.SaveToClipboardFormat(offered.format, offered.data, offered.palette);
    EXPECT_NE(SetClipboardData(CF_BITMAP, offered.data), nullptr);
    if (offered.palette != nullptr) SetClipboardData(CF_PALETTE, offered.palette);
    return offered;
}

Bytes BlockBytes(HANDLE data) {
    auto* block = HandleCast<HGLOBAL>(data);
    const size_t size = GlobalSize(block);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    Bytes copy(bytes, bytes + size);
    GlobalUnlock(block);
    return copy;
}

TEST_F(ClipboardTransfer, AnEmptyImageOffersNothing) {
    TGIFImage image;
    WORD format = 77;
    HANDLE data = HandleCast<HANDLE>(uintptr_t{0x1234});
    HPALETTE palette = nullptr;
    image.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 77);
    EXPECT_EQ(data, HandleCast<HANDLE>(uintptr_t{0x1234}));
    EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(ClipboardTransfer, CopyingOffersTheFirstFrameAsBitmapAndEveryFrameAsGIFData) {
    TestImage source(3, 2);
    MakeThreeFrames(source.image);
    const Offered offered = Copy(source.image);
    EXPECT_EQ(offered.format, CF_BITMAP);
    ASSERT_EQ(GetObjectType(offered.data), OBJ_BITMAP);
    BITMAP info;
    ASSERT_NE(GetObject(offered.data, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);

    HANDLE block = GetClipboardData(GifClipboardFormat());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(BlockBytes(block), StreamOf(source.image));

    // Pasting the GIF block gives back every frame.
    TGIFImage pasted;
    pasted.LoadFromClipboardFormat(static_cast<WORD>(GifClipboardFormat()), nullptr, nullptr);
    ASSERT_EQ(pasted.FrameCount(), 3);
    EXPECT_EQ(StreamOf(pasted), StreamOf(source.image));
    // The clipboard keeps its block.
    EXPECT_EQ(GetClipboardData(GifClipboardFormat()), block);
}

TEST_F(ClipboardTransfer, PastingOnlyTheBitmapGivesAOneFrameImageOfItsPixels) {
    TestImage source(3, 2);
    MakeThreeFrames(source.image);
    Copy(source.image);

    TGIFImage pasted;
    pasted.ReductionSetting = rdNone;  // keep the exact colours of the bitmap
    pasted.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr);
    ASSERT_EQ(pasted.FrameCount(), 1);
    EXPECT_EQ(pasted.Width(), 3);
    EXPECT_EQ(pasted.Height(), 2);
    TGIFSubImage* frame = pasted.FrameAt(0);
    const TColor expected[] = {frames::kColors[0], frames::kColors[1], frames::kColors[2],
                               frames::kColors[3], frames::kColors[0], frames::kColors[1]};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frame->LocalColorMap()->ColorAt(frame->IndexData()[i]), expected[i]) << i;
}

TEST_F(ClipboardTransfer, OtherFormatsAndMissingDataAreUnsupported) {
    TGIFImage image;
    EXPECT_GIF_ERROR(image.LoadFromClipboardFormat(CF_TEXT, nullptr, nullptr), "Unsupported clipboard format");
    // Nothing on the clipboard under either format.
    EXPECT_GIF_ERROR(image.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr), "Unsupported clipboard format");
    EXPECT_GIF_ERROR(image.LoadFromClipboardFormat(static_cast<WORD>(GifClipboardFormat()), nullptr, nullptr),
                     "Unsupported clipboard format");
}

TEST_F(ClipboardTransfer, ABrokenGIFBlockFailsLikeLoadingAndLeavesTheClipboardAlone) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(block), "GIF89a", 6);
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(GifClipboardFormat(), block), nullptr);
    TGIFImage image;
    EXPECT_GIF_ERROR(image.LoadFromClipboardFormat(static_cast<WORD>(GifClipboardFormat()), nullptr, nullptr),
                     "Premature end of data");
    EXPECT_EQ(GlobalFlags(block), 0u);  // still there, unlocked
}

class ClipboardWhilePlaying : public painter_test::PainterTest {};

TEST_F(ClipboardWhilePlaying, APlayingAnimationStillOffersItsFirstFrame) {
    using namespace painter_test;
    // Frame 0 red; frame 1 blue, held with a wait that only a stop ends.
    auto image = MakeAnimation(2, 1, {FrameSpec{0, 0, 2, 1, kRed, 10, fdKeep},
                                      FrameSpec{0, 0, 2, 1, kBlue, static_cast<int>(TFakeClock::kBlockingWait / 10), fdKeep},
                                      FrameSpec{0, 0, 2, 1, kLime, 10, fdKeep}});
    image->DrawFlags = dfThreaded | dfPlayAnimation | dfRepeat;
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_TRUE(clock.WaitUntilBlocked());
    ASSERT_EQ(image->CachedBitmap()->Canvas()->Pixels(0, 0), clBlue);  // the painter shows frame 1

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    WORD format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    image->SaveToClipboardFormat(format, data, palette);
    TBitmap copied;
    copied.LoadFromClipboardFormat(format, data, palette);
    EXPECT_EQ(copied.Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(copied.Canvas()->Pixels(1, 0), clRed);
    DeleteObject(HandleCast<HGDIOBJ>(data));
    if (palette != nullptr) DeleteObject(palette);
    EmptyClipboard();
    CloseClipboard();
    image->StopAllPainters();
    PumpUntilIdle(*image);
}

TEST(ClipboardTransferClosed, ARefusedBlockRaisesAndTheBitmapIsNotHandedOut) {
    // The clipboard is not open, so the GIF block cannot be placed.
    TestImage source(3, 2);
    MakeThreeFrames(source.image);
    WORD format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    EXPECT_GIF_ERROR(source.image.SaveToClipboardFormat(format, data, palette), "Failed to store GIF on clipboard");
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(CountClipboardFormats(), 0);
}

}  // namespace
