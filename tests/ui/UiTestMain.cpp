// The UI tests share one GTK display for the whole run.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/PrivateXdgHomes.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/rtl/Threads.h"

namespace uitest {

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    constexpr int kIdleSleepMicroseconds = 2000;
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        // The iteration does not block, so the deadline is looked at regularly; the sleep comes
        // only when nothing was dispatched and keeps idle waiting from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(kIdleSleepMicroseconds);
        CheckSynchronize(0);
    }
    return true;
}

void ProcessFor(int ms) {
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
    // The condition itself ends the wait; the extra second only keeps the timeout from coming
    // first. For 50 ms the limit is 1050 ms.
    ProcessUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

uint32_t WidgetPixel(GtkWidget* widget, int x, int y) {
    // Waits until the server has handled the drawing requests sent so far, so the read below sees
    // their result.
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    int wx = 0;
    int wy = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), x, y, &wx, &wy);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, wx, wy, 1, 1);
    // The top byte is set, so this value can equal no real 0x00RRGGBB colour.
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

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], uitest::kBrowserRunFlag) == 0) {
        return uitest::RunBrowserChild(argc - 2, argv + 2);
    }
    // Made before the toolkit starts, so the variables are set before a browser view reads them,
    // and destroyed after the tests have returned.
    const TPrivateXdgHomes homes;
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetMessageBoxHook(
        [](const std::string& text, const std::string&) { uitest::ShownMessages().texts.push_back(text); });
    return RUN_ALL_TESTS();
}
