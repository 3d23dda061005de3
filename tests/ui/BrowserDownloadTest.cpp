// Downloads: what the browser cannot show, or what comes as an attachment, is
// saved into the user's download folder under its own name, never over
// another file, through a partial file that a failure removes; the bar at the
// bottom of the browser shows each download's progress, then the file or the
// error. The pages come from a server on the loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/BrowserDownload.h"
#include "platform/ui/DownloadBar.h"
#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace fs = std::filesystem;

namespace {
// The longest a single wait may take. It stays below the 60 seconds for which the server holds
// /held, so a held download cannot finish by itself within one wait.
constexpr int kTimeoutMs = 20000;
constexpr int kFormWidth = 760;
constexpr int kFormHeight = 300;
// Must equal HELD_SIZE in the script below. The server sends a quarter of it first, 65536 of
// 262144 bytes, so a held download stands at 0.25 at most until the release.
constexpr uintmax_t kHeldSize = 256 * 1024;

// /report: a text file sent as an attachment (/courseware with a Chinese
// name, /sneaky with a name that climbs out of the folder); /files/data.bin:
// data the browser cannot show; /broken: an attachment whose connection
// closes after a part of the announced length; /gone: an attachment with a
// 404; /held: a quarter of a file, the rest once /release was asked for;
// /opener.html: a link to /report in a new window.
constexpr const char* kServerScript = R"PY(
import http.server, socket, sys, threading

released = threading.Event()
HELD_SIZE = 256 * 1024

class Handler(http.server.BaseHTTPRequestHandler):
    def head(self, length, kind, disposition=None):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(length))
        if disposition:
            self.send_header("Content-Disposition", disposition)
        self.end_headers()

    def page(self, title, body=""):
        text = ("<html><head><title>%s</title></head><body><h1>%s</h1>%s</body></html>"
                % (title, title, body)).encode()
        self.head(len(text), "text/html")
        self.wfile.write(text)

    def do_GET(self):
        if self.path == "/report":
            body = b"quarterly report\n"
            self.head(len(body), "text/plain", 'attachment; filename="report.txt"')
            self.wfile.write(body)
        elif self.path == "/courseware":
            body = b"slides"
            self.head(len(body), "application/zip", "attachment; filename*=UTF-8''%E8%AF%BE%E4%BB%B6.zip")
            self.wfile.write(body)
        elif self.path == "/sneaky":
            body = b"echo hi\n"
            self.head(len(body), "text/plain", 'attachment; filename="../../.profile.sh"')
            self.wfile.write(body)
        elif self.path == "/gone":
            body = b"no such file"
            self.send_response(404)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Disposition", 'attachment; filename="gone.bin"')
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/files/data.bin":
            body = bytes(range(256)) * 16
            self.head(len(body), "application/octet-stream")
            self.wfile.write(body)
        elif self.path == "/broken":
            self.head(1000000, "application/octet-stream", 'attachment; filename="broken.bin"')
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif self.path.startswith("/held"):
            self.head(HELD_SIZE, "application/octet-stream", 'attachment; filename="held.bin"')
            self.wfile.write(b"h" * (HELD_SIZE // 4))
            self.wfile.flush()
            released.wait(60)
            self.wfile.write(b"h" * (HELD_SIZE - HELD_SIZE // 4))
        elif self.path == "/release":
            released.set()
            self.page("released")
        elif self.path == "/opener.html":
            self.page("Opener", "<a id='out' href='/report' target='_blank'>report</a>")
        elif self.path == "/page.html":
            self.page("Course material", "<p>Chapter one</p>")
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Timer(float(sys.argv[1]), server.shutdown).start()
server.serve_forever()
)PY";

using TState = TDownloadFile::TState;

// The title is null until the view knows one, and a std::string cannot be built from null, so that
// case becomes an empty title.
std::string TitleOf(WebKitWebView* view) {
    const gchar* title = webkit_web_view_get_title(view);
    return title != nullptr ? title : "";
}

// Reads byte for byte. A file that cannot be opened gives an empty string, which differs from the
// contents the tests expect.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks at the button's own visible flag, not at those of its parents, so the answer holds even
// where the row or the bar is hidden.
bool Shown(GtkButton* button) { return gtk_widget_get_visible(GTK_WIDGET(button)) != FALSE; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Asks the server for path with a request of our own, outside the browser.
void Fetch(int port, const std::string& path) {
    // All calls here block and the main loop does not run meanwhile, which works because the
    // server is a process of its own. Without a connection nothing is sent, and the caller's next
    // wait runs into its timeout.
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* connection = g_socket_client_connect_to_host(client, "127.0.0.1", port, nullptr, nullptr);
    if (connection != nullptr) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr);
        // The reply itself is thrown away, but reading it matters: the server sets its release
        // event before it answers, so once bytes arrive the held downloads are free to go on.
        char reply[256];
        g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), reply, sizeof reply, nullptr,
                            nullptr);
        g_object_unref(connection);
    }
    g_object_unref(client);
}

// The widget must be realized, since the picture is taken from its window. The ASSERT leaves this
// helper only; the calling test goes on, though it is marked as failed.
void SaveScreenshot(GtkWidget* widget, const std::string& name) {
    const fs::path folder = KORVANE_UI_ARTIFACTS_DIR;
    fs::create_directories(folder);
    // Drawing requests may still be queued at the display; this waits until they are processed, so
    // that the picture shows the current state.
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (folder / name).c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
}

// Gives each test its own server, temporary folder and form with a browser on a loaded page. The
// download folder is chosen through a user-dirs file in a private config folder, so the user's
// real downloads are left alone.
class BrowserDownload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        if (!server.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // Copied at once, because the setenv below may invalidate the pointer that getenv gave.
        if (config != nullptr) savedConfig = config;
        setenv("XDG_CONFIG_HOME", (temp.Path() / "config").c_str(), 1);
        // Names the folder without making it: the first download has to create it.
        PointDownloadsAt(downloads);

        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, kFormWidth, kFormHeight);
        // The form takes ownership, and the pointer kept here is valid until TearDown resets the
        // form.
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
        form->Show();
        browser->Navigate(Utf8ToUtf16(server.Url("/page.html")));
        // Navigation is asynchronous. Waiting for the title makes sure a page is really showing
        // before a test checks that a download leaves it in place.
        ASSERT_TRUE(uitest::ProcessUntil([&] { return TitleOf(browser->View()) == "Course material"; }, kTimeoutMs));
    }
    void TearDown() override {
        // The form goes first, taking the browser with it while the server and the temporary
        // folder still exist.
        form.reset();
        // A hook set by a test may refer to locals of the test body, which has ended by now, so it
        // must not stay installed.
        SetDownloadOpenHook({});
        if (savedConfig) {
            setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    // Can be called again in the middle of a test: the stream replaces the old file, and being a
    // temporary it is flushed and closed before the next statement. The folder is written between
    // the quotes as it is, so its path must not need escapes.
    void PointDownloadsAt(const fs::path& folder) {
        fs::create_directories(temp.Path() / "config");
        std::ofstream(temp.Path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
    }

    // The names in the download folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception. Partial files are listed too, so leftovers show up in the comparisons.
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(downloads, missing)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Waits until bar has count rows and the last has come to state; answers it.
    const TDownloadRow* AwaitRow(const TDownloadBar& bar, size_t count, TState state) {
        // Rows stay in the bar after their download ends, so count is the number of downloads so
        // far, at least 1. The size is compared first, which keeps back() away from an empty list.
        // On a timeout the answer is null; otherwise the bar owns the row, and the pointer holds
        // until that row is closed.
        const bool reached = uitest::ProcessUntil(
            [&] { return bar.Rows().size() == count && bar.Rows().back()->File().State() == state; }, kTimeoutMs);
        return reached ? bar.Rows().back().get() : nullptr;
    }

    // Just starts the navigation; callers follow it with AwaitRow.
    void Download(const std::string& path) { browser->Navigate(Utf8ToUtf16(server.Url(path))); }

    // The order of these members matters: server and downloads are initialized from temp, and
    // since destruction runs backwards, the server is gone before the folder it was given.
    TTempDir temp;
    TPageServer server{temp.Path(), kServerScript};
    fs::path downloads = temp.Path() / "Downloads";
    std::optional<std::string> savedConfig;
    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
};

TEST_F(BrowserDownload, FilesLandInTheDownloadFolderUnderTheirNamesWithoutReplacingAny) {
    EXPECT_FALSE(gtk_widget_get_visible(browser->Downloads().Widget())) << "the bar shows only with downloads";
    // The same 4096 bytes as the server's bytes(range(256)) * 16. With every byte value present,
    // zero and line ends included, any text conversion or early stop would show.
    std::string bytes;
    for (int i = 0; i < 16; ++i) {
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    }
    struct TCase {
        const char* path;
        const char* savedAs;
        std::string contents;
        const char* existing;  // a file of the user already there
    };
    // The order counts, as each case finds the files of those before it: the second /report meets
    // report.txt and gets " (1)", and the first download makes the folder into which "mine" is
    // later written. For /sneaky, "../../.profile.sh" loses its folders and then its leading dot,
    // leaving profile.sh.
    const TCase cases[] = {
        {"/report", "report.txt", "quarterly report\n", nullptr},
        {"/report", "report (1).txt", "quarterly report\n", nullptr},
        {"/files/data.bin", "data (1).bin", bytes, "data.bin"},
        {"/courseware", "\xe8\xaf\xbe\xe4\xbb\xb6.zip", "slides", nullptr},  // 课件.zip
        {"/sneaky", "profile.sh", "echo hi\n", nullptr},
    };
    size_t count = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.existing != nullptr) std::ofstream(downloads / c.existing) << "mine";
        Download(c.path);
        // Earlier rows are still there, so the expected number grows by one with each case.
        const TDownloadRow* row = AwaitRow(browser->Downloads(), ++count, TState::Saved);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->File().Path(), (downloads / c.savedAs).string());
        EXPECT_EQ(Contents(downloads / c.savedAs), c.contents);
        EXPECT_EQ(row->NameText(), c.savedAs);
        EXPECT_TRUE(Contains(row->StatusText(), "已保存 Saved")) << row->StatusText();
        EXPECT_TRUE(Shown(row->OpenButton()) && Shown(row->FolderButton()) && Shown(row->CloseButton()));
        EXPECT_FALSE(Shown(row->CancelButton()));
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(row->Progress())));
    }
    // The download of the same name went to "data (1).bin", so the user's own file keeps its
    // contents.
    EXPECT_EQ(Contents(downloads / "data.bin"), "mine");
    EXPECT_EQ(Files(), (std::vector<std::string>{"data (1).bin", "data.bin", "profile.sh", "report (1).txt",
                                                 "report.txt", "\xe8\xaf\xbe\xe4\xbb\xb6.zip"}));
    // The page stays as it was.
    EXPECT_EQ(TitleOf(browser->View()), "Course material");
    EXPECT_TRUE(gtk_widget_get_visible(browser->Downloads().Widget()));

    // The buttons hand the file and its folder to the desktop.
    std::vector<std::string> opened;
    // With the hook in place the URIs are collected here, where they can be compared.
    SetDownloadOpenHook([&](const std::string& uri) { opened.push_back(uri); });
    // This reference ends with its row, so it may be used only before the rows are closed below.
    const TDownloadRow& first = *browser->Downloads().Rows().front();
    gtk_button_clicked(first.OpenButton());
    gtk_button_clicked(first.FolderButton());
    EXPECT_EQ(opened, (std::vector<std::string>{"file://" + (downloads / "report.txt").string(),
                                                "file://" + downloads.string()}));
    // Closing every row hides the bar; the files stay.
    while (!browser->Downloads().Rows().empty()) gtk_button_clicked(browser->Downloads().Rows().back()->CloseButton());
    EXPECT_FALSE(gtk_widget_get_visible(browser->Downloads().Widget()));
    // Five downloads and the user's data.bin.
    EXPECT_EQ(Files().size(), 6u);
}

TEST_F(BrowserDownload, TheBarShowsProgressThenTheFileAndTwoOfOneNameGetTwoFiles) {
    Download("/held");
    ASSERT_NE(AwaitRow(browser->Downloads(), 1, TState::Running), nullptr);
    // The query makes it a different address, but the server matches by the start of the path and
    // sends the same name, so two running downloads compete for held.bin.
    Download("/held?again");
    ASSERT_NE(AwaitRow(browser->Downloads(), 2, TState::Running), nullptr);
    const auto& rows = browser->Downloads().Rows();
    // A download can be running before any data has come, and its fraction would then still be 0;
    // the checks below need at least one byte in each.
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r->File().Received() > 0; });
    }, kTimeoutMs));
    for (const auto& row : rows) {
        // The total comes from the announced Content-Length, so it is known long before the data
        // is complete.
        EXPECT_EQ(row->File().Total(), kHeldSize);
        const double fraction = gtk_progress_bar_get_fraction(row->Progress());
        EXPECT_GT(fraction, 0.0);
        EXPECT_LT(fraction, 1.0);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(row->Progress())));
        EXPECT_TRUE(Contains(row->StatusText(), "正在下载 Downloading")) << row->StatusText();
        EXPECT_TRUE(Shown(row->CancelButton()));
        EXPECT_FALSE(Shown(row->OpenButton()));
    }
    // Each name is taken from the start, the data going into a partial file beside it.
    const std::vector<std::string> during = Files();
    // Each running download occupies two names, the final one and the partial one, so two
    // downloads make two files with the suffix.
    EXPECT_EQ(std::count_if(during.begin(), during.end(),
                            [](const std::string& name) { return name.ends_with(kPartialFileSuffix); }),
              2);
    // A folder holds a name once at most, so a sum of 2 means that both names are there, whichever
    // row has which.
    EXPECT_EQ(std::count(during.begin(), during.end(), "held.bin") + std::count(during.begin(), during.end(),
                                                                                 "held (1).bin"),
              2);
    // Gives the form time to redraw before the picture is taken.
    uitest::ProcessFor(300);
    SaveScreenshot(form->Widget(), "download-bar-progress.png");

    // Asked outside the browser, so that its page and its bar are not disturbed. One release lets
    // both held requests continue, because the event stays set.
    Fetch(server.Port(), "/release");
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r->File().State() == TState::Saved; });
    }, kTimeoutMs));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row->NameText());
    // The order of the rows says nothing about who got which name, so the names are sorted. A
    // space sorts before a dot, which puts "held (1).bin" first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"held (1).bin", "held.bin"}));
    // Equality also shows that the partial files are gone.
    EXPECT_EQ(Files(), names);
    // The final name is taken early by a file without the data, so its presence alone proves
    // little; the size shows that the data arrived.
    for (const std::string& name : names) EXPECT_EQ(fs::file_size(downloads / name), kHeldSize);
    uitest::ProcessFor(300);
    SaveScreenshot(form->Widget(), "download-bar.png");
}

TEST_F(BrowserDownload, AFailedOrCancelledDownloadShowsWhyAndLeavesNoFile) {
    // A regular file used as a parent folder makes creating the download folder fail even for
    // root, which a mere lack of permissions would not.
    const fs::path fileInTheWay = temp.Path() / "file";
    std::ofstream(fileInTheWay) << "x";
    struct TCase {
        const char* name;
        const char* path;
        fs::path folder;
        bool cancel;
        const char* shown;
    };
    // /broken announces 1000000 bytes and sends 4096 before it closes. /gone comes with a body and
    // an attachment name, so it looks like a download in everything but its status. The last case
    // depends on the folder being looked up anew for each download.
    const TCase cases[] = {
        {"the connection closes mid-file", "/broken", downloads, false, "Download failed: the connection broke off"},
        {"the user cancels", "/held", downloads, true, "已取消 Cancelled"},
        {"the server has no such file", "/gone", downloads, false, "the server answered 404 Not Found"},
        {"no download folder can be made", "/report", fileInTheWay / "Downloads", false,
         "The download folder cannot be made"},
    };
    size_t count = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        PointDownloadsAt(c.folder);
        Download(c.path);
        ++count;
        if (c.cancel) {
            // /held cannot finish by itself here, so the row is certain to be still running when
            // its button is pressed.
            const TDownloadRow* running = AwaitRow(browser->Downloads(), count, TState::Running);
            ASSERT_NE(running, nullptr);
            gtk_button_clicked(running->CancelButton());
        }
        // Cancelling ends in the same state as an error; the status text is what tells them apart.
        const TDownloadRow* row = AwaitRow(browser->Downloads(), count, TState::Failed);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(Contains(row->StatusText(), c.shown)) << row->StatusText();
        EXPECT_TRUE(Shown(row->CloseButton()));
        EXPECT_FALSE(Shown(row->OpenButton()) || Shown(row->CancelButton()));
        EXPECT_TRUE(row->File().Path().empty());
        // WebKit is done with the files too.
        uitest::ProcessFor(500);
        // Neither the name taken at the start nor the partial file may remain. A folder that was
        // never made counts as empty as well.
        EXPECT_EQ(Files(), std::vector<std::string>{});
    }
    // The failed attempt to make a folder beneath it must not have replaced the file.
    EXPECT_TRUE(fs::is_regular_file(fileInTheWay));
    SaveScreenshot(form->Widget(), "download-bar-errors.png");
}

TEST_F(BrowserDownload, APopupThatOnlyDownloadsClosesAndItsOpenerShowsTheDownload) {
    browser->Navigate(Utf8ToUtf16(server.Url("/opener.html")));
    ASSERT_TRUE(uitest::ProcessUntil([&] { return TitleOf(browser->View()) == "Opener"; }, kTimeoutMs));
    // The click opens a new window whose sole content is the attachment. The script runs
    // asynchronously, so its effect is awaited through the row below.
    webkit_web_view_evaluate_javascript(browser->View(), "document.getElementById('out').click()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    const TDownloadRow* row = AwaitRow(browser->Downloads(), 1, TState::Saved);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->NameText(), "report.txt");
    // Checked after the row has appeared, because the list is also empty before the pop-up opens
    // and would prove nothing then.
    EXPECT_TRUE(uitest::ProcessUntil([&] { return browser->PopupWindows().empty(); }, kTimeoutMs));

    // A pop-up showing a page keeps its own downloads.
    webkit_web_view_evaluate_javascript(browser->View(), "window.open('/page.html')", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    // The size is tested first, since front() needs an element.
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        return browser->PopupWindows().size() == 1 &&
               TitleOf(uitest::PopupView(browser->PopupWindows().front())) == "Course material";
    }, kTimeoutMs));
    WebKitWebView* popup = uitest::PopupView(browser->PopupWindows().front());
    // Loaded into the pop-up's own view, as Download() would steer the opener instead.
    webkit_web_view_load_uri(popup, server.Url("/report").c_str());
    ASSERT_NE(TDownloadBar::Of(popup), nullptr);
    const TDownloadRow* own = AwaitRow(*TDownloadBar::Of(popup), 1, TState::Saved);
    ASSERT_NE(own, nullptr);
    // Both windows save into one folder, where the opener's download already holds report.txt.
    EXPECT_EQ(own->NameText(), "report (1).txt");
    // That a window does not close cannot be waited for, so the pop-up gets some time in which a
    // wrong close would happen.
    uitest::ProcessFor(300);
    EXPECT_EQ(browser->PopupWindows().size(), 1u);
    // Still the one row from before: the pop-up's download was not passed on to its opener.
    EXPECT_EQ(browser->Downloads().Rows().size(), 1u);
    EXPECT_EQ(Files(), (std::vector<std::string>{"report (1).txt", "report.txt"}));
}

TEST(DownloadName, IsMadeSafe) {
    struct TCase {
        std::string suggested;
        std::string saved;
    };
    // Longer than the limit, so the stem must be cut: ".tar.gz" takes 7 of the 200 bytes and
    // leaves 193 for the letters, keeping the double extension whole.
    const std::string longStem(300, 'a');
    // Both kinds of slash separate folders, and what follows the last one is kept. Leading dots
    // and outer spaces go, and a name with nothing left becomes the fallback. Control characters
    // turn into underscores, while the direction override is dropped without a substitute, so that
    // the real extension shows.
    const TCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {".bashrc", "bashrc"},
        {"...", kFallbackDownloadName},
        {"", kFallbackDownloadName},
        {"  spaced name.txt  ", "spaced name.txt"},
        {"line\nbreak\x7f.txt", "line_break_.txt"},
        {"\xe8\xaf\xbe\xe4\xbb\xb6.zip", "\xe8\xaf\xbe\xe4\xbb\xb6.zip"},  // 课件.zip
        {"bad\xff.bin", "bad\xef\xbf\xbd.bin"},                            // an invalid byte becomes U+FFFD
        {"photo\xe2\x80\xaegpj.exe", "photogpj.exe"},                      // a right-to-left override
        {longStem + ".tar.gz", std::string(200 - 7, 'a') + ".tar.gz"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(SafeDownloadName(c.suggested), c.saved);
    }
}

TEST(DownloadName, ANumberIsAddedToATakenNameAndNoFileIsReplaced) {
    TTempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path().string();
    // The target does not exist, so a check that follows links would call the name free, and
    // opening it for writing could create a file elsewhere.
    ASSERT_EQ(symlink("/nonexistent-target", (temp.Path() / "link.txt").c_str()), 0);
    // The files stay between cases, so the order matters: the third a.txt finds both a.txt and "a
    // (1).txt" and gets number 2. The number goes before the whole of ".tar.gz", and at the end
    // where there is no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "a.txt"},
        {"a.txt", "a (1).txt"},
        {"a.txt", "a (2).txt"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive (1).tar.gz"},
        {"README", "README"},
        {"README", "README (1)"},
        {"link.txt", "link (1).txt"},  // a dangling link is a taken name, and stays dangling
    };
    for (const auto& [name, made] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(CreateUniqueFile(folder, name, &error), (temp.Path() / made).string()) << error;
        // The file exists, empty, as soon as the call returns; that is what reserves the name
        // against a second download.
        EXPECT_EQ(fs::file_size(temp.Path() / made), 0u);
    }
    EXPECT_FALSE(fs::exists("/nonexistent-target"));
    std::string error;
    // A missing folder is not created here: the answer is an empty path, and the error names the
    // full path that was tried.
    EXPECT_EQ(CreateUniqueFile(folder + "/missing", "a.txt", &error), "");
    EXPECT_TRUE(Contains(error, folder + "/missing/a.txt")) << error;
}

TEST(DownloadFolder, IsTheOneTheUserDirsFileNamesElseDownloadsInTheHome) {
    TTempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    // Need not exist, because the results are compared as plain strings.
    const std::string home = "/home/trainee";
    struct TCase {
        const char* name;
        const char* file;  // nullptr: no user-dirs file
        std::string folder;
    };
    // The value is unquoted, $HOME is replaced and a final slash is dropped: "/data/my \"files\"/"
    // in the file becomes /data/my "files". A relative path, the home itself or a missing key
    // leads to Downloads in the home. XDG_DOWNLOAD_DIRS differs by one letter and must not match.
    const TCase cases[] = {
        {"no file", nullptr, home + "/Downloads"},
        {"under the home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", home + "/下载"},
        {"absolute, with escapes", "# comment\n  XDG_DOWNLOAD_DIR = \"/data/my \\\"files\\\"/\"\n",
         "/data/my \"files\""},
        {"the last line holds", "XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
        {"turned off (the home itself)", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home + "/Downloads"},
        {"not a path", "XDG_DOWNLOAD_DIR=\"relative/dir\"\n", home + "/Downloads"},
        {"another key only", "XDG_DOWNLOAD_DIRS=\"/elsewhere\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         home + "/Downloads"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = temp.Path() / "config";
        // Starts each case without the file of the one before, so that a case with a null file
        // really has none, wherever it stands in the table.
        fs::remove_all(config);
        fs::create_directories(config);
        if (c.file != nullptr) std::ofstream(config / "user-dirs.dirs") << c.file;
        // Both folders are passed in, so this test needs no change to the environment.
        EXPECT_EQ(DownloadFolderFrom(config.string(), home), c.folder);
    }
}

}  // namespace
