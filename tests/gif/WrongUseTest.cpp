// Wrong use of an image gets a clear exception and changes nothing: a painter
// begun twice, a frame index outside the frames, and changing an image while
// it is being composed, on the same thread or on another.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>

#include "PainterTestSupport.h"
#include "gif/GIFImage.h"

using namespace korvane::win;

namespace {

using namespace painter_test;

// Runs the call and returns the message of the exception it raises, so a test can compare the
// exact text. Only E and types derived from it are caught; an exception of another type passes
// through and fails the test.
template <class E>
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    // This text differs from the messages the tests expect, so a call that raises nothing shows up
    // as a mismatch.
    return "(no exception)";
}

// One frame is all red and the other all blue, so a single pixel tells which is showing.
std::unique_ptr<TGIFImage> TwoFrames() {
    return MakeAnimation(2, 1, {{.width = 2, .color = kRed, .delay = 1}, {.width = 2, .color = kBlue, .delay = 1}});
}

TEST(WrongUse, APainterBegunTwiceRaisesAndKeepsPainting) {
    auto image = TwoFrames();
    image->SpeedPercent = 0;  // holds the first frame until stopped
    auto target = MakeTarget(2, 1, clWhite);
    TGIFPainter* painter = image->StartPainter(nullptr, target->Canvas(), kDefaultDrawFlags, Rect(0, 0, 2, 1));
    ASSERT_NE(painter, nullptr);
    painter->BeginPainting();
    // The refused second call must leave the painter running: the loop below still waits for its
    // first frame.
    EXPECT_EQ(MessageOf<GIFException>([&] { painter->BeginPainting(); }), "The painter has begun painting already");
    while (!painter->FirstFramePainted()) CheckSynchronize(5);
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clRed);
    image->StopAllPainters();
    // Runs what the painter thread still hands over, until a wait brings nothing, while the image
    // and target exist.
    while (CheckSynchronize(20)) {
    }
}

TEST(WrongUse, AFrameIndexOutsideTheFramesRaises) {
    auto image = TwoFrames();
    TBitmap screen;
    // With two frames the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(MessageOf<EListError>([&] { image->FrameAt(2); }), "List index out of bounds (2)");
    EXPECT_EQ(MessageOf<EListError>([&] { image->FrameAt(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(MessageOf<GIFException>([&] { image->ComposeFrame(2, screen); }),
              "Frame index 2 is out of range: the image has 2 frames");
    EXPECT_EQ(MessageOf<GIFException>([&] { image->ComposeFrame(-1, screen); }),
              "Frame index -1 is out of range: the image has 2 frames");
}

TEST(WrongUse, ChangingAnImageWhileItIsComposedIsRefused) {
    auto image = TwoFrames();
    TMemoryStream bytes;
    // Saved before composing starts, so the load below has a whole GIF to read and can be refused
    // only for the composing.
    image->SaveToStream(&bytes);
    TBitmap picture;
    picture.Assign(image.get());
    const char* refused = "The image cannot change while it is being composed";
    const std::function<void()> changes[] = {
        [&] { image->ClearImage(); },
        [&] {
            // Saving left the position at the end of the stream.
            bytes.SetPosition(0);
            image->LoadFromStream(&bytes);
        },
        [&] { image->Assign(nullptr); },
        [&] { image->AddFrame(&picture); },
        [&] { image->OptimizeImage(kAllOptimizeOptions, rdNone, dkNearestColor, kDefaultReductionBitCount); },
    };
    {
        TGIFComposedFrames frames(*image);
        ASSERT_TRUE(frames.Next());
        for (const auto& change : changes) EXPECT_EQ(MessageOf<GIFException>(change), refused);
        // All five refused changes, clearing included, must leave both frames in place.
        EXPECT_EQ(image->FrameCount(), 2);
        ASSERT_TRUE(frames.Next());
        EXPECT_EQ(frames.Screen().Canvas()->Pixels(1, 0), clBlue);
    }
    // From another thread that composes it.
    std::latch composing(1), checked(1);
    // The thread holds its composer, with no frame composed yet, until the main thread has tried
    // its change.
    std::thread composer([&] {
        TGIFComposedFrames frames(*image);
        composing.count_down();
        checked.wait();
        while (frames.Next()) {
        }
    });
    composing.wait();
    EXPECT_EQ(MessageOf<GIFException>([&] { image->ClearImage(); }), refused);
    // Must come before the join, because the thread waits on this latch and would never end.
    checked.count_down();
    composer.join();
    // Once composing ended, changes are taken again.
    image->AddFrame(&picture);
    // The two original frames and the one just added.
    EXPECT_EQ(image->FrameCount(), 3);
}

}  // namespace
