#include "platform/rtl/ReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <random>
#include <string_view>
#include <vector>

namespace {

// What a plain create asks for; the umask takes its part.
constexpr mode_t kCreateMode = 0666;
// The new file's mode until it is complete: its owner's alone.
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kPermissionBits = 07777;
// The kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;
// The hidden name is ".<name>.XXXXXX.tmp"; a long name is cut so that it
// stays within the length a file name may have.
constexpr size_t kMaxTemporaryStem = 200;

// ".name." of the hidden files beside a target, the name cut to its first
// kMaxTemporaryStem bytes. Appended piece by piece: GCC 12 at -O3 takes the
// chained operator+ for an overlapping copy (-Wrestrict).
std::string HiddenStem(const std::string& targetName) {
    std::string stem;
    const size_t kept = std::min(targetName.size(), kMaxTemporaryStem);
    stem.reserve(kept + 2);
    stem.push_back('.');
    stem.append(targetName, 0, kept);
    stem.push_back('.');
    return stem;
}
constexpr size_t kTemporarySuffixLength = 6;
constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr int kTemporaryNameAttempts = 100;
constexpr std::string_view kTemporaryNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Hidden files of earlier versions carry no lock: only an age tells that
// their writer is gone.
constexpr time_t kUnlockedStaleSeconds = 24 * 60 * 60;

[[noreturn]] void CreateError(const std::string& fileName, int error) {
    throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(error).c_str()));
}

[[noreturn]] void WriteError(const std::string& fileName, int error) {
    throw EWriteError(Format(SFWriteError, fileName.c_str(), SysErrorMessage(error).c_str()));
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

// The process's umask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files).
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A seed for the names' generator from the system's random source, in one
// system call: std::random_device first asks the processor what generators
// it has, which under a virtual machine costs more than the rest of a small
// save. Without entropy (early boot) the time and the process do, since
// every name is taken exclusively anyway.
uint32_t NameSeed() {
    uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
    const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<uint32_t>(ticks ^ (ticks >> 32)) ^ (static_cast<uint32_t>(::getpid()) << 16);
}

// Fresh hidden names beside a target: ".name.XXXXXX.tmp" with a random suffix.
class TTemporaryNames {
public:
    explicit TTemporaryNames(const std::string& targetName)
        : stem_(HiddenStem(targetName)), random_(NameSeed()), pick_(0, kTemporaryNameChars.size() - 1) {}

    std::string Next() {
        std::string name = stem_;
        for (size_t i = 0; i < kTemporarySuffixLength; ++i) name += kTemporaryNameChars[pick_(random_)];
        name += kTemporaryExtension;
        return name;
    }

private:
    std::string stem_;
    std::mt19937 random_;
    std::uniform_int_distribution<size_t> pick_;
};

bool IsNameChar(char c) { return kTemporaryNameChars.find(c) != std::string_view::npos; }

bool IsSuffix(std::string_view text) {
    if (text.size() != kTemporarySuffixLength) return false;
    for (char c : text)
        if (!IsNameChar(c)) return false;
    return true;
}

// --- Removal of hidden files when a signal ends the process ---------------
//
// The handler may run on any thread at any moment, so it reads a fixed table
// through atomics and calls only async-signal-safe functions (unlinkat,
// sigaction, raise). Entries are claimed and released by the saving threads;
// the handlers are installed while at least one entry is armed.

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
constexpr int kHandledSignalCount = static_cast<int>(std::size(kHandledSignals));
constexpr int kSlotCount = 64;

enum : int { kSlotFree = 0, kSlotBusy = 1, kSlotArmed = 2 };

struct TSignalSlot {
    std::atomic<int> state{kSlotFree};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

TSignalSlot gSlots[kSlotCount];
std::mutex gInstallMutex;
int gArmedCount = 0;                                // under gInstallMutex
struct sigaction gPrevious[kHandledSignalCount];    // written only before our handler is installed
bool gInstalled[kHandledSignalCount] = {};          // under gInstallMutex

extern "C" void OnEndingSignal(int signal, siginfo_t* info, void* context);

int SignalIndex(int signal) {
    for (int i = 0; i < kHandledSignalCount; ++i)
        if (kHandledSignals[i] == signal) return i;
    return -1;
}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnEndingSignal;
}

extern "C" void OnEndingSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const int index = SignalIndex(signal);
    if (index < 0) return;
    const struct sigaction& previous = gPrevious[index];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // The signal ends the process: first the files it would leave.
        for (TSignalSlot& slot : gSlots)
            if (slot.state.load(std::memory_order_acquire) == kSlotArmed) ::unlinkat(slot.folder, slot.name, 0);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signal, &byDefault, nullptr);
        // Blocked while this handler runs: delivered, with its default
        // action, as the handler returns.
        ::raise(signal);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
    errno = savedErrno;
}

void InstallHandlers() {
    struct sigaction ours {};
    ours.sa_sigaction = OnEndingSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    for (int signal : kHandledSignals) sigaddset(&ours.sa_mask, signal);
    for (int i = 0; i < kHandledSignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(kHandledSignals[i], nullptr, &current) != 0) continue;
        // An ignored signal ends nothing, and a program that asks whether it
        // is ignored must go on hearing so.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        if (IsOurs(current)) continue;
        gPrevious[i] = current;
        gInstalled[i] = ::sigaction(kHandledSignals[i], &ours, nullptr) == 0;
    }
}

void RestoreHandlers() {
    for (int i = 0; i < kHandledSignalCount; ++i) {
        if (!gInstalled[i]) continue;
        gInstalled[i] = false;
        struct sigaction current {};
        // A handler that the program installed meanwhile stays.
        if (::sigaction(kHandledSignals[i], nullptr, &current) == 0 && IsOurs(current))
            ::sigaction(kHandledSignals[i], &gPrevious[i], nullptr);
    }
}

// Claims an entry for folder/name; -1 when every entry is taken (the file is
// then left to the clean-up of a later save).
int ArmSlot(int folder, const std::string& name) {
    for (int i = 0; i < kSlotCount; ++i) {
        int expected = kSlotFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kSlotBusy, std::memory_order_acq_rel)) continue;
        gSlots[i].folder = folder;
        std::snprintf(gSlots[i].name, sizeof gSlots[i].name, "%s", name.c_str());
        {
            const std::lock_guard<std::mutex> lock(gInstallMutex);
            if (gArmedCount++ == 0) InstallHandlers();
        }
        gSlots[i].state.store(kSlotArmed, std::memory_order_release);
        return i;
    }
    return -1;
}

void DisarmSlot(int slot) {
    if (slot < 0) return;
    gSlots[slot].state.store(kSlotBusy, std::memory_order_release);
    {
        const std::lock_guard<std::mutex> lock(gInstallMutex);
        if (--gArmedCount == 0) RestoreHandlers();
    }
    gSlots[slot].state.store(kSlotFree, std::memory_order_release);
}

// --- Hidden files of writers that are gone --------------------------------

// Removes name from folder when no writer holds it: its lock can be had (or,
// for the unlocked names of earlier versions, it is older than a day), and the
// name still names the file that was locked.
void RemoveIfStale(int folder, const char* name, bool locked) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino && (locked || ::time(nullptr) - named.st_mtime > kUnlockedStaleSeconds)) {
        ::unlinkat(folder, name, 0);
    }
    ::close(fd);
}

// The hidden files beside a target that earlier saves of it left behind;
// with an empty prefix, the locked hidden files of every target.
void RemoveStaleReplacements(int folder, const std::string& prefix) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const size_t oursLength = 1 + kTemporarySuffixLength + kTemporaryExtension.size();  // ".XXXXXX.tmp"
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (prefix.empty()) {
            // ".<name>.XXXXXX.tmp" of any name.
            if (name.size() > oursLength + 1 && name[0] == '.' && name[name.size() - oursLength] == '.' &&
                name.substr(name.size() - kTemporaryExtension.size()) == kTemporaryExtension &&
                IsSuffix(name.substr(name.size() - oursLength + 1, kTemporarySuffixLength)))
                RemoveIfStale(folder, entry->d_name, true);
            continue;
        }
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        const bool ours = rest.size() == kTemporarySuffixLength + kTemporaryExtension.size() &&
                          rest.substr(kTemporarySuffixLength) == kTemporaryExtension &&
                          IsSuffix(rest.substr(0, kTemporarySuffixLength));
        if (ours || IsSuffix(rest)) RemoveIfStale(folder, entry->d_name, ours);
    }
    ::closedir(entries);
}

}  // namespace

// --- TReplacementFile --------------------------------------------------------

TReplacementFile::TReplacementFile(const std::string& fileName, TStaleCleanup cleanup)
    : fileName_(fileName), target_(FollowLinks(fileName)) {
    const size_t slash = target_.rfind('/');
    folder_ = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    targetName_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (targetName_.empty() || targetName_ == "." || targetName_ == "..") CreateError(fileName_, EISDIR);
    folderHandle_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderHandle_ < 0) CreateError(fileName_, errno);
    try {
        if (cleanup == TStaleCleanup::scTarget)
            RemoveStaleReplacements(folderHandle_, HiddenStem(targetName_));
        OpenUnnamed();
        if (handle_ < 0) OpenNamed();
    } catch (...) {
        ::close(folderHandle_);
        throw;
    }
    stream_ = std::make_unique<TBufferedWriteStream>(handle_, fileName_);
}

TReplacementFile::~TReplacementFile() {
    if (stream_) stream_->Discard();
    // Removed before the descriptor is closed, so that the lock still tells
    // a clean-up of another save that the file is not stale.
    if (!committed_ && !temporary_.empty()) ::unlinkat(folderHandle_, temporary_.c_str(), 0);
    DisarmSlot(slot_);
    if (handle_ >= 0) ::close(handle_);
    ::close(folderHandle_);
}

// A file without a name in the folder; it gets one only in Commit. Not every
// file system knows O_TMPFILE, and linking it needs /proc: without either the
// file is a named one.
void TReplacementFile::OpenUnnamed() {
    if (::access("/proc/self/fd", X_OK) != 0) return;
    const int handle = ::openat(folderHandle_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode);
    if (handle < 0) return;
    handle_ = handle;
    unnamed_ = true;
    // Held from the start: the file is locked once it gets its hidden name.
    (void)::flock(handle_, LOCK_EX | LOCK_NB);
}

// A hidden file made exclusively under a fresh name, locked for as long as it
// is written. Its entry for the signal handlers is armed before the file
// exists, so there is no moment in which a signal would leave it.
void TReplacementFile::OpenNamed() {
    TTemporaryNames names(targetName_);
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string name = names.Next();
        const int slot = ArmSlot(folderHandle_, name);
        const int handle =
            ::openat(folderHandle_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
        error = errno;
        if (handle < 0) {
            DisarmSlot(slot);
            if (error != EEXIST) break;
            continue;
        }
        // A clean-up of another save may have taken the file for stale between
        // its creation and the lock: then the lock is refused, or the name no
        // longer names this file. Such a file is given up for a new name.
        struct stat opened {};
        struct stat named {};
        const int locked = ::flock(handle, LOCK_EX | LOCK_NB);
        const bool lockRefused = locked != 0 && errno == EWOULDBLOCK;
        if (!lockRefused && ::fstat(handle, &opened) == 0 &&
            ::fstatat(folderHandle_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            handle_ = handle;
            temporary_ = name;
            slot_ = slot;
            return;
        }
        ::close(handle);
        DisarmSlot(slot);
    }
    CreateError(fileName_, error);
}

// A replaced file keeps its permission bits, and its owner and group as far
// as we may give them; a new file has those of a plain create.
void TReplacementFile::GiveTargetsOwnerAndMode() {
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Failures are left alone: only a privileged process may give a file
        // away, and a file system without modes refuses fchmod but then gives
        // every file the same mode anyway. The mode comes after the owner,
        // since a change of owner clears the set-id bits.
        (void)!::fchown(handle_, old.st_uid, old.st_gid);
        (void)!::fchmod(handle_, old.st_mode & kPermissionBits);
        return;
    }
    (void)!::fchmod(handle_, kCreateMode & ~CurrentUmask());
}

// Gives the unnamed file a hidden name, from which it is renamed over the
// target: a file cannot be linked over an existing one.
void TReplacementFile::LinkIntoPlace() {
    const std::string self = "/proc/self/fd/" + std::to_string(handle_);
    TTemporaryNames names(targetName_);
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string name = names.Next();
        const int slot = ArmSlot(folderHandle_, name);
        if (::linkat(AT_FDCWD, self.c_str(), folderHandle_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
            slot_ = slot;
            return;
        }
        error = errno;
        DisarmSlot(slot);
        if (error != EEXIST) break;
    }
    CreateError(fileName_, error);
}

void TReplacementFile::Commit(TReplacementSync sync) {
    stream_->Flush();
    GiveTargetsOwnerAndMode();
    const bool durable = sync == TReplacementSync::rsDurable;
    if (durable && ::fsync(handle_) != 0) WriteError(fileName_, errno);
    if (unnamed_) LinkIntoPlace();
    if (::renameat(folderHandle_, temporary_.c_str(), folderHandle_, targetName_.c_str()) != 0)
        CreateError(fileName_, errno);
    committed_ = true;
    DisarmSlot(std::exchange(slot_, -1));
    // The content is on disk (or, deferred, in the system's hands): a close
    // that fails now cannot undo the rename, and is not one of the save.
    ::close(std::exchange(handle_, -1));
    if (!durable) return;
    // Makes the rename itself durable; a failure here is not one of the save
    // either.
    const int folder = ::openat(folderHandle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    (void)!::fsync(folder);
    ::close(folder);
}

void RemoveStaleReplacementsIn(const std::string& folder) {
    const int handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    RemoveStaleReplacements(handle, {});
    ::close(handle);
}

void SyncFileSystemOf(const std::string& folder) {
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) WriteError(folder, errno);
    const int synced = ::syncfs(handle) == 0 && ::fsync(handle) == 0 ? 0 : errno;
    ::close(handle);
    if (synced != 0) WriteError(folder, synced);
}
