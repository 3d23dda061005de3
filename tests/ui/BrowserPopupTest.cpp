// Pages that open windows: a link with a target of its own or window.open
// makes a second top-level window of the program, which the page closes with
// window.close() and which closes with the browser control.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
#include "platform/ui/BrowserErrorPage.h"
#include "tests/ui/PrintDialogWatch.h"
#include "tests/ui/UiTestSupport.h"

namespace fs = std::filesystem;

namespace {
// An upper limit only: a wait ends as soon as its condition holds, so the full time is spent just
// on failures.
constexpr int kPageTimeoutMs = 20000;

// The link is relative, so second.html must lie in the same folder as this page. The tests find
// the link by its id and tell the pages apart by their titles.
constexpr const char* kFirstPage =
    "<html><head><title>First</title></head>"
    "<body><a id='out' href='second.html' target='_blank'>second</a></body></html>";
constexpr const char* kSecondPage = "<html><head><title>Second</title></head><body>two</body></html>";
constexpr const char* kThirdPage = "<html><head><title>Third</title></head><body>three</body></html>";

// The title is null until the page has given one; the empty string then simply matches no expected
// title.
std::string TitleOf(WebKitWebView* view) {
    const gchar* title = webkit_web_view_get_title(view);
    return title != nullptr ? title : "";
}

std::string UriOf(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

// Looks for the pointer in GTK's own list of top-level windows. The caller frees the list but owns
// none of the windows in it.
bool IsTopLevel(GtkWindow* window) {
    GList* all = gtk_window_list_toplevels();
    const bool found = g_list_find(all, window) != nullptr;
    g_list_free(all);
    return found;
}

// Returns before the script has run and drops its result and errors; callers wait for the effect
// they expect.
void RunScript(WebKitWebView* view, const char* script) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

class BrowserPopup : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/korvane-popup-XXXXXX";
        // dir is set only once the folder exists. TearDown() also runs after a failure here, and
        // its check for an empty dir relies on that.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        std::ofstream(dir / "first.html") << kFirstPage;
        std::ofstream(dir / "second.html") << kSecondPage;
        std::ofstream(dir / "third.html") << kThirdPage;
        firstUrl = "file://" + (dir / "first.html").string();

        form = std::make_unique<TForm>(nullptr);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
        form->Show();
        browser->Navigate(Utf8ToUtf16(firstUrl));
        // The tests run scripts in this page straight away, so it must have arrived first.
        ASSERT_TRUE(uitest::ProcessUntil([&] { return TitleOf(browser->View()) == "First"; }, kPageTimeoutMs));
    }
    void TearDown() override {
        // The form goes before the folder, so no view is still showing the pages when they are
        // deleted. The error_code overload keeps a failed removal from throwing.
        form.reset();
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }

    // Waits until the count-th pop-up is shown with the second page; answers it.
    GtkWindow* AwaitPopup(size_t count) {
        // The size test comes first and guards back(), so count must be at least 1. The newest
        // window is taken to be the last in the list. An extra window also fails the wait, as the
        // size must match exactly.
        const bool shown = uitest::ProcessUntil([&] {
            const auto windows = browser->PopupWindows();
            return windows.size() == count && gtk_widget_get_visible(GTK_WIDGET(windows.back())) &&
                   TitleOf(uitest::PopupView(windows.back())) == "Second";
        }, kPageTimeoutMs);
        return shown ? browser->PopupWindows().back() : nullptr;
    }

    fs::path dir;
    std::string firstUrl;
    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
};

TEST_F(BrowserPopup, ALinkToANewWindowOpensOneThatThePageCloses) {
    RunScript(browser->View(), "document.getElementById('out').click()");
    GtkWindow* popup = AwaitPopup(1);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(IsTopLevel(popup));
    EXPECT_STREQ(gtk_window_get_title(popup), "Second");
    EXPECT_EQ(UriOf(uitest::PopupView(popup)), "file://" + (dir / "second.html").string());
    // The main window keeps its page.
    EXPECT_EQ(browser->LocationURL(), firstUrl);
    EXPECT_EQ(TitleOf(browser->View()), "First");

    // GLib sets popup to null when the window object goes away. The wait below thus proves that
    // the window was freed and not just hidden, which a look at its visibility could not tell.
    g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&popup));
    RunScript(uitest::PopupView(popup), "window.close()");
    EXPECT_TRUE(uitest::ProcessUntil([&] { return popup == nullptr; }, kPageTimeoutMs)) << "window not freed";
    EXPECT_TRUE(browser->PopupWindows().empty());
}

TEST_F(BrowserPopup, PopupsOfPopupsCloseWithTheBrowser) {
    RunScript(browser->View(), "window.open('second.html')");
    GtkWindow* first = AwaitPopup(1);
    ASSERT_NE(first, nullptr);
    // Opened from the pop-up's view, not the browser's, yet AwaitPopup(2) expects it in the
    // browser's own list: that list covers pop-ups of pop-ups.
    RunScript(uitest::PopupView(first), "window.open('second.html', '', 'width=400,height=300')");
    GtkWindow* second = AwaitPopup(2);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(IsTopLevel(second));
    // The size the page asked for, else the default one.
    const std::pair<GtkWindow*, std::pair<int, int>> sizes[] = {
        {first, {kPopupDefaultWidth, kPopupDefaultHeight}}, {second, {400, 300}}};
    for (const auto& [window, size] : sizes) {
        int width = 0;
        int height = 0;
        // Compares the size requested for the window, as the window manager may give it another
        // one on screen.
        gtk_window_get_default_size(window, &width, &height);
        EXPECT_EQ(std::pair(width, height), size);
    }

    // Both must be registered while the windows live. No events are processed after the reset, so
    // the windows have to be gone by the time the form's destructor returns.
    g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
    g_object_add_weak_pointer(G_OBJECT(second), reinterpret_cast<gpointer*>(&second));
    form.reset();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

// The level is a factor held as a double; rounding keeps 1.1 at 110 where cutting off a product
// just below it would give 109.
int ZoomPercentOf(WebKitWebView* view) {
    return static_cast<int>(std::lround(webkit_web_view_get_zoom_level(view) * 100));
}

// Needs both conditions: a view that has not begun to navigate is not loading either, and a title
// can arrive before the load is done.
bool Shows(WebKitWebView* view, const std::string& title) {
    return uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(view) && TitleOf(view) == title; },
                                kPageTimeoutMs);
}

TEST_F(BrowserPopup, APopupAnswersTheBrowserKeys) {
    RunScript(browser->View(), "window.open('second.html')");
    GtkWindow* popup = AwaitPopup(1);
    ASSERT_NE(popup, nullptr);
    WebKitWebView* view = uitest::PopupView(popup);
    GtkWidget* window = GTK_WIDGET(popup);
    // A second page in the same pop-up gives it a history, without which Alt+Left would have
    // nowhere to go.
    webkit_web_view_load_uri(view, ("file://" + (dir / "third.html").string()).c_str());
    ASSERT_TRUE(Shows(view, "Third"));

    struct TKey {
        const char* name;
        guint keyval;
        guint state;
        const char* title;  // the page shown after the key
        int zoomPercent;
    };
    // The order matters, as each row starts from the state the last one left: back to Second,
    // forward to Third, then zoom 100, 110, 100, 90 and 100 again. Going below 100 makes the final
    // reset visible.
    const TKey keys[] = {
        {"Alt+Left", GDK_KEY_Left, GDK_MOD1_MASK, "Second", 100},
        {"Alt+Right", GDK_KEY_Right, GDK_MOD1_MASK, "Third", 100},
        {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK, "Third", 110},
        {"Ctrl+Minus", GDK_KEY_minus, GDK_CONTROL_MASK, "Third", 100},
        {"Ctrl+Minus again", GDK_KEY_minus, GDK_CONTROL_MASK, "Third", 90},
        {"Ctrl+0", GDK_KEY_0, GDK_CONTROL_MASK, "Third", 100},
    };
    for (const TKey& key : keys) {
        SCOPED_TRACE(key.name);
        uitest::PressKey(window, key.keyval, key.state);
        // For the zoom keys the page is already the right one, so this checks that they did not
        // navigate.
        EXPECT_TRUE(Shows(view, key.title));
        EXPECT_EQ(ZoomPercentOf(view), key.zoomPercent);
    }
    // The main window's view is not the one the keys reach.
    EXPECT_EQ(ZoomPercentOf(browser->View()), 100);
    EXPECT_EQ(TitleOf(browser->View()), "First");

    // A reload shows the same title and address, so finished loads are counted instead.
    int loads = 0;
    const gulong counting = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e,
                                                                                    gpointer count) {
                                                 if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                                             }),
                                             &loads);
    uitest::PressKey(window, GDK_KEY_F5, 0);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return loads >= 1; }, kPageTimeoutMs)) << "F5 did not reload";
    // The handler writes to a local variable, and the view outlives this function; left connected,
    // a later load would write to a dead address.
    g_signal_handler_disconnect(view, counting);

    const uitest::TPrintDialogWatch watch =
        uitest::WatchPrintDialog([&] { uitest::PressKey(window, GDK_KEY_p, GDK_CONTROL_MASK); });
    EXPECT_TRUE(watch.seen);
    // The dialog must belong to the pop-up that got the key, not to the main window.
    EXPECT_EQ(watch.parent, popup);
}

TEST_F(BrowserPopup, APopupWhosePageCannotBeLoadedShowsTheErrorPage) {
    // Nothing listens on this port, so the connection is refused on the machine itself and the
    // test needs no network.
    const int port = uitest::ClosedLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    RunScript(browser->View(), ("window.open('" + url + "')").c_str());
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        const auto windows = browser->PopupWindows();
        // Waits for the end of the load too, as the text is read out of the error page's document
        // below.
        return windows.size() == 1 && ShowsErrorPage(uitest::PopupView(windows.back())) &&
               !webkit_web_view_is_loading(uitest::PopupView(windows.back()));
    }, kPageTimeoutMs));
    WebKitWebView* view = uitest::PopupView(browser->PopupWindows().back());
    // The view must keep the address that failed, although what it shows is the error page; the
    // page must name that address as well.
    EXPECT_EQ(UriOf(view), url);
    EXPECT_EQ(uitest::EvaluateText(view, std::string("document.getElementById('") + kErrorPageAddressId +
                                             "').textContent"),
              url);
}

}  // namespace
