// The browser's own page for a page that cannot be loaded or whose TLS
// certificate is not valid: what went wrong in plain words (Chinese, then
// English), the address, and a button that loads it again. Views showing it
// load their page again by themselves when the desktop's network comes back.
#pragma once

#include <string>

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

// What the page says went wrong.
enum class TLoadProblem { NoNetwork, HostNotFound, ConnectionRefused, TimedOut, Other };

// The kind of a load error; without a network every failure to reach a
// server is NoNetwork.
TLoadProblem ClassifyLoadError(const GError* error, bool networkAvailable);

// The page for address (outside input: it is escaped) that could not be loaded.
std::string LoadErrorPageHtml(const std::string& address, const GError* error, bool networkAvailable);
// The page for address whose server's certificate has the given problems.
std::string CertificateErrorPageHtml(const std::string& address, GTlsCertificateFlags problems);

// Element ids of the page, for whoever reads or presses it.
inline constexpr const char* kErrorPageProblemId = "problem";
inline constexpr const char* kErrorPageAddressId = "address";
inline constexpr const char* kErrorPageRetryId = "retry";

// From now on view shows the error page for each of its page loads that
// fails (a cancelled load, as when a new one replaces it, shows nothing),
// for as long as the view lives.
void ShowErrorPagesIn(WebKitWebView* view);
// Whether view shows the error page now.
bool ShowsErrorPage(WebKitWebView* view);
// What the desktop's network monitor reports: when the network is available,
// every view showing the error page loads its address again.
void NetworkAvailabilityChanged(bool available);
