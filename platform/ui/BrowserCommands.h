// The browser's own commands, on any of its views (the main window's or a
// pop-up window's), and the keys that give them.
#pragma once

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

// Zooming moves by kBrowserZoomStepPercent from the step at or past the
// present level, within kBrowserMinZoomPercent..kBrowserMaxZoomPercent; the
// reset is 100%.
inline constexpr int kBrowserZoomStepPercent = 10;
inline constexpr int kBrowserMinZoomPercent = 30;
inline constexpr int kBrowserMaxZoomPercent = 300;

void BrowserReload(WebKitWebView* view);
void BrowserGoBack(WebKitWebView* view);  // no step when the history has none
void BrowserGoForward(WebKitWebView* view);
void BrowserZoomIn(WebKitWebView* view);
void BrowserZoomOut(WebKitWebView* view);
void BrowserResetZoom(WebKitWebView* view);
// Shows the desktop's print dialog for the page, over the view's window;
// returns when the dialog closes, the printing going on after.
void BrowserPrint(WebKitWebView* view);

// Runs the command the key stands for (F5, Alt+Left, Alt+Right, Ctrl with
// + = - 0 or their keypad keys, Ctrl+P) on view; false for any other key,
// which is left to the page.
bool HandleBrowserKey(WebKitWebView* view, const GdkEventKey& event);
