// The browsing session shared by the browser views: cookies kept across runs
// of the program in the user's private data folder, memory only when that
// folder cannot be had. Each run is a child process (this test binary started
// with kBrowserRunFlag), since WebKit keeps cookies in memory within a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/BrowserSession.h"
#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace fs = std::filesystem;

namespace {
constexpr int kPageLoadTimeoutMs = 20000;
constexpr const char* kTitleLinePrefix = "title:";
constexpr const char* kCookieTitlePrefix = "cookie:";
constexpr mode_t kModeBits = 0777;

// The page server: /set sets a session cookie, /echo shows the
// Cookie header it got in its title. Prints its port, then serves.
constexpr const char* kServerScript = R"PY(
import html, http.server, sys, threading

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        extra = []
        if self.path == "/set":
            title = "set"
            extra.append(("Set-Cookie", "session=abc; Max-Age=3600"))
        elif self.path == "/echo":
            title = "cookie:" + self.headers.get("Cookie", "")
        else:
            self.send_error(404)
            return
        body = ("<html><head><title>%s</title></head><body></body></html>" % html.escape(title)).encode()
        self.send_response(200)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Timer(float(sys.argv[1]), server.shutdown).start()
server.serve_forever()
)PY";

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & kModeBits;
}

struct TRun {
    bool finished = false;  // exited with status 0
    std::vector<std::string> titles;
    std::string errors;  // what it wrote to stderr
};

// One run of the program's browser, with the given XDG data and cache homes,
// loading each url in turn.
TRun RunBrowser(const fs::path& dataHome, const fs::path& cacheHome, const std::vector<std::string>& urls) {
    std::vector<gchar*> argv = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>(uitest::kBrowserRunFlag)};
    for (const std::string& url : urls) argv.push_back(const_cast<gchar*>(url.c_str()));
    argv.push_back(nullptr);
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "XDG_DATA_HOME", dataHome.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CACHE_HOME", cacheHome.c_str(), TRUE);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    TRun run;
    if (g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr)) {
        run.finished = g_spawn_check_wait_status(status, nullptr);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(kTitleLinePrefix, 0) == 0) run.titles.push_back(line.substr(std::strlen(kTitleLinePrefix)));
        }
        run.errors = err;
    }
    g_free(out);
    g_free(err);
    g_strfreev(env);
    return run;
}

// What a run sees of the page being loaded: its title as the page gives it
// (the view clears the old one when the new page comes in) and its end.
struct TPageLoad {
    std::string title;
    bool finished = false;
};

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer load) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<TPageLoad*>(load)->finished = true;
}

void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer load) {
    const gchar* title = webkit_web_view_get_title(view);
    static_cast<TPageLoad*>(load)->title = title != nullptr ? title : "";
}

class BrowserSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        if (!server.Running()) GTEST_SKIP() << "python3 cannot run the local page server";
    }
    TTempDir temp;
    TPageServer server{temp.Path(), kServerScript};
    fs::path dataHome = temp.Path() / "data";
    fs::path cacheHome = temp.Path() / "cache";
};

TEST_F(BrowserSession, ACookieOfOneRunIsSentInTheNextFromAPrivateFolder) {
    // A cache folder that exists open to others is narrowed.
    fs::create_directories(cacheHome / kBrowserSessionFolder);
    chmod((cacheHome / kBrowserSessionFolder).c_str(), 0755);

    const TRun first = RunBrowser(dataHome, cacheHome, {server.Url("/echo"), server.Url("/set")});
    ASSERT_TRUE(first.finished) << first.errors;
    EXPECT_EQ(first.titles, (std::vector<std::string>{"cookie:", "set"}));
    const TRun second = RunBrowser(dataHome, cacheHome, {server.Url("/echo")});
    ASSERT_TRUE(second.finished) << second.errors;
    EXPECT_EQ(second.titles, std::vector<std::string>{"cookie:session=abc"});

    const fs::path dataFolder = dataHome / kBrowserSessionFolder;
    EXPECT_EQ(ModeOf(dataFolder), 0700u);
    EXPECT_EQ(ModeOf(cacheHome / kBrowserSessionFolder), 0700u);
    EXPECT_TRUE(fs::is_regular_file(dataFolder / kBrowserCookieFile));
}

TEST_F(BrowserSession, AFolderThatCannotBeMadeLeavesTheBrowserWorkingForTheRunOnly) {
    // A file where the data home should be: no folder can be made under it.
    std::ofstream(dataHome) << "not a folder";
    const std::vector<std::string> setThenEcho = {server.Url("/set"), server.Url("/echo")};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const TRun result = RunBrowser(dataHome, cacheHome, setThenEcho);
        ASSERT_TRUE(result.finished) << result.errors;
        EXPECT_NE(result.errors.find("warning"), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find((dataHome / kBrowserSessionFolder).string()), std::string::npos)
            << result.errors;
        // The cookie lives within the run, and each run starts without it.
        EXPECT_EQ(result.titles, (std::vector<std::string>{"set", "cookie:session=abc"}));
    }
}

TEST_F(BrowserSession, ADamagedCookieStoreIsSetAsideAndLoginsAreKeptAgain) {
    const fs::path dataFolder = dataHome / kBrowserSessionFolder;
    fs::create_directories(dataFolder);
    chmod(dataFolder.c_str(), 0700);
    // Not a database at all, with a journal of its own; and a store whose
    // header is sound but whose pages are cut off.
    const std::string garbage(4096, 'x');
    struct TCase {
        const char* name;
        std::string content;
        bool journal;  // a journal beside it, set aside with it
    };
    std::string cut;
    {
        // A real store of a first run, cut short after its header page.
        const TRun first = RunBrowser(dataHome, cacheHome, {server.Url("/set")});
        ASSERT_TRUE(first.finished) << first.errors;
        std::ifstream in(dataFolder / kBrowserCookieFile, std::ios::binary);
        cut.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(cut.size(), 1024u);
        cut.resize(cut.size() / 2);
        cut.replace(cut.size() - 512, 512, 512, '\xFF');
    }
    const TCase cases[] = {{"not a database", garbage, true}, {"a database cut short", cut, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dataFolder))
            if (entry.path().filename().string().rfind(kBrowserCookieFile, 0) == 0) fs::remove(entry.path());
        std::ofstream(dataFolder / kBrowserCookieFile, std::ios::binary) << c.content;
        if (c.journal)
            std::ofstream(dataFolder / (std::string(kBrowserCookieFile) + "-journal"), std::ios::binary) << "journal";

        const TRun first = RunBrowser(dataHome, cacheHome, {server.Url("/set"), server.Url("/echo")});
        ASSERT_TRUE(first.finished) << first.errors;
        EXPECT_EQ(first.titles, (std::vector<std::string>{"set", "cookie:session=abc"}));
        EXPECT_NE(first.errors.find("the cookie store is damaged"), std::string::npos) << first.errors;
        EXPECT_NE(first.errors.find("set aside as " + (dataFolder / kBrowserCookieFile).string() + ".damaged-"),
                  std::string::npos)
            << first.errors;
        // The damaged store is kept as it was, under its new name.
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(dataFolder))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), c.journal ? 2u : 1u);
        // The journal keeps SQLite's naming beside the store: "<store>-journal".
        std::sort(aside.begin(), aside.end());
        std::ifstream kept(aside[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), c.content);
        if (c.journal) {
            EXPECT_EQ(aside[1].string(), aside[0].string() + "-journal");
        }

        // The new store keeps the login, and is not taken for damaged.
        const TRun second = RunBrowser(dataHome, cacheHome, {server.Url("/echo")});
        ASSERT_TRUE(second.finished) << second.errors;
        EXPECT_EQ(second.titles, std::vector<std::string>{"cookie:session=abc"});
        EXPECT_EQ(second.errors.find("damaged"), std::string::npos) << second.errors;
        for (const fs::path& path : aside) fs::remove(path);
    }
}

TEST(BrowserSessionFolder, IsCreatedOrNarrowedToTheOwnerOnly) {
    TTempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path fileInTheWay = temp.Path() / "file";
    std::ofstream(fileInTheWay) << "x";
    struct TCase {
        const char* name;
        fs::path path;
        mode_t existingMode;  // 0: the folder is not there before
        bool made;
    };
    const TCase cases[] = {
        {"missing with its parents", temp.Path() / "a" / "b", 0, true},
        {"open to others", temp.Path() / "open", 0755, true},
        {"already private", temp.Path() / "private", 0700, true},
        {"a file is in the way", fileInTheWay, 0, false},
        {"under a file", fileInTheWay / "sub", 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existingMode != 0) {
            fs::create_directory(c.path);
            chmod(c.path.c_str(), c.existingMode);
        }
        std::string error;
        EXPECT_EQ(MakePrivateFolder(c.path.string(), &error), c.made);
        if (c.made) {
            EXPECT_EQ(ModeOf(c.path), 0700u);
        } else {
            EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        }
    }
}

}  // namespace

namespace uitest {

int RunBrowserChild(int urlCount, char** urls) {
    Application->Initialize();
    TForm form(nullptr);
    TWebBrowser* browser = form.Add(std::make_unique<TWebBrowser>(&form));
    browser->SetParent(&form);
    browser->SetAlign(alClient);
    form.AfterConstruction();
    form.Show();
    TPageLoad load;
    g_signal_connect(browser->View(), "load-changed", G_CALLBACK(OnLoadChanged), &load);
    g_signal_connect(browser->View(), "notify::title", G_CALLBACK(OnTitleChanged), &load);
    for (int i = 0; i < urlCount; ++i) {
        load = TPageLoad{};
        browser->Navigate(Utf8ToUtf16(urls[i]));
        // Every page of the server has a title.
        if (!ProcessUntil([&] { return load.finished && !load.title.empty(); }, kPageLoadTimeoutMs)) return 1;
        std::printf("%s%s\n", kTitleLinePrefix, load.title.c_str());
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace uitest
