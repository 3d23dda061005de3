// The print dialog, once it is up, is cancelled: the watch tells what window
// it was shown over, or that no dialog came.
#pragma once

#include <string>

#include "platform/ui/GtkPtr.h"

namespace uitest {

struct TPrintDialogWatch {
    GtkWindow* parent = nullptr;
    bool seen = false;
    int polls = 0;
};

inline constexpr int kPrintPollMs = 50;
inline constexpr int kPrintPollLimit = 400;

inline gboolean CancelPrintDialog(gpointer data) {
    auto* watch = static_cast<TPrintDialogWatch*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (std::string(G_OBJECT_TYPE_NAME(window)) != "GtkPrintUnixDialog") continue;
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        watch->seen = true;
        watch->parent = gtk_window_get_transient_for(window);
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    return watch->seen || ++watch->polls >= kPrintPollLimit ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Runs print(), which returns when its dialog has been answered, with the
// watch cancelling the dialog.
template <typename TPrint>
TPrintDialogWatch WatchPrintDialog(TPrint print) {
    TPrintDialogWatch watch;
    const guint poll = g_timeout_add(kPrintPollMs, CancelPrintDialog, &watch);
    print();
    if (!watch.seen && watch.polls < kPrintPollLimit) g_source_remove(poll);
    return watch;
}

}  // namespace uitest
