// The component's header before GTK's: GLib then defines TRUE and FALSE as
// macros of the values ours had.
#include "gif/GIFImage.h"

#include <gtk/gtk.h>

int GtkFirstChecks();
int GLibFirstChecks();
int GlobalNamesChecks();
#ifdef KORVANE_HEADER_X11
int X11FirstChecks();
int X11AfterChecks();
#endif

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
    int failures = GtkAfterChecks() + GtkFirstChecks() + GLibFirstChecks() + GlobalNamesChecks();
#ifdef KORVANE_HEADER_X11
    failures += X11FirstChecks() + X11AfterChecks();
    const char* others = "<glib.h>, <gtk/gtk.h> and <X11/Xlib.h>";
#else
    const char* others = "<glib.h> and <gtk/gtk.h> (X11's headers not found)";
#endif
    if (failures != 0) {
        g_printerr("%d checks failed with %s beside gif/GIFImage.h\n", failures, others);
        return 1;
    }
    g_print("gif/GIFImage.h beside %s, in either order, and beside a program's own global names of the "
            "platform's Win32-style interface: compiled and ran\n", others);
    return 0;
}
