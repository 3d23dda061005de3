#include "platform/vcl/Graphic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

// What a plain create asks for; the umask takes its part.
constexpr mode_t kCreateMode = 0666;
constexpr mode_t kPermissionBits = 07777;
// The kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;
// The temporary file is ".<name>.XXXXXX"; a long name is cut so that it stays
// within the length a file name may have.
constexpr size_t kMaxTemporaryStem = 200;
constexpr size_t kTemporarySuffixLength = 6;
constexpr int kTemporaryNameAttempts = 100;
constexpr std::string_view kTemporaryNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

[[noreturn]] void CreateError(const std::string& fileName, int error) {
    throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(error).c_str()));
}

// The file that a path names once its symbolic links are followed, since
// renaming over the link itself would cut it. A dangling link names the file
// it would create.
std::string FollowLinks(const std::string& fileName) {
    std::string path = fileName;
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (hop == kMaxLinkHops) CreateError(fileName, ELOOP);
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) CreateError(fileName, errno);
        const std::string link(target.data(), static_cast<size_t>(length));
        if (!link.empty() && link.front() == '/')
            path = link;
        else
            path = path.substr(0, path.rfind('/') + 1) + link;
    }
}

// A descriptor stream that remembers a write that fell short, so that a
// writer that did not check the count still cannot commit a partial file.
class TCheckedHandleStream final : public THandleStream {
public:
    using THandleStream::THandleStream;
    int32_t Write(const void* buffer, int32_t count) override {
        const int32_t written = THandleStream::Write(buffer, count);
        if (written != count) failed_ = true;
        return written;
    }
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// A new file beside the one it is to replace, made exclusively under a fresh
// name. Commit puts it in the target's place; until then the target is left
// alone, and a replacement that is not committed is removed.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::string& fileName)
        : fileName_(fileName),
          target_(FollowLinks(fileName)),
          folder_(target_.substr(0, target_.rfind('/') + 1)),
          handle_(OpenExclusive()),
          stream_(handle_) {
        KeepOwnerAndMode();
    }
    ~TReplacementFile() {
        if (handle_ >= 0) ::close(handle_);
        if (!committed_) ::unlink(temporary_.c_str());
    }
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TStream* Stream() { return &stream_; }

    void Commit() {
        if (stream_.Failed() || ::fsync(handle_) != 0) throw EWriteError(SWriteError);
        const int handle = handle_;
        handle_ = -1;
        if (::close(handle) != 0) throw EWriteError(SWriteError);
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) CreateError(fileName_, errno);
        committed_ = true;
        SyncFolder();
    }

private:
    // Not mkstemp: its 0600 would silently narrow what a plain create gives.
    int OpenExclusive() {
        const std::string stem = folder_ + "." + target_.substr(folder_.size()).substr(0, kMaxTemporaryStem) + ".";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<size_t> pick(0, kTemporaryNameChars.size() - 1);
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            temporary_ = stem;
            for (size_t i = 0; i < kTemporarySuffixLength; ++i) temporary_ += kTemporaryNameChars[pick(random)];
            const int handle = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
            if (handle >= 0) return handle;
            if (errno != EEXIST) break;
        }
        CreateError(fileName_, errno);
    }

    // A replaced file keeps its permission bits, and its owner and group as
    // far as we may give them; a new file has those of a plain create.
    void KeepOwnerAndMode() {
        struct stat old {};
        if (::stat(target_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
        // Failures are left alone: only a privileged process may give a file
        // away, and a file system without modes refuses fchmod but then gives
        // every file the same mode anyway. The mode comes after the owner,
        // since a change of owner clears the set-id bits.
        (void)!::fchown(handle_, old.st_uid, old.st_gid);
        (void)!::fchmod(handle_, old.st_mode & kPermissionBits);
    }

    // Makes the rename itself durable; the new content is already on disk,
    // so a failure here is not one of the save.
    void SyncFolder() const {
        const int folder = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        (void)!::fsync(folder);
        ::close(folder);
    }

    std::string fileName_;  // as the caller gave it, for messages
    std::string target_;    // the file replaced, its links followed
    std::string folder_;    // the target's folder with its trailing slash; empty for the current one
    std::string temporary_;
    int handle_;
    TCheckedHandleStream stream_;
    bool committed_ = false;
};

}  // namespace

void TGraphic::Changed(TObject*) {
    modified_ = true;
    if (OnChange) OnChange(this);
}

bool TGraphic::Equals(TGraphic* other) {
    if (other == this) return true;
    if (other == nullptr || other->GraphicClass() != GraphicClass()) return false;
    if (GetEmpty() || other->GetEmpty()) return GetEmpty() && other->GetEmpty();
    TMemoryStream mine;
    TMemoryStream theirs;
    WriteData(&mine);
    other->WriteData(&theirs);
    return mine.Size() == theirs.Size() &&
           std::memcmp(mine.Memory(), theirs.Memory(), static_cast<size_t>(mine.Size())) == 0;
}

void TGraphic::SetTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        Changed(this);
    }
}

void TGraphic::SetModified(bool value) {
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

// Saving never destroys the file it replaces: the graphic is written into a
// new file beside it, which takes the old file's place only once it is
// complete and on disk.
void TGraphic::SaveToFile(const std::string& fileName) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) CreateError(fileName, EISDIR);
        // A device or a pipe holds nothing to keep and cannot be renamed
        // over: it is written to.
        if (!S_ISREG(info.st_mode)) {
            TFileStream stream(fileName, fmCreate);
            SaveToStream(&stream);
            return;
        }
    }
    TReplacementFile file(fileName);
    SaveToStream(file.Stream());
    file.Commit();
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                        const TRect& rect, const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

void TGraphic::LoadFromClipboardFormat(WORD, HANDLE, HPALETTE) {
    throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(WORD&, HANDLE&, HPALETTE&) {
    throw EInvalidGraphic("Unsupported clipboard format");
}
