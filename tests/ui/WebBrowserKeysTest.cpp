// The browser's command keys, pressed in its window: reload, the history,
// zoom and printing; other keys are not the browser's.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
#include "tests/ui/PrintDialogWatch.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

constexpr int kLoadTimeoutMs = 20000;

// A window holding a browser, which gets the window's keys before the page
// does, as the program's main window hands them on.
class BrowserKeysTest : public ::testing::Test {
protected:
    // The handlers hold the raw browser pointer and the address of loads, so both must outlive the
    // connections. The form is shown before a test presses a key because Press needs the GdkWindow
    // that showing creates.
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
        keyHandler = g_signal_connect(form->Widget(), "key-press-event", G_CALLBACK(OnKeyPress), browser);
        loadHandler = g_signal_connect(browser->View(), "load-changed", G_CALLBACK(OnLoadChanged), &loads);
        form->Show();
        gtk_widget_grab_focus(browser->Widget());
    }
    // Runs while form and browser still exist, since the fixture's members are destroyed only
    // after it. The files go before the folder because rmdir removes only an empty one; an empty
    // dir means that no page was made.
    void TearDown() override {
        g_signal_handler_disconnect(browser->View(), loadHandler);
        g_signal_handler_disconnect(form->Widget(), keyHandler);
        for (const std::string& path : pages) std::remove(path.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }

    // TRUE ends the signal's emission, so the window's own handling does not pass the key on to
    // the focused widget. FALSE lets it go on.
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer browser) {
        return static_cast<TWebBrowser*>(browser)->HandleKey(*event) ? TRUE : FALSE;
    }
    // WebKit reports FINISHED after a failed load too, so this counts loads that ended, not loads
    // that succeeded.
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer count) {
        if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
    }

    // A key press as the window gets it.
    void Press(guint keyval, guint state) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference to the event's window, so the event needs one of its
        // own; without it the form's window would lose a reference at each press.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(form->Widget())));
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.time = GDK_CURRENT_TIME;
        // Delivered synchronously: the key handler has run when this returns, which is why the
        // zoom tests can read the level without running the main loop.
        gtk_widget_event(form->Widget(), event);
        gdk_event_free(event);
    }

    // A page titled title, as a file of its own.
    std::string Page(const std::string& title) {
        // The folder is made on the first call and shared by later pages. If that fails the
        // address is empty and dir stays empty, so TearDown has nothing to remove.
        if (dir.empty()) {
            char pattern[] = "/tmp/korvane-ui-keys-XXXXXX";
            if (mkdtemp(pattern) == nullptr) return {};
            dir = pattern;
        }
        const std::string path = dir + "/" + title + ".html";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its address is handed out. The title goes unescaped into the path, the markup and the
        // address, so it must be a plain word; a repeated title overwrites the earlier page.
        std::ofstream(path) << "<html><head><title>" << title << "</title></head><body>" << title << "</body></html>";
        pages.push_back(path);
        return "file://" + path;
    }

    // Also holds at once when the page is already there, so it cannot tell a reload from no
    // reload. The title is null until a page has one.
    bool ShowsPage(const std::string& title) {
        return uitest::ProcessUntil([&] {
            const gchar* shown = webkit_web_view_get_title(browser->View());
            return !webkit_web_view_is_loading(browser->View()) && shown != nullptr && title == shown;
        }, kLoadTimeoutMs);
    }

    // Rounded because a level is a floating-point factor: one a hair under 1.3 would be cut to
    // 129.
    int ZoomPercent() const { return static_cast<int>(std::lround(browser->ZoomLevel() * 100)); }

    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
    gulong keyHandler = 0;
    gulong loadHandler = 0;
    int loads = 0;
    std::string dir;
    std::vector<std::string> pages;
};

struct TKeyStep {
    const char* name;
    guint keyval;
    guint state;
    const char* title;  // the page shown after the key
    int reloads;        // loads the key started
};

TEST_F(BrowserKeysTest, F5ReloadsAndAltArrowsWalkTheHistory) {
    const std::string first = Page("First");
    const std::string second = Page("Second");
    browser->Navigate(Utf8ToUtf16(first));
    ASSERT_TRUE(ShowsPage("First"));
    browser->Navigate(Utf8ToUtf16(second));
    ASSERT_TRUE(ShowsPage("Second"));

    // Each row starts on the page the row before left, so their order matters: Second, back to
    // First, where another step back changes nothing, then forward to Second, and the same again
    // with the keypad keys.
    const std::array<TKeyStep, 7> steps = {{
        {"F5", GDK_KEY_F5, 0, "Second", 1},
        {"Alt+Left", GDK_KEY_Left, GDK_MOD1_MASK, "First", 0},
        {"Alt+Left at the start", GDK_KEY_Left, GDK_MOD1_MASK, "First", 0},
        {"Alt+Right", GDK_KEY_Right, GDK_MOD1_MASK, "Second", 0},
        {"Alt+Right at the end", GDK_KEY_Right, GDK_MOD1_MASK, "Second", 0},
        {"Alt+keypad Left", GDK_KEY_KP_Left, GDK_MOD1_MASK, "First", 0},
        {"Alt+keypad Right", GDK_KEY_KP_Right, GDK_MOD1_MASK, "Second", 0},
    }};
    for (const TKeyStep& step : steps) {
        SCOPED_TRACE(step.name);
        // Taken before the press. The title is Second both before and after F5, so only the count
        // shows the reload: from 2, the wait ends at 3.
        const int before = loads;
        Press(step.keyval, step.state);
        if (step.reloads > 0) {
            EXPECT_TRUE(uitest::ProcessUntil([&] { return loads >= before + step.reloads; }, kLoadTimeoutMs));
        }
        EXPECT_TRUE(ShowsPage(step.title));
        // The address must follow the history as well as the title.
        EXPECT_EQ(browser->LocationURL(), std::string(step.title) == "First" ? first : second);
    }
}

struct TZoomStep {
    const char* name;
    guint keyval;
    guint state;
    int percent;  // the zoom after the key
};

TEST_F(BrowserKeysTest, CtrlPlusMinusAndZeroZoomByStepsAndBack) {
    // The levels build on each other: 100 rises by tens to 140, falls to 120, and Ctrl+0 brings it
    // to 100; one step down gives 90, and the keypad's 0 returns to 100 from below. Inserting a
    // row shifts the values after it.
    const std::array<TZoomStep, 9> steps = {{
        {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK, 110},
        {"Ctrl+Shift+Plus", GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, 120},
        {"Ctrl+=", GDK_KEY_equal, GDK_CONTROL_MASK, 130},
        {"Ctrl+keypad Plus", GDK_KEY_KP_Add, GDK_CONTROL_MASK, 140},
        {"Ctrl+Minus", GDK_KEY_minus, GDK_CONTROL_MASK, 130},
        {"Ctrl+keypad Minus", GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, 120},
        {"Ctrl+0", GDK_KEY_0, GDK_CONTROL_MASK, 100},
        {"Ctrl+Minus below full size", GDK_KEY_minus, GDK_CONTROL_MASK, 90},
        {"Ctrl+keypad 0", GDK_KEY_KP_0, GDK_CONTROL_MASK, 100},
    }};
    ASSERT_EQ(ZoomPercent(), 100);
    for (const TZoomStep& step : steps) {
        SCOPED_TRACE(step.name);
        Press(step.keyval, step.state);
        EXPECT_EQ(ZoomPercent(), step.percent);
    }

    // The zoom stops at its bounds.
    for (int i = 0; i < 40; ++i) Press(GDK_KEY_plus, GDK_CONTROL_MASK);
    // Forty steps of ten points cover 400, so a wider range between the bounds would need more
    // presses.
    EXPECT_EQ(ZoomPercent(), TWebBrowser::kMaxZoomPercent);
    for (int i = 0; i < 40; ++i) Press(GDK_KEY_minus, GDK_CONTROL_MASK);
    EXPECT_EQ(ZoomPercent(), TWebBrowser::kMinZoomPercent);

    // A level between steps goes to the next step either way.
    webkit_web_view_set_zoom_level(browser->View(), 1.25);
    // From 125 the result is 130, not 135: the level snaps to a multiple of ten rather than
    // growing by ten.
    browser->ZoomIn();
    EXPECT_EQ(ZoomPercent(), 130);
    // Set again because ZoomIn left 130, from which ZoomOut gives 120 anyway and the check would
    // prove nothing.
    webkit_web_view_set_zoom_level(browser->View(), 1.25);
    browser->ZoomOut();
    EXPECT_EQ(ZoomPercent(), 120);
}

TEST_F(BrowserKeysTest, KeysWithOtherModifiersAreLeftToThePage) {
    struct TOtherKey {
        const char* name;
        guint keyval;
        guint state;
    };
    const std::array<TOtherKey, 7> keys = {{
        {"Plus", GDK_KEY_plus, 0},
        {"Ctrl+Alt+Plus", GDK_KEY_plus, GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {"Left", GDK_KEY_Left, 0},
        {"Ctrl+Left", GDK_KEY_Left, GDK_CONTROL_MASK},
        {"Shift+F5", GDK_KEY_F5, GDK_SHIFT_MASK},
        {"Ctrl+Shift+P", GDK_KEY_P, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"P", GDK_KEY_p, 0},
    }};
    for (const TOtherKey& key : keys) {
        SCOPED_TRACE(key.name);
        // HandleKey is called directly so its answer can be checked. Only the type, key and
        // modifiers are filled in; the event's window stays null.
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.keyval = key.keyval;
        event.state = key.state;
        EXPECT_FALSE(browser->HandleKey(event));
    }
    EXPECT_EQ(ZoomPercent(), 100);
}

TEST_F(BrowserKeysTest, CtrlPShowsThePrintDialogOverTheWindow) {
    browser->Navigate(Utf8ToUtf16(Page("Printed")));
    ASSERT_TRUE(ShowsPage("Printed"));
    // The key is pressed from inside the watch, through the window's handler. It is the small p;
    // the capital that Shift gives is among the keys refused above.
    const uitest::TPrintDialogWatch watch = uitest::WatchPrintDialog([&] { Press(GDK_KEY_p, GDK_CONTROL_MASK); });
    EXPECT_TRUE(watch.seen);
    EXPECT_EQ(watch.parent, GTK_WINDOW(form->Widget()));
}

}  // namespace
