// What pages may do beyond showing themselves (camera, microphone, screen
// sharing, notifications, location, reading the clipboard, ...): the user is
// asked in a dialog over the page's window, in Chinese and English, naming the
// site and what it wants, with Allow and Deny. The answer is kept per site in
// the program's data folder and answers that site's later requests at once,
// also in later runs. A dialog closed without an answer denies this time
// only; until the page changes its further requests of the same kind are
// denied without asking again, so a page cannot fill the screen with dialogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

inline constexpr const char* SPermissionTitle = "网站权限 · Site permission";
inline constexpr const char* SPermissionQuestion = "%s 想要%s。\n%s wants to %s.";
inline constexpr const char* SPermissionKept =
    "您的选择会为此网站保存。 · Your answer is kept for this site.";
inline constexpr const char* SPermissionAllow = "允许 · _Allow";
inline constexpr const char* SPermissionDeny = "拒绝 · _Deny";

// The kinds of permission, by the names the store keeps them under.
enum class TPermissionKind { Camera, Microphone, Screen, Notifications, Geolocation, ClipboardRead, DeviceInfo,
                             PointerLock, MediaKeys, SiteData };
const char* PermissionKey(TPermissionKind kind);
// What the dialog says the site wants ("使用您的摄像头", "use your camera"), for one or more kinds.
std::string PermissionWishZh(const std::vector<TPermissionKind>& kinds);
std::string PermissionWishEn(const std::vector<TPermissionKind>& kinds);

// The site of an address as permissions are kept for it: scheme://host, with
// :port when the address names one; the address itself when it has no host.
std::string PermissionSite(const std::string& uri);

// The answers, a key file with a group per site and a key per kind ("allow"
// or "deny"). Every change is written at once (a new file that replaces the
// old one). A file that cannot be read as such is moved aside to
// "<file>.damaged" with a warning on standard error, and a new one begun;
// groups and keys of other kinds in it are kept as they are.
class TPermissionStore {
public:
    explicit TPermissionStore(std::string path);
    ~TPermissionStore();
    TPermissionStore(const TPermissionStore&) = delete;
    TPermissionStore& operator=(const TPermissionStore&) = delete;

    std::optional<bool> Answer(const std::string& site, TPermissionKind kind) const;
    // Keeps the answer; false (with a warning on standard error) when the file could not be written.
    bool Keep(const std::string& site, TPermissionKind kind, bool allowed);
    // The sites with an answer for kind.
    std::vector<std::string> Sites(TPermissionKind kind, bool allowed) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    GKeyFile* file_;  // owned
};

// The file in the data folder: permissions.ini.
inline constexpr const char* kPermissionFile = "permissions.ini";
// The program's store ($XDG_DATA_HOME/korvane-training/permissions.ini),
// made on first use.
TPermissionStore& SitePermissions();
// Reads the store's file again, as at the program's next start.
void ReloadSitePermissions();

// Asks the user about the permission requests of view's pages, answers them
// from the store where it can, shows allowed notifications on the desktop
// (a click on one brings its window forward) and answers the pages' questions
// about their permissions (navigator.permissions) from the store.
void AskPermissionsIn(WebKitWebView* view);

// The permission dialogs of view open now.
std::vector<GtkWindow*> PermissionDialogsOf(WebKitWebView* view);
