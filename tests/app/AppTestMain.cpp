// The program's window tests share one GTK display for the whole run.
#include <gtest/gtest.h>

#include "app/UnitMainForm.h"
#include "app/uMain.h"
#include "gif/GIFImage.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ui/PrivateXdgHomes.h"
#include "platform/rtl/Threads.h"

using namespace korvane::win;

namespace apptest {

bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    constexpr int kIdleSleepMicroseconds = 2000;
    constexpr gint64 kMicrosecondsPerMs = 1000;
    const gint64 end = g_get_monotonic_time() + timeoutMs * kMicrosecondsPerMs;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0. The iteration does not block; the short sleep when nothing was pending keeps
    // the loop from using a full processor core.
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(kIdleSleepMicroseconds);
        CheckSynchronize(0);
    }
    return true;
}

void ProcessFor(int ms) {
    constexpr gint64 kMicrosecondsPerMs = 1000;
    const gint64 end = g_get_monotonic_time() + ms * kMicrosecondsPerMs;
    // The extra second makes the condition end the wait, not the timeout: for 200 ms the limit is
    // 1200.
    ProcessUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

void StartProgram() {
    // MainForm doubles as the mark that the windows exist, so each test's SetUp can call this.
    if (MainForm != nullptr) return;
    Application->CreateForm(MainForm);
    Application->CreateForm(Form1);
    MainForm->Show();
    ProcessUntil([] { return gtk_widget_get_mapped(MainForm->Widget()); });
    // Let the window settle at its place and size.
    ProcessFor(200);
}

uint32_t ScreenPixel(GtkWidget* widget, int x, int y) {
    // A real colour fills only the low 24 bits, so this value cannot be mistaken for one.
    constexpr uint32_t kNoPixel = 0xFF000000u;
    // Waits until the X server has handled the drawing requests sent so far; otherwise the pixel
    // read could be an older one.
    gdk_display_sync(gdk_display_get_default());
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int wx = 0;
    int wy = 0;
    if (!gtk_widget_translate_coordinates(widget, top, x, y, &wx, &wy)) return kNoPixel;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(top), wx, wy, 1, 1);
    if (pixbuf == nullptr) return kNoPixel;
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

std::vector<std::string>& ShownMessages() {
    // One list for the whole run: a test that checks it should clear it first, as texts from
    // earlier tests stay.
    static std::vector<std::string> texts;
    return texts;
}

}  // namespace apptest

int main(int argc, char** argv) {
    const TPrivateXdgHomes homes;
    ::testing::InitGoogleTest(&argc, argv);
    // The file chooser keeps its settings in memory: no session bus here.
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    InitializeGIFUnit();
    Application->Initialize();
    Application->SetMessageBoxHook(
        [](const std::string& text, const std::string&) { apptest::ShownMessages().push_back(text); });
    // Kept in a variable because the forms must still be destroyed before main returns.
    const int result = RUN_ALL_TESTS();
    // The forms go before the statics that their bitmaps' GDI objects live in.
    Application->DestroyComponents();
    return result;
}
