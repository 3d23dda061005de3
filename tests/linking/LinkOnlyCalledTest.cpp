// A program built with KORVANE_LINK_ONLY_CALLED: it links what it calls by
// name and none of the work behind virtual functions it never calls. Loading
// and composing work; drawing, copying and conversion, the clipboard,
// writing, optimising, saving into files and .bmp data say that they are not
// linked, and change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"

using namespace korvane::win;

#ifndef KORVANE_LINK_ONLY_CALLED
#error "this test is built with KORVANE_LINK_ONLY_CALLED"
#endif

namespace {

// GIF89a, 2 x 1 screen, global table black, red, lime, blue (background 3).
// Frame 0: the whole screen of index 1. Frame 1: a Graphic Control Extension
// (delay 5, keep), then x = 1 of index 2.
const std::vector<uint8_t> kTwoFrames = {
    'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x01, 0x00, 0x81, 0x03, 0x00,  // screen, 4 colours
    0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,  // the table
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00,              // 2 x 1 at 0, 0
    0x02, 0x02, 0x4C, 0x0A, 0x00,                                            // clear, 1, 1, end
    0x21, 0xF9, 0x04, 0x04, 0x05, 0x00, 0x00, 0x00,                          // keep, delay 5
    0x2C, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,              // 1 x 1 at 1, 0
    0x02, 0x02, 0x54, 0x01, 0x00,                                            // clear, 2, end
    0x3B};

void Load(TGIFImage& image) {
    TMemoryStream stream;
    stream.WriteBuffer(kTwoFrames.data(), static_cast<int64_t>(kTwoFrames.size()));
    stream.SetPosition(0);
    image.LoadFromStream(&stream);
}

std::string NotLinked(const char* what) {
    return std::string(what) + " is not linked into this program (it was built with KORVANE_LINK_ONLY_CALLED)";
}

TEST(LinkOnlyCalled, LoadsAndComposes) {
    TGIFImage image;
    Load(image);
    ASSERT_EQ(image.FrameCount(), 2);
    TGIFComposedFrames frames(image);
    std::vector<TColor> right;
    while (frames.Next()) right.push_back(frames.Screen().Canvas()->Pixels(1, 0));
    EXPECT_EQ(right, (std::vector<TColor>{clRed, clLime}));
    TBitmap first;
    image.ComposeFrame(0, first);
    EXPECT_EQ(first.Canvas()->Pixels(1, 0), clRed);
}

TEST(LinkOnlyCalled, OperationsBehindVirtualsSayTheyAreNotLinked) {
    TGIFImage image;
    Load(image);
    TBitmap target;
    target.SetWidth(2);
    target.SetHeight(1);
    TBitmap picture;
    picture.SetWidth(3);
    picture.SetHeight(3);
    TMemoryStream written;
    int32_t progress = 0;
    image.OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++progress; };
    const struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { image.Draw(target.Canvas(), Rect(0, 0, 2, 1)); }, NotLinked("Drawing a GIF image")},
        {[&] { image.Assign(&picture); }, NotLinked("Copying and converting pictures into GIF images")},
        {[&] {
             TGIFImage copy;
             copy.Assign(&image);
         },
         NotLinked("Copying and converting pictures into GIF images")},
        {[&] {
             TMemoryStream bmp;
             picture.SaveToStream(&bmp);
         },
         "Reading and writing .bmp data is not linked into this program (it was built with KORVANE_LINK_ONLY_CALLED)"},
        {[&] { image.FrameAt(0)->Assign(&picture); }, NotLinked("Converting pictures into GIF frames")},
        {[&] { target.Assign(&image); }, NotLinked("Copying a GIF image into a bitmap")},
        {[&] { target.Assign(image.FrameAt(0)); }, NotLinked("Copying a GIF frame into a bitmap")},
        {[&] { image.GlobalColorTable()->OptimizeColorMap(); }, NotLinked("Optimising colour tables")},
        {[&] { image.SaveToStream(&written); }, NotLinked("Writing GIF images")},
        {[&] { image.FrameAt(1)->SaveToStream(&written); }, NotLinked("Writing GIF images")},
        {[&] {
             WORD format = 0;
             HANDLE data = nullptr;
             HPALETTE palette = nullptr;
             image.SaveToClipboardFormat(format, data, palette);
         },
         NotLinked("The GIF clipboard transfer")},
        {[&] {
             OptimizeOnWrite = true;
             TMemoryStream record;
             try {
                 image.WriteData(&record);
             } catch (...) {
                 OptimizeOnWrite = false;
                 throw;
             }
         },
         NotLinked("The GIF optimiser")},
        {[&] { image.SaveToFile("/nonexistent-folder/out.gif"); },
         "Cannot save \"/nonexistent-folder/out.gif\": saving to files is not linked into this program (it was "
         "built with KORVANE_LINK_ONLY_CALLED)"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception, expected: " << c.message;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    OptimizeOnWrite = false;
    // Nothing changed, the image's own writing wrote and told nothing, and
    // still no painter could have been made.
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(image.FrameCount(), 2);
    EXPECT_EQ(image.FrameAt(0)->FrameWidth(), 2);
    EXPECT_EQ(image.GlobalColorTable()->ColorCount(), 4);
    EXPECT_EQ(GIFImageFeatures().draw, nullptr);
}

}  // namespace
