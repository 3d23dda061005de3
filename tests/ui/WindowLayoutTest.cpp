// A form with a toolbar above a browser, as the program's main window is, on a
// display with a window manager: the page fills the client area below the
// toolbar at every size the window is given, and the page sees that size
// (innerWidth x innerHeight) right after each change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ui/BrowserFullscreen.h"
#include "platform/ui/Form.h"
#include "platform/ui/Panel.h"
#include "platform/ui/WebBrowser.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr int32_t kToolbarHeight = 52;

// The page's size and whether its fixed footer is inside the view.
constexpr const char* kPage =
    "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:#3080c0}"
    "#footer{position:fixed;left:0;right:0;bottom:0;height:20px;background:#c04020}</style></head>"
    "<body><div id=footer></div></body></html>";
// A stage that goes fullscreen on a key (requestFullscreen wants a gesture of the user).
constexpr const char* kStagePage =
    "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:#3080c0}"
    "#stage{width:200px;height:100px;background:#20c040}</style></head><body><div id=stage></div>"
    "<script>addEventListener('keydown', e => { if (e.key === 'f') document.getElementById('stage')"
    ".requestFullscreen(); });</script></body></html>";
constexpr const char* kPageSize =
    "innerWidth + 'x' + innerHeight + ' ' + (!document.getElementById('footer') ||"
    " document.getElementById('footer').getBoundingClientRect().bottom === innerHeight)";

class WindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(40, 30, 808, 527);
        toolbar = form->Add(std::make_unique<TPanel>(form.get()));
        toolbar->SetParent(form.get());
        toolbar->SetHeight(kToolbarHeight);
        toolbar->SetAlign(alTop);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
        webkit_web_view_load_html(browser->View(), Page(), "http://layout.test/");
        form->Show();
        ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(browser->Widget()); }));
        ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(browser->View()); }, 20000));
    }
    void TearDown() override { form.reset(); }
    virtual const char* Page() const { return kPage; }

    GdkWindow* Toplevel() const { return gtk_widget_get_window(form->Widget()); }
    // The client area the window manager gave the window.
    std::string ClientSize() const {
        return std::to_string(gdk_window_get_width(Toplevel())) + "x" +
               std::to_string(gdk_window_get_height(Toplevel()));
    }
    // What the page should report in a client area of that size.
    std::string ExpectedPage(bool withToolbar = true) const {
        const int h = gdk_window_get_height(Toplevel()) - (withToolbar ? kToolbarHeight : 0);
        return std::to_string(gdk_window_get_width(Toplevel())) + "x" + std::to_string(h) + " true";
    }
    // Waits until the window's size has stayed the same for a moment (the
    // window manager may answer a change in several steps).
    void Settle() {
        std::string last;
        int same = 0;
        uitest::ProcessUntil(
            [&] {
                const std::string now = ClientSize();
                same = now == last ? same + 1 : 0;
                last = now;
                uitest::ProcessFor(20);
                return same >= 5;
            },
            5000);
    }
    // Keeps what the X server shows of the whole screen in the artifacts folder.
    static void SaveScreen(const std::string& name) {
        std::filesystem::create_directories(KORVANE_UI_ARTIFACTS_DIR);
        gdk_display_sync(gdk_display_get_default());
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        ASSERT_NE(shot, nullptr) << "the screen could not be read";
        const std::string path = std::string(KORVANE_UI_ARTIFACTS_DIR) + "/" + name;
        EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
        g_object_unref(shot);
    }
    bool HasState(GdkWindowState state) const { return (gdk_window_get_state(Toplevel()) & state) != 0; }
    // The page's size and the browser's place once the window settled.
    void ExpectPageFillsTheClientArea(const std::string& step, bool withToolbar = true) {
        Settle();
        SCOPED_TRACE(step + " at " + ClientSize());
        EXPECT_EQ(uitest::EvaluateText(browser->View(), kPageSize), ExpectedPage(withToolbar));
        GtkAllocation a{};
        gtk_widget_get_allocation(browser->Widget(), &a);
        EXPECT_EQ(a.y, withToolbar ? kToolbarHeight : 0);
        EXPECT_EQ(a.width, gdk_window_get_width(Toplevel()));
        EXPECT_EQ(a.y + a.height, gdk_window_get_height(Toplevel()));
        EXPECT_EQ(form->ClientWidth(), gdk_window_get_width(Toplevel()));
        EXPECT_EQ(form->ClientHeight(), gdk_window_get_height(Toplevel()));
    }

    std::unique_ptr<TForm> form;
    TPanel* toolbar = nullptr;
    TWebBrowser* browser = nullptr;
};

TEST_F(WindowLayoutTest, ThePageFillsTheClientAreaAtEverySizeTheWindowIsGiven) {
    ExpectPageFillsTheClientArea("first showing");
    // The user's resizes, larger and smaller, in the order that showed the
    // page laid out for the size before.
    for (auto [w, h] : {std::pair{900, 600}, {1100, 700}, {1000, 600}, {640, 400}}) {
        gtk_window_resize(form->Window(), w, h);
        ExpectPageFillsTheClientArea("resized to " + std::to_string(w) + "x" + std::to_string(h));
    }
    if (!uitest::WindowManagerRuns()) GTEST_SKIP() << "no window manager runs on this display to maximise the window";
    const std::string restored = ClientSize();
    gtk_window_maximize(form->Window());
    ASSERT_TRUE(uitest::ProcessUntil([&] { return HasState(GDK_WINDOW_STATE_MAXIMIZED); }));
    ExpectPageFillsTheClientArea("maximised");
    gtk_window_unmaximize(form->Window());
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !HasState(GDK_WINDOW_STATE_MAXIMIZED); }));
    ExpectPageFillsTheClientArea("restored");
    EXPECT_EQ(ClientSize(), restored);
    gtk_window_fullscreen(form->Window());
    ASSERT_TRUE(uitest::ProcessUntil([&] { return HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
    ExpectPageFillsTheClientArea("fullscreen");
    gtk_window_unfullscreen(form->Window());
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
    ExpectPageFillsTheClientArea("back from fullscreen");
    EXPECT_EQ(ClientSize(), restored);
}

class PageFullscreenTest : public WindowLayoutTest {
protected:
    const char* Page() const override { return kStagePage; }
    void SetUp() override {
        if (!uitest::WindowManagerRuns()) GTEST_SKIP() << "no window manager runs on this display to make windows fullscreen";
        WindowLayoutTest::SetUp();
    }
    void EnterFullscreen() {
        gtk_widget_grab_focus(GTK_WIDGET(browser->View()));
        uitest::SendKey(form->Window(), GDK_KEY_f);
        ASSERT_TRUE(uitest::ProcessUntil([&] { return HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
        Settle();
    }
    // Only the page's element shows, over the whole screen.
    void ExpectPageAlone() {
        GdkRectangle screen{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
        EXPECT_EQ(ClientSize(), std::to_string(screen.width) + "x" + std::to_string(screen.height));
        EXPECT_FALSE(toolbar->Visible());
        EXPECT_FALSE(gtk_widget_get_visible(browser->Downloads().Widget()));
        EXPECT_EQ(
            uitest::EvaluateText(browser->View(), "document.fullscreenElement ? document.fullscreenElement.id : ''"),
            "stage");
        EXPECT_EQ(uitest::EvaluateText(browser->View(), "innerWidth + 'x' + innerHeight"), ClientSize());
        GtkAllocation a{};
        gtk_widget_get_allocation(GTK_WIDGET(browser->View()), &a);
        EXPECT_EQ(std::to_string(a.width) + "x" + std::to_string(a.height), ClientSize());
    }
    void ExpectBackAsBefore(const std::string& size, bool maximised) {
        ASSERT_TRUE(uitest::ProcessUntil([&] { return !HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
        Settle();
        EXPECT_EQ(ClientSize(), size);
        EXPECT_EQ(HasState(GDK_WINDOW_STATE_MAXIMIZED), maximised);
        EXPECT_TRUE(toolbar->Visible());
        ExpectPageFillsTheClientArea("back from the page's fullscreen");
    }
};

TEST_F(PageFullscreenTest, ThePageAloneFillsTheScreenAndEscReturnsTheWindowAsItWas) {
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "at its own size");
        if (maximised) {
            gtk_window_maximize(form->Window());
            ASSERT_TRUE(uitest::ProcessUntil([&] { return HasState(GDK_WINDOW_STATE_MAXIMIZED); }));
        }
        Settle();
        const std::string before = ClientSize();
        EnterFullscreen();
        ExpectPageAlone();
        uitest::SendKey(form->Window(), GDK_KEY_Escape);
        ExpectBackAsBefore(before, maximised);
    }
}

// A download that starts in fullscreen keeps its bar out of sight until the
// page leaves fullscreen.
TEST_F(PageFullscreenTest, ADownloadInFullscreenShowsItsBarAfterwards) {
    Settle();
    const std::string before = ClientSize();
    EnterFullscreen();
    webkit_web_view_download_uri(browser->View(), "data:text/plain,notes");
    uitest::ProcessFor(500);
    ExpectPageAlone();
    uitest::SendKey(form->Window(), GDK_KEY_Escape);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
    EXPECT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_visible(browser->Downloads().Widget()); }));
    Settle();
    EXPECT_EQ(ClientSize(), before);
}

TEST_F(PageFullscreenTest, APageThatGoesAwayInFullscreenReturnsTheWindow) {
    Settle();
    const std::string before = ClientSize();
    EnterFullscreen();
    ExpectPageAlone();
    webkit_web_view_load_html(browser->View(), kPage, "http://layout.test/next");
    ExpectBackAsBefore(before, false);
    // The page's own exit works the same way.
    webkit_web_view_load_html(browser->View(), kStagePage, "http://layout.test/");
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(browser->View()); }, 20000));
    EnterFullscreen();
    ExpectPageAlone();
    uitest::EvaluateText(browser->View(), "document.exitFullscreen(); 'ok'");
    ExpectBackAsBefore(before, false);
}

// A red video plays: its frames are on the screen inline and when the page
// makes it fullscreen (not a black area while its time runs).
TEST_F(WindowLayoutTest, VideoFramesShowInlineAndInFullscreen) {
    const TTempDir temp;
    const std::string video = (temp.Path() / "red.webm").string();
    const std::string make = "ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=0xC02020:s=320x240:d=20:r=10 "
                             "-c:v libvpx -b:v 100k -y '" + video + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg could not make the video (scripts/install-deps.sh installs it)";
    const std::filesystem::path page = temp.Path() / "video.html";
    std::ofstream(page) << "<!DOCTYPE html><html><body style='margin:0;background:#ffffff'>"
                           "<video id=v src=red.webm muted loop autoplay controls style='width:320px;height:240px'>"
                           "</video><script>addEventListener('keydown', e => { if (e.key === 'f') "
                           "document.getElementById('v').requestFullscreen(); });</script></body></html>";
    gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(browser->View(), uri);
    g_free(uri);
    ASSERT_TRUE(uitest::ProcessUntil(
        [&] { return uitest::EvaluateText(browser->View(), "String(document.getElementById('v').currentTime > 0.5)") ==
                     "true"; },
        20000))
        << "the video did not play";
    const auto red = [](uint32_t rgb) {
        return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) < 90 && (rgb & 0xFF) < 90;
    };
    uint32_t pixel = 0;
    EXPECT_TRUE(uitest::ProcessUntil([&] {
        pixel = uitest::WidgetPixel(GTK_WIDGET(browser->View()), 160, 120);
        return red(pixel);
    })) << std::hex << "inline: 0x" << pixel;
    SaveScreen("video-inline.png");

    // Drawn in software the engine shows a fullscreen video as a black area.
    // The test display offers GL (Mesa's software rasteriser, which the set-up
    // installs), so the check runs unless software drawing is forced.
    if (!uitest::WindowManagerRuns()) GTEST_SKIP() << "no window manager runs on this display to make windows fullscreen";
    const char* forced = std::getenv(kHardwareAccelerationVariable);
    if (forced != nullptr && std::string(forced) == "off")
        GTEST_SKIP() << kHardwareAccelerationVariable << "=off draws in software, where the engine shows no video frames "
                     << "in fullscreen";
    ASSERT_NE(BrowserAccelerationPolicy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
        << "this display offers no GL (the set-up installs Mesa's libgl1-mesa-dri, libglx-mesa0 and libegl-mesa0 for "
           "the test display), so pages are drawn in software and a fullscreen video shows black";
    gtk_widget_grab_focus(GTK_WIDGET(browser->View()));
    uitest::SendKey(form->Window(), GDK_KEY_f);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
    Settle();
    const int w = gdk_window_get_width(Toplevel());
    const int h = gdk_window_get_height(Toplevel());
    // The frames in the middle of the screen, black bars (the video is of
    // another shape than the screen) at its edges: the whole screen is drawn.
    uint32_t corners = 0;
    EXPECT_TRUE(uitest::ProcessUntil([&] {
        pixel = uitest::WidgetPixel(GTK_WIDGET(browser->View()), w / 2, h / 2);
        corners = uitest::WidgetPixel(GTK_WIDGET(browser->View()), 1, 1) |
                  uitest::WidgetPixel(GTK_WIDGET(browser->View()), w - 2, h - 2);
        return red(pixel) && corners == 0;
    })) << std::hex << "fullscreen: 0x" << pixel << " in the middle, corners 0x" << corners;
    SaveScreen("video-fullscreen.png");
    uitest::SendKey(form->Window(), GDK_KEY_Escape);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return !HasState(GDK_WINDOW_STATE_FULLSCREEN); }));
}

}  // namespace
