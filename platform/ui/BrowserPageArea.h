// The area a browser view shows its pages in, the same in the main window and
// in the windows pages open: the view with, over it, the load progress line
// along its top edge, the find bar at its top right and a short message at its
// bottom (such as for a link that no program of the desktop opens). It also
// asks the user about the pages' permission requests and hands links of other
// schemes to the desktop.
#pragma once

#include <string>

#include "platform/ui/BrowserFindBar.h"
#include "platform/ui/LoadProgress.h"

#include <webkit2/webkit2.h>

// How long a message stays, in milliseconds.
inline constexpr guint kPageNoticeMilliseconds = 8000;

// Makes the area around view (which it then holds) and answers it; the
// caller packs it where the view would go.
GtkWidget* MakeBrowserPageArea(WebKitWebView* view);

// The parts of view's area; null for a view without one.
TBrowserFindBar* FindBarOf(WebKitWebView* view);
TLoadProgress* LoadProgressOf(WebKitWebView* view);
// The message showing now, empty when none.
std::string PageNoticeOf(WebKitWebView* view);
// Shows text at the bottom of view's page for kPageNoticeMilliseconds (a
// click takes it away sooner); an empty text takes the message away.
void ShowPageNotice(WebKitWebView* view, const std::string& text);

// The area's keys: the find bar's (Ctrl+F, F3, Shift+F3, and Enter,
// Shift+Enter and Esc in the bar), then Esc stops a load under way. False for
// any other key, and for Esc when nothing loads.
bool HandlePageAreaKey(WebKitWebView* view, const GdkEventKey& event);
