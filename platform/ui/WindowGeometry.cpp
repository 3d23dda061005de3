#include "platform/ui/WindowGeometry.h"

#include <cstdio>
#include <memory>

#include <glib/gstdio.h>

#include "platform/ui/BrowserSession.h"

using namespace korvane::win;

namespace {
constexpr const char* kStateKey = "korvane-window-geometry";
constexpr const char* kX = "X";
constexpr const char* kY = "Y";
constexpr const char* kWidth = "Width";
constexpr const char* kHeight = "Height";
constexpr const char* kMaximized = "Maximized";
constexpr int kSmallestSide = 100;
constexpr int kLargestSide = 32767;
constexpr int kLargestOffset = 100000;
// The part of the window's top that must be on a monitor: where the user
// grabs it to move it.
constexpr int kTitleHeight = 32;
constexpr int kTitleWidth = 100;
// Changes are written once the window has kept still this long.
constexpr guint kSaveDelayMilliseconds = 500;
// How long a shown window waits for its move to the kept place before it is
// maximised all the same (a window manager may put it a little elsewhere).
constexpr guint kMaximizeWaitMilliseconds = 3000;
constexpr int kPrivateFileMode = 0600;

void Warn(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "korvane-training: warning: %s: %s\n", file.c_str(), what.c_str());
}

// Loads the key file; false for a missing file (quietly) or one that is no
// key file (with the reason in *why).
bool Load(GKeyFile* keys, const std::string& file, std::string* why) {
    GError* error = nullptr;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) return true;
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) *why = error->message;
    g_error_free(error);
    return false;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

struct TRemembered {
    GtkWindow* window;  // not owned; this goes with it
    std::string name;
    std::string file;
    TWindowGeometry geometry;  // the last normal place and size, and the state
    guint saveTimer = 0;
    // A shown window put back maximised: the maximising waits until the
    // window is at its kept place, which the window manager then keeps as the
    // one to go back to.
    bool maximizeWhenPlaced = false;
    guint maximizeTimer = 0;
};

gboolean SaveNow(gpointer data) {
    auto* state = static_cast<TRemembered*>(data);
    state->saveTimer = 0;
    WriteWindowGeometry(state->file, state->name, state->geometry);
    return G_SOURCE_REMOVE;
}

void SaveSoon(TRemembered* state) {
    if (state->saveTimer != 0) g_source_remove(state->saveTimer);
    state->saveTimer = g_timeout_add(kSaveDelayMilliseconds, SaveNow, state);
}

bool Unusual(GdkWindowState s) {
    return (s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                 GDK_WINDOW_STATE_TILED)) != 0;
}

GdkWindowState StateOf(GtkWindow* window) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
    return w != nullptr ? gdk_window_get_state(w) : static_cast<GdkWindowState>(0);
}

bool AtPlace(GtkWindow* window, const TWindowGeometry& g) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    return x == g.x && y == g.y && width == g.width && height == g.height;
}

void MaximizeNow(TRemembered* state) {
    state->maximizeWhenPlaced = false;
    if (state->maximizeTimer != 0) g_source_remove(state->maximizeTimer);
    state->maximizeTimer = 0;
    gtk_window_maximize(state->window);
}

gboolean MaximizeAnyway(gpointer data) {
    auto* state = static_cast<TRemembered*>(data);
    state->maximizeTimer = 0;
    MaximizeNow(state);
    return G_SOURCE_REMOVE;
}

// The place and size to go back to are those of the window when it is
// neither maximised, nor full screen, nor tiled, nor minimised. While a
// window put back maximised is still on its way to its kept place, the places
// it passes are not kept.
gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* state = static_cast<TRemembered*>(data);
    if (state->maximizeWhenPlaced) {
        if (AtPlace(GTK_WINDOW(widget), state->geometry)) MaximizeNow(state);
        return FALSE;
    }
    if (!Unusual(StateOf(GTK_WINDOW(widget)))) {
        TWindowGeometry& g = state->geometry;
        gtk_window_get_position(GTK_WINDOW(widget), &g.x, &g.y);
        gtk_window_get_size(GTK_WINDOW(widget), &g.width, &g.height);
        SaveSoon(state);
    }
    return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* state = static_cast<TRemembered*>(data);
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
        state->geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        SaveSoon(state);
    }
    return FALSE;
}

// A change still waiting is written as the window goes or hides (the
// program's end).
void Flush(TRemembered* state) {
    if (state->saveTimer == 0) return;
    g_source_remove(state->saveTimer);
    SaveNow(state);
}

void OnHide(GtkWidget*, gpointer data) { Flush(static_cast<TRemembered*>(data)); }

void OnDestroy(GtkWidget* widget, gpointer data) {
    auto* state = static_cast<TRemembered*>(data);
    if (state->maximizeTimer != 0) g_source_remove(state->maximizeTimer);
    Flush(state);
    g_signal_handlers_disconnect_by_data(widget, state);
    g_object_set_data(G_OBJECT(widget), kStateKey, nullptr);
    delete state;
}
}  // namespace

std::optional<TWindowGeometry> ReadWindowGeometry(const std::string& file, const std::string& name) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    std::string why;
    if (!Load(keys.get(), file, &why)) {
        if (!why.empty()) Warn(file, "cannot be read (" + why + "); the window opens where it usually does");
        return std::nullopt;
    }
    if (!g_key_file_has_group(keys.get(), name.c_str())) return std::nullopt;
    TWindowGeometry g;
    GError* error = nullptr;
    int* fields[] = {&g.x, &g.y, &g.width, &g.height};
    const char* names[] = {kX, kY, kWidth, kHeight};
    for (size_t i = 0; i < std::size(fields) && error == nullptr; ++i)
        *fields[i] = g_key_file_get_integer(keys.get(), name.c_str(), names[i], &error);
    if (error == nullptr) g.maximized = g_key_file_get_boolean(keys.get(), name.c_str(), kMaximized, &error) != FALSE;
    if (error != nullptr) {
        Warn(file, std::string("[") + name + "] is not a window's place (" + error->message +
                       "); the window opens where it usually does");
        g_error_free(error);
        return std::nullopt;
    }
    if (!InRange(g.width, kSmallestSide, kLargestSide) || !InRange(g.height, kSmallestSide, kLargestSide) ||
        !InRange(g.x, -kLargestOffset, kLargestOffset) || !InRange(g.y, -kLargestOffset, kLargestOffset)) {
        Warn(file, std::string("[") + name + "] holds a place or size out of range; the window opens where it usually does");
        return std::nullopt;
    }
    return g;
}

bool WriteWindowGeometry(const std::string& file, const std::string& name, const TWindowGeometry& geometry) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    std::string why;
    if (!Load(keys.get(), file, &why) && !why.empty()) {
        // Not lost: whatever it was waits beside the new one.
        const std::string aside = file + ".damaged";
        if (g_rename(file.c_str(), aside.c_str()) != 0) {
            Warn(file, "cannot be read (" + why + ") nor moved aside; the window's place is not kept");
            return false;
        }
        Warn(file, "cannot be read (" + why + "); it is kept as " + aside);
    }
    g_key_file_set_integer(keys.get(), name.c_str(), kX, geometry.x);
    g_key_file_set_integer(keys.get(), name.c_str(), kY, geometry.y);
    g_key_file_set_integer(keys.get(), name.c_str(), kWidth, geometry.width);
    g_key_file_set_integer(keys.get(), name.c_str(), kHeight, geometry.height);
    g_key_file_set_boolean(keys.get(), name.c_str(), kMaximized, geometry.maximized ? TRUE : FALSE);
    gchar* folder = g_path_get_dirname(file.c_str());
    const bool made = MakePrivateFolder(folder, &why);
    g_free(folder);
    if (!made) {
        Warn(file, "the window's place is not kept: " + why);
        return false;
    }
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
    GError* error = nullptr;
    const bool saved = g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(length),
                                                G_FILE_SET_CONTENTS_CONSISTENT, kPrivateFileMode, &error);
    g_free(data);
    if (!saved) {
        Warn(file, std::string("the window's place is not kept: ") + error->message);
        g_error_free(error);
    }
    return saved;
}

bool OnSomeMonitor(GdkDisplay* display, const TWindowGeometry& g) {
    const GdkRectangle title{g.x, g.y, std::min(g.width, kTitleWidth), kTitleHeight};
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        GdkRectangle common{};
        if (gdk_rectangle_intersect(&title, &area, &common) && common.width == title.width &&
            common.height == title.height)
            return true;
    }
    return false;
}

std::string WindowGeometryFile() {
    gchar* path = g_build_filename(g_get_user_config_dir(), kBrowserSessionFolder, kWindowGeometryFile, nullptr);
    std::string out(path);
    g_free(path);
    return out;
}

bool RememberWindowGeometry(GtkWindow* window, const std::string& name, const std::string& file) {
    if (g_object_get_data(G_OBJECT(window), kStateKey) != nullptr) return false;
    auto* state = new TRemembered{window, name, file, {}, 0};  // released with the window
    gtk_window_get_position(window, &state->geometry.x, &state->geometry.y);
    gtk_window_get_size(window, &state->geometry.width, &state->geometry.height);
    bool restored = false;
    if (const std::optional<TWindowGeometry> kept = ReadWindowGeometry(file, name)) {
        if (OnSomeMonitor(gtk_widget_get_display(GTK_WIDGET(window)), *kept)) {
            state->geometry = *kept;
            gtk_window_move(window, kept->x, kept->y);
            gtk_window_resize(window, kept->width, kept->height);
            // A window not yet shown takes the place as its first one and
            // the maximised state with it. On a shown window the move and
            // resize go out with the toolkit's next layout, while maximising
            // would go out at once and the window manager would keep the
            // old place to go back to: so it waits for the kept place.
            if (kept->maximized) {
                if (!gtk_widget_get_realized(GTK_WIDGET(window)) || AtPlace(window, *kept)) {
                    gtk_window_maximize(window);
                } else {
                    state->maximizeWhenPlaced = true;
                    state->maximizeTimer = g_timeout_add(kMaximizeWaitMilliseconds, MaximizeAnyway, state);
                }
            }
            restored = true;
        } else {
            std::fprintf(stderr,
                         "korvane-training: the window's kept place (%d, %d) is on no monitor now; it opens where it "
                         "usually does\n",
                         kept->x, kept->y);
        }
    }
    g_object_set_data(G_OBJECT(window), kStateKey, state);
    g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigure), state);
    g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowState), state);
    g_signal_connect(window, "hide", G_CALLBACK(OnHide), state);
    g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), state);
    return restored;
}
