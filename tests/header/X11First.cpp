// X11's and GTK's headers before the component's. X11 defines macros (None,
// Bool, Status, True, False, Success, ...) and types (ScreenFormat, Window,
// Display, ...) whose names the platform layer has too, in korvane::win.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>

#include "gif/GIFImage.h"

int X11FirstChecks() {
    int failures = 0;
    // Names of X11, GLib and the component in one function.
    const Bool yes = True;
    const Status done = Success;
    const Window none = None;
    ScreenFormat theirs{};
    theirs.bits_per_pixel = 32;
    const korvane::win::ScreenFormat ours = korvane::win::GetScreenFormat();
    if (yes != 1 || done != 0 || none != 0 || theirs.bits_per_pixel != 32) ++failures;
    if (ours.bitsPerPixel != 32 || ours.planes != 1) ++failures;
    TGIFImage image;
    const gboolean empty = image.GetEmpty() ? TRUE : FALSE;
    if (empty != TRUE || korvane::win::RGB(1, 2, 3) != 0x030201u) ++failures;
    return failures;
}
