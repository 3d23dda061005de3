#include "platform/ui/BrowserSession.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <glib/gstdio.h>
#include <sys/stat.h>

namespace {
constexpr int kPrivateFolderMode = 0700;
constexpr mode_t kOthersAccessBits = S_IRWXG | S_IRWXO;

std::string SessionFolder(const gchar* base) {
    gchar* path = g_build_filename(base, kBrowserSessionFolder, nullptr);
    std::string out(path);
    g_free(path);
    return out;
}

std::string ErrnoText(const std::string& path, const char* action, int error) {
    return path + ": " + action + ": " + std::strerror(error);
}

WebKitWebContext* PersistentContext(const std::string& dataFolder, const std::string& cacheFolder) {
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", dataFolder.c_str(), "base-cache-directory", cacheFolder.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);  // the context holds it
    gchar* cookieFile = g_build_filename(dataFolder.c_str(), kBrowserCookieFile, nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookieFile,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookieFile);
    return context;
}

WebKitWebContext* MakeSharedContext() {
    const std::string dataFolder = SessionFolder(g_get_user_data_dir());
    const std::string cacheFolder = SessionFolder(g_get_user_cache_dir());
    WebKitWebContext* context = nullptr;
    std::string error;
    if (MakePrivateFolder(dataFolder, &error) && MakePrivateFolder(cacheFolder, &error)) {
        context = PersistentContext(dataFolder, cacheFolder);
    } else {
        std::fprintf(stderr,
                     "korvane-training: warning: %s; the browser keeps cookies and site data for this run only\n",
                     error.c_str());
        context = webkit_web_context_new_ephemeral();
    }
    // A page whose certificate is not valid is never shown; the view shows why instead.
    webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(context),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    return context;
}
}  // namespace

bool MakePrivateFolder(const std::string& path, std::string* error) {
    if (g_mkdir_with_parents(path.c_str(), kPrivateFolderMode) != 0) {
        *error = ErrnoText(path, "cannot create the folder", errno);
        return false;
    }
    GStatBuf info;
    if (g_stat(path.c_str(), &info) != 0) {
        *error = ErrnoText(path, "cannot read the folder", errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = ErrnoText(path, "cannot create the folder", ENOTDIR);
        return false;
    }
    if ((info.st_mode & kOthersAccessBits) != 0 && g_chmod(path.c_str(), kPrivateFolderMode) != 0) {
        *error = ErrnoText(path, "cannot make the folder private", errno);
        return false;
    }
    return true;
}

WebKitWebContext* SharedWebContext() {
    // Made once, on the main thread like every view; lives as long as the program.
    static WebKitWebContext* const context = MakeSharedContext();
    return context;
}
