#include "platform/ui/BrowserPopup.h"

#include <algorithm>

#include "platform/ui/BrowserCommands.h"
#include "platform/ui/BrowserDialogs.h"
#include "platform/ui/BrowserErrorPage.h"
#include "platform/ui/BrowserFullscreen.h"
#include "platform/ui/BrowserPageArea.h"
#include "platform/ui/DownloadBar.h"

using namespace korvane::win;

namespace {
// WebKit gives a window whose page asked for no size its smallest size, this
// square; a page asking for that size itself gets the default size too.
constexpr int kWebKitSmallestWindow = 100;

// The window gets its keys before its page: the browser's keys are commands of its view.
gboolean OnPopupKeyPress(GtkWidget*, GdkEventKey* event, gpointer view) {
    return HandleBrowserKey(WEBKIT_WEB_VIEW(view), *event) ? TRUE : FALSE;
}
// The user's close lets the page's beforeunload ask first.
gboolean OnPopupDelete(GtkWidget* window, GdkEvent*, gpointer view) {
    CloseAskingThePage(WEBKIT_WEB_VIEW(view), [window] { gtk_widget_destroy(window); });
    return TRUE;
}
}  // namespace

struct TBrowserPopups::TPopup {
    TBrowserPopups* owner;
    GtkWidget* window;  // owned by GTK's list of top-level windows until destroyed
    WebKitWebView* view;  // owned by the window
    std::unique_ptr<TDownloadBar> downloads;  // under the view
};

TBrowserPopups::TBrowserPopups(WebKitWebView* opener) : opener_(opener) { Watch(opener_); }

TBrowserPopups::~TBrowserPopups() {
    g_signal_handlers_disconnect_by_data(opener_, this);
    // Each window takes itself off the list as it is destroyed.
    while (!popups_.empty()) gtk_widget_destroy(popups_.back()->window);
}

std::vector<GtkWindow*> TBrowserPopups::Windows() const {
    std::vector<GtkWindow*> out;
    out.reserve(popups_.size());
    for (const auto& popup : popups_) out.push_back(GTK_WINDOW(popup->window));
    return out;
}

void TBrowserPopups::Watch(WebKitWebView* view) { g_signal_connect(view, "create", G_CALLBACK(OnCreate), this); }

GtkWidget* TBrowserPopups::OnCreate(WebKitWebView* requester, WebKitNavigationAction*, gpointer self) {
    return static_cast<TBrowserPopups*>(self)->Open(requester);
}

GtkWidget* TBrowserPopups::Open(WebKitWebView* requester) {
    // Related: the same web process, session, settings and page scripts.
    GtkWidget* viewWidget = webkit_web_view_new_with_related_view(requester);
    auto popup = std::make_unique<TPopup>(
        TPopup{this, gtk_window_new(GTK_WINDOW_TOPLEVEL), WEBKIT_WEB_VIEW(viewWidget), nullptr});
    popup->downloads = std::make_unique<TDownloadBar>();
    popup->downloads->Attach(popup->view, requester);
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(area), MakeBrowserPageArea(popup->view), TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(area), popup->downloads->Widget(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(popup->window), area);
    TPopup* record = popup.get();
    g_signal_connect(record->view, "ready-to-show", G_CALLBACK(OnReadyToShow), record);
    g_signal_connect(record->view, "notify::title", G_CALLBACK(OnTitleChanged), record);
    g_signal_connect(record->view, "close", G_CALLBACK(OnClose), record);
    g_signal_connect(record->window, "destroy", G_CALLBACK(OnWindowDestroyed), record);
    g_signal_connect(record->window, "key-press-event", G_CALLBACK(OnPopupKeyPress), record->view);
    ShowErrorPagesIn(record->view);
    ShowBrowserDialogsIn(record->view);
    ShowPageAloneInFullscreen(record->view, record->downloads->Widget(), nullptr);
    g_signal_connect(record->window, "delete-event", G_CALLBACK(OnPopupDelete), record->view);
    // Its own pages open windows of the same kind, kept on the same list.
    Watch(record->view);
    popups_.push_back(std::move(popup));
    return viewWidget;
}

void TBrowserPopups::OnReadyToShow(WebKitWebView* view, gpointer popup) {
    auto* record = static_cast<TPopup*>(popup);
    GtkWindow* window = GTK_WINDOW(record->window);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > kWebKitSmallestWindow || geometry.height > kWebKitSmallestWindow) {
        gtk_window_set_default_size(window, geometry.width, geometry.height);
    } else {
        gtk_window_set_default_size(window, kPopupDefaultWidth, kPopupDefaultHeight);
    }
    // The origin is also what WebKit reports when the page named no place.
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(window, geometry.x, geometry.y);
    gtk_widget_show_all(record->window);
}

void TBrowserPopups::OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer popup) {
    const gchar* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(static_cast<TPopup*>(popup)->window), title != nullptr ? title : "");
}

void TBrowserPopups::OnClose(WebKitWebView*, gpointer popup) {
    gtk_widget_destroy(static_cast<TPopup*>(popup)->window);
}

void TBrowserPopups::OnWindowDestroyed(GtkWidget*, gpointer popup) {
    auto* record = static_cast<TPopup*>(popup);
    record->owner->Forget(record);
}

void TBrowserPopups::Forget(TPopup* popup) {
    // The view may outlive its window for a moment inside WebKit; it calls back no more.
    g_signal_handlers_disconnect_by_data(popup->view, popup);
    g_signal_handlers_disconnect_by_data(popup->view, this);
    auto found = std::find_if(popups_.begin(), popups_.end(), [popup](const auto& p) { return p.get() == popup; });
    if (found != popups_.end()) popups_.erase(found);
}
