// The UI tests share one GTK display for the whole run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <gdk/gdkx.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/ui/PrivateXdgHomes.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/rtl/Threads.h"

using namespace korvane::win;

namespace uitest {

// Tests the condition before the deadline, so a condition that already holds succeeds even with a
// timeout of 0. The iterations do not block, which lets the deadline be noticed when no event
// comes.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    constexpr int kIdleSleepMicroseconds = 2000;
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        // Sleeps 2 ms only when nothing was dispatched, so pending events are worked off at full
        // speed and an idle wait does not spin.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(kIdleSleepMicroseconds);
        // Runs the calls that other threads handed to the main thread; a thread waiting in
        // Synchronize can then go on while a test waits here.
        CheckSynchronize(0);
    }
    return true;
}

void ProcessFor(int ms) {
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
    // The extra second keeps the timeout behind the condition: for 50 ms the condition ends the
    // wait at 50 and the timeout would come only at 1050.
    ProcessUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

uint32_t WidgetPixel(GtkWidget* widget, int x, int y) {
    // Waits until the display server has handled the drawing requests sent so far, so the pixel
    // read below is not an older one.
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    int wx = 0;
    int wy = 0;
    // The pixel is read from the toplevel's window, so the widget's own coordinates are first
    // turned into the toplevel's.
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), x, y, &wx, &wy);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, wx, wy, 1, 1);
    // A failed read answers a value with the top byte set. Real colours use only the lower 24
    // bits, so it equals none of them.
    if (pixbuf == nullptr) return 0xFF000000u;
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

void PressKey(GtkWidget* window, guint keyval, guint state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event drops a reference to its window, so the event needs one of its own. The
    // widget must be realized by now, or there is no window to refer to.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    // Goes directly to the given widget as a press without a release and without a hardware key
    // code; SendKey takes the fuller way through GTK's event dispatch.
    gtk_widget_event(window, event);
    gdk_event_free(event);
}

void SendKey(GtkWindow* window, guint keyval, guint state) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    const guint8 group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    // Level 1 is the shifted symbol of a key. On a usual layout a capital A is found there, so the
    // event must carry the Shift state as a real keystroke would.
    const bool shifted = count > 0 && keys[0].level == 1;
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
        event->key.keyval = keyval;
        event->key.state = state | (shifted ? GDK_SHIFT_MASK : 0);
        event->key.hardware_keycode = code;
        event->key.group = group;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

bool WindowManagerRuns() {
    GdkScreen* screen = gdk_screen_get_default();
    // The X11 check comes first because the hint query accepts only an X11 screen. The hint counts
    // as supported only while a window manager announces it.
    return GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

// Finds a port on which nothing listens: the socket is bound but never put to listening, then
// closed. Answers 0 when any step fails. The port is not reserved, so it should be used soon.
int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The port in the address is still zero, which lets the system choose a free one; getsockname
    // then tells which it chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

namespace {
// What an asynchronous call of a view answered; shared with its callback,
// which may come after the waiting gave up.
struct TViewAnswer {
    bool done = false;
    std::string text;
    cairo_surface_t* surface = nullptr;
    ~TViewAnswer() {
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
};

template <typename TStart>
std::shared_ptr<TViewAnswer> AwaitAnswer(TStart start, int timeoutMs) {
    auto answer = std::make_shared<TViewAnswer>();
    // The callback gets a heap-allocated holder of its own and must delete it. The answer thus
    // outlives a wait that timed out, and a late callback writes into live memory.
    start(new std::shared_ptr<TViewAnswer>(answer));
    ProcessUntil([&] { return answer->done; }, timeoutMs);
    return answer;
}
}  // namespace

std::string EvaluateText(WebKitWebView* view, const std::string& script, int timeoutMs) {
    const auto answer = AwaitAnswer(
        [&](std::shared_ptr<TViewAnswer>* held) {
            webkit_web_view_evaluate_javascript(
                view, script.c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    // Takes over the holder, so it is deleted on every way out of the callback.
                    const std::unique_ptr<std::shared_ptr<TViewAnswer>> answer(
                        static_cast<std::shared_ptr<TViewAnswer>*>(data));
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                 nullptr);
                    // A script that throws gives no value; the text then stays empty but the
                    // answer still counts as done, so the caller need not wait for the timeout.
                    if (value != nullptr) {
                        gchar* text = jsc_value_to_string(value);
                        (*answer)->text = text != nullptr ? text : "";
                        g_free(text);
                        g_object_unref(value);
                    }
                    (*answer)->done = true;
                },
                held);
        },
        timeoutMs);
    return answer->done ? answer->text : std::string();
}

bool SaveSnapshot(WebKitWebView* view, const std::string& path, int timeoutMs) {
    const auto answer = AwaitAnswer(
        [&](std::shared_ptr<TViewAnswer>* held) {
            webkit_web_view_get_snapshot(
                view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    const std::unique_ptr<std::shared_ptr<TViewAnswer>> answer(
                        static_cast<std::shared_ptr<TViewAnswer>*>(data));
                    (*answer)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    (*answer)->done = true;
                },
                held);
        },
        timeoutMs);
    // After a timeout or a failed snapshot no file is written. The surface is released with the
    // last holder of the answer.
    return answer->done && answer->surface != nullptr &&
           cairo_surface_write_to_png(answer->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

WebKitWebView* PopupView(GtkWindow* window) {
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    // The view sits in its page area, which holds it under the find bar and the progress line.
    GtkWidget* first = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    // For an overlay, the bin child is its main child, not one of the widgets laid over it.
    if (first != nullptr && GTK_IS_OVERLAY(first)) first = gtk_bin_get_child(GTK_BIN(first));
    WebKitWebView* view = first != nullptr ? WEBKIT_WEB_VIEW(first) : nullptr;
    g_list_free(children);
    return view;
}

// One list for the whole run, made at first use. Texts from earlier tests stay in it until a test
// clears them.
MessageBoxes& ShownMessages() {
    static MessageBoxes boxes;
    return boxes;
}

}  // namespace uitest

int main(int argc, char** argv) {
    // The flag makes this executable serve as a browser child instead. It is checked before any
    // test setup, and the child gets the arguments without the program name and the flag.
    if (argc >= 2 && std::strcmp(argv[1], uitest::kBrowserRunFlag) == 0) {
        return uitest::RunBrowserChild(argc - 2, argv + 2);
    }
    // Must stand before the application is initialized, because GLib remembers the XDG folders
    // once it has read them. As a local of main it lasts until all tests have run.
    const TPrivateXdgHomes homes;
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    // Message boxes are recorded by their text instead, and the second string is dropped.
    Application->SetMessageBoxHook(
        [](const std::string& text, const std::string&) { uitest::ShownMessages().texts.push_back(text); });
    return RUN_ALL_TESTS();
}
