// The component's header before GTK's: GLib then defines TRUE and FALSE as
// macros of the values ours had.
#include "gif/GIFImage.h"

#include <gtk/gtk.h>

int GtkFirstChecks();
int GLibFirstChecks();

namespace {

// No macro of the component reaches its users: only names in namespaces,
// classes and functions.
#ifdef KORVANE_EXCEPTION
#error "gif/GIFImage.h leaks the macro KORVANE_EXCEPTION"
#endif

int GtkAfterChecks() {
    int failures = 0;
    if (TRUE != 1 || FALSE != 0) ++failures;
    TGIFImage image;
    const gboolean empty = image.GetEmpty() ? TRUE : FALSE;
    if (!empty) ++failures;
    return failures;
}

}  // namespace

int main() {
    const int failures = GtkAfterChecks() + GtkFirstChecks() + GLibFirstChecks();
    if (failures != 0) {
        g_printerr("%d checks failed with GLib and GTK beside gif/GIFImage.h\n", failures);
        return 1;
    }
    g_print("gif/GIFImage.h beside <glib.h> and <gtk/gtk.h>, in either order: compiled and ran\n");
    return 0;
}
