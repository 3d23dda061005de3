/*
 * Sends a view's navigations to schemes the engine does not show to the desktop's default program.
 * HandOtherSchemesIn ties a TSchemeState to the view and listens for its policy decisions;
 * OnDecidePolicy cancels such a navigation and passes the address to OpenWithDesktopHandler. The
 * launch is asynchronous, so the result arrives later in OnLaunched, while a missing program is
 * reported before OpenWithDesktopHandler returns.
 */
#include "platform/ui/BrowserSchemes.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

namespace {
constexpr const char* kStateKey = "korvane-browser-schemes";
// A page that keeps sending itself to another program starts it at most once
// in this time; clicks of the user always count.
constexpr gint64 kQuietMicroseconds = 2 * G_USEC_PER_SEC;
// A scheme is named in messages with at most this many characters.
constexpr size_t kSchemeShownChars = 40;

// Matched exactly, so entries must be lower case, as SchemeOf returns them. A scheme left out here
// has its navigations cancelled and handed to the desktop.
constexpr std::array<std::string_view, 9> kEngineSchemes = {
    "http", "https", "file", "data", "blob", "about", "javascript", "resource", "webkit-pdfjs-viewer"};

struct TSchemeState {
    std::function<void(const std::string&)> notice;
    // Monotonic microseconds; 0 means nothing has been launched from this view yet. One time
    // covers all schemes.
    gint64 lastLaunch = 0;
};

std::string SchemeOf(const std::string& uri) {
    const char* scheme = g_uri_peek_scheme(uri.c_str());  // lower case, interned
    return scheme != nullptr ? scheme : "";
}

std::string ShownScheme(const std::string& scheme) {
    // A scheme is plain ASCII, so the cut cannot split a character: 41 characters become the first
    // 40 and an ellipsis.
    return scheme.size() <= kSchemeShownChars ? scheme : scheme.substr(0, kSchemeShownChars) + "…";
}

struct TLaunch {
    std::string scheme;
    std::function<void(const std::string&)> done;
};

void OnLaunched(GObject*, GAsyncResult* result, gpointer data) {
    // Takes over the record allocated in OpenWithDesktopHandler, so it is freed on either way out.
    std::unique_ptr<TLaunch> launch(static_cast<TLaunch*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        launch->done("");
        return;
    }
    const std::string scheme = ShownScheme(launch->scheme);
    const std::string reason = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    std::fprintf(stderr, "korvane-training: the program for %s: links could not be started: %s\n", scheme.c_str(),
                 reason.c_str());
    // The message says it twice, in Chinese and in English, hence scheme and reason are passed
    // twice.
    launch->done(Format(SSchemeLaunchFailed, scheme.c_str(), reason.c_str(), scheme.c_str(), reason.c_str()));
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    // Only these two types carry a navigation action, which the cast below relies on; FALSE leaves
    // the decision to WebKit.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (target == nullptr) return FALSE;
    const std::string uri = target;
    const std::string scheme = SchemeOf(uri);
    if (scheme.empty() || IsSchemeShownByEngine(scheme)) return FALSE;
    // The page stays: the address goes to the desktop instead.
    webkit_policy_decision_ignore(decision);
    auto* state = static_cast<TSchemeState*>(data);
    const gint64 now = g_get_monotonic_time();
    // With a launch at 10.0 s, a page's own attempt at 11.5 s is dropped and one at 12.0 s goes
    // through. Dropped attempts leave lastLaunch alone, so repeating them does not prolong the
    // wait. TRUE is still returned, as the decision was already made above.
    if (webkit_navigation_action_is_user_gesture(action) == FALSE && state->lastLaunch != 0 &&
        now - state->lastLaunch < kQuietMicroseconds)
        return TRUE;
    state->lastLaunch = now;
    // The notice is copied, so a launch still under way does not depend on the view's state.
    OpenWithDesktopHandler(uri, gtk_widget_get_display(GTK_WIDGET(view)), state->notice);
    return TRUE;
}

void ReleaseState(gpointer data) { delete static_cast<TSchemeState*>(data); }
}  // namespace

bool IsSchemeShownByEngine(const std::string& scheme) {
    for (std::string_view known : kEngineSchemes)
        if (scheme == known) return true;
    return false;
}

void OpenWithDesktopHandler(const std::string& uri, GdkDisplay* display,
                            std::function<void(const std::string&)> done) {
    const std::string scheme = SchemeOf(uri);
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (handler == nullptr) {
        const std::string shown = ShownScheme(scheme);
        std::fprintf(stderr, "korvane-training: no program opens %s: links\n", shown.c_str());
        done(Format(SSchemeNoHandler, shown.c_str(), shown.c_str()));
        return;
    }
    // The lookup only tells whether a program exists; the launch below finds it again from the
    // address.
    g_object_unref(handler);
    GdkAppLaunchContext* context = display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr;
    g_app_info_launch_default_for_uri_async(uri.c_str(), context != nullptr ? G_APP_LAUNCH_CONTEXT(context) : nullptr,
                                            nullptr, OnLaunched, new TLaunch{scheme, std::move(done)});
    if (context != nullptr) g_object_unref(context);
}

void HandOtherSchemesIn(WebKitWebView* view, std::function<void(const std::string&)> notice) {
    // A second call for the same view changes nothing: the first notice stays in use.
    if (g_object_get_data(G_OBJECT(view), kStateKey) != nullptr) return;
    auto* state = new TSchemeState{std::move(notice), 0};  // released with the view
    g_object_set_data_full(G_OBJECT(view), kStateKey, state, ReleaseState);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), state);
}
