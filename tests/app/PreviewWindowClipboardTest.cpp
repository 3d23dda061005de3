// The preview window's Ctrl+C and Ctrl+V with the desktop clipboard, another
// program (xclip) on the other end, key presses going through GTK's event
// queue to the window. Linked after the window's own tests, which see it as it
// was created.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <memory>

#include "app/uMain.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/PreviewHugeScreen.h"
#include "tests/ui/DesktopClipboardPeer.h"

using namespace korvane::win;

namespace {

using namespace clipboardtest;

// Two frames on a 12 x 7 screen, 0.2 s each, kept when the next comes: a red
// 8 x 4 at (2, 1), then a blue 8 x 4 at (0, 3).
constexpr uint8_t kAnimatedGif[] = {
    'G', 'I', 'F', '8', '9', 'a',
    0x0C, 0x00, 0x07, 0x00,  // logical screen 12 x 7
    0x81, 0x02, 0x00,        // global table of 4 entries, background 2 (green), aspect 0
    0xFF, 0x00, 0x00,  0x00, 0x00, 0xFF,  0x00, 0xFF, 0x00,  0x00, 0x00, 0x00,  // red, blue, green, black
    // frame 1: graphic control (keep, delay 20 cs), descriptor (2, 1) 8 x 4, LZW of 32 times index 0
    0x21, 0xF9, 0x04, 0x04, 0x14, 0x00, 0x00, 0x00,
    0x2C, 0x02, 0x00, 0x01, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00,
    0x02, 0x05, 0x84, 0x8F, 0xA9, 0x8B, 0x05, 0x00,
    // frame 2: the same at (0, 3) with index 1
    0x21, 0xF9, 0x04, 0x04, 0x14, 0x00, 0x00, 0x00,
    0x2C, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00,
    0x02, 0x05, 0x8C, 0x8F, 0xA9, 0x8B, 0x05, 0x00,
    0x3B,
};
constexpr int32_t kScreenWidth = 12;
constexpr int32_t kScreenHeight = 7;
constexpr uint32_t kTimerMs = 100;
constexpr uint32_t kBlue = 0x0000FF;
// Inside the second frame only.
constexpr int kSecondFrameX = 0;
constexpr int kSecondFrameY = 5;

std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

std::vector<uint8_t> StreamOf(TGraphic* image) {
    TMemoryStream stream;
    image->SaveToStream(&stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

std::unique_ptr<TGIFImage> ImageOf(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    auto image = std::make_unique<TGIFImage>();
    image->LoadFromStream(&stream);
    return image;
}

// RGB bytes of a bitmap, top row first.
std::vector<uint8_t> RgbOf(TBitmap* bitmap) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            const COLORREF c = ColorToRGB(bitmap->Canvas()->Pixels(x, y));
            rgb.insert(rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    }
    return rgb;
}

// A key press with Ctrl held, queued as the X server's would be.
void PressCtrl(guint keyval) {
    GdkDisplay* display = gdk_display_get_default();
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Form1->Widget())));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = GDK_CONTROL_MASK;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gdk_display_put_event(display, event);
    gdk_event_free(event);
}

class PreviewWindowClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXclip()) GTEST_SKIP() << kNoXclip;
        apptest::StartProgram();
        apptest::ShownMessages().clear();
        Form1->Show();
        ASSERT_TRUE(apptest::ProcessUntil([] { return gtk_widget_get_mapped(Form1->Widget()); }));
    }
    void TearDown() override {
        Form1->Hide();
        peer.reset();
    }

    // Ctrl+V, and the loop run until the window shows another image or a message.
    void Paste() {
        TGIFImage* before = Form1->PreviewImage();
        PressCtrl(GDK_KEY_v);
        EXPECT_TRUE(apptest::ProcessUntil(
            [before] { return Form1->PreviewImage() != before || !apptest::ShownMessages().empty(); }));
    }

    // The animated file pasted from xclip, as the window's image.
    void PasteAnimation() {
        peer->Offer("image/gif", Bytes(kAnimatedGif, sizeof kAnimatedGif));
        Paste();
        ASSERT_TRUE(apptest::ShownMessages().empty()) << apptest::ShownMessages().front();
    }

    std::unique_ptr<TDesktopClipboardPeer> peer = std::make_unique<TDesktopClipboardPeer>(apptest::ProcessUntil);
};

TEST_F(PreviewWindowClipboardTest, CtrlVShowsAPastedGifWithAllItsFramesAsAnOpenedFileIsShown) {
    PasteAnimation();
    const std::unique_ptr<TGIFImage> file = ImageOf(Bytes(kAnimatedGif, sizeof kAnimatedGif));
    TGIFImage* preview = Form1->PreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->FrameCount(), 2);
    EXPECT_EQ(StreamOf(preview), StreamOf(file.get()));
    EXPECT_EQ(Form1->Image1->Width(), kScreenWidth);
    EXPECT_EQ(Form1->Image1->Height(), kScreenHeight);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), kTimerMs);

    // Image2 shows an image object of its own with the same frames.
    auto* own = dynamic_cast<TGIFImage*>(Form1->Image2->Picture()->Graphic());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, preview);
    EXPECT_EQ(StreamOf(own), StreamOf(file.get()));
    EXPECT_EQ(Form1->Image2->Width(), kScreenWidth);
    EXPECT_EQ(Form1->Image2->Height(), kScreenHeight);
}

TEST_F(PreviewWindowClipboardTest, CtrlCOffersTheShownImageAsItsGifStreamAndItsFirstFrameWhileItPlays) {
    if (!HavePillow()) GTEST_SKIP() << kNoPillow;
    PasteAnimation();
    // Copied while Image2 shows the second frame.
    ASSERT_TRUE(apptest::ProcessUntil(
        [] { return apptest::ScreenPixel(Form1->Image2->Widget(), kSecondFrameX, kSecondFrameY) == kBlue; }, 10000));
    PressCtrl(GDK_KEY_c);
    std::vector<std::string> targets;
    ASSERT_TRUE(apptest::ProcessUntil([&] {
        targets = peer->Targets();
        return Contains(targets, "image/gif");
    }));
    EXPECT_TRUE(Contains(targets, "image/png"));
    EXPECT_TRUE(Contains(targets, "image/bmp"));

    auto* shown = dynamic_cast<TGIFImage*>(Form1->Image2->Picture()->Graphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(peer->Read("image/gif"), StreamOf(shown));
    const std::unique_ptr<TGIFImage> file = ImageOf(Bytes(kAnimatedGif, sizeof kAnimatedGif));
    const std::string firstFrame = "PNG " + std::to_string(kScreenWidth) + " " + std::to_string(kScreenHeight) + " " +
                                   Hex(RgbOf(file->ImageBitmap()));
    EXPECT_EQ(peer->PillowView(peer->Read("image/png")), firstFrame);
    EXPECT_TRUE(apptest::ShownMessages().empty());
}

TEST_F(PreviewWindowClipboardTest, CtrlVOfAnotherProgramsPngJpegOrWebPMakesAOneFrameImage) {
    if (!HavePillow()) GTEST_SKIP() << kNoPillow;
    // Colours of the 216-colour cube, which the conversion keeps exactly.
    const std::vector<uint8_t> rgb = {255, 0, 0,  0, 51, 102,  204, 255, 153,
                                      0, 0, 0,    255, 255, 255,  102, 0, 204};
    // Two flat halves of cube colours, so that JPEG's loss stays within half a step of the cube.
    std::vector<uint8_t> halves;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            halves.insert(halves.end(), x < 8 ? std::initializer_list<uint8_t>{255, 0, 0}
                                              : std::initializer_list<uint8_t>{0, 0, 255});
    struct {
        const char* type;
        const char* format;  // Pillow's; WebP lossless
        int32_t width, height;
        const std::vector<uint8_t>& pixels;
    } const cases[] = {
        {"image/png", "PNG", 3, 2, rgb},
        {"image/webp", "WEBP", 3, 2, rgb},
        {"image/jpeg", "JPEG", 16, 8, halves},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        peer->Offer(c.type, peer->PillowImage("RGB", c.width, c.height, c.format, c.pixels));
        Paste();
        ASSERT_TRUE(apptest::ShownMessages().empty()) << apptest::ShownMessages().front();
        TGIFImage* preview = Form1->PreviewImage();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->FrameCount(), 1);
        EXPECT_EQ(RgbOf(preview->ImageBitmap()), c.pixels);
        EXPECT_EQ(Form1->Image1->Width(), c.width);
        EXPECT_EQ(Form1->Image1->Height(), c.height);
        auto* own = dynamic_cast<TGIFImage*>(Form1->Image2->Picture()->Graphic());
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(StreamOf(own), StreamOf(preview));
        EXPECT_EQ(Form1->Image2->Width(), c.width);
    }
}

TEST_F(PreviewWindowClipboardTest, WhatCannotBePastedShowsTheMessageAndLeavesTheWindowAsItWas) {
    PasteAnimation();
    TGIFImage* preview = Form1->PreviewImage();
    TGraphic* shown = Form1->Image2->Picture()->Graphic();

    std::string brokenGif;
    const std::vector<uint8_t> truncated = {'G', 'I', 'F', '8', '9', 'a', 0x0A, 0x00, 0x06, 0x00, 0x81};
    try {
        ImageOf(truncated);
        FAIL() << "the truncated stream loaded";
    } catch (const Exception& e) {
        brokenGif = e.Message();
    }
    // A GIF that loads but whose drawing passes the drawing memory budget.
    const std::vector<uint8_t> huge(std::begin(kHugeScreenGif), std::end(kHugeScreenGif));
    std::string pastBudget;
    try {
        ImageOf(huge)->CheckDrawingBudget();
        FAIL() << "the huge screen passes the drawing memory budget";
    } catch (const Exception& e) {
        pastBudget = e.Message();
    }
    struct Case {
        const char* type;
        std::vector<uint8_t> bytes;
        std::string message;  // the start of the message shown
    } cases[] = {
        {"UTF8_STRING", {'h', 'e', 'l', 'l', 'o'}, SClipboardHasNoPicture},
        {"image/png", {'n', 'o', 't', ' ', 'p', 'n', 'g'}, "The image/png picture on the clipboard is not valid: "},
        {"image/gif", truncated, brokenGif},
        {"image/gif", huge, pastBudget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        apptest::ShownMessages().clear();
        peer->Offer(c.type, c.bytes);
        PressCtrl(GDK_KEY_v);
        ASSERT_TRUE(apptest::ProcessUntil([] { return !apptest::ShownMessages().empty(); }));
        EXPECT_EQ(apptest::ShownMessages().front().rfind(c.message, 0), 0u) << apptest::ShownMessages().front();
        EXPECT_EQ(Form1->PreviewImage(), preview);
        EXPECT_EQ(Form1->Image2->Picture()->Graphic(), shown);
        EXPECT_EQ(Form1->Image1->Width(), kScreenWidth);
        EXPECT_EQ(Form1->Image2->Width(), kScreenWidth);
        EXPECT_TRUE(Form1->Timer1->Enabled());
    }
}

TEST_F(PreviewWindowClipboardTest, CtrlCWithNoImageShownLeavesTheClipboardAlone) {
    // As before any file was opened.
    Form1->Image2->Picture()->SetGraphic(static_cast<TGraphic*>(nullptr));
    peer->Offer("text/plain", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    PressCtrl(GDK_KEY_c);
    apptest::ProcessFor(200);
    EXPECT_EQ(peer->Targets(), (std::vector<std::string>{"TARGETS", "text/plain"}));
    EXPECT_TRUE(apptest::ShownMessages().empty());
}

}  // namespace
