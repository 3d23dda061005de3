#include "platform/ui/BrowserDialogs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

namespace {

constexpr const char* kStateKey = "korvane-browser-dialogs";
constexpr const char* kBlockedKey = "korvane-dialogs-over-window";
constexpr const char* kFocusKey = "korvane-focus-before-dialogs";
// From the second dialog of a page on, the dialog offers to stop the page's dialogs.
constexpr int kDialogsBeforeMuteOffer = 1;
constexpr int kDialogBorder = 12;
constexpr int kDialogSpacing = 8;
constexpr int kMessageWidthChars = 50;
constexpr int kDialogMinWidth = 380;
constexpr guint kHttpPort = 80;
constexpr guint kHttpsPort = 443;
constexpr int kFileChooserWidth = 760;
constexpr int kFileChooserHeight = 520;

struct TViewDialogs;

// One dialog on screen, holding what the engine waits for an answer to.
struct TOpenDialog {
    TViewDialogs* owner;                              // not owned
    GtkWidget* window = nullptr;                      // owned by GTK until destroyed
    GtkWindow* parent = nullptr;                      // the page's window; not owned
    WebKitScriptDialog* script = nullptr;             // one reference, or null
    WebKitAuthenticationRequest* request = nullptr;   // one reference, or null
    WebKitFileChooserRequest* files = nullptr;        // one reference, or null
    GtkWidget* entry = nullptr;                       // prompt text
    GtkWidget* user = nullptr;
    GtkWidget* password = nullptr;
    GtkWidget* remember = nullptr;
    GtkWidget* mute = nullptr;
    gulong cancelledHandler = 0;
    bool answered = false;
};

// What one view's dialogs share: the dialogs open, the page's dialog count,
// whether the user stopped its dialogs, and a close the user asked for.
struct TViewDialogs {
    WebKitWebView* view;  // not owned; this goes with the view
    std::vector<std::unique_ptr<TOpenDialog>> open;
    int shownOnPage = 0;
    bool muted = false;
    bool closing = false;
    std::function<void()> close;
};

TViewDialogs* StateOf(WebKitWebView* view) {
    return static_cast<TViewDialogs*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

GtkWindow* WindowOf(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

// The page's window takes no input while a dialog of its pages shows, as
// under a modal dialog, but its close button still works: a grab would make
// GTK drop the window manager's close of the page's window.
// The widget that had the focus gets it back afterwards (GTK takes it from an
// insensitive one), so the user's typing goes on reaching the page.
void BlockWindow(GtkWindow* window, int change) {
    if (window == nullptr) return;
    const int before = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kBlockedKey));
    const int count = std::max(0, before + change);
    g_object_set_data(G_OBJECT(window), kBlockedKey, GINT_TO_POINTER(count));
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    if (before == 0 && count > 0) {
        auto* focus = g_new0(GWeakRef, 1);
        g_weak_ref_init(focus, gtk_window_get_focus(window));
        g_object_set_data_full(G_OBJECT(window), kFocusKey, focus, [](gpointer ref) {
            g_weak_ref_clear(static_cast<GWeakRef*>(ref));
            g_free(ref);
        });
    }
    if (content != nullptr) gtk_widget_set_sensitive(content, count == 0);
    if (before > 0 && count == 0) {
        auto* focus = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kFocusKey));
        if (focus != nullptr) {
            if (gpointer widget = g_weak_ref_get(focus)) {
                if (gtk_widget_get_toplevel(GTK_WIDGET(widget)) == GTK_WIDGET(window))
                    gtk_widget_grab_focus(GTK_WIDGET(widget));
                g_object_unref(widget);
            }
        }
        g_object_set_data(G_OBJECT(window), kFocusKey, nullptr);
    }
}

// The host of the page, or its whole address when it has none.
std::string PageOrigin(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return "about:blank";
    std::string out = uri;
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
        const gchar* host = g_uri_get_host(parsed);
        if (host != nullptr && *host != '\0') {
            out = host;
            if (g_uri_get_port(parsed) > 0) out += ":" + std::to_string(g_uri_get_port(parsed));
        }
        g_uri_unref(parsed);
    }
    return out;
}

void OnRealize(GtkWidget* window, gpointer) { gdk_window_set_modal_hint(gtk_widget_get_window(window), TRUE); }

GtkWidget* AddLabel(GtkWidget* box, const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());  // plain text: a page's words are no markup
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kMessageWidthChars);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    return label;
}

GtkWidget* AddField(GtkWidget* grid, int row, const char* caption, bool visible) {
    GtkWidget* label = gtk_label_new_with_mnemonic(caption);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0F);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), visible ? TRUE : FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
    return entry;
}

void Forget(TOpenDialog* dialog) {
    TViewDialogs* state = dialog->owner;
    auto found = std::find_if(state->open.begin(), state->open.end(),
                              [dialog](const auto& d) { return d.get() == dialog; });
    if (found != state->open.end()) state->open.erase(found);
}

// Gives the engine its answer and lets go of it. A request the user declines
// goes on without credentials, so the server's refusal shows; one whose dialog
// went without an answer (its window or view closed) is cancelled.
void Finish(TOpenDialog* dialog, bool accepted, bool declined = false) {
    if (dialog->answered) return;
    dialog->answered = true;
    if (dialog->script != nullptr) {
        WebKitScriptDialog* script = std::exchange(dialog->script, nullptr);
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(script, accepted ? TRUE : FALSE);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && accepted && dialog->entry != nullptr)
            webkit_script_dialog_prompt_set_text(script, gtk_entry_get_text(GTK_ENTRY(dialog->entry)));
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && !accepted) dialog->owner->closing = false;
        if (dialog->mute != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dialog->mute)))
            dialog->owner->muted = true;
        webkit_script_dialog_close(script);
        webkit_script_dialog_unref(script);
    }
    if (dialog->files != nullptr) {
        WebKitFileChooserRequest* files = std::exchange(dialog->files, nullptr);
        GSList* chosen = accepted ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog->window)) : nullptr;
        if (chosen != nullptr) {
            std::vector<const gchar*> names;
            for (GSList* n = chosen; n != nullptr; n = n->next) names.push_back(static_cast<const gchar*>(n->data));
            names.push_back(nullptr);
            webkit_file_chooser_request_select_files(files, names.data());
            g_slist_free_full(chosen, g_free);
        } else {
            webkit_file_chooser_request_cancel(files);
        }
        g_object_unref(files);
    }
    if (dialog->request != nullptr) {
        WebKitAuthenticationRequest* request = std::exchange(dialog->request, nullptr);
        g_signal_handler_disconnect(request, dialog->cancelledHandler);
        if (accepted) {
            const bool keep = dialog->remember != nullptr &&
                              gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dialog->remember));
            WebKitCredential* credential =
                webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(dialog->user)),
                                      gtk_entry_get_text(GTK_ENTRY(dialog->password)),
                                      keep ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT
                                           : WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
            webkit_authentication_request_authenticate(request, credential);
            webkit_credential_free(credential);
        } else if (declined) {
            webkit_authentication_request_authenticate(request, nullptr);
        } else {
            webkit_authentication_request_cancel(request);
        }
        // The typed password leaves the entry's buffer at once.
        gtk_entry_set_text(GTK_ENTRY(dialog->password), "");
        g_object_unref(request);
    }
}

// Every way a dialog goes (its buttons, Esc, its close button, the page's
// window or view going) ends here.
void OnDialogDestroyed(GtkWidget*, gpointer data) {
    auto* dialog = static_cast<TOpenDialog*>(data);
    Finish(dialog, false);
    BlockWindow(dialog->parent, -1);
    if (dialog->parent != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(dialog->parent), reinterpret_cast<gpointer*>(&dialog->parent));
    Forget(dialog);
}

void OnResponse(GtkDialog* window, gint response, gpointer data) {
    Finish(static_cast<TOpenDialog*>(data), response == GTK_RESPONSE_ACCEPT, true);
    gtk_widget_destroy(GTK_WIDGET(window));
}

void OnRequestCancelled(WebKitAuthenticationRequest*, gpointer data) {
    auto* dialog = static_cast<TOpenDialog*>(data);
    // The engine gave up the request (the load went away): nothing to answer.
    g_signal_handler_disconnect(dialog->request, dialog->cancelledHandler);
    g_object_unref(std::exchange(dialog->request, nullptr));
    dialog->answered = true;
    gtk_widget_destroy(dialog->window);
}

// A dialog over the view's window with the two buttons, accept the default
// (a plain one, or the given dialog, such as a file chooser).
TOpenDialog* NewDialog(TViewDialogs* state, const std::string& title, const char* accept, const char* cancel,
                       GtkWidget* given = nullptr) {
    auto dialog = std::make_unique<TOpenDialog>();
    dialog->owner = state;
    dialog->parent = WindowOf(state->view);
    GtkWidget* window = given != nullptr ? given : gtk_dialog_new();
    dialog->window = window;
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (given == nullptr) {
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), kDialogMinWidth, -1);
    } else {
        gtk_window_set_default_size(GTK_WINDOW(window), kFileChooserWidth, kFileChooserHeight);
    }
    if (dialog->parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), dialog->parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
        g_object_add_weak_pointer(G_OBJECT(dialog->parent), reinterpret_cast<gpointer*>(&dialog->parent));
    }
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    if (cancel != nullptr) gtk_dialog_add_button(GTK_DIALOG(window), cancel, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(window), accept, GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
    if (given == nullptr) {
        GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
        gtk_container_set_border_width(GTK_CONTAINER(content), kDialogBorder);
        gtk_box_set_spacing(GTK_BOX(content), kDialogSpacing);
    }
    g_signal_connect(window, "realize", G_CALLBACK(OnRealize), nullptr);
    TOpenDialog* raw = dialog.get();
    state->open.push_back(std::move(dialog));
    return raw;
}

void Present(TOpenDialog* dialog) {
    g_signal_connect(dialog->window, "response", G_CALLBACK(OnResponse), dialog);
    g_signal_connect(dialog->window, "destroy", G_CALLBACK(OnDialogDestroyed), dialog);
    BlockWindow(dialog->parent, +1);
    gtk_widget_show_all(dialog->window);
    gtk_window_present(GTK_WINDOW(dialog->window));
}

gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer data) {
    auto* state = static_cast<TViewDialogs*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
    const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    // A page the user stopped, or one whose window is being closed, gets its
    // dialogs answered as cancelled without showing them; the leave-page
    // question always shows.
    if (!leaving && (state->muted || state->closing)) return TRUE;
    const std::string origin = PageOrigin(view);
    const std::string title = leaving ? SLeaveTitle : Format(SDialogFromPage, origin.c_str(), origin.c_str());
    const char* accept = leaving ? SLeaveButton : SDialogOk;
    const char* cancel = type == WEBKIT_SCRIPT_DIALOG_ALERT ? nullptr : leaving ? SStayButton : SDialogCancel;
    TOpenDialog* dialog = NewDialog(state, title, accept, cancel);
    // Staying is what keeps what the user entered: Return stays, Alt+L leaves.
    if (leaving) gtk_dialog_set_default_response(GTK_DIALOG(dialog->window), GTK_RESPONSE_CANCEL);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog->window));
    AddLabel(content, leaving ? SLeaveText : webkit_script_dialog_get_message(script));
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        dialog->entry = gtk_entry_new();
        const gchar* initial = webkit_script_dialog_prompt_get_default_text(script);
        gtk_entry_set_text(GTK_ENTRY(dialog->entry), initial != nullptr ? initial : "");
        gtk_entry_set_activates_default(GTK_ENTRY(dialog->entry), TRUE);
        gtk_box_pack_start(GTK_BOX(content), dialog->entry, FALSE, FALSE, 0);
    }
    if (!leaving && state->shownOnPage >= kDialogsBeforeMuteOffer) {
        dialog->mute = gtk_check_button_new_with_mnemonic(SDialogMute);
        gtk_box_pack_start(GTK_BOX(content), dialog->mute, FALSE, FALSE, 0);
    }
    if (!leaving) ++state->shownOnPage;
    dialog->script = webkit_script_dialog_ref(script);
    Present(dialog);
    // Return answers with the default button, also with the tick box there.
    gtk_widget_grab_focus(dialog->entry != nullptr
                              ? dialog->entry
                              : gtk_dialog_get_widget_for_response(
                                    GTK_DIALOG(dialog->window), leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT));
    return TRUE;
}

gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* state = static_cast<TViewDialogs*>(data);
    TOpenDialog* dialog = NewDialog(state, SAuthTitle, SAuthSignIn, SDialogCancel);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog->window));
    std::string host = webkit_authentication_request_get_host(request);
    const guint port = webkit_authentication_request_get_port(request);
    // The usual ports of the web go unsaid, as in an address.
    if (port != 0 && port != kHttpPort && port != kHttpsPort) host += ":" + std::to_string(port);
    const bool proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
    AddLabel(content, Format(proxy ? SAuthProxy : SAuthServer, host.c_str(), host.c_str()));
    const gchar* realm = webkit_authentication_request_get_realm(request);
    if (realm != nullptr && *realm != '\0') AddLabel(content, Format(SAuthRealm, realm));
    if (webkit_authentication_request_is_retry(request)) AddLabel(content, SAuthRetry);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), kDialogSpacing);
    gtk_grid_set_column_spacing(GTK_GRID(grid), kDialogSpacing);
    dialog->user = AddField(grid, 0, SAuthUser, true);
    dialog->password = AddField(grid, 1, SAuthPassword, false);
    gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);
    if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
        const gchar* name = webkit_credential_get_username(proposed);
        if (name != nullptr) gtk_entry_set_text(GTK_ENTRY(dialog->user), name);
        webkit_credential_free(proposed);
    }
    if (webkit_authentication_request_can_save_credentials(request)) {
        dialog->remember = gtk_check_button_new_with_mnemonic(SAuthRemember);
        gtk_box_pack_start(GTK_BOX(content), dialog->remember, FALSE, FALSE, 0);
    }
    dialog->request = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
    dialog->cancelledHandler = g_signal_connect(request, "cancelled", G_CALLBACK(OnRequestCancelled), dialog);
    Present(dialog);
    gtk_widget_grab_focus(gtk_entry_get_text_length(GTK_ENTRY(dialog->user)) > 0 ? dialog->password : dialog->user);
    return TRUE;
}

// A file input: the page gets the files chosen, or nothing on Cancel.
gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* state = static_cast<TViewDialogs*>(data);
    const bool several = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
    GtkWidget* chooser = GTK_WIDGET(g_object_new(GTK_TYPE_FILE_CHOOSER_DIALOG, "action", GTK_FILE_CHOOSER_ACTION_OPEN,
                                                 "select-multiple", several ? TRUE : FALSE, nullptr));
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
    if (const gchar* const* chosen = webkit_file_chooser_request_get_selected_files(request);
        chosen != nullptr && chosen[0] != nullptr)
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), chosen[0]);
    TOpenDialog* dialog =
        NewDialog(state, several ? SChooseFilesTitle : SChooseFileTitle, SChooseButton, SDialogCancel, chooser);
    dialog->files = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
    Present(dialog);
    return TRUE;
}

// A new page starts with its own dialog count, and may show dialogs again.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* state = static_cast<TViewDialogs*>(data);
    state->shownOnPage = 0;
    state->muted = false;
}

// The page let its window go.
void OnViewClose(WebKitWebView*, gpointer data) {
    auto* state = static_cast<TViewDialogs*>(data);
    if (!state->closing) return;
    state->closing = false;
    const std::function<void()> close = state->close;
    if (close) close();
}

// The view goes: its dialogs are answered as cancelled and closed.
void OnViewDestroyed(GtkWidget* widget, gpointer data) {
    auto* state = static_cast<TViewDialogs*>(data);
    g_signal_handlers_disconnect_by_data(widget, state);
    g_object_set_data(G_OBJECT(widget), kStateKey, nullptr);
    while (!state->open.empty()) gtk_widget_destroy(state->open.back()->window);
    delete state;
}

}  // namespace

GtkWindow* WindowOfView(WebKitWebView* view) { return WindowOf(view); }

void BlockWindowForDialog(GtkWindow* window, int change) { BlockWindow(window, change); }

void MarkModalForWindowManager(GtkWidget* dialog) { g_signal_connect(dialog, "realize", G_CALLBACK(OnRealize), nullptr); }

void ShowBrowserDialogsIn(WebKitWebView* view) {
    if (StateOf(view) != nullptr) return;
    auto* state = new TViewDialogs{view, {}, 0, false, false, {}};  // released with the view
    g_object_set_data(G_OBJECT(view), kStateKey, state);
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), state);
    g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), state);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), state);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), state);
    g_signal_connect(view, "close", G_CALLBACK(OnViewClose), state);
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), state);
}

void CloseAskingThePage(WebKitWebView* view, std::function<void()> close) {
    ShowBrowserDialogsIn(view);
    TViewDialogs* state = StateOf(view);
    const auto question = std::find_if(state->open.begin(), state->open.end(), [](const auto& d) {
        return d->script != nullptr &&
               webkit_script_dialog_get_dialog_type(d->script) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    });
    if (state->closing || question != state->open.end()) {
        // Asked again: the window goes now, whatever the page says or does.
        state->closing = false;
        state->close = nullptr;
        if (question != state->open.end()) {
            Finish(question->get(), true);
            gtk_widget_destroy((*question)->window);
        }
        if (close) close();
        return;
    }
    state->closing = true;
    state->close = std::move(close);
    // Dialogs the page shows now would hold the closing up: they go as cancelled.
    std::vector<GtkWidget*> shown;
    for (const auto& d : state->open)
        if (d->script != nullptr) shown.push_back(d->window);
    for (GtkWidget* w : shown) gtk_widget_destroy(w);
    webkit_web_view_try_close(view);
}

std::vector<GtkWindow*> BrowserDialogsOf(WebKitWebView* view) {
    std::vector<GtkWindow*> out;
    if (TViewDialogs* state = StateOf(view))
        for (const auto& d : state->open) out.push_back(GTK_WINDOW(d->window));
    return out;
}
