/*
 * Puts the program's own page into a WebKit view when a load fails or a certificate is rejected,
 * and loads the address again when the network returns. ShowErrorPagesIn connects a view's signals
 * and keeps a record for it in WatchedViews until the view goes. A failure handler builds the HTML
 * from the text tables and asks the view to load it; the start of that load marks the page as
 * showing, and the start of a later ordinary load clears the mark. ShowsErrorPage and
 * NetworkAvailabilityChanged go by this mark.
 */
#include "platform/ui/BrowserErrorPage.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

using namespace korvane::win;

namespace {
// A text of the page in the program's two languages.
struct TBilingual {
    const char* chinese;
    const char* english;
};

struct TProblemText {
    TLoadProblem problem;
    TBilingual headline;
    TBilingual advice;
};

// Every TLoadProblem needs its entry here, because LoadErrorPageHtml counts on finding one. A new
// value also means a larger array size.
constexpr std::array<TProblemText, 5> kProblemTexts = {{
    {TLoadProblem::NoNetwork, {"没有网络连接", "There is no network connection."},
     {"请检查网络连接。网络恢复后，本页会自动重新打开。",
      "Check the network connection. The page opens again by itself when the network is back."}},
    {TLoadProblem::HostNotFound, {"找不到服务器", "The server could not be found."},
     {"网址中的服务器名称无法识别。请检查网址，或稍后重试。",
      "The server's name in the address is not known. Check the address, or try again later."}},
    {TLoadProblem::ConnectionRefused, {"服务器拒绝了连接", "The server refused the connection."},
     {"服务器可能暂时停止服务。请稍后重试。", "The server may be out of service for a while. Try again later."}},
    {TLoadProblem::TimedOut, {"连接超时", "The server took too long to answer."},
     {"服务器或网络可能正忙。请稍后重试。", "The server or the network may be busy. Try again later."}},
    {TLoadProblem::Other, {"无法打开此网页", "The page could not be loaded."},
     {"请稍后重试。", "Try again later."}},
}};

// flag is one bit of the set that GTls reports.
struct TCertificateText {
    GTlsCertificateFlags flag;
    TBilingual text;
};

// The entries are listed on the page in this order. The general one must stay last:
// CertificateErrorPageHtml takes it with back() when no flag matches.
constexpr std::array<TCertificateText, 7> kCertificateTexts = {{
    {G_TLS_CERTIFICATE_UNKNOWN_CA,
     {"证书是自签名的，或由不受信任的机构签发。", "The certificate is self-signed or from an issuer that is not trusted."}},
    {G_TLS_CERTIFICATE_BAD_IDENTITY,
     {"证书属于另一个网站，与网址中的服务器不符。", "The certificate is for another site, not the server in the address."}},
    {G_TLS_CERTIFICATE_NOT_ACTIVATED, {"证书尚未生效。", "The certificate is not valid yet."}},
    {G_TLS_CERTIFICATE_EXPIRED, {"证书已过期。", "The certificate has expired."}},
    {G_TLS_CERTIFICATE_REVOKED, {"证书已被吊销。", "The certificate has been revoked."}},
    {G_TLS_CERTIFICATE_INSECURE,
     {"证书使用了不安全的加密算法。", "The certificate uses an encryption algorithm that is not safe."}},
    {G_TLS_CERTIFICATE_GENERIC_ERROR, {"证书无法验证。", "The certificate could not be checked."}},
}};

constexpr TBilingual kLoadTitle = {"无法打开网页", "Page not available"};
constexpr TBilingual kCertificateTitle = {"网站的安全证书无效", "The site's certificate is not valid"};
constexpr TBilingual kCertificateHeadline = {"此网站的安全证书无效，为了您的安全，网页没有打开。",
                                             "The site's security certificate is not valid: for your safety the page "
                                             "was not opened."};
constexpr TBilingual kAddressLabel = {"网址", "Address"};
constexpr TBilingual kRetryLabel = {"重试", "Try again"};

constexpr const char* kStyle =
    "body{font-family:sans-serif;background:#fff;color:#222;margin:0;padding:48px 24px}"
    "main{max-width:640px;margin:0 auto}"
    "h1{font-size:22px;margin:0 0 4px}"
    ".en{color:#555;font-size:15px;font-weight:normal}"
    "p,li{line-height:1.5}"
    "#address{font-family:monospace;background:#f2f2f2;padding:8px;word-break:break-all}"
    ".detail{color:#777;font-size:12px}"
    "button{font-size:15px;padding:8px 24px;margin-top:12px;cursor:pointer}";

// Markup characters become entities, "<b>" for example "&lt;b&gt;", so the text is shown and not
// read as HTML.
std::string Escaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

// The texts go in unescaped, which suits the constant tables above but not text from outside.
std::string Lines(const TBilingual& text) {
    return std::string(text.chinese) + "<br><span class=\"en\">" + text.english + "</span>";
}

// The page: a headline, what can be done, the address, a technical detail
// (escaped here) and the retry button, which loads the address again.
std::string Page(const TBilingual& title, const std::string& problemHtml, const std::string& address,
                 const std::string& detail) {
    std::string html = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
    html += std::string(title.chinese) + " · " + title.english + "</title><style>" + kStyle + "</style></head>";
    // problemHtml is inserted as markup, so it must be built from the program's own texts; address
    // and detail are escaped below.
    html += "<body><main><div id=\"" + std::string(kErrorPageProblemId) + "\">" + problemHtml + "</div>";
    html += "<p>" + std::string(kAddressLabel.chinese) + " · " + kAddressLabel.english + "</p>";
    html += "<p id=\"" + std::string(kErrorPageAddressId) + "\">" + Escaped(address) + "</p>";
    if (!detail.empty()) html += "<p class=\"detail\">" + Escaped(detail) + "</p>";
    // Reloading the error page loads the address that failed.
    html += "<button id=\"" + std::string(kErrorPageRetryId) + "\" onclick=\"location.reload()\">" +
            kRetryLabel.chinese + " · " + kRetryLabel.english + "</button>";
    html += "</main></body></html>";
    return html;
}

// Loads that stop without failing: a new navigation replaced them, or the
// response is saved instead of shown.
bool IsNotAFailure(const GError* error) {
    // g_error_matches compares domain and code together, since the same code number means
    // different things in different domains.
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// Errors of reaching a server, which a missing network explains.
bool IsReachError(const GError* error) {
    // The I/O and resolver domains count as a whole, but of WebKit's network errors only these
    // two. The others keep their own meaning even without a network.
    return error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT);
}

// What a view does about failed loads. It lives as long as its view.
struct TErrorPageView {
    WebKitWebView* view;   // not owned; this goes when the view goes
    bool loadingPage = false;  // the error page is on its way in
    // Set when the error page's load starts, cleared when another load starts.
    bool showing = false;
};

// The records are held by pointer so that they keep their address when the vector grows or
// shrinks; the signal handlers and the weak reference hold that address.
std::vector<std::unique_ptr<TErrorPageView>>& WatchedViews() {
    static std::vector<std::unique_ptr<TErrorPageView>> views;
    return views;
}

TErrorPageView* Find(WebKitWebView* view) {
    for (const auto& watched : WatchedViews()) {
        if (watched->view == view) return watched.get();
    }
    return nullptr;
}

void Show(TErrorPageView* state, const std::string& html, const gchar* address) {
    // The flag must be set before the load is asked for, because OnLoadChanged reads it when that
    // load starts.
    state->loadingPage = true;
    // The failed address serves as the page's own address and as its base, which is why a reload
    // goes back to it.
    webkit_web_view_load_alternate_html(state->view, html.c_str(), address, address);
}

bool NetworkAvailable() { return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE; }

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error, gpointer state) {
    // FALSE leaves the event to WebKit's default handling; TRUE below says it is dealt with, so
    // that WebKit does not put its own error page in place of this one.
    if (error == nullptr || IsNotAFailure(error)) return FALSE;
    Show(static_cast<TErrorPageView*>(state), LoadErrorPageHtml(address, error, NetworkAvailable()), address);
    return TRUE;
}

// No exception is made for the certificate here, so loading the address again goes through the
// same check.
gboolean OnTlsFailed(WebKitWebView*, gchar* address, GTlsCertificate*, GTlsCertificateFlags problems, gpointer state) {
    Show(static_cast<TErrorPageView*>(state), CertificateErrorPageHtml(address, problems), address);
    return TRUE;
}

// Every load starts once; the one after the error page was asked for is the error page.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* state = static_cast<TErrorPageView*>(data);
    // A failure sets loadingPage; the error page's start turns that into showing = true and
    // loadingPage = false; a retry's start then finds loadingPage false and clears showing.
    state->showing = state->loadingPage;
    state->loadingPage = false;
}

// The view is already going, so the record is found by its own address and the view is not
// touched.
void OnViewGone(gpointer data, GObject*) {
    auto& views = WatchedViews();
    views.erase(std::remove_if(views.begin(), views.end(), [data](const auto& v) { return v.get() == data; }),
                views.end());
}

void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer) { NetworkAvailabilityChanged(available != FALSE); }
}  // namespace

TLoadProblem ClassifyLoadError(const GError* error, bool networkAvailable) {
    // This holds even when the monitor reports a network, as the error itself says there is no way
    // to the server.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) return TLoadProblem::NoNetwork;
    // This test must come before the ones for single errors: without a network a name lookup fails
    // too, and would be told as HostNotFound. error must not be null; OnLoadFailed sees to that.
    if (!networkAvailable && IsReachError(error)) return TLoadProblem::NoNetwork;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND) ||
        g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND) ||
        g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE)) {
        return TLoadProblem::HostNotFound;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) return TLoadProblem::ConnectionRefused;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return TLoadProblem::TimedOut;
    return TLoadProblem::Other;
}

std::string LoadErrorPageHtml(const std::string& address, const GError* error, bool networkAvailable) {
    const TLoadProblem problem = ClassifyLoadError(error, networkAvailable);
    const auto text = std::find_if(kProblemTexts.begin(), kProblemTexts.end(),
                                   [problem](const TProblemText& t) { return t.problem == problem; });
    const std::string problemHtml = "<h1>" + Lines(text->headline) + "</h1><p>" + Lines(text->advice) + "</p>";
    // The library's message becomes the small technical detail; a null one becomes empty, and Page
    // leaves that paragraph out.
    return Page(kLoadTitle, problemHtml, address, error->message != nullptr ? error->message : "");
}

std::string CertificateErrorPageHtml(const std::string& address, GTlsCertificateFlags problems) {
    std::string problemHtml = "<h1>" + Lines(kCertificateHeadline) + "</h1><ul>";
    bool named = false;
    for (const TCertificateText& entry : kCertificateTexts) {
        // Several bits can be set at once: an expired certificate for another site gives two list
        // items.
        if ((problems & entry.flag) == 0) continue;
        problemHtml += "<li>" + Lines(entry.text) + "</li>";
        named = true;
    }
    // A problem this program has no words for.
    if (!named) problemHtml += "<li>" + Lines(kCertificateTexts.back().text) + "</li>";
    problemHtml += "</ul>";
    return Page(kCertificateTitle, problemHtml, address, "");
}

void ShowErrorPagesIn(WebKitWebView* view) {
    // One watch of the desktop's network for all views, kept as long as the program runs.
    [[maybe_unused]] static const gulong networkWatch =
        g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(OnNetworkChanged), nullptr);
    // A second call for the same view must not connect the handlers again, or each failure would
    // be handled twice.
    if (Find(view) != nullptr) return;
    auto state = std::make_unique<TErrorPageView>(TErrorPageView{view});
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), state.get());
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsFailed), state.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), state.get());
    // A weak reference tells when the view goes without keeping it alive.
    g_object_weak_ref(G_OBJECT(view), OnViewGone, state.get());
    // The move comes last because state is null afterwards. The record itself stays where it is,
    // so the pointers given to the handlers remain valid.
    WatchedViews().push_back(std::move(state));
}

// A view that was never given to ShowErrorPagesIn answers false.
bool ShowsErrorPage(WebKitWebView* view) {
    const TErrorPageView* state = Find(view);
    return state != nullptr && state->showing;
}

void NetworkAvailabilityChanged(bool available) {
    // Losing the network changes nothing: pages already open stay as they are.
    if (!available) return;
    for (const auto& watched : WatchedViews()) {
        // This reloads error pages of every kind, not only those for a missing network. showing is
        // left to OnLoadChanged, which clears it when the reload starts; if that load fails too,
        // the error page comes back.
        if (watched->showing) webkit_web_view_reload(watched->view);
    }
}
