// The component's header before GTK's and X11's: their macros come after
// every use of the same words in the component's headers.
#include "gif/GIFImage.h"

#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

int X11AfterChecks() {
    int failures = 0;
    ScreenFormat theirs{};
    theirs.depth = 1;
    const korvane::win::ScreenFormat ours = korvane::win::GetScreenFormat();
    Display* display = nullptr;
    Pixmap pixmap = None;
    if (theirs.depth != 1 || display != nullptr || pixmap != 0 || ours.bitsPerPixel != 32) ++failures;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    bitmap.Canvas()->SetPixels(1, 1, clRed);
    if (bitmap.Canvas()->Pixels(1, 1) != clRed || (True != 1 || False != 0)) ++failures;
    return failures;
}
