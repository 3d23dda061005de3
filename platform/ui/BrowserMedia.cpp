#include "platform/ui/BrowserMedia.h"

#include <cstdio>

namespace {
constexpr const char* kHandlerName = "korvaneMediaFailure";
constexpr const char* kWorldName = "korvane-media";
constexpr const char* kWatchedKey = "korvane-media-failures";
// MediaError codes (HTML): 1 aborted, 2 network, 3 decode, 4 source not supported.
constexpr int kMediaErrorNetwork = 2;
constexpr int kMediaErrorDecode = 3;
constexpr int kMediaErrorNotSupported = 4;

// Errors do not bubble: the capture phase of the document hears them all.
constexpr const char* kWatchScript = R"JS(
document.addEventListener('error', event => {
  const media = event.target;
  if (!(media instanceof HTMLMediaElement) || !media.error) return;
  window.webkit.messageHandlers.korvaneMediaFailure.postMessage(
      {page: location.href, medium: media.currentSrc || media.src || '', code: media.error.code});
}, true);
)JS";

std::string Property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    gchar* text = value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string out = text != nullptr ? text : "";
    g_free(text);
    if (value != nullptr) g_object_unref(value);
    return out;
}

int NumberProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const int out = value != nullptr && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    if (value != nullptr) g_object_unref(value);
    return out;
}

void OnFailure(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (message == nullptr || !jsc_value_is_object(message)) return;
    const std::string line =
        MediaFailureLine(Property(message, "page"), Property(message, "medium"), NumberProperty(message, "code"));
    std::fprintf(stderr, "korvane-training: %s\n", line.c_str());
}
}  // namespace

std::string MediaFailureLine(const std::string& page, const std::string& medium, int errorCode) {
    std::string what;
    switch (errorCode) {
        case kMediaErrorNotSupported:
        case kMediaErrorDecode:
            what = "no GStreamer decoder here plays its format (GStreamer's decoders come with gstreamer1.0-libav, "
                   "gstreamer1.0-plugins-good and gstreamer1.0-plugins-bad)";
            break;
        case kMediaErrorNetwork:
            what = "it could not be loaded";
            break;
        default:
            what = "its playing failed (media error " + std::to_string(errorCode) + ")";
    }
    return page + ": the medium " + (medium.empty() ? std::string("(no address)") : medium) + " cannot play: " + what;
}

void ReportMediaFailuresOf(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (manager == nullptr || g_object_get_data(G_OBJECT(manager), kWatchedKey) != nullptr) return;
    g_object_set_data(G_OBJECT(manager), kWatchedKey, GINT_TO_POINTER(1));
    g_signal_connect(manager, (std::string("script-message-received::") + kHandlerName).c_str(),
                     G_CALLBACK(OnFailure), nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandlerName, kWorldName);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kWatchScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}
