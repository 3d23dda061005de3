// GTK's headers (and GLib's TRUE and FALSE macros) before the component's.
#include <gtk/gtk.h>

#include "gif/GIFImage.h"

int GtkFirstChecks() {
    int failures = 0;
    if (TRUE != 1 || FALSE != 0) ++failures;
    // Names of both sides in one expression.
    TGIFImage image;
    gboolean empty = image.GetEmpty() ? TRUE : FALSE;
    if (empty != TRUE) ++failures;
    gchar* text = g_strdup_printf("%d", image.FrameCount());
    if (g_strcmp0(text, "0") != 0) ++failures;
    g_free(text);
    return failures;
}
