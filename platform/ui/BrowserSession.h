// The browsing session that every web browser view of the program shares:
// cookies and site data kept in the user's data folder, the HTTP cache in the
// user's cache folder, so a login lasts from one run of the program to the next.
#pragma once

#include <string>

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

// The folder name under the user's data and cache folders.
inline constexpr const char* kBrowserSessionFolder = "korvane-training";
// The cookie store inside the data folder (SQLite).
inline constexpr const char* kBrowserCookieFile = "cookies.sqlite";

// Makes path a folder that only its owner can reach (0700), creating it and
// its missing parents, or narrowing an existing folder that is wider. On
// failure answers false with the reason in *error.
bool MakePrivateFolder(const std::string& path, std::string* error);

// The web context of all browser views, made on first use from the XDG data
// and cache folders of that moment and kept until the program ends (not
// owned by the caller). When a folder cannot be made private, a warning goes
// to stderr and the context keeps everything in memory only. A cookie store
// that SQLite cannot read as a database is renamed
// "cookies.sqlite.damaged-YYYYMMDD-HHMMSS" (with its journal), a warning on
// stderr says so, and a new store is made.
WebKitWebContext* SharedWebContext();
