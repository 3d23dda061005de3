// Course media that cannot play are named on standard error: the engine
// tells the page only that a medium failed (MediaError, often without a
// message), so a script of the program's own, in a world of its own that the
// pages do not see, hears of every audio or video element's error and tells
// the program the medium's address and the kind of failure. For a format that
// does not play it first reads the medium's first bytes through the page (its
// cookies, proxy and certificates) and hands them over with the Content-Type;
// the program then asks GStreamer, which the engine plays media with, what is
// missing: type finding on those bytes, and a decoding pipeline that reports
// the demuxer or decoder it finds none for. The probe runs on a worker thread
// of its own, one medium at a time and time-bounded, so the main loop never
// waits on it. A missing GStreamer decoder that the engine itself reports (its
// request to install plug-ins) is named by BrowserPermissions.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

// The line written for a medium that cannot play, as printed after
// "korvane-training: ". probe is what ProbeMediaHead found, or a reason why no
// probe could be made; when empty, the line names the packages that bring
// GStreamer's decoders.
std::string MediaFailureLine(const std::string& page, const std::string& medium, int errorCode,
                             const std::string& probe = std::string());

// What keeps GStreamer here from playing a medium whose first bytes are head
// (served with contentType, which may be empty): "no decoder for audio/x-flac
// (...)", "no demuxer for video/x-matroska (...)", a format GStreamer does not
// know, or that it has all it needs. Blocks for at most a few seconds (the
// first call also loads GStreamer's registry); call it off the main loop.
std::string ProbeMediaHead(const std::string& head, const std::string& contentType);

// Reports the media failures of view's pages (and of the views that share its
// user content, such as the windows its pages open).
void ReportMediaFailuresOf(WebKitWebView* view);
