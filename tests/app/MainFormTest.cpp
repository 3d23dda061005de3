// The main window: its stored layout, start-up at the home page filling the
// work area, the toolbar's navigation and the toolbar pictures as painted.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "app/UnitMainForm.h"
#include "app/uMain.h"
#include "gif/GIFImage.h"
#include "tests/app/AppTestSupport.h"

using namespace korvane::win;

namespace {

// One row per toolbar button. The name serves both as the control's expected name and as the base
// name of its GIF file.
struct TButtonCase {
    const char* name;
    TImage* TMainForm::*field;
    int32_t left;
    const char* hint;
    std::string url;  // as the browser reports it
};

// The browser reports a bare host with the root path.
const std::array<TButtonCase, 5> kButtons = {{
    {"Image5", &TMainForm::Image5, 0, "培训系统", "https://training.korvane.example/"},
    {"Image4", &TMainForm::Image4, 48, "系统介绍", "https://www.korvane.example/lms_18_3.html"},
    {"Image3", &TMainForm::Image3, 96, "帮助中心", "https://help.korvane.example/"},
    {"Image2", &TMainForm::Image2, 144, "申请账号", "https://www.korvane.example/experience_9.html"},
    {"Image1", &TMainForm::Image1, 192, "联系我们", "https://www.korvane.example/about_us_9_2_0.html"},
}};

// The GIFs have 128 colours, indexes 0 to 127, so this is the last entry of the table.
constexpr uint8_t kTransparentIndex = 127;
constexpr int32_t kButtonSize = 48;

// The tests share one pair of windows, since StartProgram creates them only once. A test that
// browses, zooms or shows the preview window therefore puts that state back before it ends.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { apptest::StartProgram(); }
    // The page being loaded has finished loading or failing.
    static bool LoadSettled() {
        // Answers false if the page is still loading after 20 seconds.
        return apptest::ProcessUntil([] { return !webkit_web_view_is_loading(MainForm->wb->View()); }, 20000);
    }
};

TEST_F(MainFormTest, StartsFillingTheWorkAreaAtTheHomePageWithThePreviewWindowHidden) {
    ASSERT_EQ(Application->MainForm(), MainForm);
    EXPECT_EQ(MainForm->Caption(), "Korvane在线培训系统");
    EXPECT_EQ(MainForm->Position(), poScreenCenter);
    EXPECT_EQ(MainForm->Color(), clBtnHighlight);
    EXPECT_EQ(MainForm->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(MainForm->Font()->Height(), -11);

    // The window with the window manager's frame covers the work area; the
    // toolbar runs across the top of what is inside the frame, the browser
    // takes all the rest.
    GdkRectangle area{};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    gdk_monitor_get_workarea(monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0), &area);
    EXPECT_EQ(MainForm->Align(), alClient);
    GdkWindow* window = gtk_widget_get_window(MainForm->Widget());
    GdkRectangle frame{};
    EXPECT_TRUE(apptest::ProcessUntil([&] {
        gdk_window_get_frame_extents(window, &frame);
        return frame.x == area.x && frame.y == area.y && frame.width == area.width && frame.height == area.height;
    })) << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
    const int32_t clientWidth = gdk_window_get_width(window);
    const int32_t clientHeight = gdk_window_get_height(window);
    EXPECT_EQ(MainForm->ClientRect(), Rect(0, 0, clientWidth, clientHeight));
    EXPECT_EQ(gtk_widget_get_allocated_width(MainForm->Widget()), clientWidth);
    EXPECT_EQ(gtk_widget_get_allocated_height(MainForm->Widget()), clientHeight);

    EXPECT_EQ(MainForm->Panel1->Align(), alTop);
    EXPECT_EQ(MainForm->Panel1->BoundsRect(), Rect(0, 0, clientWidth, 52));
    EXPECT_EQ(MainForm->Panel1->Color(), clBtnHighlight);
    EXPECT_EQ(MainForm->wb->Align(), alClient);
    EXPECT_EQ(MainForm->wb->BoundsRect(), Rect(0, 52, clientWidth, clientHeight));
    EXPECT_EQ(gtk_widget_get_allocated_width(MainForm->wb->Widget()), clientWidth);
    EXPECT_EQ(gtk_widget_get_allocated_height(MainForm->wb->Widget()), clientHeight - 52);
    EXPECT_EQ(MainForm->wb->LocationURL(), kButtons[0].url);

    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->Owner(), Application);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(gtk_widget_get_mapped(Form1->Widget()));
}

TEST_F(MainFormTest, ButtonsSitOnTheToolbarWithTheirHintsAndOpenTheirPages) {
    for (const TButtonCase& c : kButtons) {
        SCOPED_TRACE(c.name);
        TImage* button = MainForm->*c.field;
        // The load begun by the previous button must settle first, or its late result could mix
        // with this click's.
        ASSERT_TRUE(LoadSettled());
        EXPECT_EQ(button->Name(), c.name);
        EXPECT_EQ(button->Parent(), MainForm->Panel1);
        // Image4, with left 48, must cover (48, 2, 96, 50), which leaves 2 pixels above and below
        // it in the 52 pixel toolbar.
        EXPECT_EQ(button->BoundsRect(), Rect(c.left, 2, c.left + kButtonSize, 2 + kButtonSize));
        EXPECT_EQ(button->Hint(), c.hint);
        button->Click();
        // Checked once directly after the click and again after loading, so the address must be
        // right at once and also survive the load's end.
        EXPECT_EQ(MainForm->wb->LocationURL(), c.url);
        // Each load fails (there is no network here) into the browser's error
        // page, which keeps the address.
        EXPECT_TRUE(LoadSettled());
        EXPECT_EQ(MainForm->wb->LocationURL(), c.url);
    }
    // Back home after browsing elsewhere.
    MainForm->Image5->Click();
    EXPECT_TRUE(LoadSettled());
    EXPECT_EQ(MainForm->wb->LocationURL(), kButtons[0].url);
}

// The preview window, which nothing else shows, opens with Ctrl+Shift+G
// wherever the focus is in the main window; other keys go on to the browser.
void PressInTheMainWindow(guint keyval, guint state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event releases its window, so the event needs a reference of its own; without it
    // the form's window would lose one it still counts on.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(MainForm->Widget())));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    // The event is handed to the main window's widget directly, not through the display's queue,
    // so its handlers have run when this returns.
    gtk_widget_event(MainForm->Widget(), event);
    gdk_event_free(event);
}

TEST_F(MainFormTest, CtrlShiftGShowsThePreviewWindow) {
    auto press = PressInTheMainWindow;
    gtk_widget_grab_focus(MainForm->wb->Widget());
    // Each modifier alone must not open the window; only both together do.
    press(GDK_KEY_g, GDK_CONTROL_MASK);
    press(GDK_KEY_G, GDK_SHIFT_MASK);
    EXPECT_FALSE(Form1->Visible());
    press(GDK_KEY_G, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_TRUE(Form1->Visible());
    // Visible() is true at once, but mapping needs the main loop to run, hence the wait.
    EXPECT_TRUE(apptest::ProcessUntil([] { return gtk_widget_get_mapped(Form1->Widget()) != FALSE; }));
    // Hidden again because the window is shared with the tests that expect it closed.
    Form1->Hide();
    apptest::ProcessUntil([] { return !gtk_widget_get_mapped(Form1->Widget()); });
}

// The browser's keys reach the browser from anywhere in the main window.
TEST_F(MainFormTest, BrowserKeysPressedInTheMainWindowReachTheBrowser) {
    gtk_widget_grab_focus(MainForm->wb->Widget());
    // The key goes to the main window's widget and not to the browser's, so a changed zoom level
    // shows that it was passed on.
    PressInTheMainWindow(GDK_KEY_plus, GDK_CONTROL_MASK);
    EXPECT_GT(MainForm->wb->ZoomLevel(), 1.0);
    // Ctrl+0 is checked as a key of its own and also leaves the shared browser at its normal zoom.
    PressInTheMainWindow(GDK_KEY_0, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(MainForm->wb->ZoomLevel(), 1.0);
}

// Each picture is its toolbar GIF as the repository holds it: the painted
// control shows the GIF's colours, and the panel where index 127 is.
TEST_F(MainFormTest, ToolbarPicturesShowTheirGIFsOverThePanelColour) {
    // Resolves the system colour to plain RGB, the form in which the painted pixels are compared.
    const COLORREF panel = ColorToRGB(clBtnHighlight);
    for (const TButtonCase& c : kButtons) {
        SCOPED_TRACE(c.name);
        TImage* button = MainForm->*c.field;
        auto* stored = dynamic_cast<TGIFImage*>(button->Picture()->Graphic());
        // The cast gives null if the picture is empty or holds another class, and the checks below
        // dereference it.
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->FrameCount(), 1);
        EXPECT_EQ(stored->Width(), kButtonSize);
        EXPECT_EQ(stored->Height(), kButtonSize);
        EXPECT_EQ(stored->GlobalColorTable()->ColorCount(), 128);
        EXPECT_EQ(stored->ImageHeader()->BackgroundIndex(), kTransparentIndex);
        ASSERT_NE(stored->FrameAt(0)->ControlExtension(), nullptr);
        EXPECT_EQ(stored->FrameAt(0)->ControlExtension()->GetTransparentIndex(), kTransparentIndex);

        TGIFImage source;
        source.LoadFromFile(std::string(KORVANE_TOOLBAR_DIR) + "/" + c.name + ".gif");
        const TGIFSubImage* frame = source.FrameAt(0);
        const auto* colors = source.GlobalColorTable()->Entries();
        // One byte per pixel, 48 * 48 = 2304 in all. The size is asserted first because the
        // comparison and the loops below read that many bytes.
        ASSERT_EQ(frame->IndexDataSize(), kButtonSize * kButtonSize);
        ASSERT_EQ(std::memcmp(frame->IndexData(), stored->FrameAt(0)->IndexData(), kButtonSize * kButtonSize), 0);

        TBitmap painted;
        // Painting into a bitmap checks the control's own output for every pixel, apart from what
        // the display does with it.
        button->PaintTo(painted);
        ASSERT_EQ(painted.Width(), kButtonSize);
        int transparent = 0;
        int opaque = 0;
        for (int32_t y = 0; y < kButtonSize; ++y) {
            const auto* row = static_cast<const uint8_t*>(painted.ScanLine(y));
            for (int32_t x = 0; x < kButtonSize; ++x) {
                const uint8_t index = frame->IndexData()[y * kButtonSize + x];
                // A bitmap pixel takes 4 bytes with blue first, so pixel 10 starts at byte 40 and
                // its red is at byte 42.
                const uint8_t* bgr = row + static_cast<ptrdiff_t>(x) * 4;
                const COLORREF want = index == kTransparentIndex
                                          ? panel
                                          : RGB(colors[index].Red, colors[index].Green, colors[index].Blue);
                // An assertion ends the test at the first wrong pixel instead of reporting up to
                // 2304 of them.
                ASSERT_EQ(RGB(bgr[2], bgr[1], bgr[0]), want) << "pixel " << x << "," << y << " index " << int(index);
                ++(index == kTransparentIndex ? transparent : opaque);
            }
        }
        // Both kinds must occur, or the comparison would have shown only the panel or only the
        // GIF's colours.
        EXPECT_GT(transparent, 0);
        EXPECT_GT(opaque, 0);

        // The same reached the screen: the first transparent and the first opaque pixel.
        for (const bool wantTransparent : {true, false}) {
            // Counts pixels row by row: position 100 is column 100 % 48 = 4 in row 100 / 48 = 2.
            int32_t at = 0;
            while ((frame->IndexData()[at] == kTransparentIndex) != wantTransparent) ++at;
            const uint8_t index = frame->IndexData()[at];
            const COLORREF want = wantTransparent ? panel
                                                  : RGB(colors[index].Red, colors[index].Green, colors[index].Blue);
            const uint32_t shown = apptest::ScreenPixel(button->Widget(), at % kButtonSize, at / kButtonSize);
            // COLORREF keeps red in its lowest byte while ScreenPixel puts it highest, so pure
            // red, 0x0000FF as COLORREF, is expected as 0xFF0000.
            EXPECT_EQ(shown, (uint32_t{GetRValue(want)} << 16) | (uint32_t{GetGValue(want)} << 8) | GetBValue(want))
                << std::hex << shown << " at " << std::dec << at;
        }
    }
}

}  // namespace
