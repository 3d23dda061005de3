// The dialogs pages ask for, in a form with a browser under the window
// manager: each shows over the page's window, centred on it, and is answered
// with keys; the leave-page question when the window is closed; HTTP
// authentication against a loopback server; a page that keeps opening
// dialogs; the window closed while a dialog shows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
// After the platform's headers, whose TRUE and FALSE GLib's would replace.
#include "platform/ui/BrowserDialogs.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// /private answers 401 with a Basic challenge of the realm "Korvane exams"
// until it gets the user "student" with the password "s3cret"; every
// Authorization header it got is logged.
constexpr const char* kAuthServerScript = R"PY(
import base64, http.server, sys, threading

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        sent = self.headers.get("Authorization", "")
        good = "Basic " + base64.b64encode(b"student:s3cret").decode()
        if self.path.startswith("/private") and sent != good:
            body = b"<html><body>denied</body></html>"
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="Korvane exams"')
        else:
            body = b"<html><head><title>inside</title></head><body>inside</body></html>"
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

constexpr const char* kExamPage =
    "<!DOCTYPE html><html><head><title>exam</title></head><body><input id=answer autofocus>"
    "<script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });"
    "</script></body></html>";

// The texts of the labels and buttons inside widget, a line each.
std::string Texts(GtkWidget* widget) {
    std::string out;
    if (GTK_IS_LABEL(widget)) out += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next) out += Texts(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return out;
}

class BrowserDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 80, 808, 627);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->OnCloseQuery = [this](TObject*, bool& canClose) {
            canClose = false;
            CloseAskingThePage(browser->View(), [this] { ++closes; });
        };
        form->AfterConstruction();
        form->Show();
        ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(browser->Widget()); }));
    }
    void TearDown() override { form.reset(); }

    void Load(const char* html) {
        webkit_web_view_load_html(browser->View(), html, "http://dialogs.test/");
        ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(browser->View()); }, 20000));
    }
    // Runs script in the page without waiting for it: a dialog holds it up.
    void Start(const std::string& script) {
        webkit_web_view_evaluate_javascript(browser->View(), ("setTimeout(() => {" + script + "}, 0)").c_str(), -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    std::string Page(const std::string& expression) { return uitest::EvaluateText(browser->View(), expression); }
    // The dialog showing over the window, once it is on screen.
    GtkWindow* ShownDialog(int timeoutMs = 10000, WebKitWebView* view = nullptr) {
        GtkWindow* shown = nullptr;
        uitest::ProcessUntil(
            [&] {
                const auto dialogs = BrowserDialogsOf(view != nullptr ? view : browser->View());
                shown = dialogs.empty() ? nullptr : dialogs.front();
                return shown != nullptr && gtk_widget_get_mapped(GTK_WIDGET(shown)) &&
                       gtk_widget_get_visible(GTK_WIDGET(shown));
            },
            timeoutMs);
        return shown;
    }
    bool NoDialog() {
        return uitest::ProcessUntil([&] { return BrowserDialogsOf(browser->View()).empty(); });
    }
    // It belongs to the form's window: transient for it, a modal dialog for
    // the window manager, and its middle is the window's middle.
    void ExpectOverTheWindow(GtkWindow* dialog) {
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(gtk_window_get_transient_for(dialog), form->Window());
        EXPECT_TRUE(gdk_window_get_modal_hint(gtk_widget_get_window(GTK_WIDGET(dialog))));
        uitest::ProcessFor(100);
        GdkRectangle outer{};
        GdkRectangle inner{};
        gdk_window_get_frame_extents(gtk_widget_get_window(form->Widget()), &outer);
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(dialog)), &inner);
        EXPECT_NEAR(inner.x + inner.width / 2, outer.x + outer.width / 2, 30);
        EXPECT_NEAR(inner.y + inner.height / 2, outer.y + outer.height / 2, 30);
    }
    void Type(GtkWindow* window, const std::string& text) {
        for (char c : text) uitest::SendKey(window, gdk_unicode_to_keyval(static_cast<guint32>(c)));
    }

    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
    int closes = 0;
};

struct TScriptCase {
    const char* script;  // sets window.result
    const char* typed;   // typed into the dialog before the key
    guint key;
    const char* result;
};

TEST_F(BrowserDialogsTest, AlertConfirmAndPromptShowOverTheWindowAndAnswerKeys) {
    Load("<!DOCTYPE html><title>dialogs</title>");
    const TScriptCase cases[] = {
        {"alert('Exam starts'); window.result = 'alerted';", "", GDK_KEY_Return, "alerted"},
        {"window.result = String(confirm('Hand in?'));", "", GDK_KEY_Return, "true"},
        {"window.result = String(confirm('Hand in?'));", "", GDK_KEY_Escape, "false"},
        {"window.result = prompt('Your name', 'nobody');", "", GDK_KEY_Return, "nobody"},
        {"window.result = prompt('Your name', 'nobody');", "Li Lei", GDK_KEY_Return, "Li Lei"},
        {"window.result = String(prompt('Your name', 'nobody'));", "Li", GDK_KEY_Escape, "null"},
    };
    for (const TScriptCase& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " typing '" + c.typed + "'");
        Page("window.result = 'waiting'");
        Start(c.script);
        GtkWindow* dialog = ShownDialog();
        ExpectOverTheWindow(dialog);
        if (dialog == nullptr) continue;
        Type(dialog, c.typed);
        uitest::SendKey(dialog, c.key);
        EXPECT_TRUE(NoDialog());
        EXPECT_TRUE(uitest::ProcessUntil([&] { return Page("window.result") == c.result; })) << Page("window.result");
    }
}

TEST_F(BrowserDialogsTest, APageThatKeepsOpeningDialogsCanBeStopped) {
    Load("<!DOCTYPE html><title>loop</title>");
    Start("let n = 0; for (let i = 0; i < 500; i++) { alert('again ' + i); n++; } window.result = 'done ' + n;");
    GtkWindow* first = ShownDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Texts(GTK_WIDGET(first)).find(SDialogMute), std::string::npos);
    uitest::SendKey(first, GDK_KEY_Return);
    // The second offers the way out: Alt+D ticks it, Return answers.
    GtkWindow* second = nullptr;
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        second = ShownDialog(200);
        return second != nullptr && Texts(GTK_WIDGET(second)).find("again 1") != std::string::npos;
    }));
    EXPECT_NE(Texts(GTK_WIDGET(second)).find("Don't let this page"), std::string::npos);
    uitest::SendKey(second, GDK_KEY_d, GDK_MOD1_MASK);
    uitest::SendKey(second, GDK_KEY_Return);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return Page("window.result") == "done 500"; }, 20000));
    EXPECT_TRUE(BrowserDialogsOf(browser->View()).empty());
    // A new page may show dialogs again.
    Load("<!DOCTYPE html><title>next</title>");
    Start("alert('hello')");
    GtkWindow* again = ShownDialog();
    ASSERT_NE(again, nullptr);
    uitest::SendKey(again, GDK_KEY_Return);
    EXPECT_TRUE(NoDialog());
}

TEST_F(BrowserDialogsTest, ClosingAsksThePageStayKeepsTheWindowLeaveClosesIt) {
    Load(kExamPage);
    // The page may ask only once the user did something in it.
    gtk_widget_grab_focus(GTK_WIDGET(browser->View()));
    Page("document.getElementById('answer').focus(); 'ok'");
    Type(form->Window(), "42");
    ASSERT_TRUE(uitest::ProcessUntil([&] { return Page("document.getElementById('answer').value") == "42"; }));

    // Stay (Return): the window and what was typed are kept.
    gtk_window_close(form->Window());
    GtkWindow* question = ShownDialog();
    ExpectOverTheWindow(question);
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(gtk_window_get_title(question), SLeaveTitle);
    uitest::SendKey(question, GDK_KEY_Return);
    EXPECT_TRUE(NoDialog());
    uitest::ProcessFor(300);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(gtk_widget_get_visible(form->Widget()));
    EXPECT_EQ(Page("document.getElementById('answer').value"), "42");

    // Leave (Alt+L): the page's pagehide runs and the window closes.
    gtk_window_close(form->Window());
    question = ShownDialog();
    ASSERT_NE(question, nullptr);
    uitest::SendKey(question, GDK_KEY_l, GDK_MOD1_MASK);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return closes == 1; }));
    EXPECT_TRUE(NoDialog());

}

TEST_F(BrowserDialogsTest, ASecondCloseWhileThePageAsksClosesAtOnce) {
    Load(kExamPage);
    gtk_widget_grab_focus(GTK_WIDGET(browser->View()));
    Page("document.getElementById('answer').focus(); 'ok'");
    Type(form->Window(), "7");
    ASSERT_TRUE(uitest::ProcessUntil([&] { return Page("document.getElementById('answer').value") == "7"; }));
    gtk_window_close(form->Window());
    ASSERT_NE(ShownDialog(), nullptr);
    gtk_window_close(form->Window());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return closes == 1; }));
    EXPECT_TRUE(NoDialog());
    uitest::ProcessFor(300);
    EXPECT_EQ(closes, 1);
}

// A page that never answers (its beforeunload runs for ever) keeps the window
// no longer than a second close: the engine may give up on it first, else the
// second close does not wait for it. It closes once.
TEST_F(BrowserDialogsTest, APageThatNeverAnswersKeepsTheWindowNoLongerThanASecondClose) {
    Load("<!DOCTYPE html><title>hung</title><script>addEventListener('beforeunload', () => { for (;;) {} });"
         "</script>");
    gtk_window_close(form->Window());
    uitest::ProcessUntil([&] { return closes == 1; }, 500);
    if (closes == 0) gtk_window_close(form->Window());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return closes == 1; }));
    EXPECT_TRUE(BrowserDialogsOf(browser->View()).empty());
    uitest::ProcessFor(300);
    EXPECT_EQ(closes, 1);
}

TEST_F(BrowserDialogsTest, APageWithoutAHandlerClosesAtOnceAlsoWhileADialogShows) {
    Load("<!DOCTYPE html><title>plain</title>");
    gtk_window_close(form->Window());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return closes == 1; }));
    EXPECT_TRUE(BrowserDialogsOf(browser->View()).empty());

    // The window manager's close reaches the window while an alert shows.
    Start("alert('still here'); alert('and again');");
    ASSERT_NE(ShownDialog(), nullptr);
    gtk_window_close(form->Window());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return closes == 2; }));
    EXPECT_TRUE(NoDialog());
}

TEST_F(BrowserDialogsTest, AuthenticationNamesHostAndRealmSignsInAndCancels) {
    const TTempDir temp;
    TPageServer server{temp.Path(), kAuthServerScript};
    ASSERT_TRUE(server.Running());
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());

    // Cancel: no credentials are sent and the server's refusal shows.
    browser->Navigate(Utf8ToUtf16(server.Url("/private")));
    GtkWindow* dialog = ShownDialog();
    ExpectOverTheWindow(dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(dialog), SAuthTitle);
    uitest::SendKey(dialog, GDK_KEY_Escape);
    EXPECT_TRUE(NoDialog());
    EXPECT_TRUE(uitest::ProcessUntil([&] { return Page("document.body ? document.body.textContent : ''") == "denied"; },
                                     20000))
        << Page("location.href + ' ' + document.documentElement.outerHTML.slice(0, 300)");

    // A wrong password is asked again, saying so; the right one signs in.
    browser->Navigate(Utf8ToUtf16(server.Url("/private?again")));
    dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr) << Page("location.href + ' ' + document.documentElement.outerHTML.slice(0, 300)");
    Type(dialog, "student");
    uitest::SendKey(dialog, GDK_KEY_Tab);
    Type(dialog, "wrong");
    uitest::SendKey(dialog, GDK_KEY_Return);
    GtkWindow* retry = nullptr;
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        retry = ShownDialog(200);
        return retry != nullptr && retry != dialog;
    }, 20000));
    // The dialog names the host and the realm and says the first try failed.
    const std::string texts = Texts(GTK_WIDGET(retry));
    EXPECT_NE(texts.find(host), std::string::npos) << texts;
    EXPECT_NE(texts.find("Korvane exams"), std::string::npos) << texts;
    EXPECT_NE(texts.find("not accepted"), std::string::npos) << texts;
    // The password is typed again (and the user name, unless it was kept).
    GtkWidget* focus = gtk_window_get_focus(retry);
    if (GTK_IS_ENTRY(focus) && gtk_entry_get_visibility(GTK_ENTRY(focus))) {
        gtk_entry_set_text(GTK_ENTRY(focus), "");
        Type(retry, "student");
        uitest::SendKey(retry, GDK_KEY_Tab);
    }
    Type(retry, "s3cret");
    uitest::SendKey(retry, GDK_KEY_Return);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return Page("document.title") == "inside"; }, 20000));
    EXPECT_TRUE(BrowserDialogsOf(browser->View()).empty());
}

// A window that a page opened: its page fills it at each size, its dialogs
// belong to it, and closing it lets its page ask first.
TEST_F(BrowserDialogsTest, PopUpsFollowTheirSizeOwnTheirDialogsAndAskBeforeClosing) {
    const TTempDir temp;
    std::ofstream(temp.Path() / "opener.html") << "<!DOCTYPE html><title>opener</title>";
    std::ofstream(temp.Path() / "exam.html") << kExamPage;
    gchar* uri = g_filename_to_uri((temp.Path() / "opener.html").c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(browser->View(), uri);
    g_free(uri);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(browser->View()); }, 20000));
    Page("window.open('exam.html', '_blank', 'width=600,height=400'); 'ok'");
    GtkWindow* popup = nullptr;
    WebKitWebView* view = nullptr;
    ASSERT_TRUE(uitest::ProcessUntil(
        [&] {
            const auto windows = browser->PopupWindows();
            popup = windows.empty() ? nullptr : windows.front();
            view = popup != nullptr ? uitest::PopupView(popup) : nullptr;
            return view != nullptr && gtk_widget_get_mapped(GTK_WIDGET(popup)) &&
                   !webkit_web_view_is_loading(view) && webkit_web_view_get_title(view) != nullptr &&
                   std::string(webkit_web_view_get_title(view)) == "exam";
        },
        20000));
    const auto clientSize = [&] {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(popup));
        return std::to_string(gdk_window_get_width(w)) + "x" + std::to_string(gdk_window_get_height(w));
    };
    const auto pageSize = [&] { return uitest::EvaluateText(view, "innerWidth + 'x' + innerHeight"); };
    EXPECT_TRUE(uitest::ProcessUntil([&] { return pageSize() == clientSize(); }))
        << pageSize() << " in " << clientSize();
    gtk_window_resize(popup, 700, 500);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return clientSize() == "700x500" && pageSize() == "700x500"; }))
        << pageSize() << " in " << clientSize();

    webkit_web_view_evaluate_javascript(view, "setTimeout(() => alert('from the pop-up'), 0)", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    GtkWindow* dialog = ShownDialog(10000, view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), popup);
    EXPECT_TRUE(BrowserDialogsOf(browser->View()).empty());
    uitest::SendKey(dialog, GDK_KEY_Return);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return BrowserDialogsOf(view).empty(); }));

    gtk_widget_grab_focus(GTK_WIDGET(view));
    uitest::EvaluateText(view, "document.getElementById('answer').focus(); 'ok'");
    Type(popup, "5");
    ASSERT_TRUE(uitest::ProcessUntil(
        [&] { return uitest::EvaluateText(view, "document.getElementById('answer').value") == "5"; }));
    g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&popup));
    gtk_window_close(popup);
    GtkWindow* question = ShownDialog(10000, view);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(question), popup);
    uitest::SendKey(question, GDK_KEY_Return);
    ASSERT_TRUE(uitest::ProcessUntil([&] { return BrowserDialogsOf(view).empty(); }));
    uitest::ProcessFor(300);
    ASSERT_NE(popup, nullptr) << "staying closed the pop-up";
    EXPECT_EQ(browser->PopupWindows().size(), 1u);
    gtk_window_close(popup);
    ASSERT_NE(ShownDialog(10000, view), nullptr);
    gtk_window_close(popup);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return popup == nullptr; })) << "the second close left the pop-up open";
    EXPECT_TRUE(browser->PopupWindows().empty());
}

}  // namespace
