/*
 * Saves a WebKit download into the user's download folder through two files: an empty one that
 * holds the final name, and a partial one beside it that takes the data and is renamed over the
 * first at the end. WebKit's signals drive the state: decide-destination picks both files and
 * moves Starting to Running, received-data updates the count, finished or failed settles the
 * outcome. Failures go through Fail, which removes both files before it tells the owner. The free
 * functions find the folder and make a usable file name from a suggested one, and keep no state.
 */
#include "platform/ui/BrowserDownload.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "platform/ui/BrowserFileNames.h"

using namespace korvane::win;

namespace {
constexpr const char* kUserDirsFile = "user-dirs.dirs";
constexpr const char* kDownloadKey = "XDG_DOWNLOAD_DIR";
constexpr const char* kHomeVariable = "$HOME";
constexpr const char* kDefaultConfigFolder = ".config";
constexpr int kFolderMode = 0755;
constexpr int kNewFileMode = 0666;  // narrowed by the user's umask, as any program's files are
// Room for " (NNNN)" and the partial file's suffix within the 255 bytes of a file name.
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 32;
constexpr int kMaxNumber = 9999;
// The six X are what g_mkstemp_full replaces. The longest partial name is 200 + 7 for " (9999)" +
// 7 for this + 5 for ".part" = 219 bytes.
constexpr const char* kPartialTemplate = ".XXXXXX";
constexpr const char* kCompoundExtension = ".tar";
constexpr gunichar kReplacementCharacter = 0xFFFD;
constexpr char kControlStandIn = '_';
constexpr guint kFirstErrorStatus = 400;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A value of the user-dirs file: a shell word, in double quotes with
// backslash escapes, or bare.
std::string ShellValue(const std::string& text) {
    // A bare word ends at the first blank; without one, find_first_of gives npos and the whole
    // text is taken.
    if (text.empty() || text[0] != '"') return text.substr(0, text.find_first_of(" \t"));
    std::string out;
    for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        // Stepping over the backslash takes the next character as it is, so an escaped quote does
        // not end the value. Without a closing quote the value runs to the end of the line.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The root folder "/" keeps its only slash.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    gchar* joined = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    std::string out(joined);
    g_free(joined);
    return out;
}

// A relative path counts as unset, so callers get an absolute folder or an empty string.
std::string EnvironmentFolder(const char* variable) {
    const gchar* value = g_getenv(variable);
    return value != nullptr && g_path_is_absolute(value) ? std::string(value) : std::string();
}

// Characters a file name never keeps: they hide or reorder what the user
// reads (a right-to-left override turns "gpj.exe" around) or are invisible.
bool IsFormatCharacter(gunichar c) { return g_unichar_type(c) == G_UNICODE_FORMAT; }

// The name's characters made valid and visible: invalid bytes become U+FFFD,
// control characters a stand-in, format characters nothing.
std::string VisibleCharacters(const std::string& name) {
    std::string out;
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Moving on by one byte only finds the next valid character again; each bad byte gives
            // one U+FFFD.
            ++p;
            char buffer[6];
            // g_unichar_to_utf8 writes no terminating zero, so the length it returns decides how
            // much is appended.
            out.append(buffer, g_unichar_to_utf8(kReplacementCharacter, buffer));
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (g_unichar_iscntrl(c)) {
            out += kControlStandIn;
        } else if (!IsFormatCharacter(c)) {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

bool IsBlankOrDot(char c) { return c == '.' || c == ' ' || c == '\t'; }

// Cuts text to at most bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    const char* start = text.c_str();
    // The last character start at or before index bytes is where the cut falls. With bytes = 4,
    // "abcdef" gives "abcd", while "ab" and two three-byte characters give "ab", since the first
    // of them would end at byte 5.
    const char* end = g_utf8_find_prev_char(start, start + bytes + 1);
    return text.substr(0, end != nullptr ? static_cast<size_t>(end - start) : 0);
}

// "report.pdf" is "report" and ".pdf", "data.tar.gz" "data" and ".tar.gz".
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A dot in first place starts a hidden file's name, not an extension.
    if (dot == std::string::npos || dot == 0) return {name, {}};
    std::string stem = name.substr(0, dot);
    std::string extension = name.substr(dot);
    const size_t compound = std::strlen(kCompoundExtension);
    // The stem must be longer than ".tar" itself, so that ".tar.gz" splits into ".tar" and ".gz"
    // and never leaves an empty stem.
    if (stem.size() > compound && stem.compare(stem.size() - compound, compound, kCompoundExtension) == 0) {
        extension = stem.substr(stem.size() - compound) + extension;
        stem.resize(stem.size() - compound);
    }
    return {stem, extension};
}

std::string ErrnoText(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// The file the address names, as a first name to show until the server's is known.
std::string NameInAddress(const gchar* uri) {
    if (uri == nullptr) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return {};
    gchar* path = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
    // Only the last part of the path is used: "/a/my%20file.pdf" gives "my file.pdf". A path of
    // "/" gives kFallbackDownloadName; an address that cannot be parsed gives an empty name.
    std::string out = path != nullptr ? SafeDownloadName(path) : std::string();
    g_free(path);
    g_uri_unref(parsed);
    return out;
}

constexpr const char* kBrokenOffText =
    "下载失败：连接在文件传完之前中断 Download failed: the connection broke off before the file was complete";

// Whether the response's length is that of the data saved: not so when the
// server compressed them for the transfer, which the engine undoes.
bool LengthIsOfTheData(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // A response without HTTP headers counts as not encoded, so its length is believed.
    const char* encoding = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    return encoding == nullptr || g_ascii_strcasecmp(encoding, "identity") == 0;
}

std::string PlainError(const GError* error) {
    if (error->domain == WEBKIT_DOWNLOAD_ERROR) {
        switch (error->code) {
        case WEBKIT_DOWNLOAD_ERROR_NETWORK:
            return kBrokenOffText;
        case WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER:
            return "已取消 Cancelled";
        case WEBKIT_DOWNLOAD_ERROR_DESTINATION:
            return "下载失败：文件无法写入 Download failed: the file could not be written";
        default:
            break;
        }
    }
    return std::string("下载失败 Download failed: ") + error->message;
}
}  // namespace

std::string DownloadFolderFrom(const std::string& configHome, const std::string& home) {
    // If the file is missing or unreadable the loop does not run, and the fallback folder is used.
    std::ifstream file(JoinPath(configHome, kUserDirsFile));
    std::string folder;
    const size_t keyLength = std::strlen(kDownloadKey);
    const size_t homeLength = std::strlen(kHomeVariable);
    for (std::string line; std::getline(file, line);) {
        line = Trimmed(line);
        if (line.compare(0, keyLength, kDownloadKey) != 0) continue;
        std::string rest = Trimmed(line.substr(keyLength));
        // The comparison above is only of a prefix; asking for "=" next keeps out longer keys that
        // begin the same way.
        if (rest.empty() || rest[0] != '=') continue;
        const std::string value = ShellValue(Trimmed(rest.substr(1)));
        // Lines are assignments: the last one holds.
        if (value.compare(0, homeLength, kHomeVariable) == 0 &&
            (value.size() == homeLength || value[homeLength] == '/')) {
            // With home "/home/u", "$HOME/Files" becomes "/home/u/Files". "$HOMES/x" is not taken,
            // as only the end or a slash may follow the variable. Other relative values are
            // skipped and leave an earlier line's folder in force.
            folder = home + value.substr(homeLength);
        } else if (!value.empty() && value[0] == '/') {
            folder = value;
        }
    }
    folder = WithoutTrailingSlashes(folder);
    // Both sides lose their trailing slashes first, so that "$HOME/" is also recognised as the
    // home folder itself.
    if (folder.empty() || folder == WithoutTrailingSlashes(home)) return JoinPath(home, kFallbackDownloadFolder);
    return folder;
}

// Environment and file are read anew on each call, so a changed setting counts from the next
// download on.
std::string DownloadFolder() {
    std::string home = EnvironmentFolder("HOME");
    if (home.empty()) home = g_get_home_dir();
    std::string config = EnvironmentFolder("XDG_CONFIG_HOME");
    if (config.empty()) config = JoinPath(home, kDefaultConfigFolder);
    return DownloadFolderFrom(config, home);
}

std::string SafeDownloadName(const std::string& suggested) {
    std::string name = suggested;
    // Either kind of separator: names from other systems come with backslashes.
    const size_t separator = name.find_last_of("/\\");
    if (separator != std::string::npos) name.erase(0, separator + 1);
    // This comes before the trimming: a leading dot behind an invisible character is only found
    // once that character is gone.
    name = VisibleCharacters(name);
    size_t first = 0;
    while (first < name.size() && IsBlankOrDot(name[first])) ++first;
    // A name of dots alone, such as "..", ends up empty here and becomes the fallback name, so it
    // cannot point to another folder.
    name.erase(0, first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name.size() > kMaxNameBytes) {
        auto [stem, extension] = SplitExtension(name);
        // Such a long tail is no real extension, so the name is cut as a whole. The limit also
        // keeps the subtraction below from wrapping around; with ".pdf" it leaves 200 - 4 = 196
        // bytes for the stem.
        if (extension.size() > kMaxExtensionBytes) {
            stem = name;
            extension.clear();
        }
        name = CutUtf8(stem, kMaxNameBytes - extension.size()) + extension;
    }
    return name.empty() ? kFallbackDownloadName : name;
}

// If "a.pdf" exists, "a (1).pdf" is tried next, and so on up to 9999. The file is left empty and
// closed; its existence is what reserves the name.
std::string CreateUniqueFile(const std::string& folder, const std::string& name, std::string* error) {
    const auto [stem, extension] = SplitExtension(name);
    for (int number = 0; number <= kMaxNumber; ++number) {
        const std::string candidate =
            number == 0 ? name : stem + " (" + std::to_string(number) + ")" + extension;
        const std::string path = JoinPath(folder, candidate);
        // O_EXCL also refuses a symbolic link of that name, dangling or not.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        // Only a taken name is worth another number. Other errors, such as a missing folder, end
        // the search at once.
        if (errno != EEXIST) {
            *error = ErrnoText(path, errno);
            return {};
        }
    }
    *error = JoinPath(folder, name) + ": every numbered name is taken";
    return {};
}

// changed must hold a callable, as it is called without a check. The handlers keep this as their
// data, so the object must stay at its address.
TDownloadFile::TDownloadFile(WebKitDownload* download, std::function<void()> changed)
    : download_(WEBKIT_DOWNLOAD(g_object_ref(download))), changed_(std::move(changed)) {
    name_ = NameInAddress(webkit_uri_request_get_uri(webkit_download_get_request(download_)));
    g_signal_connect(download_, "decide-destination", G_CALLBACK(OnDecideDestination), this);
    g_signal_connect(download_, "received-data", G_CALLBACK(OnReceivedData), this);
    g_signal_connect(download_, "failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(download_, "finished", G_CALLBACK(OnFinished), this);
}

TDownloadFile::~TDownloadFile() {
    // Disconnecting comes first, so that signals set off by the cancel below do not reach an
    // object being destroyed.
    g_signal_handlers_disconnect_by_data(download_, this);
    // A saved download must not get here: path_ still names the finished file, and RemoveFiles
    // would delete it.
    if (state_ == TState::Starting || state_ == TState::Running) {
        webkit_download_cancel(download_);
        RemoveFiles();
    }
    g_object_unref(download_);
}

void TDownloadFile::Cancel() {
    if (state_ == TState::Starting || state_ == TState::Running) Fail("已取消 Cancelled");
}

gboolean TDownloadFile::OnDecideDestination(WebKitDownload*, gchar* suggested, gpointer self) {
    auto* file = static_cast<TDownloadFile*>(self);
    // A download cancelled before its response came is no longer Starting, so no files are made
    // for it. When ChooseFiles fails, Fail has already called changed_.
    if (file->state_ == TState::Starting && file->ChooseFiles(suggested != nullptr ? suggested : "")) {
        file->state_ = TState::Running;
        file->changed_();
    }
    return TRUE;
}

bool TDownloadFile::ChooseFiles(const std::string& suggested) {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    // Without a response the status is 0, which passes as no error.
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    // What a server sends with an error status is its complaint, not the file.
    if (status >= kFirstErrorStatus) {
        const std::string answer = std::to_string(status) + " " + soup_status_get_phrase(status);
        Fail("下载失败：服务器答复 " + answer + " Download failed: the server answered " + answer);
        return false;
    }
    const std::string folder = DownloadFolder();
    if (g_mkdir_with_parents(folder.c_str(), kFolderMode) != 0) {
        Fail("无法建立下载文件夹 The download folder cannot be made: " + ErrnoText(folder, errno));
        return false;
    }
    std::string error;
    // A save of the PDF viewer is named after the document it shows.
    std::string path = CreateUniqueFile(folder, SafeDownloadName(DownloadName(download_, suggested)), &error);
    if (path.empty()) {
        Fail("无法保存文件 The file cannot be saved: " + error);
        return false;
    }
    std::string partial = path + kPartialTemplate + kPartialFileSuffix;
    // The mode matters because this very file becomes the saved one by the rename; plain mkstemp
    // would leave it readable by its owner alone.
    const int fd = g_mkstemp_full(partial.data(), O_RDWR | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        // errno is kept before g_unlink can change it. The reserved file is removed by hand, since
        // path_ is not set yet and RemoveFiles would not know it.
        const int reason = errno;
        g_unlink(path.c_str());
        Fail("无法保存文件 The file cannot be saved: " + ErrnoText(partial, reason));
        return false;
    }
    close(fd);
    // From here on RemoveFiles answers for both files.
    path_ = std::move(path);
    partial_ = std::move(partial);
    gchar* base = g_path_get_basename(path_.c_str());
    name_ = base;
    g_free(base);
    if (response != nullptr) {
        total_ = webkit_uri_response_get_content_length(response);
        // With compression, 1000 bytes may be announced and 4000 saved, so the two lengths are
        // compared only when they count the same data.
        checkLength_ = total_ > 0 && LengthIsOfTheData(response);
    }
    // The partial file is ours, made above; the saved file's name stays taken meanwhile.
    webkit_download_set_allow_overwrite(download_, TRUE);
    webkit_download_set_destination(download_, partial_.c_str());
    return true;
}

void TDownloadFile::OnReceivedData(WebKitDownload* download, guint64, gpointer self) {
    auto* file = static_cast<TDownloadFile*>(self);
    if (file->state_ != TState::Running) return;
    // This is the total so far, not the length of the piece just received.
    file->received_ = webkit_download_get_received_data_length(download);
    file->changed_();
}

void TDownloadFile::OnFailed(WebKitDownload*, GError* error, gpointer self) {
    auto* file = static_cast<TDownloadFile*>(self);
    // A failure of our own (a cancel, no place to save) is already told.
    if (file->state_ == TState::Failed) return;
    file->Fail(PlainError(error), false);
}

void TDownloadFile::OnFinished(WebKitDownload* download, gpointer self) {
    auto* file = static_cast<TDownloadFile*>(self);
    // After a failure, finished follows too.
    if (file->state_ != TState::Running) return;
    file->received_ = webkit_download_get_received_data_length(download);
    // The engine ends a transfer whose connection closed early as if complete.
    if (file->checkLength_ && file->received_ < file->total_) {
        file->Fail(kBrokenOffText, false);
        return;
    }
    // Both names are in one folder, so the rename replaces the empty file in one step and the
    // final name never shows half the data.
    if (g_rename(file->partial_.c_str(), file->path_.c_str()) != 0) {
        file->Fail("无法保存文件 The file cannot be saved: " + ErrnoText(file->path_, errno), false);
        return;
    }
    // The partial file no longer exists under that name; path_ stays, as Path() answers it.
    file->partial_.clear();
    file->state_ = TState::Saved;
    file->changed_();
}

void TDownloadFile::Fail(const std::string& reason, bool stopDownload) {
    // This is noted before state_ changes, because only a transfer still under way is to be
    // cancelled.
    const bool running = state_ == TState::Starting || state_ == TState::Running;
    error_ = reason;
    // The state is set before the cancel, so that OnFailed and OnFinished, when the cancel leads
    // to them, see Failed and keep the reason given here.
    state_ = TState::Failed;
    RemoveFiles();
    if (running && stopDownload) webkit_download_cancel(download_);
    // The owner is told last, when state, reason and files are all settled.
    changed_();
}

void TDownloadFile::RemoveFiles() {
    if (!partial_.empty()) g_unlink(partial_.c_str());
    if (!path_.empty()) g_unlink(path_.c_str());
    // With the paths cleared a second call does nothing, and Path() is empty after a failure.
    partial_.clear();
    path_.clear();
}
