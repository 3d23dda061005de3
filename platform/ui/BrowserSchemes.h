// Links to other programs: an address whose scheme the engine cannot show
// (mailto:, tel:, an application's own such as korvane-meeting:) goes to the
// program the desktop has for that scheme (GIO's default handler of
// x-scheme-handler/SCHEME), and the page stays where it was. Without such a
// program, or when it cannot be started, the view tells the user in a short
// message.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

inline constexpr const char* SSchemeNoHandler =
    "没有可打开“%s:”链接的程序。 · No program on this computer opens “%s:” links.";
inline constexpr const char* SSchemeLaunchFailed = "无法打开“%s:”链接：%s · The “%s:” link could not be opened: %s";

// Whether the engine shows addresses of this scheme itself (lower case).
bool IsSchemeShownByEngine(const std::string& scheme);

// Hands view's navigations to other schemes to the desktop; notice shows a
// short message in the view.
void HandOtherSchemesIn(WebKitWebView* view, std::function<void(const std::string&)> notice);

// Starts the desktop's program for uri's scheme, without waiting for it; done
// gets an empty text when it started, else the message for the user.
void OpenWithDesktopHandler(const std::string& uri, GdkDisplay* display,
                            std::function<void(const std::string&)> done);
