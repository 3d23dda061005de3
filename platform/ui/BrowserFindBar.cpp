/*
 * Drives WebKit's find controller from a GTK bar. Typing, opening the bar or a finished page load
 * leads to Search, which clears the counters and starts an asynchronous count and search; the
 * answers come back through OnCounted, OnFound and OnFailed, which fill in the label and the
 * entry's colour. Next and Previous move the engine's selection and keep current_ in step by their
 * own arithmetic, since the engine does not tell them the position. Show and Close also switch the
 * style sheet that colours the selected match.
 */
#include "platform/ui/BrowserFindBar.h"

#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

namespace {
// Search passes these to both the count and the search; different options would make the number
// shown disagree with the matches stepped through.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr int kBarMargin = 6;
constexpr int kBarSpacing = 4;
constexpr int kEntryWidthChars = 24;
constexpr const char* kBarCss =
    ".korvane-find-bar { background: @theme_bg_color; border: 1px solid @borders; border-radius: 0 0 4px 4px;"
    " padding: 4px; }"
    ".korvane-find-bar entry.korvane-no-match { background: #f6d3d3; }";
// The engine marks every match and selects the one shown; with the focus in
// the bar the page's selection is drawn in its inactive colours, which most
// pages do not let anyone see. While the bar is open the selection, which is
// the match shown, takes the colour browsers give the current match.
constexpr const char* kCurrentMatchCss =
    "::selection { background-color: #ff9632 !important; color: #000000 !important; }";

// The button refuses the focus, so a click on it leaves the focus in the entry and Enter,
// Shift+Enter and Esc go on working there.
GtkWidget* IconButton(const char* icon, const char* tip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tip);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    return button;
}

void StyleBar(GtkWidget* bar) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kBarCss, -1, nullptr);
    // Added for the screen because a provider on the bar's own style context would not reach the
    // entry inside it. The class names in the selectors keep the rules off other widgets.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "korvane-find-bar");
}

bool IsEnter(guint key) { return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter; }
}  // namespace

TBrowserFindBar::TBrowserFindBar(WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)),
      bar_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kBarSpacing)), entry_(gtk_search_entry_new()),
      status_(gtk_label_new("")) {
    // Held until this goes, whichever of the view and the overlay goes first.
    g_object_ref_sink(bar_);
    // The entry goes down with the bar's container when the overlay is destroyed; this reference
    // keeps the object valid for the disconnect in the destructor.
    g_object_ref(entry_);
    g_object_ref(finder_);
    // At user level an !important rule wins over the page's own, even one that is !important
    // itself. The two null lists put no limit on the addresses it applies to. The sheet is only
    // made here; MarkCurrentMatch adds it to the view.
    currentMatch_ = webkit_user_style_sheet_new(kCurrentMatchCss, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    StyleBar(bar_);
    gtk_widget_set_halign(bar_, GTK_ALIGN_END);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    gtk_widget_set_margin_end(bar_, kBarMargin * 3);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), SFindPlaceholder);
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), kEntryWidthChars);
    gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), status_, FALSE, FALSE, kBarMargin);
    GtkWidget* previous = IconButton("go-up-symbolic", SFindPrevious);
    GtkWidget* next = IconButton("go-down-symbolic", SFindNext);
    GtkWidget* close = IconButton("window-close-symbolic", SFindClose);
    gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), close, FALSE, FALSE, 0);
    // A swapped connection passes the user data as the first argument, so a function that takes
    // just self is enough. The plus sign turns the lambda into the plain function pointer that
    // G_CALLBACK can cast.
    g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](gpointer self) {
                                 static_cast<TBrowserFindBar*>(self)->Previous();
                             }), this);
    g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](gpointer self) {
                                 static_cast<TBrowserFindBar*>(self)->Next();
                             }), this);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](gpointer self) {
                                 static_cast<TBrowserFindBar*>(self)->Close();
                             }), this);
    g_signal_connect(entry_, "changed", G_CALLBACK(OnChanged), this);
    g_signal_connect(finder_, "counted-matches", G_CALLBACK(OnCounted), this);
    g_signal_connect(finder_, "found-text", G_CALLBACK(OnFound), this);
    g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(OnFailed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    // The order matters: the children are made visible first, then the bar is shut out of later
    // show_all calls, so that showing the whole window does not open it, and last it is hidden
    // itself. From then on gtk_widget_show on the bar alone brings everything back.
    gtk_widget_show_all(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_widget_hide(bar_);
}

TBrowserFindBar::~TBrowserFindBar() {
    // The handlers carry a bare pointer to this object, so they must be gone before it is; a count
    // still under way in the engine would otherwise answer into freed memory.
    g_signal_handlers_disconnect_by_data(finder_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(entry_, this);
    // Needs the style sheet, so it comes before the unref below. It does nothing when the bar is
    // already closed.
    MarkCurrentMatch(false);
    webkit_user_style_sheet_unref(currentMatch_);
    g_object_unref(finder_);
    g_object_unref(entry_);
    g_object_unref(bar_);
}

bool TBrowserFindBar::IsOpen() const { return gtk_widget_get_visible(bar_) != FALSE; }

bool TBrowserFindBar::HasFocus() const {
    GtkWidget* top = gtk_widget_get_toplevel(bar_);
    // Until the bar is placed in a window, the top of its hierarchy is some other widget, which
    // has no focus to ask for.
    if (!GTK_IS_WINDOW(top)) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    return focus != nullptr && (focus == bar_ || gtk_widget_is_ancestor(focus, bar_));
}

void TBrowserFindBar::MarkCurrentMatch(bool mark) {
    // Show runs on each step to another match, so without this test the sheet would be added again
    // and again. marking_ records whether the view's content manager holds it now.
    if (mark == marking_) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (mark) webkit_user_content_manager_add_style_sheet(content, currentMatch_);
    else webkit_user_content_manager_remove_style_sheet(content, currentMatch_);
    marking_ = mark;
}

void TBrowserFindBar::Show() {
    if (!IsOpen()) gtk_widget_show(bar_);
    MarkCurrentMatch(true);
    gtk_widget_grab_focus(entry_);
}

void TBrowserFindBar::Open() {
    const bool wasOpen = IsOpen();
    Show();
    // Selects the whole text, so that typing replaces the old search.
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    // Close ended the search and took the marks off the page, so a reopened bar has to search
    // again. With the bar already open the marks still stand, and a new search would lose the
    // position.
    if (!wasOpen) Search();
}

void TBrowserFindBar::Close() {
    // Without this a call on a closed bar would pull the focus to the page from wherever it is.
    if (!IsOpen()) return;
    webkit_find_controller_search_finish(finder_);
    MarkCurrentMatch(false);
    gtk_widget_hide(bar_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// A text that differs from the present one fires the entry's "changed" signal and so starts a
// search through OnChanged.
void TBrowserFindBar::SetText(const std::string& text) { gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str()); }

std::string TBrowserFindBar::Text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

std::string TBrowserFindBar::Status() const { return gtk_label_get_text(GTK_LABEL(status_)); }

void TBrowserFindBar::OnChanged(GtkEditable*, gpointer self) { static_cast<TBrowserFindBar*>(self)->Search(); }

void TBrowserFindBar::Search() {
    const std::string text = Text();
    GtkStyleContext* style = gtk_widget_get_style_context(entry_);
    gtk_style_context_remove_class(style, "korvane-no-match");
    // Zero means "not counted yet" as well as "no match"; Next and Previous start a new search in
    // both cases instead of stepping.
    count_ = 0;
    current_ = 0;
    // Nothing is said about the text until its matches are counted.
    gtk_label_set_text(GTK_LABEL(status_), "");
    if (text.empty()) {
        webkit_find_controller_search_finish(finder_);
        gtk_label_set_text(GTK_LABEL(status_), "");
        return;
    }
    // Both calls return at once. The number arrives later in OnCounted, and whether there is a
    // match at all in OnFound or OnFailed.
    webkit_find_controller_count_matches(finder_, text.c_str(), kFindOptions, kFindMaxMatches);
    webkit_find_controller_search(finder_, text.c_str(), kFindOptions, kFindMaxMatches);
}

void TBrowserFindBar::Next() {
    Show();
    if (Text().empty()) return;
    if (count_ == 0) {
        Search();
        return;
    }
    webkit_find_controller_search_next(finder_);
    // Follows the engine's wrap-around: of 7 matches, 3 becomes 4 and 7 becomes 1. Since count_ is
    // not 0 here, the result stays between 1 and count_.
    current_ = current_ >= count_ ? 1 : current_ + 1;
    gtk_label_set_text(GTK_LABEL(status_), Format(SFindPosition, current_, count_).c_str());
}

void TBrowserFindBar::Previous() {
    Show();
    if (Text().empty()) return;
    if (count_ == 0) {
        Search();
        return;
    }
    webkit_find_controller_search_previous(finder_);
    // The mirror of Next: of 7 matches, 3 becomes 2 and 1 becomes 7.
    current_ = current_ <= 1 ? count_ : current_ - 1;
    gtk_label_set_text(GTK_LABEL(status_), Format(SFindPosition, current_, count_).c_str());
}

void TBrowserFindBar::OnCounted(WebKitFindController*, guint count, gpointer self) {
    auto* bar = static_cast<TBrowserFindBar*>(self);
    bar->count_ = count;
    if (count == 0) {
        bar->current_ = 0;
        gtk_label_set_text(GTK_LABEL(bar->status_), SFindNoMatches);
        gtk_style_context_add_class(gtk_widget_get_style_context(bar->entry_), "korvane-no-match");
        return;
    }
    // Search leaves current_ at 0, so a fresh count of 7 shows "1 / 7". A position beyond the new
    // count, such as 5 when 3 are left, also goes back to 1.
    if (bar->current_ == 0 || bar->current_ > count) bar->current_ = 1;
    gtk_label_set_text(GTK_LABEL(bar->status_), Format(SFindPosition, bar->current_, count).c_str());
}

void TBrowserFindBar::OnFound(WebKitFindController*, guint, gpointer self) {
    auto* bar = static_cast<TBrowserFindBar*>(self);
    // Only the entry's colour is touched; the label waits for OnCounted, which has the number.
    gtk_style_context_remove_class(gtk_widget_get_style_context(bar->entry_), "korvane-no-match");
}

void TBrowserFindBar::OnFailed(WebKitFindController*, gpointer self) {
    auto* bar = static_cast<TBrowserFindBar*>(self);
    bar->count_ = 0;
    bar->current_ = 0;
    gtk_label_set_text(GTK_LABEL(bar->status_), SFindNoMatches);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar->entry_), "korvane-no-match");
}

// A new page is searched for the same text once it has loaded.
void TBrowserFindBar::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* bar = static_cast<TBrowserFindBar*>(self);
    // A closed bar leaves new pages alone, as Open searches them when it is next shown.
    if (event == WEBKIT_LOAD_FINISHED && bar->IsOpen()) bar->Search();
}

bool TBrowserFindBar::HandleKey(const GdkEventKey& event) {
    // The mask drops Caps Lock and Num Lock, which would otherwise make the comparisons with held
    // fail. The lowered key value lets Ctrl+F match with Caps Lock on, when the key arrives as a
    // capital.
    const auto held = event.state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event.keyval);
    if (key == GDK_KEY_f && held == GDK_CONTROL_MASK) {
        Open();
        return true;
    }
    if (key == GDK_KEY_F3 && (held == 0 || held == GDK_SHIFT_MASK)) {
        if (held == GDK_SHIFT_MASK) Previous(); else Next();
        return true;
    }
    // Enter and Esc belong to the page unless the focus is in the bar; the keys above work from
    // anywhere.
    if (!IsOpen() || !HasFocus()) return false;
    if (IsEnter(key) && (held == 0 || held == GDK_SHIFT_MASK)) {
        if (held == GDK_SHIFT_MASK) Previous(); else Next();
        return true;
    }
    if (key == GDK_KEY_Escape && held == 0) {
        Close();
        return true;
    }
    return false;
}
