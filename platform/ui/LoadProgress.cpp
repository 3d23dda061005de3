/*
 * Keeps a thin GTK progress bar in step with the load state of a WebKit view. Two property
 * notifications of the view lead through OnProgress to Follow, which reads the view's current
 * state afresh instead of taking it from the signal. The bar widget itself holds the state, so
 * Showing and Fraction simply ask it.
 */
#include "platform/ui/LoadProgress.h"

#include <string>

using namespace korvane::win;

namespace {
// The line keeps to its few pixels whatever the theme makes of a progress bar.
constexpr const char* kLineCss =
    "progressbar.korvane-load-progress trough, progressbar.korvane-load-progress progress {"
    " min-height: %dpx; border: none; border-radius: 0; padding: 0; margin: 0; }"
    "progressbar.korvane-load-progress trough { background: transparent; }"
    "progressbar.korvane-load-progress progress { background: #2a7ae2; }";
// A load that just started shows a sliver at once, so the line is seen before
// the first estimate arrives.
constexpr double kFirstFraction = 0.05;
}  // namespace

TLoadProgress::TLoadProgress(WebKitWebView* view) : view_(view), bar_(gtk_progress_bar_new()) {
    g_object_ref_sink(bar_);  // held until this goes, whichever of the view and the overlay goes first
    gtk_widget_set_name(bar_, "korvane-load-progress");
    GtkStyleContext* style = gtk_widget_get_style_context(bar_);
    gtk_style_context_add_class(style, "korvane-load-progress");
    GtkCssProvider* css = gtk_css_provider_new();
    gchar* rules = g_strdup_printf(kLineCss, kLoadProgressHeight);
    gtk_css_provider_load_from_data(css, rules, -1, nullptr);
    g_free(rules);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
    gtk_widget_set_size_request(bar_, -1, kLoadProgressHeight);
    // A gtk_widget_show_all on a container around the bar would otherwise reveal it with no load
    // under way.
    gtk_widget_set_no_show_all(bar_, TRUE);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
    g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnProgress), this);
    // The signals report changes only, so a view that is already loading is picked up here.
    Follow();
}

TLoadProgress::~TLoadProgress() {
    // Both handlers carry this as their data; left connected, a later notification would call into
    // a destroyed object.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(bar_);
}

bool TLoadProgress::Showing() const { return gtk_widget_get_visible(bar_) != FALSE; }

double TLoadProgress::Fraction() const { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar_)); }

void TLoadProgress::OnProgress(WebKitWebView*, GParamSpec*, gpointer self) {
    static_cast<TLoadProgress*>(self)->Follow();
}

void TLoadProgress::Follow() {
    if (webkit_web_view_is_loading(view_) == FALSE) {
        gtk_widget_hide(bar_);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), 0.0);
        return;
    }
    const double estimate = webkit_web_view_get_estimated_load_progress(view_);
    // The estimate is raised to the minimum, never lowered: 0.02 shows as 0.05, while 0.4 stays
    // 0.4. It is set before the bar is shown, so the bar appears at its new length.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), estimate < kFirstFraction ? kFirstFraction : estimate);
    gtk_widget_show(bar_);
}

bool StopLoad(WebKitWebView* view) {
    if (webkit_web_view_is_loading(view) == FALSE) return false;
    webkit_web_view_stop_loading(view);
    return true;
}
