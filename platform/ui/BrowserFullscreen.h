// A page's fullscreen request (an element's requestFullscreen, a video's
// fullscreen button or a double click on a video with controls): the window
// goes fullscreen showing the page alone, and the page's exit or Esc brings
// the window back as it was. Also how the pages are drawn: with the GPU where
// the display offers GL, else in software.
#pragma once

#include <functional>

#include <webkit2/webkit2.h>

// The environment variable that forces the drawing: "on" always uses
// hardware acceleration, "off" never does; unset (or any other value) keeps
// the engine's default where the display supports GL, and software where it
// does not.
inline constexpr const char* kHardwareAccelerationVariable = "KORVANE_HARDWARE_ACCELERATION";

// The policy the views get, decided once per process.
WebKitHardwareAccelerationPolicy BrowserAccelerationPolicy();
// Gives view's settings that policy.
void ApplyBrowserAcceleration(WebKitWebView* view);

// While view's page is fullscreen, downloads (the view's download bar) is
// hidden and around(true) hides what else the window shows; around(false)
// shows it again when the page leaves fullscreen (around may be empty).
void ShowPageAloneInFullscreen(WebKitWebView* view, GtkWidget* downloads, std::function<void(bool)> around);
