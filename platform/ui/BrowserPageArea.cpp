/*
 * Lays a browser view under its progress line, find bar and a message that hides itself after a
 * while. The state for one view is attached to the view's GObject under kAreaKey, so the functions
 * below find it from the view alone and answer null, empty or false when there is none.
 * MakeBrowserPageArea creates that state and connects the permission, scheme and media helpers;
 * the view's "destroy" signal deletes it. Messages come in through ShowPageNotice, called directly
 * or through the callback given to the scheme helper, which holds the view only weakly.
 */
#include "platform/ui/BrowserPageArea.h"

#include <memory>

#include "platform/ui/BrowserMedia.h"
#include "platform/ui/BrowserPermissions.h"
#include "platform/ui/BrowserSchemes.h"

using namespace korvane::win;

namespace {
constexpr const char* kAreaKey = "korvane-page-area";
constexpr int kNoticeMargin = 16;
constexpr int kNoticeWidthChars = 70;
constexpr int kNoticePadding = 8;
constexpr const char* kNoticeCss =
    ".korvane-page-notice { background: #fff4c2; color: #202020; border: 1px solid #c8a800;"
    " border-radius: 4px; }";

// The timer and the click handler carry this object's address, so the destructor removes both
// before it dies; the frame itself may live on in the overlay. Copying is barred for the same
// reason.
struct TPageArea {
    explicit TPageArea(WebKitWebView* v) : view(v), progress(v), find(v) {}
    ~TPageArea() {
        if (noticeTimer != 0) g_source_remove(noticeTimer);
        if (notice != nullptr) {
            g_signal_handlers_disconnect_by_data(notice, this);
            g_object_unref(notice);
        }
    }
    TPageArea(const TPageArea&) = delete;
    TPageArea& operator=(const TPageArea&) = delete;
    WebKitWebView* view;  // not owned; this goes with the view
    TLoadProgress progress;
    TBrowserFindBar find;
    GtkWidget* notice = nullptr;       // the message's frame: a reference of ours beside the overlay's
    GtkWidget* noticeLabel = nullptr;
    guint noticeTimer = 0;
};

TPageArea* AreaOf(WebKitWebView* view) {
    return view != nullptr ? static_cast<TPageArea*>(g_object_get_data(G_OBJECT(view), kAreaKey)) : nullptr;
}

gboolean HideNotice(gpointer data) {
    auto* area = static_cast<TPageArea*>(data);
    // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; a later
    // g_source_remove on it would hit no source, or a stranger's.
    area->noticeTimer = 0;
    gtk_widget_hide(area->notice);
    return G_SOURCE_REMOVE;
}

gboolean OnNoticeClicked(GtkWidget*, GdkEventButton*, gpointer data) {
    auto* area = static_cast<TPageArea*>(data);
    // The pending timer goes before HideNotice zeroes its id; left running, it would cut short the
    // next message.
    if (area->noticeTimer != 0) g_source_remove(area->noticeTimer);
    HideNotice(area);
    return TRUE;
}

GtkWidget* MakeNotice(TPageArea* area) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kNoticeCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkWidget* box = gtk_event_box_new();
    // Sinks the floating reference so that the area owns one, which its destructor gives back.
    g_object_ref_sink(box);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "korvane-page-notice");
    area->noticeLabel = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(area->noticeLabel), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(area->noticeLabel), kNoticeWidthChars);
    // An event box takes no padding from the theme: the label keeps its distance itself.
    g_object_set(area->noticeLabel, "margin", kNoticePadding, nullptr);
    gtk_container_add(GTK_CONTAINER(box), area->noticeLabel);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(box, kNoticeMargin);
    g_signal_connect(box, "button-press-event", G_CALLBACK(OnNoticeClicked), area);
    gtk_widget_show_all(box);
    // The label has been shown already; from here a gtk_widget_show_all on a parent cannot bring
    // up an empty message.
    gtk_widget_set_no_show_all(box, TRUE);
    gtk_widget_hide(box);
    return box;
}

void OnViewDestroyed(GtkWidget* widget, gpointer data) {
    auto* area = static_cast<TPageArea*>(data);
    // GTK may emit "destroy" more than once. Disconnecting here keeps a second run from deleting
    // the area again, and clearing the key makes AreaOf answer null.
    g_signal_handlers_disconnect_by_data(widget, area);
    g_object_set_data(G_OBJECT(widget), kAreaKey, nullptr);
    delete area;
}

// A message that may come after the view went (a desktop program starting
// late): it finds the view again, or is dropped.
std::function<void(const std::string&)> NoticeFor(WebKitWebView* view) {
    // A GWeakRef must stay at one address while in use, so it lives on the heap and copies of the
    // callback share it.
    std::shared_ptr<GWeakRef> ref(new GWeakRef, [](GWeakRef* r) {
        g_weak_ref_clear(r);
        delete r;
    });
    g_weak_ref_init(ref.get(), view);
    return [ref](const std::string& text) {
        if (text.empty()) return;
        // This is a strong reference, or null once the view is gone; it keeps the view alive
        // during the call and is dropped after it.
        GObject* alive = G_OBJECT(g_weak_ref_get(ref.get()));
        if (alive == nullptr) return;
        ShowPageNotice(WEBKIT_WEB_VIEW(alive), text);
        g_object_unref(alive);
    };
}
}  // namespace

GtkWidget* MakeBrowserPageArea(WebKitWebView* view) {
    // HLS streams (.m3u8) play through GStreamer's HLS demuxer only when the
    // engine is told so; its web processes, started with the first page,
    // inherit the setting. A value the user set stays.
    g_setenv("WEBKIT_GST_ENABLE_HLS_SUPPORT", "1", FALSE);
    auto* area = new TPageArea(view);  // released with the view
    g_object_set_data(G_OBJECT(view), kAreaKey, area);
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), area);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    area->notice = MakeNotice(area);
    for (GtkWidget* layer : {area->progress.Widget(), area->find.Widget(), area->notice}) {
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), layer);
        // Only the progress line lets the pointer through to the page; the message needs its
        // clicks to be dismissed.
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), layer, layer == area->progress.Widget());
    }
    gtk_widget_show(overlay);
    AskPermissionsIn(view);
    HandOtherSchemesIn(view, NoticeFor(view));
    ReportMediaFailuresOf(view);
    return overlay;
}

TBrowserFindBar* FindBarOf(WebKitWebView* view) {
    TPageArea* area = AreaOf(view);
    return area != nullptr ? &area->find : nullptr;
}

TLoadProgress* LoadProgressOf(WebKitWebView* view) {
    TPageArea* area = AreaOf(view);
    return area != nullptr ? &area->progress : nullptr;
}

std::string PageNoticeOf(WebKitWebView* view) {
    TPageArea* area = AreaOf(view);
    if (area == nullptr || !gtk_widget_get_visible(area->notice)) return "";
    return gtk_label_get_text(GTK_LABEL(area->noticeLabel));
}

void ShowPageNotice(WebKitWebView* view, const std::string& text) {
    TPageArea* area = AreaOf(view);
    if (area == nullptr) return;
    // The time starts afresh with a new message: one shown at 0 s and replaced at 5 s leaves at 13
    // s, not at 8 s.
    if (area->noticeTimer != 0) g_source_remove(area->noticeTimer);
    area->noticeTimer = 0;
    gtk_label_set_text(GTK_LABEL(area->noticeLabel), text.c_str());
    if (text.empty()) {
        gtk_widget_hide(area->notice);
        return;
    }
    gtk_widget_show(area->notice);
    area->noticeTimer = g_timeout_add(kPageNoticeMilliseconds, HideNotice, area);
}

bool HandlePageAreaKey(WebKitWebView* view, const GdkEventKey& event) {
    TPageArea* area = AreaOf(view);
    if (area == nullptr) return false;
    // The find bar goes first, so Esc in an open bar is its own and does not stop the load. The
    // mask below leaves out Caps Lock and Num Lock, so Esc works with them on, but not with Shift
    // or Ctrl held.
    if (area->find.HandleKey(event)) return true;
    const auto held = event.state & gtk_accelerator_get_default_mod_mask();
    if (event.keyval == GDK_KEY_Escape && held == 0) return StopLoad(view);
    return false;
}
