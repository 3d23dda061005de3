// Making an animation one call at a time: a frame's delay, disposal and
// transparent colour, and the image's loop count, each making the extension
// that holds it when there is none, and refusing values the GIF format
// cannot store.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PainterTestSupport.h"
#include "gif/GIFImage.h"

using namespace korvane::win;

namespace {

using namespace painter_test;

// The length is passed along with the pointer because GIF data holds zero bytes, at which a string
// built from the pointer alone would end.
std::string Saved(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(&stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void LoadBytes(TGIFImage& image, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position behind the last byte, so without this step the load would start
    // at the end of the data.
    stream.SetPosition(0);
    image.LoadFromStream(&stream);
}

// Counts by dynamic type, each match adding 1 and each other extension 0. A frame without an
// extension list counts as 0.
int32_t ControlExtensionsOf(TGIFSubImage* frame) {
    int32_t count = 0;
    if (TGIFExtensionList* list = frame->ExtensionsIfAny())
        for (int32_t i = 0; i < list->ItemCount(); ++i)
            count += dynamic_cast<TGIFGraphicControlExtension*>(list->ExtensionAt(i)) != nullptr;
    return count;
}

TEST(OneLineMaking, FrameSettersMakeOneControlExtensionAndAreWrittenAsSet) {
    auto image = MakeAnimation(4, 2, {{.width = 4, .height = 2, .color = kRed}, {.width = 2, .color = kBlue}});
    TGIFSubImage* frame = image->FrameAt(1);
    // The setters below must start from no control extension, or the test would not show that they
    // make one.
    ASSERT_EQ(frame->ControlExtension(), nullptr);
    frame->SetDelayCentiseconds(25);
    frame->SetDisposal(fdRestorePrevious);
    frame->SetTransparentIndex(kBlue);
    // The first setter makes the extension and the two after it must find and reuse it; one made
    // per call would give 3 here.
    EXPECT_EQ(ControlExtensionsOf(frame), 1);
    EXPECT_EQ(frame->DelayCentiseconds(), 25);
    EXPECT_EQ(frame->Disposal(), fdRestorePrevious);
    EXPECT_EQ(frame->TransparentIndex(), kBlue);
    EXPECT_TRUE(frame->IsTransparent());

    // The Graphic Control Extension as written: 21 F9 04, packed (disposal
    // 3 << 2, transparent flag 1), delay 25 low byte first, index 3, 00.
    const std::string bytes = Saved(*image);
    // The explicit length 8 keeps the zero bytes in the pattern: without it the string would end
    // after 0x19, at 5 bytes. The packed byte is 12 + 1 = 0x0D, and 25 is 0x19.
    EXPECT_NE(bytes.find(std::string("\x21\xF9\x04\x0D\x19\x00\x03\x00", 8)), std::string::npos);
    TGIFImage read;
    LoadBytes(read, bytes);
    EXPECT_EQ(read.FrameAt(1)->DelayCentiseconds(), 25);
    EXPECT_EQ(read.FrameAt(1)->Disposal(), fdRestorePrevious);
    EXPECT_EQ(read.FrameAt(1)->TransparentIndex(), kBlue);
    // Frame 0 was never given a setting, so the setters on frame 1 must not have reached it.
    EXPECT_EQ(read.FrameAt(0)->ControlExtension(), nullptr);
}

TEST(OneLineMaking, NoTransparencyMakesNoExtensionAndClearsOne) {
    auto image = MakeAnimation(2, 1, {{.width = 2, .color = kRed}});
    TGIFSubImage* frame = image->FrameAt(0);
    // A frame with no control extension already has no transparency, so asking for none must not
    // add one.
    frame->SetTransparentIndex(kNoTransparentIndex);
    EXPECT_EQ(frame->ExtensionCount(), 0);
    frame->SetTransparentIndex(kRed);
    frame->SetTransparentIndex(kNoTransparentIndex);
    EXPECT_EQ(frame->TransparentIndex(), kNoTransparentIndex);
    EXPECT_FALSE(frame->IsTransparent());
    // Clearing the index keeps the extension in place, since it can also hold a delay and a
    // disposal.
    EXPECT_EQ(ControlExtensionsOf(frame), 1);
}

TEST(OneLineMaking, DisposalReachesEveryControlExtensionOfTheFrame) {
    auto image = MakeAnimation(2, 1, {{.width = 2, .color = kRed, .delay = 5, .disposal = fdKeep}});
    TGIFSubImage* frame = image->FrameAt(0);
    auto second = std::make_unique<TGIFGraphicControlExtension>(frame);
    second->SetDisposalMethod(fdRestoreBackground);
    frame->Extensions()->AppendItem(std::move(second));
    // The first extension says fdKeep and the added one fdRestoreBackground, and the frame reports
    // the latter. A setter that changed just the first would leave this answer as it is.
    ASSERT_EQ(frame->Disposal(), fdRestoreBackground);
    frame->SetDisposal(fdKeep);
    EXPECT_EQ(frame->Disposal(), fdKeep);
    EXPECT_EQ(frame->ControlExtension()->GetDisposalMethod(), fdKeep);
    EXPECT_EQ(frame->DelayCentiseconds(), 5);
}

// A frame drawn before it became transparent is drawn through a mask after.
TEST(OneLineMaking, ATransparentIndexSetLaterIsDrawnTransparent) {
    auto image = MakeAnimation(2, 1, {{.width = 2, .color = kRed, .pixels = {{1, 0, kBlue}}}});
    auto target = MakeTarget(2, 1, clWhite);
    // Drawing while the frame is still opaque comes first on purpose: whatever the image keeps
    // from this draw must not decide the next one.
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_EQ(target->Canvas()->Pixels(1, 0), clBlue);
    image->FrameAt(0)->SetTransparentIndex(kBlue);
    // A fresh white target is needed, as the old one already has blue at (1, 0), which would show
    // through the transparent pixel.
    target = MakeTarget(2, 1, clWhite);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(target->Canvas()->Pixels(1, 0), clWhite);
}

TEST(OneLineMaking, LoopCountIsSetOnTheFirstLoopExtensionOrAFirstOneIsMade) {
    auto image = MakeAnimation(2, 1, {{.width = 2, .color = kRed}, {.width = 2, .color = kBlue}});
    ASSERT_FALSE(image->LoopCount());
    image->SetLoopCount(0);
    // Zero is a count that is set, unlike no count at all: an empty result would not equal 0.
    EXPECT_EQ(image->LoopCount(), 0);
    ASSERT_EQ(image->FrameAt(0)->ExtensionCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(image->FrameAt(0)->Extensions()->ExtensionAt(0)), nullptr);
    TGIFImage read;
    LoadBytes(read, Saved(*image));
    EXPECT_EQ(read.LoopCount(), 0);

    // An image whose only loop extension is in front of its second frame.
    auto later = MakeAnimation(2, 1, {{.width = 2, .color = kRed}, {.width = 2, .color = kBlue, .loopCount = 9}});
    // The count 9 on frame 1 must become 3 in place, so frame 0 gains no extension.
    later->SetLoopCount(3);
    EXPECT_EQ(later->LoopCount(), 3);
    EXPECT_EQ(later->FrameAt(0)->ExtensionCount(), 0);
    later->SetLoopCount(std::nullopt);
    EXPECT_FALSE(later->LoopCount());
    EXPECT_EQ(later->FrameAt(1)->ExtensionCount(), 0);
}

TEST(OneLineMaking, ValuesTheFormatCannotHoldAreRefusedAndChangeNothing) {
    auto image = MakeAnimation(2, 1, {{.width = 2, .color = kRed}});
    TGIFSubImage* frame = image->FrameAt(0);
    // Has no frame to carry a loop extension. Its case below uses 0, a count in range, so the
    // missing frame is the sole reason to refuse.
    TGIFImage empty;
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { frame->SetDelayCentiseconds(-1); }, "Delay of -1 hundredths of a second is out of range (0 to 65535)"},
        {[&] { frame->SetDelayCentiseconds(65536); },
         "Delay of 65536 hundredths of a second is out of range (0 to 65535)"},
        {[&] { frame->SetDisposal(static_cast<FrameDisposal>(8)); }, "Disposal method 8 is out of range (0 to 7)"},
        {[&] { frame->SetTransparentIndex(-2); }, "Transparent index -2 is out of range (0 to 255, or -1 for none)"},
        {[&] { frame->SetTransparentIndex(256); }, "Transparent index 256 is out of range (0 to 255, or -1 for none)"},
        {[&] { image->SetLoopCount(-1); }, "Loop count -1 is out of range (0 to 65535)"},
        {[&] { image->SetLoopCount(65536); }, "Loop count 65536 is out of range (0 to 65535)"},
        {[&] { empty.SetLoopCount(0); }, "An image without frames cannot hold a loop count"},
    };
    // A call that returns without throwing is recorded as a failure and the loop goes on, so one
    // run reports each wrong case.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for: " << c.message;
        } catch (const GIFException& e) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Values must be checked before an extension is made: a setter that made one first and then
    // threw would leave a count of 1 here.
    EXPECT_EQ(frame->ExtensionCount(), 0);
    EXPECT_FALSE(image->LoopCount());
}

}  // namespace
