// Course media that cannot play are named on standard error: the engine
// tells the page only that a medium failed (MediaError, often without a
// message), so a script of the program's own, in a world of its own that the
// pages do not see, hears of every audio or video element's error and tells
// the program the medium's address and the kind of failure. A missing
// GStreamer decoder that the engine itself reports (its request to install
// plug-ins) is named by BrowserPermissions.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

// The line written for a medium that cannot play, as printed after
// "korvane-training: ".
std::string MediaFailureLine(const std::string& page, const std::string& medium, int errorCode);

// Reports the media failures of view's pages (and of the views that share its
// user content, such as the windows its pages open).
void ReportMediaFailuresOf(WebKitWebView* view);
