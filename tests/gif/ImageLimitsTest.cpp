// Limits of one image: reading and drawing limits that an image carries
// instead of the process-wide ones, each unset one following the process's,
// and limits below 1 refused wherever they are set.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "PainterTestSupport.h"
#include "gif/GIFImage.h"

namespace {

using namespace painter_test;

// Two 40 x 30 frames on a 40 x 30 screen, the second restoring the
// background (so composing needs buffers), as GIF data.
std::string TwoFrames() {
    auto image = MakeAnimation(40, 30,
                               {{.width = 40, .height = 30, .color = kRed, .delay = 1, .disposal = fdKeep},
                                {.width = 40, .height = 30, .color = kBlue, .delay = 1,
                                 .disposal = fdRestoreBackground}});
    TMemoryStream stream;
    image->SaveToStream(&stream);
    // The bytes are copied out here because the stream, and the memory it points to, go away when
    // the function returns.
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void Load(TGIFImage& image, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, and loading starts from the current position, so the
    // stream is rewound first.
    stream.SetPosition(0);
    image.LoadFromStream(&stream);
}

// Turns the outcome of a call into a string, so one EXPECT_EQ can check both a refusal and a
// success. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const GIFException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Puts the process-wide limits back as they were.
class ImageLimits : public ::testing::Test {
protected:
    void TearDown() override {
        SetMaxFramePixels(framePixels_);
        SetMaxImagePixelBytes(imageBytes_);
        SetMaxDrawingBytes(drawingBytes_);
    }

private:
    // Read when the fixture is constructed, so before the test body can change a limit. Googletest
    // builds a new fixture for each test.
    int64_t framePixels_ = GetMaxFramePixels();
    int64_t imageBytes_ = GetMaxImagePixelBytes();
    int64_t drawingBytes_ = GetMaxDrawingBytes();
};

TEST_F(ImageLimits, ReadingKeepsToTheImagesOwnLimitsAndOthersToTheProcesss) {
    const std::string bytes = TwoFrames();
    // A frame has 40 * 30 = 1200 pixels. A frame limit of 1200 loads and 1199 refuses, so the
    // limit itself is still allowed. Two frames hold 2400 bytes of indices, so 2399 refuses. The
    // passing byte limit also leaves room for the read cost of two frames and two extensions, with
    // 1024 bytes to spare.
    const struct {
        TGIFLimits limits;
        const char* refusal;  // null: loads
    } cases[] = {
        {{}, nullptr},
        {{.MaxFramePixels = 40 * 30}, nullptr},
        {{.MaxFramePixels = 40 * 30 - 1}, "Frame size exceeds the reading limit"},
        {{.MaxImagePixelBytes = 2 * 40 * 30 - 1}, "Image pixel data exceed the reading limit"},
        {{.MaxImagePixelBytes = 2 * 40 * 30 + 2 * kFrameReadCost + 2 * kExtensionReadCost + 1024}, nullptr},
    };
    for (const auto& c : cases) {
        TGIFImage image;
        image.SetLimits(c.limits);
        EXPECT_EQ(MessageOf([&] { Load(image, bytes); }), c.refusal != nullptr ? c.refusal : "(no exception)");
        // An image of its own next to it keeps to the process's limits.
        TGIFImage other;
        Load(other, bytes);
        EXPECT_EQ(other.FrameCount(), 2);
    }
}

TEST_F(ImageLimits, AnImagesOwnLimitsHoldOverLowerProcessLimits) {
    const std::string bytes = TwoFrames();
    // 16 is far below the 1200 pixels of a frame, so the ordinary image fails at its first frame,
    // while the next one can load only by its own limit.
    SetMaxFramePixels(16);
    SetMaxDrawingBytes(16);
    TGIFImage ordinary;
    EXPECT_EQ(MessageOf([&] { Load(ordinary, bytes); }), "Frame size exceeds the reading limit");

    TGIFImage trusted;
    // 1 << 20 is 1048576 bytes, well over the 13200 that the next test shows for a 40 x 30 drawing
    // area. MaxImagePixelBytes stays unset and follows the process's limit.
    trusted.SetLimits({.MaxFramePixels = 40 * 30, .MaxDrawingBytes = int64_t{1} << 20});
    Load(trusted, bytes);
    ASSERT_EQ(trusted.FrameCount(), 2);
    TBitmap screen;
    trusted.ComposeFrame(1, screen);
    EXPECT_EQ(screen.GetWidth(), 40);
    // Loading and clearing keep them.
    Load(trusted, bytes);
    // The load before this would already have been refused under the process limit of 16 had the
    // first load dropped the image's own limits.
    trusted.ClearImage();
    EXPECT_EQ(trusted.Limits().MaxFramePixels, 40 * 30);
}

TEST_F(ImageLimits, DrawingKeepsToTheImagesOwnLimits) {
    const std::string bytes = TwoFrames();
    TGIFImage image;
    Load(image, bytes);
    TBitmap screen;
    // Set after loading, so reading is not what refuses: the same MaxFramePixels also bounds the
    // drawing area, here 1200 pixels against 1199.
    image.SetLimits({.MaxFramePixels = 40 * 30 - 1});
    EXPECT_EQ(MessageOf([&] { image.ComposeFrame(0, screen); }),
              "Drawing area of 40 x 30 pixels exceeds the drawing limit");
    // Each SetLimits replaces the whole set, so the 1199 from before no longer applies and the
    // memory budget is what refuses. 13200 bytes are 11 for each of the 1200 pixels.
    image.SetLimits({.MaxDrawingBytes = 1000});
    EXPECT_EQ(MessageOf([&] { image.ComposeFrame(0, screen); }),
              "Drawing area of 40 x 30 pixels needs 13200 bytes of drawing buffers, past the drawing memory budget "
              "of 1000 bytes");
    // With everything unset the same image draws again, so the two refusals left nothing behind in
    // it.
    image.SetLimits({});
    image.ComposeFrame(1, screen);
    EXPECT_EQ(screen.GetHeight(), 30);
    EXPECT_EQ(image.DrawingAccount()->MaxDrawingBytes(), GetMaxDrawingBytes());
}

TEST_F(ImageLimits, LimitsBelowOneAreRefusedAndChangeNothing) {
    TGIFImage image;
    // A known value of its own, so that a refused call which still stored its argument would show
    // in the checks at the end.
    image.SetLimits({.MaxFramePixels = 100});
    // The calls are only stored here and run in the loop below. The same MaxFramePixels is named a
    // reading limit when set through the image and a drawing limit when set through its drawing
    // account.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { image.SetLimits({.MaxFramePixels = 0}); }, "The reading limit MaxFramePixels must be at least 1, not 0"},
        {[&] { image.SetLimits({.MaxImagePixelBytes = -5}); },
         "The reading limit MaxImagePixelBytes must be at least 1, not -5"},
        {[&] { image.SetLimits({.MaxDrawingBytes = 0}); }, "The drawing limit MaxDrawingBytes must be at least 1, not 0"},
        {[] { SetMaxFramePixels(0); }, "The reading limit MaxFramePixels must be at least 1, not 0"},
        {[] { SetMaxImagePixelBytes(-1); }, "The reading limit MaxImagePixelBytes must be at least 1, not -1"},
        {[] { SetMaxDrawingBytes(0); }, "The drawing limit MaxDrawingBytes must be at least 1, not 0"},
        {[] { SetMaxDrawingBytes(INT64_MIN); },
         "The drawing limit MaxDrawingBytes must be at least 1, not -9223372036854775808"},
        {[&] { image.DrawingAccount()->SetOwnLimits(std::nullopt, 0); },
         "The drawing limit MaxDrawingBytes must be at least 1, not 0"},
        {[&] { image.DrawingAccount()->SetOwnLimits(-3, 10); },
         "The drawing limit MaxFramePixels must be at least 1, not -3"},
    };
    // Taken before the loop, while none of the stored calls has run yet.
    const int64_t framePixels = GetMaxFramePixels();
    const int64_t imageBytes = GetMaxImagePixelBytes();
    const int64_t drawingBytes = GetMaxDrawingBytes();
    for (const auto& c : cases) EXPECT_EQ(MessageOf(c.call), c.message);
    EXPECT_EQ(image.Limits(), (TGIFLimits{.MaxFramePixels = 100}));
    EXPECT_EQ(GetMaxFramePixels(), framePixels);
    EXPECT_EQ(GetMaxImagePixelBytes(), imageBytes);
    EXPECT_EQ(GetMaxDrawingBytes(), drawingBytes);
    EXPECT_EQ(image.DrawingAccount()->MaxFramePixels(), 100);
    // This also covers SetOwnLimits(-3, 10): its second value is valid, yet must not be kept when
    // the first is refused.
    EXPECT_EQ(image.DrawingAccount()->MaxDrawingBytes(), drawingBytes);
}

}  // namespace
