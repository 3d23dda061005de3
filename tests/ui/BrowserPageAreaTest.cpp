// The page area of a browser view, in a form under the window manager: the
// find bar over a page of Chinese and English text (counts, steps both ways
// with its keys, ignores case, closes with Esc), also in a window a page
// opened; the progress line during a slow load, which Esc stops; links to
// other programs: a mailto: link goes to the desktop's handler (a recording
// one installed for the test) and the page stays, a scheme without handler
// gives a message and the page stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
// After the platform's headers, whose TRUE and FALSE GLib's would replace.
#include "platform/ui/BrowserPageArea.h"
#include "platform/ui/BrowserSchemes.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// /slow sends the start of a page, then nothing for the lifetime; anything
// else is a small page.
constexpr const char* kSlowServerScript = R"PY(
import http.server, sys, threading, time

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<!DOCTYPE html><title>slow</title><body style='background:#fff'>" + b" " * 2000)
            self.wfile.flush()
            time.sleep(float(sys.argv[1]))
            return
        body = b"<!DOCTYPE html><title>quick</title><body>quick</body>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Timer(float(sys.argv[1]), server.shutdown).start()
server.serve_forever()
)PY";

constexpr const char* kTextPage =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>text</title></head><body>"
    "<p>培训课程 Course one: 视频 video.</p><p>第二课 COURSE two, 培训 again.</p>"
    "<p>Course three 培训课程.</p></body></html>";

GdkEventKey Key(GtkWidget* widget, guint keyval, guint state = 0) {
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    event.window = gtk_widget_get_window(widget);
    event.keyval = keyval;
    event.state = state;
    return event;
}

class BrowserPageAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(60, 60, 900, 640);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
        form->Show();
        ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(browser->Widget()); }));
    }
    void TearDown() override { form.reset(); }

    WebKitWebView* View() { return browser->View(); }
    void LoadHtml(const char* html, const char* base = "https://course.korvane.test/") {
        webkit_web_view_load_html(View(), html, base);
        ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(View()); }, 20000));
    }
    bool Press(guint keyval, guint state = 0) {
        GdkEventKey event = Key(form->Widget(), keyval, state);
        return browser->HandleKey(event);
    }

    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
};

TEST_F(BrowserPageAreaTest, FindBarCountsAndStepsThroughChineseAndEnglishIgnoringCase) {
    LoadHtml(kTextPage);
    TBrowserFindBar* find = FindBarOf(View());
    ASSERT_NE(find, nullptr);
    EXPECT_FALSE(find->IsOpen());
    ASSERT_TRUE(Press(GDK_KEY_f, GDK_CONTROL_MASK));
    EXPECT_TRUE(find->IsOpen());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return find->HasFocus(); }));

    struct Case {
        const char* text;
        guint matches;
    };
    for (const Case& c : {Case{"培训", 3}, Case{"course", 3}, Case{"COURSE TWO", 1}, Case{"培训课程", 2},
                          Case{"考试", 0}}) {
        find->SetText(c.text);
        ASSERT_TRUE(uitest::ProcessUntil([&] { return !find->Status().empty() && find->MatchCount() == c.matches; }))
            << c.text << ": " << find->Status();
        EXPECT_EQ(find->Status(), c.matches == 0 ? std::string(SFindNoMatches) : "1 / " + std::to_string(c.matches))
            << c.text;
    }
    find->SetText("course");
    ASSERT_TRUE(uitest::ProcessUntil([&] { return find->MatchCount() == 3; }));
    // Enter and F3 go on, Shift goes back, around the ends.
    struct Step {
        guint key;
        guint state;
        const char* status;
    };
    for (const Step& s : {Step{GDK_KEY_Return, 0, "2 / 3"}, Step{GDK_KEY_F3, 0, "3 / 3"}, Step{GDK_KEY_Return, 0, "1 / 3"},
                          Step{GDK_KEY_Return, GDK_SHIFT_MASK, "3 / 3"}, Step{GDK_KEY_F3, GDK_SHIFT_MASK, "2 / 3"}}) {
        EXPECT_TRUE(Press(s.key, s.state));
        EXPECT_EQ(find->Status(), s.status);
    }
    const std::string shots = KORVANE_UI_ARTIFACTS_DIR;
    std::filesystem::create_directories(shots);
    uitest::ProcessFor(300);
    uitest::SaveSnapshot(View(), shots + "/find-bar-page.png");
    // Esc closes the bar and gives the page the keys again; Enter then is the page's.
    EXPECT_TRUE(Press(GDK_KEY_Escape));
    EXPECT_FALSE(find->IsOpen());
    EXPECT_FALSE(Press(GDK_KEY_Return));
    EXPECT_FALSE(Press(GDK_KEY_Escape));  // nothing loads: the page's
    // Opened again, the text is still there and selected for typing over.
    ASSERT_TRUE(Press(GDK_KEY_f, GDK_CONTROL_MASK));
    EXPECT_EQ(find->Text(), "course");
}

TEST_F(BrowserPageAreaTest, FindBarWorksInAWindowThePageOpened) {
    LoadHtml("<!DOCTYPE html><body><a id=a href='about:blank' target=_blank>open</a></body>");
    webkit_web_view_evaluate_javascript(View(), "window.open('about:blank', '_blank', 'width=700,height=500')", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !browser->PopupWindows().empty(); }, 10000));
    GtkWindow* popup = browser->PopupWindows().front();
    WebKitWebView* view = uitest::PopupView(popup);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popup)); }, 10000));
    webkit_web_view_load_html(view, kTextPage, "https://course.korvane.test/");
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(view); }, 20000));
    // The window's own key handling, as the desktop delivers Ctrl+F.
    uitest::PressKey(GTK_WIDGET(popup), GDK_KEY_f, GDK_CONTROL_MASK);
    TBrowserFindBar* find = FindBarOf(view);
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return find->IsOpen(); }));
    find->SetText("视频");
    EXPECT_TRUE(uitest::ProcessUntil([&] { return find->MatchCount() == 1; })) << find->Status();
    gtk_widget_destroy(GTK_WIDGET(popup));
}

TEST_F(BrowserPageAreaTest, ProgressLineShowsDuringASlowLoadAndEscStopsIt) {
    TTempDir dir;
    TPageServer server(dir.Path(), kSlowServerScript);
    ASSERT_TRUE(server.Running());
    TLoadProgress* progress = LoadProgressOf(View());
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->Showing());
    webkit_web_view_load_uri(View(), server.Url("/slow").c_str());
    ASSERT_TRUE(uitest::ProcessUntil([&] { return progress->Showing(); }, 10000));
    // The line is drawn along the top of the page area, in the line's colour,
    // once the page has come part of the way (the server sends it slowly).
    GtkWidget* line = progress->Widget();
    const auto linePixel = [&] {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(line, form->Widget(), 1, 1, &x, &y);
        return uitest::WidgetPixel(form->Widget(), x, y);
    };
    EXPECT_TRUE(uitest::ProcessUntil([&] { return progress->Fraction() > 0.0 && linePixel() == 0x2A7AE2U; }, 10000));
    EXPECT_TRUE(webkit_web_view_is_loading(View()));
    EXPECT_TRUE(progress->Showing());
    EXPECT_GT(progress->Fraction(), 0.0);
    EXPECT_LT(progress->Fraction(), 1.0);
    GtkAllocation box{};
    gtk_widget_get_allocation(line, &box);
    EXPECT_LE(box.height, kLoadProgressHeight + 1);
    EXPECT_EQ(linePixel(), 0x2A7AE2U);
    // F5 still works during the load: it starts it again.
    int starts = 0;
    const gulong watch = g_signal_connect(View(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer n) {
        if (e == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(n);
    }), &starts);
    EXPECT_TRUE(Press(GDK_KEY_F5));
    ASSERT_TRUE(uitest::ProcessUntil([&] { return starts == 1; }, 10000));
    g_signal_handler_disconnect(View(), watch);
    uitest::ProcessFor(300);
    EXPECT_TRUE(progress->Showing());
    EXPECT_TRUE(Press(GDK_KEY_Escape));
    EXPECT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(View()) && !progress->Showing(); }));
    // A load that finishes takes the line away too.
    webkit_web_view_load_uri(View(), server.Url("/quick").c_str());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(View()); }, 10000));
    EXPECT_FALSE(progress->Showing());
}

TEST_F(BrowserPageAreaTest, LinksOfOtherSchemesGoToTheDesktopOrGiveAMessageAndThePageStays) {
    // A recording handler for mailto: in the test's own XDG folders.
    TTempDir dir;
    const std::filesystem::path record = dir.Path() / "mailto.txt";
    const std::filesystem::path script = dir.Path() / "record-mailto.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::filesystem::path apps = std::filesystem::path(g_get_user_data_dir()) / "applications";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "korvane-test-mailto.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record mailto\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n";
    // A handler that fails, and one that does not end while the test runs.
    const std::filesystem::path failing = dir.Path() / "fail.sh";
    const std::filesystem::path failed = dir.Path() / "tel.txt";
    std::ofstream(failing) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << failed.string() << "'\nexit 3\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    std::ofstream(apps / "korvane-test-tel.desktop")
        << "[Desktop Entry]\nType=Application\nName=Failing tel\nExec=" << failing.string()
        << " %u\nMimeType=x-scheme-handler/tel;\nNoDisplay=true\n";
    const std::filesystem::path hanging = dir.Path() / "hang.sh";
    std::ofstream(hanging) << "#!/bin/sh\nexec sleep 15\n";
    std::filesystem::permissions(hanging, std::filesystem::perms::owner_all);
    std::ofstream(apps / "korvane-test-hang.desktop")
        << "[Desktop Entry]\nType=Application\nName=Hanging meeting\nExec=" << hanging.string()
        << " %u\nMimeType=x-scheme-handler/korvane-hang;\nNoDisplay=true\n";
    std::filesystem::create_directories(g_get_user_config_dir());
    std::ofstream(std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=korvane-test-mailto.desktop\n"
        << "x-scheme-handler/tel=korvane-test-tel.desktop\nx-scheme-handler/korvane-hang=korvane-test-hang.desktop\n";
    // GIO notices new desktop files through a monitor of their folder.
    ASSERT_TRUE(uitest::ProcessUntil([] {
        for (const char* scheme : {"mailto", "tel", "korvane-hang"}) {
            GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
            if (handler == nullptr) return false;
            g_object_unref(handler);
        }
        return true;
    }, 10000));

    LoadHtml("<!DOCTYPE html><title>course</title><body>"
             "<a id=mail href='mailto:tutor@korvane.example?subject=Quiz%201'>mail</a>"
             "<a id=meet href='korvane-meeting://join/42'>meet</a><a id=tel href='tel:+861012345678'>call</a>"
             "<a id=hang href='korvane-hang://room/7'>hang</a></body>");
    const std::string page = webkit_web_view_get_uri(View());
    webkit_web_view_evaluate_javascript(View(), "document.getElementById('mail').click()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return std::filesystem::exists(record); }, 10000));
    uitest::ProcessFor(300);
    std::ifstream in(record);
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, "mailto:tutor@korvane.example?subject=Quiz%201");
    EXPECT_EQ(webkit_web_view_get_uri(View()), page);
    EXPECT_EQ(PageNoticeOf(View()), "");

    webkit_web_view_evaluate_javascript(View(), "document.getElementById('meet').click()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !PageNoticeOf(View()).empty(); }, 10000));
    EXPECT_NE(PageNoticeOf(View()).find("No program on this computer opens “korvane-meeting:” links."),
              std::string::npos)
        << PageNoticeOf(View());
    EXPECT_EQ(webkit_web_view_get_uri(View()), page);
    EXPECT_FALSE(webkit_web_view_is_loading(View()));
    // A handler that fails, or that goes on running, leaves the page where
    // it was and as usable as before.
    ShowPageNotice(View(), "");
    EXPECT_EQ(PageNoticeOf(View()), "");
    webkit_web_view_evaluate_javascript(View(), "document.getElementById('tel').click()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return std::filesystem::exists(failed); }, 10000));
    EXPECT_EQ(webkit_web_view_get_uri(View()), page);
    webkit_web_view_evaluate_javascript(View(), "document.getElementById('hang').click()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    uitest::ProcessFor(1000);
    EXPECT_EQ(uitest::EvaluateText(View(), "document.title", 5000), "course");
    EXPECT_EQ(webkit_web_view_get_uri(View()), page);
    const std::string shots = KORVANE_UI_ARTIFACTS_DIR;
    std::filesystem::create_directories(shots);
    uitest::ProcessFor(300);
    // The message is drawn by GTK over the page: a shot of the window shows it.
    GdkWindow* window = gtk_widget_get_window(form->Widget());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (shot != nullptr) {
        gdk_pixbuf_save(shot, (shots + "/scheme-message.png").c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
    }
}

TEST(BrowserSchemes, EngineSchemesStayAndOthersGo) {
    for (const char* shown : {"http", "https", "file", "data", "blob", "about"}) EXPECT_TRUE(IsSchemeShownByEngine(shown));
    for (const char* other : {"mailto", "tel", "korvane-meeting", "zoommtg", "ms-teams"})
        EXPECT_FALSE(IsSchemeShownByEngine(other));
}

}  // namespace
