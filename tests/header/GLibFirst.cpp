// GLib alone before the component's header.
#include <glib.h>

#include "gif/GIFImage.h"

int GLibFirstChecks() {
    int failures = 0;
    korvane::win::BOOL ours = TRUE;
    gboolean theirs = FALSE;
    if (ours != 1 || theirs != 0) ++failures;
    TGIFImage image;
    if (image.GetWidth() != 0) ++failures;
    return failures;
}
