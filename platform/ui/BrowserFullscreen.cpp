#include "platform/ui/BrowserFullscreen.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace {

constexpr const char* kStateKey = "korvane-page-fullscreen";

// What the window showed around the page before it went fullscreen.
struct TFullscreen {
    GtkWidget* downloads;  // not owned; a sibling of the view, null once it went
    std::function<void(bool)> around;
    bool active = false;
    bool downloadsShown = false;
    gulong showHandler = 0;  // keeps the bar hidden while a download starts in fullscreen
};

// A download that starts in fullscreen shows its bar once the page leaves it.
void OnDownloadsShown(GtkWidget* downloads, gpointer data) {
    auto* state = static_cast<TFullscreen*>(data);
    state->downloadsShown = true;
    gtk_widget_hide(downloads);
}

// A double click on a video with the engine's controls toggles fullscreen, as
// desktop browsers do. Added once per page even where views share a content
// manager.
constexpr const char* kVideoDoubleClickScript = R"JS(
if (!window.__korvaneVideoDoubleClick) {
  window.__korvaneVideoDoubleClick = true;
  document.addEventListener('dblclick', event => {
    const video = event.target instanceof HTMLVideoElement ? event.target : null;
    if (!video || !video.controls) return;
    if (document.fullscreenElement) document.exitFullscreen();
    else if (video.requestFullscreen) video.requestFullscreen();
  }, true);
}
)JS";

gboolean OnEnter(WebKitWebView*, gpointer data) {
    auto* state = static_cast<TFullscreen*>(data);
    if (!state->active) {
        state->active = true;
        state->downloadsShown = state->downloads != nullptr && gtk_widget_get_visible(state->downloads);
        if (state->downloads != nullptr) {
            if (state->downloadsShown) gtk_widget_hide(state->downloads);
            state->showHandler = g_signal_connect_after(state->downloads, "show", G_CALLBACK(OnDownloadsShown), state);
        }
        if (state->around) state->around(true);
    }
    return FALSE;  // the engine makes the window fullscreen
}

gboolean OnLeave(WebKitWebView*, gpointer data) {
    auto* state = static_cast<TFullscreen*>(data);
    if (state->active) {
        state->active = false;
        const gulong handler = std::exchange(state->showHandler, 0);
        if (state->downloads != nullptr) {
            if (handler != 0) g_signal_handler_disconnect(state->downloads, handler);
            if (state->downloadsShown) gtk_widget_show(state->downloads);
        }
        if (state->around) state->around(false);
    }
    return FALSE;  // the engine returns the window from fullscreen
}

void ReleaseState(gpointer data) {
    auto* state = static_cast<TFullscreen*>(data);
    if (state->downloads != nullptr && state->showHandler != 0)
        g_signal_handler_disconnect(state->downloads, state->showHandler);
    if (state->downloads != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(state->downloads), reinterpret_cast<gpointer*>(&state->downloads));
    delete state;
}

// What is around the page may go before the view does.
void OnViewDestroyed(GtkWidget*, gpointer data) { static_cast<TFullscreen*>(data)->around = nullptr; }

// Whether the display gives GL contexts: GDK's own check on the root window.
bool DisplayHasGL() {
    GdkWindow* root = gdk_get_default_root_window();
    if (root == nullptr) return false;
    GError* error = nullptr;
    GdkGLContext* context = gdk_window_create_gl_context(root, &error);
    bool ok = context != nullptr && gdk_gl_context_realize(context, &error);
    if (error != nullptr) g_error_free(error);
    if (context != nullptr) g_object_unref(context);
    return ok;
}

}  // namespace

WebKitHardwareAccelerationPolicy BrowserAccelerationPolicy() {
    static const WebKitHardwareAccelerationPolicy policy = [] {
        const char* forced = std::getenv(kHardwareAccelerationVariable);
        const std::string value = forced != nullptr ? forced : "";
        if (value == "on") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
        if (value == "off") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        WebKitSettings* defaults = webkit_settings_new();
        const WebKitHardwareAccelerationPolicy engine = webkit_settings_get_hardware_acceleration_policy(defaults);
        g_object_unref(defaults);
        return DisplayHasGL() ? engine : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    }();
    return policy;
}

void ApplyBrowserAcceleration(WebKitWebView* view) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), BrowserAccelerationPolicy());
}

void ShowPageAloneInFullscreen(WebKitWebView* view, GtkWidget* downloads, std::function<void(bool)> around) {
    auto* state = new TFullscreen{downloads, std::move(around)};  // released with the view
    if (downloads != nullptr)
        g_object_add_weak_pointer(G_OBJECT(downloads), reinterpret_cast<gpointer*>(&state->downloads));
    g_object_set_data_full(G_OBJECT(view), kStateKey, state, ReleaseState);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnEnter), state);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(OnLeave), state);
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), state);
    WebKitUserScript* script = webkit_user_script_new(kVideoDoubleClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}
