// The GIF preview window: created hidden, the button's loading of a picked
// file into both controls, the timer's drawing, a cancelled dialog and a file
// that is no GIF.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "app/uMain.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/PreviewHugeScreen.h"

using namespace korvane::win;

namespace {

// Two full red and blue frames of 8 x 4 at (1, 1) on a 10 x 6 screen, 0.2 s
// each, looping forever.
constexpr uint8_t kAnimatedGif[] = {
    'G', 'I', 'F', '8', '9', 'a',
    0x0A, 0x00, 0x06, 0x00,  // logical screen 10 x 6
    0x81, 0x00, 0x00,        // global table of 4 entries, background 0, aspect 0
    0xFF, 0x00, 0x00,  0x00, 0x00, 0xFF,  0x00, 0xFF, 0x00,  0x00, 0x00, 0x00,  // red, blue, green, black
    // NETSCAPE2.0 loop extension: loop count 0 (forever)
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
    // frame 1: graphic control (keep, delay 20 cs), descriptor (1, 1) 8 x 4, LZW of 32 times index 0
    0x21, 0xF9, 0x04, 0x04, 0x14, 0x00, 0x00, 0x00,
    0x2C, 0x01, 0x00, 0x01, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00,
    0x02, 0x05, 0x84, 0x8F, 0xA9, 0x8B, 0x05, 0x00,
    // frame 2: the same with index 1
    0x21, 0xF9, 0x04, 0x04, 0x14, 0x00, 0x00, 0x00,
    0x2C, 0x01, 0x00, 0x01, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00,
    0x02, 0x05, 0x8C, 0x8F, 0xA9, 0x8B, 0x05, 0x00,
    0x3B,
};
constexpr int32_t kScreenWidth = 10;
constexpr int32_t kScreenHeight = 6;
constexpr uint32_t kTimerMs = 100;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// A header that promises a screen and a table, then ends.
constexpr uint8_t kTruncatedGif[] = {'G', 'I', 'F', '8', '9', 'a', 0x0A, 0x00, 0x06, 0x00, 0x81};

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::StartProgram();
        apptest::ShownMessages().clear();
        ASSERT_NE(mkdtemp(dir_), nullptr);
        animated_ = Write("anim.gif", kAnimatedGif, sizeof kAnimatedGif);
        broken_ = Write("broken.gif", kTruncatedGif, sizeof kTruncatedGif);
        huge_ = Write("huge.gif", kHugeScreenGif, sizeof kHugeScreenGif);
    }
    void TearDown() override {
        Form1->OpenPictureDialog1->OnShow = nullptr;
        Form1->Hide();
        std::remove(animated_.c_str());
        std::remove(broken_.c_str());
        std::remove(huge_.c_str());
        rmdir(dir_);
    }

    std::string Write(const char* name, const uint8_t* data, size_t size) {
        const std::string path = std::string(dir_) + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }

    // Presses the button as a user does, picking path in the dialog (or cancelling for an empty path).
    void PressAndPick(const std::string& path) {
        TOpenPictureDialog* dialog = Form1->OpenPictureDialog1;
        dialog->SetFileName(path);
        dialog->OnShow = [dialog, path](TObject*) {
            GtkWidget* chooser = dialog->Chooser();
            if (path.empty()) {
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                return;
            }
            apptest::ProcessUntil([chooser, &path] {
                gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                const bool ready = chosen != nullptr && path == chosen;
                g_free(chosen);
                return ready;
            });
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        };
        gtk_button_clicked(GTK_BUTTON(Form1->BitBtn1->Widget()));
        dialog->OnShow = nullptr;
    }

    // Image1's canvas, where the timer draws, as 0xRRGGBB.
    static uint32_t CanvasPixel(int32_t x, int32_t y) {
        const COLORREF c = ColorToRGB(Form1->Image1->Canvas()->Pixels(x, y));
        return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
    }

    // Runs the loop until probe() has shown both colours.
    static bool SeesBothFrames(const std::function<uint32_t()>& probe) {
        bool red = false;
        bool blue = false;
        return apptest::ProcessUntil([&] {
            const uint32_t c = probe();
            red = red || c == kRed;
            blue = blue || c == kBlue;
            return red && blue;
        }, 10000);
    }

    char dir_[32] = "/tmp/korvane-preview-XXXXXX";
    std::string animated_;
    std::string broken_;
    std::string huge_;
};

// A side x side screen with three 2 x 2 frames (keep, 10 cs each) that loop:
// at the top-left corner, at (100, 100) and 50 pixels inside the bottom-right
// corner (clear of the view's edge and its scroll bars). Each frame's
// top-left pixel is red, black and red.
constexpr int kCornerInset = 50;

std::vector<uint8_t> SmallFramesOnLargeScreen(int side) {
    const auto lo = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    const auto hi = [](int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', lo(side), hi(side), lo(side), hi(side),
                                0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00};  // black, red
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                            0x03, 0x01, 0x00, 0x00, 0x00};
    gif.insert(gif.end(), std::begin(loop), std::end(loop));
    // LZW (minimum code size 2) of frames whose first pixel has index 1, and index 0.
    const std::vector<uint8_t> red = {0x02, 0x04, 0x8C, 0x31, 0xC6, 0x0A, 0x00};
    const std::vector<uint8_t> black = {0x02, 0x04, 0x04, 0x21, 0x84, 0x0A, 0x00};
    const struct {
        int x, y;
        const std::vector<uint8_t>* data;
    } frames[] = {{0, 0, &red}, {100, 100, &black}, {side - kCornerInset, side - kCornerInset, &red}};
    for (const auto& f : frames) {
        const uint8_t control[] = {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00};
        gif.insert(gif.end(), std::begin(control), std::end(control));
        const uint8_t descriptor[] = {0x2C, lo(f.x), hi(f.x), lo(f.y), hi(f.y), 0x02, 0x00, 0x02, 0x00, 0x00};
        gif.insert(gif.end(), std::begin(descriptor), std::end(descriptor));
        gif.insert(gif.end(), f.data->begin(), f.data->end());
    }
    gif.push_back(0x3B);
    return gif;
}

// The component's message for drawing the huge screen at its size.
std::string HugeScreenMessage() {
    TMemoryStream stream;
    stream.WriteBuffer(kHugeScreenGif, sizeof kHugeScreenGif);
    stream.SetPosition(0);
    TGIFImage probe;
    probe.LoadFromStream(&stream);
    try {
        probe.CheckDrawingBudget();
    } catch (const Exception& e) {
        return e.Message();
    }
    ADD_FAILURE() << "the huge screen passes the drawing memory budget";
    return {};
}

TEST_F(PreviewTest, IsCreatedHiddenFromItsLayout) {
    ASSERT_NE(Form1, nullptr);
    EXPECT_FALSE(gtk_widget_get_mapped(Form1->Widget()));
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->VertScrollBar()->Position(), 29);
    EXPECT_EQ(Form1->BitBtn1->Caption(), "BitBtn1");
    EXPECT_EQ(Form1->OpenPictureDialog1->Filter(), "Gif (*.gif)|*.gif");
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Image2->BoundsRect(), Rect(24, 211, 129, 316));
}

TEST_F(PreviewTest, AnAnimatedFileSizesImage1ToTheScreenAndBothControlsAnimate) {
    Form1->Show();
    PressAndPick(animated_);
    ASSERT_TRUE(apptest::ShownMessages().empty()) << apptest::ShownMessages().front();
    TGIFImage* preview = Form1->PreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->FrameCount(), 2);
    EXPECT_EQ(Form1->Image1->Width(), kScreenWidth);
    EXPECT_EQ(Form1->Image1->Height(), kScreenHeight);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), kTimerMs);

    // Image2 holds an image object of its own, loaded through the picture framework.
    auto* own = dynamic_cast<TGIFImage*>(Form1->Image2->Picture()->Graphic());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, preview);
    EXPECT_EQ(own->FrameCount(), 2);
    EXPECT_EQ(Form1->Image2->Width(), kScreenWidth);
    EXPECT_EQ(Form1->Image2->Height(), kScreenHeight);

    // The ticks draw the animation onto Image1's canvas; Image2 animates on screen.
    EXPECT_TRUE(SeesBothFrames([] { return CanvasPixel(2, 2); }));
    EXPECT_TRUE(SeesBothFrames([] { return apptest::ScreenPixel(Form1->Image2->Widget(), 2, 2); }));
}

TEST_F(PreviewTest, ACancelledDialogStillReplacesTheImageAndTheTimerDrawsNothingNew) {
    PressAndPick(animated_);
    TGIFImage* loaded = Form1->PreviewImage();
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(SeesBothFrames([] { return CanvasPixel(2, 2); }));

    PressAndPick("");
    ASSERT_NE(Form1->PreviewImage(), nullptr);
    EXPECT_TRUE(Form1->PreviewImage()->Empty());
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Image1->Width(), kScreenWidth);
    // Whatever the last tick left stays.
    const uint32_t before = CanvasPixel(2, 2);
    apptest::ProcessFor(static_cast<int>(4 * kTimerMs));
    EXPECT_EQ(CanvasPixel(2, 2), before);
    EXPECT_TRUE(apptest::ShownMessages().empty());
}

TEST_F(PreviewTest, AFileThatIsNoGIFShowsTheErrorAndLeavesTheControlsAsTheyWere) {
    PressAndPick(animated_);
    TGraphic* image2Graphic = Form1->Image2->Picture()->Graphic();
    ASSERT_NE(image2Graphic, nullptr);

    std::string expected;
    try {
        TGIFImage probe;
        probe.LoadFromFile(broken_);
        FAIL() << "the truncated file loaded";
    } catch (const Exception& e) {
        expected = e.Message();
    }
    PressAndPick(broken_);
    ASSERT_EQ(apptest::ShownMessages().size(), 1u);
    EXPECT_EQ(apptest::ShownMessages().front().rfind(expected, 0), 0u) << apptest::ShownMessages().front();
    EXPECT_EQ(Form1->Image1->Width(), kScreenWidth);
    EXPECT_EQ(Form1->Image1->Height(), kScreenHeight);
    EXPECT_EQ(Form1->Image2->Picture()->Graphic(), image2Graphic);
    EXPECT_EQ(Form1->Image2->Width(), kScreenWidth);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), kTimerMs);
    // The timer goes on drawing the half-read image without harm.
    apptest::ProcessFor(static_cast<int>(3 * kTimerMs));
    EXPECT_EQ(apptest::ShownMessages().size(), 1u);
}

// The 114 bytes that once took 11.4 GB: the file is refused with the
// component's message at once, and the window stays as it was.
TEST_F(PreviewTest, AFilePastTheDrawingBudgetShowsTheMessageAndLeavesTheControlsAsTheyWere) {
    const std::string message = HugeScreenMessage();
    ASSERT_NE(message.find("past the drawing memory budget"), std::string::npos) << message;
    PressAndPick(animated_);
    TGraphic* image2Graphic = Form1->Image2->Picture()->Graphic();
    ASSERT_TRUE(apptest::ShownMessages().empty());

    PressAndPick(huge_);
    ASSERT_EQ(apptest::ShownMessages().size(), 1u);
    EXPECT_EQ(apptest::ShownMessages().front().rfind(message, 0), 0u) << apptest::ShownMessages().front();
    ASSERT_NE(Form1->PreviewImage(), nullptr);
    EXPECT_TRUE(Form1->PreviewImage()->Empty());
    EXPECT_EQ(Form1->PreviewImage()->DrawingAccount()->Held(), 0);
    EXPECT_EQ(Form1->Image1->Width(), kScreenWidth);
    EXPECT_EQ(Form1->Image1->Height(), kScreenHeight);
    EXPECT_EQ(Form1->Image2->Picture()->Graphic(), image2Graphic);
    EXPECT_EQ(Form1->Image2->Width(), kScreenWidth);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    // The ticks draw the emptied image: no further message.
    apptest::ProcessFor(static_cast<int>(3 * kTimerMs));
    EXPECT_EQ(apptest::ShownMessages().size(), 1u);

    // Within the budget a file plays again.
    PressAndPick(animated_);
    EXPECT_EQ(apptest::ShownMessages().size(), 1u);
    EXPECT_TRUE(SeesBothFrames([] { return CanvasPixel(2, 2); }));
}

// The open dialog's preview plays the animation under the cursor and shows
// the message of a file past the budget in its place.
TEST_F(PreviewTest, TheDialogsPreviewPlaysAnAnimationAndShowsTheMessageOfAFilePastTheBudget) {
    const std::string message = HugeScreenMessage();
    TOpenPictureDialog* dialog = Form1->OpenPictureDialog1;
    dialog->SetFileName(animated_);
    bool played = false;
    bool refused = false;
    std::string shownMessage = "(none)";
    dialog->OnShow = [&, dialog](TObject*) {
        GtkWidget* chooser = dialog->Chooser();
        auto previewPixel = [dialog] {
            TBitmap* preview = dialog->PreviewBitmap();
            return preview->Width() > 2 && preview->Height() > 2 ? preview->Canvas()->Pixels(2, 2) : clNone;
        };
        bool red = false;
        bool blue = false;
        played = apptest::ProcessUntil([&] {
            const TColor c = previewPixel();
            red = red || c == clRed;
            blue = blue || c == clBlue;
            return dialog->PreviewValid() && red && blue;
        }, 10000);
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), huge_.c_str());
        refused = apptest::ProcessUntil([dialog] { return !dialog->PreviewMessage().empty(); }, 10000);
        shownMessage = dialog->PreviewMessage();
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    };
    gtk_button_clicked(GTK_BUTTON(Form1->BitBtn1->Widget()));
    dialog->OnShow = nullptr;
    EXPECT_TRUE(played);
    EXPECT_TRUE(refused);
    EXPECT_EQ(shownMessage, message);
    EXPECT_FALSE(dialog->PreviewValid());
    EXPECT_TRUE(apptest::ShownMessages().empty());
}

// A large screen within the budget plays in both controls. Image2 shows only
// what the window shows of it, and where the window first showed nothing of
// it, scrolled there later, the animation's background is the window's colour.
TEST_F(PreviewTest, ALargeScreenOfSmallFramesPlaysAndShowsTheWindowsColourAroundThemWhereverScrolled) {
    constexpr int kSide = 3000;
    const std::vector<uint8_t> gif = SmallFramesOnLargeScreen(kSide);
    const std::string large = Write("large.gif", gif.data(), gif.size());
    Form1->Show();
    PressAndPick(large);
    std::remove(large.c_str());
    ASSERT_TRUE(apptest::ShownMessages().empty()) << apptest::ShownMessages().front();
    EXPECT_EQ(Form1->Image2->Width(), kSide);
    const COLORREF face = ColorToRGB(Form1->Color());
    const uint32_t faceRgb = (uint32_t{GetRValue(face)} << 16) | (uint32_t{GetGValue(face)} << 8) | GetBValue(face);
    constexpr uint32_t kBlack = 0x000000;
    GtkWidget* image2 = Form1->Image2->Widget();

    EXPECT_TRUE(apptest::ProcessUntil([] { return CanvasPixel(101, 101) == kBlack && CanvasPixel(0, 0) == kRed; },
                                      10000));
    EXPECT_TRUE(apptest::ProcessUntil([&] {
        return apptest::ScreenPixel(image2, 0, 0) == kRed && apptest::ScreenPixel(image2, 100, 100) == kBlack;
    }, 10000));
    EXPECT_EQ(apptest::ScreenPixel(image2, 50, 50), faceRgb);

    // The view scrolled as the user does to the frame near the screen's far corner.
    GtkWidget* layout = gtk_widget_get_parent(image2);
    int cornerX = 0;
    int cornerY = 0;
    constexpr int kFar = kSide - kCornerInset;
    gtk_widget_translate_coordinates(image2, layout, kFar, kFar, &cornerX, &cornerY);
    GtkAdjustment* across = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(layout));
    GtkAdjustment* down = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout));
    ASSERT_NE(across, nullptr);
    ASSERT_NE(down, nullptr);
    const double acrossBefore = gtk_adjustment_get_value(across);
    const double downBefore = gtk_adjustment_get_value(down);
    gtk_adjustment_set_value(across, cornerX - gtk_adjustment_get_page_size(across) / 2);
    gtk_adjustment_set_value(down, cornerY - gtk_adjustment_get_page_size(down) / 2);
    EXPECT_TRUE(apptest::ProcessUntil([&] { return apptest::ScreenPixel(image2, kFar, kFar) == kRed; }, 10000))
        << std::hex << apptest::ScreenPixel(image2, kFar, kFar);
    EXPECT_EQ(apptest::ScreenPixel(image2, kFar - 10, kFar - 10), faceRgb)
        << std::hex << apptest::ScreenPixel(image2, kFar - 10, kFar - 10);
    EXPECT_EQ(apptest::ScreenPixel(image2, kFar + 12, kFar + 12), faceRgb)
        << std::hex << apptest::ScreenPixel(image2, kFar + 12, kFar + 12);
    gtk_adjustment_set_value(across, acrossBefore);
    gtk_adjustment_set_value(down, downBefore);
}

}  // namespace
