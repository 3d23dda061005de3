#include "platform/ui/BrowserSession.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <glib/gstdio.h>
#include <sqlite3.h>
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

// What every SQLite database file begins with, its terminating NUL included.
constexpr char kSqliteHeader[] = "SQLite format 3";

// SQLite's answers that say the file itself is not a sound database; others
// (busy, locked, no permission, no memory) say nothing about the file.
bool SaysDamaged(int result) { return result == SQLITE_NOTADB || result == SQLITE_CORRUPT; }

// Why the cookie store at path cannot be used as a database, or nothing when
// it can (or is not there, or cannot be judged).
std::string CookieStoreDamage(const std::string& path) {
    GStatBuf info;
    if (g_stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return {};
    // A file that does not even begin as a database is one whatever journal
    // lies beside it (and a hot journal keeps a read-only check from looking).
    char header[sizeof kSqliteHeader] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        const size_t got = std::fread(header, 1, sizeof header, file);
        std::fclose(file);
        if (got < sizeof header || std::memcmp(header, kSqliteHeader, sizeof header) != 0)
            return sqlite3_errstr(SQLITE_NOTADB);
    }
    sqlite3* db = nullptr;
    std::string damage;
    // Read-only: the store is judged as it is, nothing of it rolled back or changed.
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (result == SQLITE_OK) {
        std::string verdict;
        char* message = nullptr;
        result = sqlite3_exec(
            db, "PRAGMA quick_check(1)",
            [](void* out, int columns, char** values, char**) {
                if (columns > 0 && values[0] != nullptr) *static_cast<std::string*>(out) = values[0];
                return 0;
            },
            &verdict, &message);
        if (SaysDamaged(result))
            damage = message != nullptr ? message : sqlite3_errstr(result);
        else if (result == SQLITE_OK && verdict != "ok")
            damage = verdict;
        sqlite3_free(message);
    } else if (SaysDamaged(result)) {
        damage = sqlite3_errstr(result);
    }
    sqlite3_close(db);
    return damage;
}

// A free name beside path for a damaged file: "<path>.damaged-YYYYMMDD-HHMMSS",
// numbered when that is taken.
std::string SetAsideName(const std::string& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    for (int n = 1; g_file_test(name.c_str(), G_FILE_TEST_EXISTS); ++n) name = base + "-" + std::to_string(n);
    return name;
}

// A cookie store that SQLite cannot read as a database would make the
// browser's cookie jar fail quietly on every run, and no login would be kept
// again. It is moved aside (with its journal, if any) so that a new one is
// made, and the user is told where the old one went.
void SetAsideDamagedCookieStore(const std::string& dataFolder) {
    gchar* cookieFile = g_build_filename(dataFolder.c_str(), kBrowserCookieFile, nullptr);
    const std::string path(cookieFile);
    g_free(cookieFile);
    const std::string damage = CookieStoreDamage(path);
    if (damage.empty()) return;
    const std::string aside = SetAsideName(path);
    if (g_rename(path.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "korvane-training: warning: %s: the cookie store is damaged (%s) and cannot be set aside: %s\n",
                     path.c_str(), damage.c_str(), std::strerror(errno));
        return;
    }
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        const std::string from = path + companion;
        if (g_file_test(from.c_str(), G_FILE_TEST_EXISTS)) (void)g_rename(from.c_str(), (aside + companion).c_str());
    }
    std::fprintf(stderr,
                 "korvane-training: warning: %s: the cookie store is damaged (%s); it was set aside as %s and a new "
                 "one is made\n",
                 path.c_str(), damage.c_str(), aside.c_str());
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
        SetAsideDamagedCookieStore(dataFolder);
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

// Writes *error only on failure, so error must point to a string whenever a step can fail.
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
    // The stat call succeeded, so errno says nothing here and ENOTDIR is passed by hand.
    if (!S_ISDIR(info.st_mode)) {
        *error = ErrnoText(path, "cannot create the folder", ENOTDIR);
        return false;
    }
    // The mode given at creation does not touch a folder that already existed. One with 0755 has
    // 0055 left under the mask and is changed to 0700; one with 0700 leaves zero and needs no
    // chmod.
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
