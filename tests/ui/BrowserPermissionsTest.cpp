// Permission requests of pages, in a form with a browser under the window
// manager: the dialog names the site and what it wants in both languages;
// Allow and Deny answer the page and are kept for the site, so the next
// request (also after the store is read again, as at the next start) is
// answered without a dialog; camera and microphone through the engine's mock
// devices; a page asking a hundred times gets one dialog; a damaged store
// file is moved aside, not lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
// After the platform's headers, whose TRUE and FALSE GLib's would replace.
#include "platform/ui/BrowserPermissions.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

// Walks the widget tree depth first and puts the text of every label and button on a line of its
// own, so a test can search a whole dialog with one find(). A button made with a label usually
// holds a GtkLabel child, so its text can turn up twice: fit for searching, not for counting.
std::string Texts(GtkWidget* widget) {
    std::string out;
    if (GTK_IS_LABEL(widget)) out += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    // A button without a label of its own, such as one holding an image, answers null here, and a
    // std::string must not be built from null.
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
        out += std::string(gtk_button_get_label(GTK_BUTTON(widget))) + "\n";
    if (GTK_IS_CONTAINER(widget)) {
        // The list belongs to the caller but the widgets in it do not, hence g_list_free() and no
        // unref of the children.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next) out += Texts(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return out;
}

// A file that cannot be opened gives an empty string, so the searches that follow fail and print
// an empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a new form and browser, but the kept answers live in SitePermissions(), which the
// fixture does not reset. Each browser test therefore uses a host of its own, so that an answer
// kept by one cannot settle a request of another. A new test needs a new host too.
class BrowserPermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(120, 90, 800, 600);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        // No camera or microphone on the test machine: the engine's own stand-ins.
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(browser->View()), TRUE);
        form->AfterConstruction();
        form->Show();
        // A fatal failure here keeps the test body from running, so the tests can count on a
        // mapped browser.
        ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(browser->Widget()); }));
    }
    void TearDown() override { form.reset(); }

    WebKitWebView* View() { return browser->View(); }
    void Load(const std::string& site) {
        webkit_web_view_load_html(View(), "<!DOCTYPE html><title>start</title><body>exam</body>",
                                  (site + "/").c_str());
        ASSERT_TRUE(uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(View()); }, 20000));
    }
    // Runs script in the page without waiting; it reports through the title.
    void Start(const std::string& script) {
        // The timer callback lets the evaluation end at once, whatever promise the script starts,
        // and keeps its let variables local. No callback is given, so a script error shows only as
        // a title that never changes.
        webkit_web_view_evaluate_javascript(View(), ("setTimeout(() => {" + script + "}, 0)").c_str(), -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    std::string Title() {
        const gchar* title = webkit_web_view_get_title(View());
        return title != nullptr ? title : "";
    }
    // The title holds just the latest result. Before waiting for a value the title may already
    // have, load the page again, or the wait is over before the new request is answered.
    bool TitleIs(const std::string& want, int ms = 10000) {
        return uitest::ProcessUntil([&] { return Title() == want; }, ms);
    }
    GtkWindow* Dialog() {
        const auto dialogs = PermissionDialogsOf(View());
        return dialogs.empty() ? nullptr : dialogs.front();
    }
    // Being in the list is not enough: the dialog must also be mapped before a test reads or
    // answers it.
    bool DialogShows() {
        return uitest::ProcessUntil([&] { return Dialog() != nullptr && gtk_widget_get_mapped(GTK_WIDGET(Dialog())); },
                                    10000);
    }
    // Needs a dialog to be up, since Dialog() may be null; the tests assert DialogShows() first.
    void Answer(gint response) { gtk_dialog_response(GTK_DIALOG(Dialog()), response); }

    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
};

constexpr const char* kNotify = "Notification.requestPermission().then(r => document.title = 'n:' + r)";
// The error code tells a refusal (1) from a position that cannot be had (2) and a timeout (3), so
// "g:1" proves that the denial itself reached the page.
constexpr const char* kLocate =
    "navigator.geolocation.getCurrentPosition(() => document.title = 'g:ok',"
    " e => document.title = 'g:' + e.code, {timeout: 3000})";

// One site gets Allow for one kind and Deny for another, so a store that kept a single answer per
// site, or mixed up the kinds, would fail once the file is read again.
TEST_F(BrowserPermissionsTest, DialogAsksNamingSiteAndWishAnswersAreKeptAcrossAReload) {
    Load("https://exam.korvane.test");
    Start(kNotify);
    ASSERT_TRUE(DialogShows());
    // Copied while the dialog is up, since answering it may take its widgets away.
    const std::string texts = Texts(GTK_WIDGET(Dialog()));
    EXPECT_NE(texts.find("https://exam.korvane.test 想要向您显示通知"), std::string::npos) << texts;
    EXPECT_NE(texts.find("https://exam.korvane.test wants to show you notifications."), std::string::npos) << texts;
    EXPECT_NE(texts.find(SPermissionAllow), std::string::npos);
    EXPECT_NE(texts.find(SPermissionDeny), std::string::npos);
    EXPECT_EQ(gtk_window_get_transient_for(Dialog()), GTK_WINDOW(form->Widget()));
    Answer(GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(TitleIs("n:granted")) << Title();

    Start(kLocate);
    ASSERT_TRUE(DialogShows());
    EXPECT_NE(Texts(GTK_WIDGET(Dialog())).find("know your location"), std::string::npos);
    Answer(GTK_RESPONSE_REJECT);
    EXPECT_TRUE(TitleIs("g:1")) << Title();  // PERMISSION_DENIED

    // Reads the file itself and not the store's memory: the site is a group name in brackets, with
    // one kind=allow or kind=deny line for each answer.
    const std::string kept = ReadFile(SitePermissions().Path());
    EXPECT_NE(kept.find("[https://exam.korvane.test]"), std::string::npos) << kept;
    EXPECT_NE(kept.find("notifications=allow"), std::string::npos) << kept;
    EXPECT_NE(kept.find("geolocation=deny"), std::string::npos) << kept;
    // Masks out all but the bits for other users: mode 0600 gives 0 and passes, 0644 leaves the
    // read bit and fails. The group's bits are not looked at.
    EXPECT_EQ(std::filesystem::status(SitePermissions().Path()).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);

    // As at the next start: the file is read again, and the answers hold without asking.
    ReloadSitePermissions();
    // Also puts the title back to "start"; without it the "g:1" of the denial above would satisfy
    // the next wait at once.
    Load("https://exam.korvane.test");
    Start(kLocate);
    EXPECT_TRUE(TitleIs("g:1")) << Title();
    // Checked only after the page has its answer, as a check made earlier could merely be ahead of
    // the dialog.
    EXPECT_EQ(Dialog(), nullptr);
    // A query reads the state without making a request, so the kept denial must be reported on
    // this way as well.
    Start("navigator.permissions.query({name: 'geolocation'}).then(s => document.title = 'q:' + s.state)");
    EXPECT_TRUE(TitleIs("q:denied")) << Title();
    Start(kNotify);
    EXPECT_TRUE(TitleIs("n:granted")) << Title();
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(BrowserPermissionsTest, CameraAndMicrophoneAskOnceAndTheMockDevicesPlay) {
    Load("https://proctor.korvane.test");
    // Success reports the number of tracks, one for video and one for audio, hence "m:2"; a
    // refusal would give the error's name instead.
    const std::string capture =
        "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
        ".then(s => document.title = 'm:' + s.getTracks().length, e => document.title = 'm:' + e.name)";
    Start(capture);
    ASSERT_TRUE(DialogShows());
    const std::string texts = Texts(GTK_WIDGET(Dialog()));
    EXPECT_NE(texts.find("使用您的摄像头和使用您的麦克风"), std::string::npos) << texts;
    EXPECT_NE(texts.find("wants to use your camera and use your microphone."), std::string::npos) << texts;
    Answer(GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(TitleIs("m:2", 20000)) << Title();
    // Answer() gives an optional, and an empty one equals neither true nor false, so this asks for
    // a kept Allow. The single dialog must have stored one for each device.
    EXPECT_EQ(SitePermissions().Answer("https://proctor.korvane.test", TPermissionKind::Camera), true);
    EXPECT_EQ(SitePermissions().Answer("https://proctor.korvane.test", TPermissionKind::Microphone), true);
    Load("https://proctor.korvane.test");
    Start(capture);
    EXPECT_TRUE(TitleIs("m:2", 20000)) << Title();
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(BrowserPermissionsTest, ScreenSharingAndClipboardReadingAskNamingWhatTheyWant) {
    Load("https://share.korvane.test");
    struct Case {
        const char* script;
        const char* wish;
        gint response;
        const char* answer;
    };
    // Both cases run in the same page without a reload; the prefixes "s:" and "c:" keep the first
    // result from passing for the second.
    for (const Case& c : {
             Case{"navigator.mediaDevices.getDisplayMedia({video: true}).then(s => document.title = 's:' +"
                  " s.getVideoTracks().length, e => document.title = 's:' + e.name)",
                  "wants to share your screen.", GTK_RESPONSE_REJECT, "s:NotAllowedError"},
             Case{"navigator.clipboard.readText().then(t => document.title = 'c:read', e => document.title = 'c:' +"
                  " e.name)",
                  "wants to read what is on your clipboard.", GTK_RESPONSE_REJECT, "c:NotAllowedError"},
         }) {
        Start(c.script);
        ASSERT_TRUE(DialogShows()) << c.wish;
        EXPECT_NE(Texts(GTK_WIDGET(Dialog())).find(c.wish), std::string::npos) << Texts(GTK_WIDGET(Dialog()));
        Answer(c.response);
        EXPECT_TRUE(TitleIs(c.answer)) << Title();
    }
    // Comparing with false demands a kept denial; a site with no answer would fail here.
    EXPECT_EQ(SitePermissions().Answer("https://share.korvane.test", TPermissionKind::Screen), false);
    EXPECT_EQ(SitePermissions().Answer("https://share.korvane.test", TPermissionKind::ClipboardRead), false);
}

TEST_F(BrowserPermissionsTest, AHundredRequestsShowOneDialogAndAClosedDialogDeniesForThePage) {
    Load("https://spam.korvane.test");
    // The title is set only by the hundredth error, so one request left unanswered fails the test.
    // The 60 second timeout is longer than the waits below together, so timeouts cannot make up
    // the number.
    Start("let answered = 0; for (let i = 0; i < 100; ++i) navigator.geolocation.getCurrentPosition("
          "() => {}, e => { if (++answered == 100) document.title = 'all:' + e.code; }, {timeout: 60000})");
    ASSERT_TRUE(DialogShows());
    // Gives the remaining requests time to arrive; counting at once could miss a second dialog.
    uitest::ProcessFor(500);
    EXPECT_EQ(PermissionDialogsOf(View()).size(), 1U);
    gtk_widget_destroy(GTK_WIDGET(Dialog()));  // closed without an answer
    EXPECT_TRUE(TitleIs("all:1")) << Title();
    // Same page, no load in between: the closed dialog must still count as a denial here, though
    // nothing is stored for the site.
    Start(kLocate);
    EXPECT_TRUE(TitleIs("g:1")) << Title();
    EXPECT_EQ(Dialog(), nullptr);
    // Nothing was kept: the next page asks again.
    EXPECT_FALSE(SitePermissions().Answer("https://spam.korvane.test", TPermissionKind::Geolocation).has_value());
    Load("https://spam.korvane.test");
    Start(kLocate);
    ASSERT_TRUE(DialogShows());
    Answer(GTK_RESPONSE_REJECT);
    EXPECT_TRUE(TitleIs("g:1")) << Title();
}

// Works on TPermissionStore directly, with no browser. Each block ends the life of its store, so
// the second one can know the first one's answer only from the file.
TEST(PermissionStore, ADamagedFileIsMovedAsideAndOtherEntriesAreKept) {
    // mkdtemp() writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/korvane-permissions-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path dir = name;
    const std::string file = (dir / "permissions.ini").string();
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the store opens it.
        std::ofstream(file) << "\x01\x02 this is [not a key file\n=\n";
        TPermissionStore store(file);
        EXPECT_FALSE(store.Answer("https://a.test", TPermissionKind::Camera).has_value());
        EXPECT_TRUE(std::filesystem::exists(file + ".damaged"));
        // Keeping an answer must work right after the damaged file was moved away, when no file is
        // left under the name.
        EXPECT_TRUE(store.Keep("https://a.test", TPermissionKind::Camera, false));
    }
    {
        // Adds to what the first store wrote: a good entry, a key that is no known kind, and a
        // known kind with a value that is neither allow nor deny.
        std::ofstream(file, std::ios::app) << "[https://b.test]\ncamera=allow\nfuture-kind=ask\nscreen=maybe\n";
        TPermissionStore store(file);
        EXPECT_EQ(store.Answer("https://a.test", TPermissionKind::Camera), false);
        EXPECT_EQ(store.Answer("https://b.test", TPermissionKind::Camera), true);
        EXPECT_FALSE(store.Answer("https://b.test", TPermissionKind::Screen).has_value());  // not an answer
        // This makes the store write the file again; the check for future-kind below shows that
        // entries it does not understand survive that.
        EXPECT_TRUE(store.Keep("https://b.test", TPermissionKind::Microphone, true));
        // a.test has a camera answer too, but a denial, so only b.test is listed.
        EXPECT_EQ(store.Sites(TPermissionKind::Camera, true), std::vector<std::string>{"https://b.test"});
    }
    const std::string kept = ReadFile(file);
    EXPECT_NE(kept.find("future-kind=ask"), std::string::npos) << kept;
    EXPECT_NE(kept.find("microphone=allow"), std::string::npos) << kept;
    std::filesystem::remove_all(dir);
}

TEST(PermissionSite, IsSchemeHostAndPort) {
    struct Case {
        const char* uri;
        const char* site;
    };
    // Path, query and fragment are dropped and the host is put in lower case. Port 8080 stays,
    // while 443 goes because it is the default for https, so both spellings share one entry. An
    // address without a host comes back whole.
    for (const Case& c : {Case{"https://exam.test/quiz/1?a=b#c", "https://exam.test"},
                          Case{"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
                          Case{"https://EXAM.test/", "https://exam.test"}, Case{"https://exam.test:443/", "https://exam.test"},
                          Case{"about:blank", "about:blank"}}) {
        EXPECT_EQ(PermissionSite(c.uri), c.site) << c.uri;
    }
}

}  // namespace
