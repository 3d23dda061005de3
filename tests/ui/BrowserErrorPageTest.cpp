// The browser's own page for a page that cannot be loaded: the words for each
// kind of failure, and the page in a view against a loopback server that is
// not there yet, comes later, or has a self-signed certificate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/BrowserErrorPage.h"
#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace fs = std::filesystem;

namespace {
// Checks the browser's error page twice over: first the HTML built from hand-made errors and
// certificate flags, with no view involved, then real loads in a TWebBrowser placed in a shown
// form. The view tests run a Python child process as the server and pump the UI loop until a
// condition on the view holds. The fixture supplies a loopback port with nothing listening, so a
// load fails first and succeeds once a server is started on that same port. Tests that need
// python3 or openssl generally skip when the tool cannot do its part.
constexpr int kPageTimeoutMs = 20000;
constexpr int kServerLifetimeSeconds = 60;  // the server stops by itself even if the test dies
// Must equal the title element in the script below, since the tests recognise a served page by its
// title alone.
constexpr const char* kServedTitle = "Served";

// A page server on the loopback, over TLS when given a folder with cert.pem
// and key.pem. /slow answers after a while. Prints its port, then serves.
constexpr const char* kServerScript = R"PY(
import http.server, ssl, sys, threading, time

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/slow":
            time.sleep(5)
        body = b"<html><head><title>Served</title></head><body>served</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3] + "/cert.pem", sys.argv[3] + "/key.pem")
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Timer(float(sys.argv[2]), server.shutdown).start()
server.serve_forever()
)PY";

// Owns one temporary folder for the length of a test. Path() is empty when the folder could not be
// made, so a user has to check it first.
class TTempDir {
public:
    // mkdtemp writes the chosen name over the X characters, which is why the template is a
    // writable local array and not a string literal.
    TTempDir() {
        char name[] = "/tmp/korvane-error-page-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TTempDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other owner still uses
    // it.
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The page server as a child process on port (0: any free one), ended when this goes.
class TPageServer {
public:
    // Returns only after the child has printed its port or closed its output. The script binds the
    // socket before printing, so once Running() is true connections are accepted. With port 0 the
    // system picks the number, and the printed line is the only way to learn it.
    TPageServer(const fs::path& dir, int port, const fs::path& tlsFolder = {}) {
        const fs::path script = dir / "pages.py";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before python3 opens it.
        std::ofstream(script) << kServerScript;
        // argv holds bare pointers into these strings, so they have to stay alive until the spawn
        // call has returned.
        const std::string portText = std::to_string(port);
        const std::string lifetime = std::to_string(kServerLifetimeSeconds);
        std::vector<gchar*> argv = {const_cast<gchar*>("python3"), const_cast<gchar*>(script.c_str()),
                                    const_cast<gchar*>(portText.c_str()), const_cast<gchar*>(lifetime.c_str())};
        // The script turns TLS on when sys.argv has more than three entries. Script, port and
        // lifetime make three; this folder is the fourth, read as sys.argv[3].
        if (!tlsFolder.empty()) argv.push_back(const_cast<gchar*>(tlsFolder.c_str()));
        argv.push_back(nullptr);
        int out = -1;
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid_,
                                      nullptr, &out, nullptr, nullptr)) {
            return;
        }
        // Reads byte by byte up to the newline. If the child dies before printing, for example
        // because the port is taken, read meets the end of the pipe, the line stays empty, atoi
        // gives 0 and Running() is false.
        std::string line;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        close(out);
        port_ = std::atoi(line.c_str());
    }
    ~TPageServer() {
        // After a failed spawn pid_ is still 0, and kill with 0 would signal the test's whole
        // process group.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TPageServer(const TPageServer&) = delete;
    TPageServer& operator=(const TPageServer&) = delete;
    // Tells whether a port was read at start; it does not look at the process again.
    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }

private:
    GPid pid_ = 0;
    int port_ = 0;
};

std::string HttpUrl(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

// A view without a title gives null, which a std::string cannot be built from, so it becomes an
// empty string.
std::string TitleOf(WebKitWebView* view) {
    const gchar* title = webkit_web_view_get_title(view);
    return title != nullptr ? title : "";
}

// The id is pasted into a quoted script string as it stands, so it must not contain a single
// quote. textContent gives the text after HTML entities are decoded.
std::string TextOf(WebKitWebView* view, const char* id) {
    return uitest::EvaluateText(view, std::string("document.getElementById('") + id + "').textContent");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A self-signed certificate for 127.0.0.1, made by the openssl command.
bool MakeSelfSignedCertificate(const fs::path& folder) {
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // subjectAltName matches the address the test visits, which leaves the unknown issuer as the
    // problem to report rather than a wrong identity.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && fs::is_regular_file(folder / "cert.pem");
}

TEST(BrowserErrorPageText, NamesTheKindOfFailure) {
    struct TCase {
        const char* name;
        GQuark domain;
        int code;
        // Changes the answer for some errors only: an unknown host becomes NoNetwork when this is
        // false, while a missing file stays Other either way.
        bool networkAvailable;
        TLoadProblem problem;
        const char* english;  // part of the page's words
    };
    const TCase cases[] = {
        {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, TLoadProblem::ConnectionRefused, "refused"},
        {"unknown host", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, TLoadProblem::HostNotFound,
         "could not be found"},
        {"unknown host (I/O)", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, true, TLoadProblem::HostNotFound,
         "could not be found"},
        {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, TLoadProblem::TimedOut, "too long"},
        {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true, TLoadProblem::NoNetwork,
         "no network connection"},
        {"unknown host without a network", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false,
         TLoadProblem::NoNetwork, "no network connection"},
        {"missing file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, true, TLoadProblem::Other,
         "could not be loaded"},
        {"missing file without a network", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, false,
         TLoadProblem::Other, "could not be loaded"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The angle brackets show that the engine's own message is escaped as well: it must appear
        // in the page as &lt;detail&gt;.
        GError* error = g_error_new_literal(c.domain, c.code, "engine <detail>");
        EXPECT_EQ(ClassifyLoadError(error, c.networkAvailable), c.problem);
        const std::string html = LoadErrorPageHtml("http://a.example/", error, c.networkAvailable);
        EXPECT_TRUE(Contains(html, c.english)) << html;
        EXPECT_TRUE(Contains(html, "engine &lt;detail&gt;")) << html;
        g_error_free(error);
    }
}

TEST(BrowserErrorPageText, EscapesTheAddressAndNamesEachCertificateProblem) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused");
    // The quote and bracket would end an attribute and its tag if copied raw, and the script
    // element would then become part of the page.
    const std::string hostile = "http://x.example/\"><script>alert(1)</script>&";
    const std::string html = LoadErrorPageHtml(hostile, error, true);
    g_error_free(error);
    EXPECT_FALSE(Contains(html, "<script>")) << html;
    EXPECT_TRUE(Contains(html, "http://x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;")) << html;

    struct TCase {
        GTlsCertificateFlags flags;
        std::vector<const char*> named;
    };
    // Flags are bits and may be combined, in which case the page has to name each problem. No flag
    // at all still needs wording of its own.
    const TCase cases[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, {"self-signed"}},
        {G_TLS_CERTIFICATE_EXPIRED, {"expired"}},
        {static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_NOT_ACTIVATED),
         {"another site", "not valid yet"}},
        {G_TLS_CERTIFICATE_REVOKED, {"revoked"}},
        {static_cast<GTlsCertificateFlags>(0), {"could not be checked"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string page = CertificateErrorPageHtml(hostile, c.flags);
        EXPECT_TRUE(Contains(page, "certificate is not valid")) << page;
        for (const char* words : c.named) EXPECT_TRUE(Contains(page, words)) << words;
        EXPECT_FALSE(Contains(page, "<script>"));
    }
}

// Each test gets a fresh form with one browser filling it, and a port that refuses connections
// until the test starts a server there.
class BrowserErrorPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        form = std::make_unique<TForm>(nullptr);
        // The form takes the unique_ptr; browser is a plain pointer for use while the form lives.
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->SetBounds(0, 0, 800, 600);
        form->AfterConstruction();
        form->Show();
        port = uitest::ClosedLoopbackPort();
        ASSERT_GT(port, 0);
    }

    // Waiting for the load to end as well means the page's elements are there when a test reads
    // them by id.
    bool AwaitErrorPage(WebKitWebView* view) {
        return uitest::ProcessUntil(
            [&] { return ShowsErrorPage(view) && !webkit_web_view_is_loading(view); }, kPageTimeoutMs);
    }
    bool AwaitServedPage(WebKitWebView* view) {
        return uitest::ProcessUntil(
            [&] { return TitleOf(view) == kServedTitle && !webkit_web_view_is_loading(view); }, kPageTimeoutMs);
    }

    // Members are destroyed in reverse order, so the form goes before the folder. Servers are
    // locals of the test bodies and end earlier still.
    TTempDir temp;
    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
    int port = 0;
};

TEST_F(BrowserErrorPage, AnUnreachableAddressShowsTheOfflinePageWhoseButtonLoadsItOnceTheServerAnswers) {
    // The ampersand and angle brackets make the address pass through both URL normalising and HTML
    // escaping.
    const std::string url = HttpUrl(port, "/page?a=1&b=<2>");
    browser->Navigate(Utf8ToUtf16(url));
    ASSERT_TRUE(AwaitErrorPage(browser->View()));
    // The engine may rewrite the angle brackets, so later checks compare with this value and not
    // with url.
    const std::string shownUrl = browser->LocationURL();  // as the engine normalised it
    EXPECT_TRUE(Contains(shownUrl, "/page?a=1&b=")) << shownUrl;
    EXPECT_EQ(TextOf(browser->View(), kErrorPageAddressId), shownUrl);
    const std::string problem = TextOf(browser->View(), kErrorPageProblemId);
    EXPECT_TRUE(Contains(problem, "服务器拒绝了连接")) << problem;
    EXPECT_TRUE(Contains(problem, "The server refused the connection.")) << problem;

    const fs::path artifacts = KORVANE_UI_ARTIFACTS_DIR;
    fs::create_directories(artifacts);
    uitest::ProcessFor(300);  // the page painted
    EXPECT_TRUE(uitest::SaveSnapshot(browser->View(), (artifacts / "offline-page.png").string()));

    // Takes the very port that just refused, so the retry button can succeed with the address
    // unchanged.
    const TPageServer server(temp.Path(), port);
    if (!server.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
    uitest::EvaluateText(browser->View(), std::string("document.getElementById('") + kErrorPageRetryId + "').click()");
    ASSERT_TRUE(AwaitServedPage(browser->View()));
    EXPECT_FALSE(ShowsErrorPage(browser->View()));
    EXPECT_EQ(browser->LocationURL(), shownUrl);
}

// /slow is held for five seconds, so the second Navigate after 300 ms cancels a load still waiting
// for its answer. That cancellation must not count as a failure.
TEST_F(BrowserErrorPage, ALoadReplacedByAnotherShowsNothing) {
    const TPageServer server(temp.Path(), 0);
    if (!server.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
    bool everShown = false;
    browser->Navigate(Utf8ToUtf16(HttpUrl(server.Port(), "/slow")));
    uitest::ProcessFor(300);
    browser->Navigate(Utf8ToUtf16(HttpUrl(server.Port(), "/fast")));
    EXPECT_TRUE(uitest::ProcessUntil([&] {
        // Sampled on every pass of the wait, so an error page that appears briefly and is then
        // replaced is caught too.
        everShown = everShown || ShowsErrorPage(browser->View());
        return TitleOf(browser->View()) == kServedTitle && !webkit_web_view_is_loading(browser->View());
    }, kPageTimeoutMs));
    EXPECT_FALSE(everShown);
    // Both paths serve the same title, so only the address proves that the second load won.
    EXPECT_EQ(browser->LocationURL(), HttpUrl(server.Port(), "/fast"));
}

TEST_F(BrowserErrorPage, TheNetworkComingBackReloadsOnlyViewsShowingTheErrorPage) {
    const TPageServer other(temp.Path(), 0);
    if (!other.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
    // A second view that shows its page and must keep it without loading it again.
    TWebBrowser* shown = form->Add(std::make_unique<TWebBrowser>(form.get()));
    shown->SetParent(form.get());
    shown->SetAlign(alLeft);
    int shownLoads = 0;
    // Counts load starts through the pointer passed as user data. The view outlives this local
    // counter, hence the disconnect at the end of the test.
    g_signal_connect(shown->View(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer n) {
                         if (e == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(n);
                     }),
                     &shownLoads);
    shown->Navigate(Utf8ToUtf16(HttpUrl(other.Port(), "/other")));
    ASSERT_TRUE(AwaitServedPage(shown->View()));

    browser->Navigate(Utf8ToUtf16(HttpUrl(port, "/")));
    ASSERT_TRUE(AwaitErrorPage(browser->View()));
    // With the server now answering, a reload at the wrong moment would succeed and the error page
    // would vanish, which the next check would notice.
    const TPageServer server(temp.Path(), port);
    ASSERT_TRUE(server.Running());
    const int loadsBefore = shownLoads;

    // The network going away changes nothing.
    NetworkAvailabilityChanged(false);
    // Leaves time for an unwanted reload to show itself.
    uitest::ProcessFor(500);
    EXPECT_TRUE(ShowsErrorPage(browser->View()));

    // As the desktop's network monitor reports it.
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    ASSERT_TRUE(AwaitServedPage(browser->View()));
    EXPECT_FALSE(ShowsErrorPage(browser->View()));
    EXPECT_EQ(browser->LocationURL(), HttpUrl(port, "/"));
    EXPECT_EQ(shownLoads, loadsBefore);
    g_signal_handlers_disconnect_by_data(shown->View(), &shownLoads);
}

TEST_F(BrowserErrorPage, ASelfSignedCertificateGivesTheErrorPageNamingIt) {
    // The certificate has to exist before the server is constructed, because the script loads it
    // at startup, before printing its port.
    const fs::path tls = temp.Path() / "tls";
    fs::create_directories(tls);
    if (!MakeSelfSignedCertificate(tls)) GTEST_SKIP() << "the openssl command cannot make a certificate";
    const TPageServer server(temp.Path(), 0, tls);
    if (!server.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    browser->Navigate(Utf8ToUtf16(url));
    ASSERT_TRUE(AwaitErrorPage(browser->View()));
    EXPECT_NE(TitleOf(browser->View()), kServedTitle);
    EXPECT_EQ(browser->LocationURL(), url);
    EXPECT_EQ(TextOf(browser->View(), kErrorPageAddressId), url);
    const std::string problem = TextOf(browser->View(), kErrorPageProblemId);
    EXPECT_TRUE(Contains(problem, "security certificate is not valid")) << problem;
    EXPECT_TRUE(Contains(problem, "self-signed")) << problem;
    EXPECT_TRUE(Contains(problem, "自签名")) << problem;

    // Trying again meets the same certificate: the page is still not shown.
    uitest::EvaluateText(browser->View(), std::string("document.getElementById('") + kErrorPageRetryId + "').click()");
    // Lets the retry get under way. Without this pause the wait below could be met at once by the
    // error page still on screen from the first attempt.
    uitest::ProcessFor(1000);
    ASSERT_TRUE(AwaitErrorPage(browser->View()));
    EXPECT_NE(TitleOf(browser->View()), kServedTitle);
}

}  // namespace
