// Helpers of the UI tests: running the main loop until something happened, and
// reading back what reached the X server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

namespace uitest {

// Runs the main loop until done() holds or timeoutMs passed; answers done().
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the main loop for about ms milliseconds.
void ProcessFor(int ms);

// The 0x00RRGGBB colour of a pixel of a widget's window, as the server holds it.
uint32_t WidgetPixel(GtkWidget* widget, int x, int y);

// A key press as a window gets it from the desktop.
void PressKey(GtkWidget* window, guint keyval, guint state);

// A key pressed and released as the desktop delivers it to window: with the
// keyboard's hardware code (key bindings such as a button's Return look it
// up) and through GTK's own event handling, so it also reaches the page.
void SendKey(GtkWindow* window, guint keyval, guint state = 0);

// Whether a window manager that maximises and makes windows fullscreen runs
// on the display (scripts/run-with-display.sh starts one).
bool WindowManagerRuns();

// A loopback port that nothing listens on (just given up by this process).
int ClosedLoopbackPort();

// The text of what script evaluates to in view's page; empty when it fails
// or gives no answer within timeoutMs.
std::string EvaluateText(WebKitWebView* view, const std::string& script, int timeoutMs = 20000);
// Saves the visible part of the page in view as a PNG file; answers whether it did.
bool SaveSnapshot(WebKitWebView* view, const std::string& path, int timeoutMs = 20000);

// The page view of a window that a page opened (it sits above the window's download bar).
WebKitWebView* PopupView(GtkWindow* window);

// Message boxes the application showed since the last Clear (the modal dialog is replaced).
struct MessageBoxes {
    std::vector<std::string> texts;
    void Clear() { texts.clear(); }
};
MessageBoxes& ShownMessages();

// Started with this flag and web addresses, the test binary is one run of the
// program's browser instead: it loads each address in turn, prints
// "title:<page title>" for each and exits with 0, or 1 when a page did not load.
inline constexpr const char* kBrowserRunFlag = "--browser-run";
int RunBrowserChild(int urlCount, char** urls);

}  // namespace uitest
