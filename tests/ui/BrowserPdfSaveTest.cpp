// Saving from the PDF viewer keeps the document's own name: the name the
// server gave it (Content-Disposition), else the last part of its address,
// instead of the viewer's "document.pdf"; the name is made safe as every
// download's is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
// After the platform's headers, whose TRUE and FALSE GLib's would replace.
#include "platform/ui/BrowserFileNames.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A one-page PDF written by hand, and the addresses that serve it: one with
// a name of its own in Content-Disposition, one named only by its address.
constexpr const char* kPdfServerScript = R"PY(
import http.server, sys, threading

def pdf():
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
            b" /Resources << /Font << /F1 5 0 R >> >> >>"]
    text = b"BT /F1 24 Tf 40 100 Td (Course notes) Tj ET"
    objs.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
    objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    out, offsets = b"%PDF-1.4\n", []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    start = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, start)

BODY = pdf()

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/pdf")
        if self.path.startswith("/material"):
            self.send_header("Content-Disposition",
                             "inline; filename=\"notes.pdf\"; filename*=UTF-8''%E8%AF%BE%E7%A8%8B%E7%AC%94%E8%AE%B0%20Week%201.pdf")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Timer(float(sys.argv[1]), server.shutdown).start()
server.serve_forever()
)PY";

constexpr int kTimeoutMs = 30000;
// How long one press of the save keys is given before they are pressed again.
constexpr int kRetryMs = 4000;

class BrowserPdfSave : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (config != nullptr) savedConfig = config;
        setenv("XDG_CONFIG_HOME", (temp.Path() / "config").c_str(), 1);
        fs::create_directories(temp.Path() / "config");
        std::ofstream(temp.Path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 900, 700);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
        form->Show();
    }
    void TearDown() override {
        form.reset();
        if (savedConfig) {
            setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(downloads, missing)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Opens the PDF in the viewer, then clicks into it and presses Ctrl+S, the
    // viewer's key for its Save button (its page is out of the test's reach),
    // until a file named saved is in the download folder. The viewer takes
    // the key only once it has read the document, which nothing outside its
    // page tells: the keys are pressed again every few seconds meanwhile (on
    // a loaded machine the reading takes longer than any fixed wait).
    bool SaveFromViewer(const std::string& path, const std::string& saved) {
        browser->Navigate(Utf8ToUtf16(server.Url(path)));
        WebKitWebView* view = browser->View();
        if (!uitest::ProcessUntil([&] { return !webkit_web_view_is_loading(view); }, kTimeoutMs)) return false;
        const auto landed = [&] {
            const auto files = Files();
            return std::find(files.begin(), files.end(), saved) != files.end();
        };
        const gint64 end = g_get_monotonic_time() + gint64{kTimeoutMs} * 1000;
        do {
            uitest::ProcessFor(kRetryMs / 2);
            PressSave(view);
            if (uitest::ProcessUntil(landed, kRetryMs)) return true;
        } while (g_get_monotonic_time() < end);
        return false;
    }
    void PressSave(WebKitWebView* view) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.x = gtk_widget_get_allocated_width(GTK_WIDGET(view)) / 2.0;
            event->button.y = gtk_widget_get_allocated_height(GTK_WIDGET(view)) / 2.0;
            event->button.button = 1;
            event->button.time = GDK_CURRENT_TIME;
            gdk_event_set_device(event, gdk_seat_get_pointer(seat));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        uitest::ProcessFor(300);
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_s, &keys, &count);
        const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        g_free(keys);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(form->Widget())));
            event->key.keyval = GDK_KEY_s;
            event->key.state = GDK_CONTROL_MASK;
            event->key.hardware_keycode = code;
            event->key.time = GDK_CURRENT_TIME;
            gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }

    TTempDir temp;
    TPageServer server{temp.Path(), kPdfServerScript};
    fs::path downloads = temp.Path() / "downloads";
    std::optional<std::string> savedConfig;
    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
};

TEST_F(BrowserPdfSave, TheSavedFileHasTheDocumentsOwnName) {
    struct Case {
        const char* path;
        const char* saved;
    };
    for (const Case& c : {Case{"/material?id=7", "课程笔记 Week 1.pdf"}, Case{"/files/Week%202%20slides.pdf", "Week 2 slides.pdf"},
                          Case{"/files/syllabus", "syllabus.pdf"}}) {
        EXPECT_TRUE(SaveFromViewer(c.path, c.saved)) << c.path << ": " << ::testing::PrintToString(Files());
    }
}

TEST(DocumentName, ComesFromTheDispositionElseTheAddress) {
    struct Case {
        const char* uri;
        const char* disposition;
        const char* type;
        const char* name;
    };
    for (const Case& c : {
             Case{"https://a.test/get?id=3", "Exam rules.pdf", "application/pdf", "Exam rules.pdf"},
             Case{"https://a.test/files/%E8%AF%BE%E7%A8%8B.pdf", nullptr, "application/pdf", "课程.pdf"},
             Case{"https://a.test/files/syllabus/", nullptr, "application/pdf", "syllabus.pdf"},
             Case{"https://a.test/files/NOTES.PDF", nullptr, "application/pdf", "NOTES.PDF"},
             Case{"https://a.test/", "", "application/pdf", "document.pdf"},
             Case{"https://a.test/report.txt", nullptr, "text/plain", "report.txt"},
         }) {
        EXPECT_EQ(DocumentName(c.uri, c.disposition, c.type), c.name) << c.uri;
    }
}

}  // namespace
