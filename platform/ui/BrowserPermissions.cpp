/*
 * Answers the permission requests of web pages from a store of earlier answers, or by asking the
 * user in a dialog. A request becomes a wish (site and kinds), which is checked against the store,
 * then against the wishes dismissed on this page, then against the open dialogs, before a new
 * dialog opens. The answer comes later through the dialog's signals: Finish stores a real choice
 * and settles the waiting requests. One store serves the whole program, while dialogs and
 * dismissed wishes belong to one view and end with it. AskPermissionsIn must run once for a view
 * to connect this.
 */
#include "platform/ui/BrowserPermissions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <glib/gstdio.h>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/BrowserDialogs.h"
#include "platform/ui/BrowserSession.h"

using namespace korvane::win;

namespace {
constexpr const char* kStateKey = "korvane-browser-permissions";
// Marks a web context whose notification signal is connected, since several views may share one
// context.
constexpr const char* kContextKey = "korvane-notification-permissions";
constexpr const char* kAllow = "allow";
constexpr const char* kDeny = "deny";
constexpr int kDialogBorder = 12;
constexpr int kDialogSpacing = 8;
constexpr int kMessageWidthChars = 50;
constexpr int kPrivateFileMode = 0600;

// The key is the word written to the store's file and compared with the name a page queries, so
// changing one cuts off the answers already kept under it. The two phrases are fitted into the
// dialog's question.
struct TKindText {
    TPermissionKind kind;
    const char* key;
    const char* zh;
    const char* en;
};
constexpr TKindText kKinds[] = {
    {TPermissionKind::Camera, "camera", "使用您的摄像头", "use your camera"},
    {TPermissionKind::Microphone, "microphone", "使用您的麦克风", "use your microphone"},
    {TPermissionKind::Screen, "screen", "共享您的屏幕", "share your screen"},
    {TPermissionKind::Notifications, "notifications", "向您显示通知", "show you notifications"},
    {TPermissionKind::Geolocation, "geolocation", "获取您的位置", "know your location"},
    {TPermissionKind::ClipboardRead, "clipboard-read", "读取剪贴板中的内容", "read what is on your clipboard"},
    {TPermissionKind::DeviceInfo, "device-info", "查看您的摄像头和麦克风列表", "see the list of your cameras and microphones"},
    {TPermissionKind::PointerLock, "pointer-lock", "锁定并隐藏鼠标指针", "lock and hide your mouse pointer"},
    {TPermissionKind::MediaKeys, "media-keys", "播放受保护的内容", "play protected content"},
    {TPermissionKind::SiteData, "site-data", "在此网站中使用其 Cookie 和数据", "use its cookies and data on this site"},
};

const TKindText& TextOf(TPermissionKind kind) {
    for (const TKindText& t : kKinds)
        if (t.kind == kind) return t;
    // A kind without a row would be named, stored and asked about as the first row, so a new kind
    // needs its own row in kKinds.
    return kKinds[0];
}

// The port an address of the scheme has when it names none (0: none known).
int DefaultPort(const char* scheme) {
    const std::string s = scheme != nullptr ? scheme : "";
    if (s == "https" || s == "wss") return 443;
    if (s == "http" || s == "ws") return 80;
    // PermissionSite compares only ports above 0 with this, so an address of another scheme keeps
    // the port it names.
    return 0;
}

// Two kinds give "use your camera and use your microphone"; three give "A, B and C" in English,
// while Chinese puts the same joining word between them throughout.
std::string Join(const std::vector<TPermissionKind>& kinds, bool chinese) {
    std::string out;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) out += chinese ? "和" : (i + 1 == kinds.size() ? " and " : ", ");
        out += chinese ? TextOf(kinds[i]).zh : TextOf(kinds[i]).en;
    }
    return out;
}

// The slot is made on first use and is shared by SitePermissions and ReloadSitePermissions, which
// fill or replace what it holds.
std::unique_ptr<TPermissionStore>& StoreSlot() {
    static std::unique_ptr<TPermissionStore> store;
    return store;
}

std::string StorePath() {
    gchar* path = g_build_filename(g_get_user_data_dir(), kBrowserSessionFolder, kPermissionFile, nullptr);
    std::string out(path);
    g_free(path);
    return out;
}

// ---- requests ------------------------------------------------------------

// What a request asks for, and of which site.
struct TWish {
    std::vector<TPermissionKind> kinds;
    std::string site;
};

// Works out the kinds from the request's GObject type. One media request can ask for several
// devices; they are added in a fixed order, so the same request gives the same WishKey each time.
// An unrecognised type leaves kinds empty, which OnPermissionRequest denies.
TWish WishOf(WebKitWebView* view, WebKitPermissionRequest* request) {
    const gchar* uri = webkit_web_view_get_uri(view);
    TWish wish{{}, PermissionSite(uri != nullptr ? uri : "")};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) wish.kinds.push_back(TPermissionKind::Screen);
        if (webkit_user_media_permission_is_for_video_device(media)) wish.kinds.push_back(TPermissionKind::Camera);
        if (webkit_user_media_permission_is_for_audio_device(media)) wish.kinds.push_back(TPermissionKind::Microphone);
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        wish.kinds.push_back(TPermissionKind::Notifications);
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        wish.kinds.push_back(TPermissionKind::Geolocation);
    } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        wish.kinds.push_back(TPermissionKind::ClipboardRead);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        wish.kinds.push_back(TPermissionKind::DeviceInfo);
    } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        wish.kinds.push_back(TPermissionKind::PointerLock);
    } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
        wish.kinds.push_back(TPermissionKind::MediaKeys);
    } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
        const gchar* requesting = webkit_website_data_access_permission_request_get_requesting_domain(access);
        // The answer belongs to the domain that wants its data, not to the page it is embedded in,
        // so it replaces the page's site; it is a domain without a scheme.
        if (requesting != nullptr) wish.site = requesting;
        wish.kinds.push_back(TPermissionKind::SiteData);
    }
    return wish;
}

std::string WishKey(const TWish& wish) {
    std::string key = wish.site;
    for (TPermissionKind kind : wish.kinds) key += std::string(" ") + PermissionKey(kind);
    return key;
}

struct TViewPermissions;

// One dialog, and every request it answers (a page asking again while it
// shows joins it).
struct TAsk {
    TViewPermissions* owner;  // not owned
    TWish wish;
    GtkWidget* window = nullptr;  // owned by GTK until destroyed
    GtkWindow* parent = nullptr;  // weak
    std::vector<WebKitPermissionRequest*> requests;  // one reference each
    // Set by Finish, so that the window's destruction after an answer neither settles the requests
    // again nor counts the wish as dismissed.
    bool answered = false;
};

// The dialogs are held by pointer because signal handlers and a weak pointer keep addresses of,
// and inside, a TAsk; these must not move when the vector grows.
struct TViewPermissions {
    WebKitWebView* view;  // not owned; this goes with the view
    std::vector<std::unique_ptr<TAsk>> open;
    std::set<std::string> dismissed;  // wishes closed unanswered on this page
};

TViewPermissions* StateOf(WebKitWebView* view) {
    return static_cast<TViewPermissions*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

// Also gives back the reference taken when the request was put in the dialog's list, so a request
// may pass through here only once.
void Settle(WebKitPermissionRequest* request, bool allowed) {
    if (allowed) webkit_permission_request_allow(request); else webkit_permission_request_deny(request);
    g_object_unref(request);
}

// Answers every request of the dialog; kept is whether the user chose.
void Finish(TAsk* ask, bool allowed, bool kept) {
    if (ask->answered) return;
    ask->answered = true;
    if (kept) {
        // Kinds are stored one by one: allowing camera and microphone together also answers a
        // later request for the camera alone.
        for (TPermissionKind kind : ask->wish.kinds) SitePermissions().Keep(ask->wish.site, kind, allowed);
    } else {
        // Closing the dialog is no lasting answer; it is remembered only until OnLoadChanged sees
        // the next page.
        ask->owner->dismissed.insert(WishKey(ask->wish));
    }
    // The list is emptied before the first request is settled, so it never holds references
    // already given back.
    for (WebKitPermissionRequest* request : std::exchange(ask->requests, {})) Settle(request, allowed);
}

// Runs however the window ends: after a button, when closed, with its parent or with the view. If
// no button was pressed, Finish denies here without storing; otherwise it does nothing.
void OnAskDestroyed(GtkWidget*, gpointer data) {
    auto* ask = static_cast<TAsk*>(data);
    Finish(ask, false, false);
    // Undoes the +1 of OpenAsk. The parent is null here if its window went first, as the weak
    // pointer then cleared it.
    BlockWindowForDialog(ask->parent, -1);
    if (ask->parent != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(ask->parent), reinterpret_cast<gpointer*>(&ask->parent));
    TViewPermissions* state = ask->owner;
    auto found = std::find_if(state->open.begin(), state->open.end(), [ask](const auto& a) { return a.get() == ask; });
    if (found != state->open.end()) state->open.erase(found);
}

void OnAskResponse(GtkDialog* window, gint response, gpointer data) {
    auto* ask = static_cast<TAsk*>(data);
    // Only the two buttons are choices. Esc or the window's close button gives another response
    // and goes straight to the destruction, which denies for this page only.
    if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT)
        Finish(ask, response == GTK_RESPONSE_ACCEPT, true);
    gtk_widget_destroy(GTK_WIDGET(window));
}

// Builds the dialog and returns without waiting for it. The request is therefore referenced and
// stays pending until Settle.
void OpenAsk(TViewPermissions* state, TWish wish, WebKitPermissionRequest* request) {
    auto ask = std::make_unique<TAsk>();
    ask->owner = state;
    ask->wish = std::move(wish);
    ask->parent = WindowOfView(state->view);
    ask->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    GtkWidget* window = gtk_dialog_new();
    ask->window = window;
    gtk_window_set_title(GTK_WINDOW(window), SPermissionTitle);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (ask->parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), ask->parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
        g_object_add_weak_pointer(G_OBJECT(ask->parent), reinterpret_cast<gpointer*>(&ask->parent));
    }
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_dialog_add_button(GTK_DIALOG(window), SPermissionDeny, GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(window), SPermissionAllow, GTK_RESPONSE_ACCEPT);
    // Return denies: nothing is given away by a key pressed for the page.
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_REJECT);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
    gtk_container_set_border_width(GTK_CONTAINER(content), kDialogBorder);
    gtk_box_set_spacing(GTK_BOX(content), kDialogSpacing);
    const std::string site = ask->wish.site;
    const std::string zh = PermissionWishZh(ask->wish.kinds);
    const std::string en = PermissionWishEn(ask->wish.kinds);
    for (const std::string& text :
         {Format(SPermissionQuestion, site.c_str(), zh.c_str(), site.c_str(), en.c_str()), std::string(SPermissionKept)}) {
        GtkWidget* label = gtk_label_new(text.c_str());  // plain text: a site's name is no markup
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), kMessageWidthChars);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
        gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
    }
    MarkModalForWindowManager(window);
    // The move below empties ask, but the object keeps its address, so this pointer stays good for
    // the handlers until OnAskDestroyed erases it.
    TAsk* raw = ask.get();
    state->open.push_back(std::move(ask));
    g_signal_connect(window, "response", G_CALLBACK(OnAskResponse), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(OnAskDestroyed), raw);
    // Paired with the -1 in OnAskDestroyed; the handlers are connected before it, so a dialog that
    // ends early still releases its parent.
    BlockWindowForDialog(raw->parent, +1);
    gtk_widget_show_all(window);
    // Focus sits on the deny button too, so Space, which presses the focused button, also denies.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_REJECT));
    gtk_window_present(GTK_WINDOW(window));
}

// TRUE on each path tells WebKit that the request is dealt with here, whether at once or later by
// a dialog.
gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* state = static_cast<TViewPermissions*>(data);
    // The user is not asked about this one: the missing decoder is written to standard error and
    // the installation refused.
    if (WEBKIT_IS_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request)) {
        auto* missing = WEBKIT_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request);
        const gchar* what = webkit_install_missing_media_plugins_permission_request_get_description(missing);
        const gchar* uri = webkit_web_view_get_uri(view);
        std::fprintf(stderr, "korvane-training: %s: media cannot play, a GStreamer decoder is missing: %s\n",
                     uri != nullptr ? uri : "(no page)", what != nullptr ? what : "(not named)");
        webkit_permission_request_deny(request);
        return TRUE;
    }
    TWish wish = WishOf(view, request);
    if (wish.kinds.empty()) {
        webkit_permission_request_deny(request);  // a kind this program does not know gives nothing
        return TRUE;
    }
    // Answered before: allowed when every kind asked for was allowed, denied
    // as soon as one of them was denied; asked when some kind has no answer yet.
    bool known = true;
    bool allowed = true;
    for (TPermissionKind kind : wish.kinds) {
        const std::optional<bool> answer = SitePermissions().Answer(wish.site, kind);
        if (!answer) known = false; else allowed = allowed && *answer;
    }
    // With the camera allowed and the microphone unanswered, known is false and allowed true, so
    // the user is asked. With the camera denied and the microphone unanswered, allowed is false
    // and the request is denied without a dialog.
    if (known || !allowed) {
        if (allowed) webkit_permission_request_allow(request); else webkit_permission_request_deny(request);
        return TRUE;
    }
    const std::string key = WishKey(wish);
    // Keeps a page from bringing the dialog back at once after the user closed it.
    if (state->dismissed.count(key) != 0) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    for (const auto& ask : state->open) {
        // An answered dialog is passed over: its requests are already settled, and one added now
        // would get no answer. A different wish from the same page gets a dialog of its own.
        if (!ask->answered && WishKey(ask->wish) == key) {
            ask->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
            return TRUE;
        }
    }
    OpenAsk(state, std::move(wish), request);
    return TRUE;
}

// navigator.permissions.query answers from the store.
gboolean OnQueryPermission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
    const gchar* name = webkit_permission_state_query_get_name(query);
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    // FALSE, here and at the end for a name not in kKinds, leaves the query to WebKit's own
    // handling.
    if (name == nullptr || origin == nullptr) return FALSE;
    gchar* originText = webkit_security_origin_to_string(origin);
    // The origin takes the same short form as in WishOf, or answers stored for the site would not
    // be found.
    const std::string site = PermissionSite(originText != nullptr ? originText : "");
    g_free(originText);
    const std::string wanted = name;
    for (const TKindText& t : kKinds) {
        if (wanted != t.key && !(wanted == "clipboard-read" && t.kind == TPermissionKind::ClipboardRead)) continue;
        const std::optional<bool> answer = SitePermissions().Answer(site, t.kind);
        // No stored answer reads as "prompt"; a query never opens a dialog, and a wish merely
        // dismissed on this page still reads so.
        webkit_permission_state_query_finish(query, !answer    ? WEBKIT_PERMISSION_STATE_PROMPT
                                                    : *answer ? WEBKIT_PERMISSION_STATE_GRANTED
                                                              : WEBKIT_PERMISSION_STATE_DENIED);
        return TRUE;
    }
    return FALSE;
}

// A click on a page's notification brings the page's window forward; the
// engine shows it on the desktop and tells the page.
void OnNotificationClicked(WebKitNotification*, gpointer view) {
    if (GtkWindow* window = WindowOfView(WEBKIT_WEB_VIEW(view))) gtk_window_present(window);
}

gboolean OnShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
    // Connecting with the view as object drops the handler when the view goes, so a notification
    // clicked later does not reach a dead view.
    g_signal_connect_object(notification, "clicked", G_CALLBACK(OnNotificationClicked), view, G_CONNECT_DEFAULT);
    return FALSE;
}

// No sites give a null pointer, which is GLib's empty list. The caller frees the list and drops
// the reference on each origin in it.
GList* OriginsOf(const std::vector<std::string>& sites) {
    GList* out = nullptr;
    for (const std::string& site : sites)
        if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(site.c_str()))
            out = g_list_prepend(out, origin);
    return out;
}

// The engine asks which sites may show notifications before their pages ask.
void OnInitializeNotifications(WebKitWebContext* context, gpointer) {
    GList* allowed = OriginsOf(SitePermissions().Sites(TPermissionKind::Notifications, true));
    GList* denied = OriginsOf(SitePermissions().Sites(TPermissionKind::Notifications, false));
    webkit_web_context_initialize_notification_permissions(context, allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Committed is the point where the new page replaces the old one; clearing when the load
    // starts would let the old page ask again meanwhile.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<TViewPermissions*>(data)->dismissed.clear();
}

// Destroying a window runs OnAskDestroyed, which denies the waiting requests and takes the dialog
// out of open, so the loop ends. That handler still uses state, which is why state is deleted
// last.
void OnViewDestroyed(GtkWidget* widget, gpointer data) {
    auto* state = static_cast<TViewPermissions*>(data);
    g_signal_handlers_disconnect_by_data(widget, state);
    g_object_set_data(G_OBJECT(widget), kStateKey, nullptr);
    while (!state->open.empty()) gtk_widget_destroy(state->open.back()->window);
    delete state;
}
}  // namespace

const char* PermissionKey(TPermissionKind kind) { return TextOf(kind).key; }
std::string PermissionWishZh(const std::vector<TPermissionKind>& kinds) { return Join(kinds, true); }
std::string PermissionWishEn(const std::vector<TPermissionKind>& kinds) { return Join(kinds, false); }

std::string PermissionSite(const std::string& uri) {
    // Default ports go (https://a.test:443 is https://a.test); host names are case-blind.
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
    if (parsed == nullptr) return uri;
    std::string out = uri;
    const gchar* host = g_uri_get_host(parsed);
    if (host != nullptr && *host != '\0') {
        gchar* lower = g_ascii_strdown(host, -1);
        out = std::string(g_uri_get_scheme(parsed)) + "://" + lower;
        g_free(lower);
        const int port = g_uri_get_port(parsed);
        if (port > 0 && port != DefaultPort(g_uri_get_scheme(parsed))) out += ":" + std::to_string(port);
    }
    g_uri_unref(parsed);
    return out;
}

TPermissionStore::TPermissionStore(std::string path) : path_(std::move(path)), file_(g_key_file_new()) {
    GError* error = nullptr;
    const GKeyFileFlags flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS);
    if (g_key_file_load_from_file(file_, path_.c_str(), flags, &error)) return;
    // A file that is not there is the normal first start and gives no warning.
    const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    if (!missing) {
        // Not lost: the file waits beside the new one for whoever wants it.
        const std::string aside = path_ + ".damaged";
        const bool moved = g_rename(path_.c_str(), aside.c_str()) == 0;
        std::fprintf(stderr, "korvane-training: warning: %s cannot be read (%s); %s, and sites will be asked again\n",
                     path_.c_str(), error->message,
                     moved ? ("it is kept as " + aside).c_str() : "it is left as it is");
    }
    g_error_free(error);
    // A failed load may have left part of the file's content behind, so an empty key file takes
    // its place.
    g_key_file_free(file_);
    file_ = g_key_file_new();
}

TPermissionStore::~TPermissionStore() { g_key_file_free(file_); }

std::optional<bool> TPermissionStore::Answer(const std::string& site, TPermissionKind kind) const {
    gchar* value = g_key_file_get_string(file_, site.c_str(), PermissionKey(kind), nullptr);
    if (value == nullptr) return std::nullopt;
    // A value other than the two words stays without an answer, so the site is asked again instead
    // of being taken as denied.
    std::optional<bool> out;
    if (std::strcmp(value, kAllow) == 0) out = true;
    if (std::strcmp(value, kDeny) == 0) out = false;
    g_free(value);
    return out;
}

// Groups of the key file are sites. One that has no answer for this kind appears neither in the
// allowed nor in the denied list.
std::vector<std::string> TPermissionStore::Sites(TPermissionKind kind, bool allowed) const {
    std::vector<std::string> out;
    gchar** groups = g_key_file_get_groups(file_, nullptr);
    for (gchar** g = groups; g != nullptr && *g != nullptr; ++g) {
        const std::optional<bool> answer = Answer(*g, kind);
        if (answer && *answer == allowed) out.emplace_back(*g);
    }
    g_strfreev(groups);
    return out;
}

bool TPermissionStore::Keep(const std::string& site, TPermissionKind kind, bool allowed) {
    // Memory is changed before the file, so the answer holds for this run even if saving fails;
    // false tells only that it is not on disk.
    g_key_file_set_string(file_, site.c_str(), PermissionKey(kind), allowed ? kAllow : kDeny);
    gchar* folder = g_path_get_dirname(path_.c_str());
    std::string error;
    const bool made = MakePrivateFolder(folder, &error);
    g_free(folder);
    GError* failure = nullptr;
    gsize length = 0;
    gchar* data = g_key_file_to_data(file_, &length, nullptr);
    // The whole store is written anew, and the consistent mode leaves either the old or the new
    // content after a crash, not a mixture. The file is readable and writable by its owner only.
    bool saved = made && g_file_set_contents_full(path_.c_str(), data, static_cast<gssize>(length),
                                                  G_FILE_SET_CONTENTS_CONSISTENT, kPrivateFileMode, &failure);
    g_free(data);
    if (!saved) {
        // When the folder could not be made, the write was never tried and failure is null, so the
        // reason comes from error instead.
        std::fprintf(stderr, "korvane-training: warning: the answer for %s cannot be kept: %s\n", site.c_str(),
                     made ? failure->message : error.c_str());
        if (failure != nullptr) g_error_free(failure);
    }
    return saved;
}

// Reads the file on first use. ReloadSitePermissions destroys the store behind this reference, so
// fetch it anew for each use instead of keeping it.
TPermissionStore& SitePermissions() {
    std::unique_ptr<TPermissionStore>& store = StoreSlot();
    if (!store) store = std::make_unique<TPermissionStore>(StorePath());
    return *store;
}

// Reads the file again; answers that Keep could hold only in memory are lost with the old store.
void ReloadSitePermissions() { StoreSlot() = std::make_unique<TPermissionStore>(StorePath()); }

void AskPermissionsIn(WebKitWebView* view) {
    // A second call changes nothing; without this the handlers would be connected twice and the
    // first state lost from its key.
    if (StateOf(view) != nullptr) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Camera, microphone and screen sharing exist for pages, behind the question.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (g_object_get_data(G_OBJECT(context), kContextKey) == nullptr) {
        g_object_set_data(G_OBJECT(context), kContextKey, GINT_TO_POINTER(1));
        g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(OnInitializeNotifications),
                         nullptr);
    }
    auto* state = new TViewPermissions{view, {}, {}};  // released with the view
    g_object_set_data(G_OBJECT(view), kStateKey, state);
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), state);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(OnQueryPermission), state);
    g_signal_connect(view, "show-notification", G_CALLBACK(OnShowNotification), state);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), state);
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), state);
}

// The windows still belong to GTK, so the pointers hold only until a dialog closes. A view without
// state or open dialogs gives an empty list.
std::vector<GtkWindow*> PermissionDialogsOf(WebKitWebView* view) {
    std::vector<GtkWindow*> out;
    if (TViewPermissions* state = StateOf(view))
        for (const auto& ask : state->open) out.push_back(GTK_WINDOW(ask->window));
    return out;
}
