/*
 * Turns what WebKit views cannot or should not display into downloads and lists them as rows in a
 * bar. Attach records each view with its bar and opener in one shared map; when a context reports
 * a new download, that map decides which bar gets it through Add. Each row owns a TDownloadFile
 * whose changes call the row's Update, which redraws the whole row from the file's state. The
 * close button goes back through the bar's Remove, which destroys the row. The map has no lock, so
 * all of this must run on GTK's main thread.
 */
#include "platform/ui/DownloadBar.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

using namespace korvane::win;

namespace {
constexpr int kRowSpacing = 8;
constexpr int kRowMargin = 4;
constexpr int kSideMargin = 8;
constexpr int kNameWidthChars = 36;
constexpr int kProgressWidth = 180;
constexpr int kMaxListHeight = 180;  // about four rows
constexpr const char* kBarStyle = "box { background-color: @theme_bg_color; }";

// Where a view's downloads show.
struct TDownloadHome {
    TDownloadBar* bar;  // not owned
    WebKitWebView* opener;  // not owned; nullptr for a view nobody opened
    // Set by the first committed load and kept from then on; while it is false, a download may go
    // to the opener's bar.
    bool shownPage = false;
};

// Keyed by the view's address. Opener addresses in the records may outlive their views, so they
// serve only as keys to look up and must not be dereferenced.
std::map<WebKitWebView*, TDownloadHome>& Homes() {
    static std::map<WebKitWebView*, TDownloadHome> homes;
    return homes;
}

TDownloadOpenHook& OpenHook() {
    static TDownloadOpenHook hook;
    return hook;
}

// GLib formats in decimal units, so 1500000 bytes read as 1.5 MB. The text it returns belongs to
// the caller, so it is copied and freed.
std::string FormatSize(uint64_t bytes) {
    gchar* text = g_format_size(bytes);
    std::string out(text);
    g_free(text);
    return out;
}

// Answers false when the response has no HTTP headers or no usable Content-Disposition. Only the
// type is compared, in any case: "Attachment; filename=a.zip" counts, "inline" does not.
bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) return false;
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// FALSE leaves the decision to WebKit, TRUE says it has been made here. A web page sent normally
// is shown; an image sent as an attachment, or an archive WebKit cannot display, becomes a
// download and comes back through OnDownloadStarted.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!IsAttachment(webkit_response_policy_decision_get_response(response)) &&
        webkit_response_policy_decision_is_mime_type_supported(response)) {
        return FALSE;
    }
    webkit_policy_decision_download(decision);
    return TRUE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // A load commits when content starts to arrive for display. A response turned into a download
    // does not get that far, so the view still counts as having shown nothing.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto home = Homes().find(view);
    if (home != Homes().end()) home->second.shownPage = true;
}

// Drops the record while the address is still this view's, so that no later lookup returns a view
// that is gone.
void OnViewDestroyed(GtkWidget* view, gpointer) { Homes().erase(WEBKIT_WEB_VIEW(view)); }

// Closes the view's window as its page's window.close() does, once the
// download that asked for it has been taken on.
gboolean CloseEmptyView(gpointer weakView) {
    auto* ref = static_cast<GWeakRef*>(weakView);
    // Gives a strong reference, or null when the view was destroyed before the idle call ran. The
    // reference keeps the view alive through the close request and is released after it.
    if (gpointer view = g_weak_ref_get(ref)) {
        webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
        g_object_unref(view);
    }
    g_weak_ref_clear(ref);
    delete ref;
    // Runs once: the weak reference is freed by now, so the source must not fire again.
    return G_SOURCE_REMOVE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto& homes = Homes();
    auto home = homes.find(view);
    TDownloadBar* bar = nullptr;
    if (home != homes.end()) {
        bar = home->second.bar;
        auto opener = homes.find(home->second.opener);
        // A link that opens a new window on a zip file gives a view with no committed page: the
        // opener's bar takes the download and the new view is closed. If the opener is no longer
        // attached, the download stays in the view's own bar.
        if (!home->second.shownPage && opener != homes.end()) {
            bar = opener->second.bar;
            // On the heap because it has to outlive this handler and a GWeakRef must not change
            // its address; CloseEmptyView frees it. Closing waits for an idle call so that the
            // view is not torn down inside its own download's signal.
            auto* ref = new GWeakRef;
            g_weak_ref_init(ref, view);
            g_idle_add(CloseEmptyView, ref);
        }
    } else if (!homes.empty()) {
        // A download of no window of ours (started by the program itself).
        bar = homes.begin()->second.bar;
    }
    // Null only when no view is attached at all, since each record holds the bar that made it.
    if (bar != nullptr) {
        bar->Add(download);
    } else {
        // Nowhere to show it: never saved out of the user's sight.
        webkit_download_cancel(download);
    }
}

void WatchDownloads(WebKitWebContext* context) {
    static std::set<WebKitWebContext*> watched;
    // Several views can share a context. The insert succeeds only the first time, so the handler
    // is connected once and a download does not get two rows.
    if (watched.insert(context).second) {
        g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    }
}

GtkWidget* NewButton(const char* label, GCallback handler, gpointer self) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", handler, self);
    return button;
}

std::string FileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri != nullptr ? uri : "";
    g_free(uri);
    return out;
}
}  // namespace

void SetDownloadOpenHook(TDownloadOpenHook hook) { OpenHook() = std::move(hook); }

// Builds all the widgets up front and leaves it to Update to show those that fit the state. The
// button handlers and the file's callback hold this row's address, so a row must stay where it was
// created.
TDownloadRow::TDownloadRow(TDownloadBar* bar, WebKitDownload* download)
    : bar_(bar), row_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kRowSpacing)) {
    GtkWidget* row = row_.Get();
    gtk_widget_set_margin_top(row, kRowMargin);
    gtk_widget_set_margin_bottom(row, kRowMargin);
    gtk_widget_set_margin_start(row, kSideMargin);
    gtk_widget_set_margin_end(row, kSideMargin);

    name_ = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(name_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(name_), kNameWidthChars);
    gtk_label_set_xalign(GTK_LABEL(name_), 0);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(name_), bold);
    // The label keeps its own reference to the list.
    pango_attr_list_unref(bold);

    progress_ = gtk_progress_bar_new();
    gtk_widget_set_size_request(progress_, kProgressWidth, -1);
    gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);

    status_ = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    gtk_widget_set_hexpand(status_, TRUE);

    open_ = NewButton("打开 Open", G_CALLBACK(OnOpen), this);
    folder_ = NewButton("打开文件夹 Show in folder", G_CALLBACK(OnOpenFolder), this);
    cancel_ = NewButton("取消 Cancel", G_CALLBACK(OnCancel), this);
    close_ = NewButton("关闭 Close", G_CALLBACK(OnClose), this);
    // The names and the bars line up from row to row; the status takes the room left.
    gtk_size_group_add_widget(bar->Column(), name_);
    for (GtkWidget* child : {name_, progress_, status_, open_, folder_, cancel_, close_}) {
        gtk_box_pack_start(GTK_BOX(row), child, child == status_, child == status_, 0);
    }
    file_ = std::make_unique<TDownloadFile>(download, [this] { Update(); });
    // Update reads file_, so this first call has to wait until the pointer is assigned.
    Update();
    gtk_widget_show(row);
}

TDownloadRow::~TDownloadRow() {
    // The download stops before the widgets it updates go.
    file_.reset();
}

std::string TDownloadRow::NameText() const { return gtk_label_get_text(GTK_LABEL(name_)); }

std::string TDownloadRow::StatusText() const { return gtk_label_get_text(GTK_LABEL(status_)); }

// Runs on each change of the file and after each Launch, and sets everything anew, so no widget
// depends on what an earlier call left.
void TDownloadRow::Update() {
    using TState = TDownloadFile::TState;
    const TDownloadFile& file = *file_;
    const bool running = file.State() == TState::Starting || file.State() == TState::Running;
    const bool saved = file.State() == TState::Saved;
    gtk_label_set_text(GTK_LABEL(name_), file.Name().c_str());
    std::string status;
    switch (file.State()) {
    case TState::Starting:
        status = "正在开始 Starting";
        break;
    case TState::Running:
        status = "正在下载 Downloading " + FormatSize(file.Received());
        // A total of 0 means the size is not known; then only the received amount is shown.
        if (file.Total() > 0) status += " / " + FormatSize(file.Total());
        break;
    case TState::Saved:
        status = "已保存 Saved " + FormatSize(file.Received()) + " — " + file.Path();
        break;
    case TState::Failed:
        status = file.Error();
        break;
    }
    // A failed attempt to open the file hides the normal status until the next Launch clears it.
    if (!launchError_.empty()) status = launchError_;
    gtk_label_set_text(GTK_LABEL(status_), status.c_str());
    gtk_widget_set_tooltip_text(status_, status.c_str());
    // The fraction is capped because more bytes may arrive than announced: 1200 of 1000 would give
    // 1.2. Without a total the bar only pulses, one step per call.
    if (file.Total() > 0) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_),
                                      std::min(1.0, static_cast<double>(file.Received()) / file.Total()));
    } else if (running) {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
    }
    // While running, a row offers Cancel; once saved, Open, Show in folder and Close; after a
    // failure, only Close.
    gtk_widget_set_visible(progress_, running);
    gtk_widget_set_visible(cancel_, running);
    gtk_widget_set_visible(open_, saved);
    gtk_widget_set_visible(folder_, saved);
    gtk_widget_set_visible(close_, !running);
    for (GtkWidget* child : {name_, status_}) gtk_widget_show(child);
}

// Opens a file or a folder through the hook if one is set, otherwise with the desktop's default
// program. The old error goes first, so a successful retry brings the normal status back when
// Update runs at the end.
void TDownloadRow::Launch(const std::string& path) {
    const std::string uri = FileUri(path);
    launchError_.clear();
    if (OpenHook()) {
        OpenHook()(uri);
    } else {
        GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(row_.Get()));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
            launchError_ = std::string("无法打开 Cannot open: ") + error->message;
            g_error_free(error);
        }
        // The display hands out a new launch context on each call, and it belongs to the caller.
        g_object_unref(context);
    }
    Update();
}

void TDownloadRow::OnOpen(GtkButton*, gpointer self) {
    auto* row = static_cast<TDownloadRow*>(self);
    row->Launch(row->file_->Path());
}

void TDownloadRow::OnOpenFolder(GtkButton*, gpointer self) {
    auto* row = static_cast<TDownloadRow*>(self);
    // "/home/u/a.zip" gives "/home/u", so the folder opens without pointing at the file.
    gchar* folder = g_path_get_dirname(row->file_->Path().c_str());
    row->Launch(folder);
    g_free(folder);
}

// Stops only the download; the row stays listed until its close button is used or the bar goes.
void TDownloadRow::OnCancel(GtkButton*, gpointer self) { static_cast<TDownloadRow*>(self)->file_->Cancel(); }

void TDownloadRow::OnClose(GtkButton*, gpointer self) {
    auto* row = static_cast<TDownloadRow*>(self);
    // Destroys the row, so nothing may use it after this call.
    row->bar_->Remove(row);
}

TDownloadBar::TDownloadBar()
    : bar_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)), column_(gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL)) {
    GtkWidget* bar = bar_.Get();
    // Hidden while empty, also when the window around shows all its children.
    gtk_widget_set_no_show_all(bar, TRUE);
    // The desktop's window colour, whatever the form paints behind it.
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, kBarStyle, -1, nullptr);
    // Added to this one widget's style context, so the colour does not spread to other boxes, not
    // even those inside the bar.
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    GtkWidget* line = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    // Many rows scroll rather than take the page's room.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // No horizontal scrolling, so rows are held to the bar's width and long texts are ellipsized.
    // The list takes its natural height up to kMaxListHeight and scrolls beyond that.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kMaxListHeight);
    list_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(scroller), list_);
    gtk_box_pack_start(GTK_BOX(bar), line, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), scroller, FALSE, FALSE, 0);
    // The bar is left out of show_all calls, so its contents are shown here; Add then has to show
    // only the bar itself.
    gtk_widget_show_all(line);
    gtk_widget_show_all(scroller);
}

TDownloadBar::~TDownloadBar() {
    auto& homes = Homes();
    for (auto home = homes.begin(); home != homes.end();) {
        if (home->second.bar == this) {
            // Views can outlive the bar. This finds the handlers by the data pointer Attach gave
            // them, the bar itself.
            g_signal_handlers_disconnect_by_data(home->first, this);
            home = homes.erase(home);
        } else {
            ++home;
        }
    }
    // Emptied by hand so that the rows, and the downloads they own, go before column_ is released;
    // as a member, rows_ would be destroyed only after this body.
    rows_.clear();
    // A size group has no floating reference as widgets do, so the one from its creation is given
    // back here.
    g_object_unref(column_);
}

// The context is watched before the view is recorded, and the record starts with no page shown.
// The handlers do not use the bar they get as data; it is passed so that the destructor can
// disconnect them.
void TDownloadBar::Attach(WebKitWebView* view, WebKitWebView* opener) {
    WatchDownloads(webkit_web_view_get_context(view));
    Homes()[view] = TDownloadHome{this, opener};
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), this);
}

TDownloadBar* TDownloadBar::Of(WebKitWebView* view) {
    auto home = Homes().find(view);
    return home != Homes().end() ? home->second.bar : nullptr;
}

void TDownloadBar::Add(WebKitDownload* download) {
    rows_.push_back(std::make_unique<TDownloadRow>(this, download));
    // The newest download on top, in sight.
    gtk_box_pack_start(GTK_BOX(list_), rows_.back()->Widget(), FALSE, FALSE, 0);
    // Packing puts the row last, so it is moved to position 0. After downloads A and B, rows_
    // holds A, B while the list shows B above A.
    gtk_box_reorder_child(GTK_BOX(list_), rows_.back()->Widget(), 0);
    gtk_widget_show(bar_.Get());
}

// A row this bar does not hold is ignored. Erasing it also destroys its TDownloadFile, and the bar
// hides with its last row.
void TDownloadBar::Remove(const TDownloadRow* row) {
    auto found = std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; });
    if (found == rows_.end()) return;
    rows_.erase(found);
    if (rows_.empty()) gtk_widget_hide(bar_.Get());
}
