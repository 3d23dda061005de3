// Saving what the browser downloads: the user's download folder, the name a
// file is saved under, and one download's way from the first byte to the
// saved file (or to nothing at all when it fails).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

// The folder used when the user has none: "Downloads" in the home folder.
inline constexpr const char* kFallbackDownloadFolder = "Downloads";
// The name of a download whose suggested name leaves nothing usable.
inline constexpr const char* kFallbackDownloadName = "download";
// The partial file beside the saved one: "<saved name>.XXXXXX.part".
inline constexpr const char* kPartialFileSuffix = ".part";

// The download folder as the XDG user-dirs file in configHome names it
// (XDG_DOWNLOAD_DIR="$HOME/..." or an absolute path), else home/Downloads.
// The home folder itself, which user-dirs puts there for a folder the user
// turned off, counts as none.
std::string DownloadFolderFrom(const std::string& configHome, const std::string& home);
// The same for this moment's $XDG_CONFIG_HOME (~/.config when unset) and $HOME.
std::string DownloadFolder();

// The file name a suggested name is saved under: its last path part, valid
// UTF-8, without control or text-direction characters, leading dots or
// surrounding blanks, shortened to fit a file name with a number added;
// kFallbackDownloadName when nothing is left.
std::string SafeDownloadName(const std::string& suggested);

// Makes a new empty file in folder for name: name itself, else
// "stem (1).ext", "stem (2).ext", ..., the first that does not exist, made
// with O_EXCL so that no file is ever replaced and two callers never get the
// same one. Answers its path, or an empty path with the reason in *error.
std::string CreateUniqueFile(const std::string& folder, const std::string& name, std::string* error);

// One download of the browser, saved into the download folder: the saved
// file's name is taken (an empty file) as soon as the response comes, the data
// go into a partial file beside it that replaces it once complete; a failed or
// cancelled download removes both.
class TDownloadFile {
public:
    enum class TState { Starting, Running, Saved, Failed };

    // Follows download from its start (it holds a reference); changed is
    // called on every step (progress, the end).
    TDownloadFile(WebKitDownload* download, std::function<void()> changed);
    // A download still running is cancelled and its files removed.
    ~TDownloadFile();
    TDownloadFile(const TDownloadFile&) = delete;
    TDownloadFile& operator=(const TDownloadFile&) = delete;

    TState State() const { return state_; }
    // The file's name: the suggested one until the saved file is chosen.
    const std::string& Name() const { return name_; }
    // The saved file, once chosen.
    const std::string& Path() const { return path_; }
    uint64_t Received() const { return received_; }
    // The size the server announced, 0 when unknown.
    uint64_t Total() const { return total_; }
    // Why it failed, in plain Chinese and English.
    const std::string& Error() const { return error_; }

    void Cancel();

private:
    static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void OnReceivedData(WebKitDownload* download, guint64 length, gpointer self);
    static void OnFailed(WebKitDownload* download, GError* error, gpointer self);
    static void OnFinished(WebKitDownload* download, gpointer self);

    bool ChooseFiles(const std::string& suggested);
    // Ends in failure with reason, removing the files; stopDownload cancels
    // the transfer, unless WebKit has ended it already.
    void Fail(const std::string& reason, bool stopDownload = true);
    void RemoveFiles();

    WebKitDownload* download_;  // one reference held
    std::function<void()> changed_;
    TState state_ = TState::Starting;
    std::string name_;
    std::string path_;
    std::string partial_;
    uint64_t received_ = 0;
    uint64_t total_ = 0;
    bool checkLength_ = false;  // total_ is the length of the data saved
    std::string error_;
};
