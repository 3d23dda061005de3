/*
 * Builds file names from the strings WebKit reports. DownloadName is a chain of checks that hands
 * back the engine's suggestion at the first one that fails; a download that passes them all gets
 * its name from DocumentName. That one prefers the name it is given, falls back to the address
 * through LastPathPart, and adds the extension last.
 */
#include "platform/ui/BrowserFileNames.h"

#include <cstring>

namespace {
constexpr const char* kPdfType = "application/pdf";
constexpr const char* kUnnamedDocument = "document";

// Case does not count, so "A.PDF" gets no second extension. The size check keeps the offset from
// wrapping below zero for a name shorter than the extension.
bool EndsWithPdf(const std::string& name) {
    const size_t n = std::strlen(kPdfExtension);
    return name.size() >= n && g_ascii_strcasecmp(name.c_str() + name.size() - n, kPdfExtension) == 0;
}

// The last non-empty part of the address's path, unescaped.
std::string LastPathPart(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (parsed == nullptr) return "";
    std::string path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    while (!path.empty() && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    const std::string part = slash == std::string::npos ? path : path.substr(slash + 1);
    // Null for a malformed escape such as "%zz"; the part is then kept as it stands. A path of
    // "/docs/report%201.pdf/" comes out as "report 1.pdf".
    gchar* plain = g_uri_unescape_string(part.c_str(), nullptr);
    std::string out = plain != nullptr ? plain : part;
    g_free(plain);
    return out;
}

bool PageMade(const char* uri) {
    const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
    return scheme != nullptr && (std::strcmp(scheme, "blob") == 0 || std::strcmp(scheme, "data") == 0);
}
}  // namespace

std::string DocumentName(const std::string& uri, const char* dispositionName, const char* mimeType) {
    std::string name = dispositionName != nullptr && *dispositionName != '\0' ? dispositionName : LastPathPart(uri);
    if (name.empty()) name = kUnnamedDocument;
    if (mimeType != nullptr && std::strcmp(mimeType, kPdfType) == 0 && !EndsWithPdf(name)) name += kPdfExtension;
    return name;
}

std::string DownloadName(WebKitDownload* download, const std::string& suggested) {
    if (suggested != kPdfViewerSaveName) return suggested;
    // A server's file can be called "document.pdf" too, so the name alone does not prove a save of
    // the viewer.
    if (!PageMade(webkit_uri_request_get_uri(webkit_download_get_request(download)))) return suggested;
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebKitWebResource* shown = view != nullptr ? webkit_web_view_get_main_resource(view) : nullptr;
    WebKitURIResponse* response = shown != nullptr ? webkit_web_resource_get_response(shown) : nullptr;
    if (response == nullptr) return suggested;
    const char* type = webkit_uri_response_get_mime_type(response);
    if (type == nullptr || std::strcmp(type, kPdfType) != 0) return suggested;
    const char* uri = webkit_uri_response_get_uri(response);
    return DocumentName(uri != nullptr ? uri : "", webkit_uri_response_get_suggested_filename(response), type);
}
