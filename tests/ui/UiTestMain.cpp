// The UI tests share one GTK display for the whole run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/ui/UiTestSupport.h"
#include "platform/rtl/Threads.h"

namespace uitest {

bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    constexpr int kIdleSleepMicroseconds = 2000;
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(kIdleSleepMicroseconds);
        CheckSynchronize(0);
    }
    return true;
}

void ProcessFor(int ms) {
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
    ProcessUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

uint32_t WidgetPixel(GtkWidget* widget, int x, int y) {
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    int wx = 0;
    int wy = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), x, y, &wx, &wy);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, wx, wy, 1, 1);
    if (pixbuf == nullptr) return 0xFF000000u;
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

MessageBoxes& ShownMessages() {
    static MessageBoxes boxes;
    return boxes;
}

}  // namespace uitest

namespace {
// The browser views keep their session under the XDG data and cache homes:
// the tests' views keep theirs in a folder of the run, not the user's.
class TPrivateXdgHomes {
public:
    TPrivateXdgHomes() {
        char name[] = "/tmp/korvane-ui-home-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        path_ = name;
        g_setenv("XDG_DATA_HOME", (path_ / "data").c_str(), TRUE);
        g_setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), TRUE);
    }
    ~TPrivateXdgHomes() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TPrivateXdgHomes(const TPrivateXdgHomes&) = delete;
    TPrivateXdgHomes& operator=(const TPrivateXdgHomes&) = delete;

private:
    std::filesystem::path path_;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], uitest::kBrowserRunFlag) == 0) {
        return uitest::RunBrowserChild(argc - 2, argv + 2);
    }
    const TPrivateXdgHomes homes;
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetMessageBoxHook(
        [](const std::string& text, const std::string&) { uitest::ShownMessages().texts.push_back(text); });
    return RUN_ALL_TESTS();
}
