// Saving a graphic to a file: the file it replaces survives every failure,
// and a save that succeeds leaves no trace but the new content.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/ReplacementFile.h"
#include "platform/vcl/Graphic.h"

namespace {

namespace fs = std::filesystem;

// A graphic whose stored form is a given text; it can fail after writing it,
// and run something of the test's in the middle of a save.
class TTextGraphic : public TGraphic {
public:
    // The descriptor is a function-local static, built on the first call, so later calls answer
    // the same address. Its factory makes an empty TTextGraphic.
    static TGraphicClass Info() {
        static const TGraphicClassInfo info{"TTextGraphic", [] { return std::unique_ptr<TGraphic>(new TTextGraphic); }};
        return &info;
    }
    std::string ClassName() const override { return "TTextGraphic"; }
    TGraphicClass GraphicClass() const override { return Info(); }
    void Draw(TCanvas*, const TRect&) override {}
    bool GetEmpty() const override { return text.empty(); }
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
    void SetWidth(int32_t) override {}
    void SetHeight(int32_t) override {}
    void LoadFromStream(TStream*) override {}
    // The order matters to the tests: the text is handed to the stream first, then the hook runs,
    // then the exception is raised. A signal sent by the hook, or a failure, therefore strikes
    // when new content has already been given to the stream.
    void SaveToStream(TStream* stream) override {
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        if (duringSave) duringSave();
        if (failAfterWriting) throw EInvalidGraphicOperation("The picture cannot be written");
    }

    std::string text;
    bool failAfterWriting = false;
    // Empty unless a test sets it. SaveToStream checks it first, because calling an empty
    // std::function throws std::bad_function_call.
    std::function<void()> duringSave;
};

// A file that cannot be opened reads as an empty string. The tests compare with text that is not
// empty, so a missing file still shows up as a mismatch.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is closed at the end of its statement, so the content is written
// out before the mode is set. chmod is not subject to the umask, which gives the tests the exact
// mode they ask for. A failed ASSERT_EQ leaves this helper but not the test that called it.
void WriteFile(const fs::path& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// lstat reports a link itself rather than the file it names. Since the function returns a value it
// cannot use an ASSERT macro: on failure it records the error and returns the zeroed struct.
struct stat StatOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type that
// st_mode also carries.
mode_t ModeOf(const fs::path& path) { return StatOf(path).st_mode & 07777; }

// The iterator skips "." and ".." but reports other hidden names, which is how a leftover
// temporary file gets noticed. Its order is unspecified, hence the sort, so that whole lists can
// be compared.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The process's umask for the life of the guard.
class TUmask {
public:
    // umask sets the new mask and returns the previous one in the same call, which is the value to
    // put back.
    explicit TUmask(mode_t mask) : old_(::umask(mask)) {}
    ~TUmask() { ::umask(old_); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t old_;
};

// Files of this process cannot grow past limit bytes while the guard lives;
// a write beyond fails with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
    // The signal is ignored before the limit drops, so no write can meet the low limit while
    // SIGXFSZ would still end the process. Only the soft limit is lowered: an unprivileged process
    // may raise that again up to the hard limit, but could not raise a lowered hard limit.
    explicit TFileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in the reverse order: the limit goes up first, and only then can SIGXFSZ act as
    // before.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit and the handler a second time, at the wrong moment.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class GraphicSave : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters inside this buffer, so the string must be
        // writable and is the folder's real name afterwards.
        std::string pattern = testing::TempDir() + "korvane-save-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // A test may have left a folder read-only.
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
        ::chmod(folder_.c_str(), 0755);
        // Removing a file needs write permission on the folder that holds it, so the modes have to
        // be restored before this call.
        fs::remove_all(folder_);
    }

    fs::path folder_;
};

// 42 characters against the 3 of "new": a save that wrote over the old bytes without cutting the
// file would leave a tail that the content checks catch.
constexpr const char* kOldContent = "the old file, longer than what replaces it";
// Differs from the 0644 that a plain create gives under the common umask 022, and from a private
// 0600, so a mode that was not carried over is noticed.
constexpr mode_t kOldMode = 0640;

// One way for a save to fail: arrange prepares the graphic and may set up a size limit, then
// expectFailure runs the save and checks the exception. The limit is passed by reference to the
// test's own pointer, so it outlives arrange and is still in force during the save.
struct TFailedSave {
    const char* name;
    std::function<void(TTextGraphic&, std::unique_ptr<TFileSizeLimit>&)> arrange;
    std::function<void(const std::string& target, TGraphic&)> expectFailure;
};

TEST_F(GraphicSave, AFailedSaveLeavesTheReplacedFileAsItWasAndNoTemporaryFile) {
    const TFailedSave cases[] = {
        {"the graphic raises after writing",
         [](TTextGraphic& g, auto&) {
             g.text = "GIF89a partial";
             g.failAfterWriting = true;
         },
         [](const std::string& target, TGraphic& g) { EXPECT_THROW(g.SaveToFile(target), EInvalidGraphicOperation); }},
        {"a write falls short",
         [](TTextGraphic& g, auto& limit) {
             // 65536 bytes against a limit of 4096: the file can take the first 4096 at most, and
             // a write past that point fails with EFBIG, whose text is the "File too large"
             // expected below.
             g.text.assign(64 * 1024, 'x');
             limit = std::make_unique<TFileSizeLimit>(4096);
         },
         [](const std::string& target, TGraphic& g) {
             try {
                 g.SaveToFile(target);
                 ADD_FAILURE() << "no exception";
             } catch (const EWriteError& e) {
                 // The cause is named, not only that writing failed.
                 EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + target + "\". File too large");
             }
         }},
    };
    for (const TFailedSave& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder_ / "picture.gif";
        WriteFile(target, kOldContent, kOldMode);
        // Equal content and mode could also come from a fresh copy. An unchanged inode number
        // shows that the very same file is still there.
        const ino_t oldInode = StatOf(target).st_ino;
        TTextGraphic graphic;
        std::unique_ptr<TFileSizeLimit> limit;
        c.arrange(graphic, limit);
        c.expectFailure(target.string(), graphic);
        // Lifts the limit before the checks, so that nothing the process writes from here on, such
        // as test output, is cut short by it.
        limit.reset();
        EXPECT_EQ(ReadFile(target), kOldContent);
        EXPECT_EQ(ModeOf(target), kOldMode);
        EXPECT_EQ(StatOf(target).st_ino, oldInode);
        EXPECT_EQ(Entries(folder_), std::vector<std::string>{"picture.gif"});
    }
}

TEST_F(GraphicSave, ASaveReplacesTheContentWithTheOldModeOrThatOfAPlainCreate) {
    struct {
        const char* name;
        bool existing;
        mode_t oldMode;
        mode_t umask;
        // For a replaced file this is its old mode, whatever the umask. For a new file it is 0666
        // without the bits of the umask: 0666 with 027 taken away leaves 0640.
        mode_t expected;
    } const cases[] = {
        {"replaced file keeps an unusual mode", true, 0604, 022, 0604},
        {"replaced file keeps a narrow mode under a wide umask", true, 0600, 0, 0600},
        {"new file under umask 027", false, 0, 027, 0640},
        {"new file under umask 0", false, 0, 0, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder_ / "out.gif";
        // The cases share one name, so the result of the previous case has to go before a case
        // that expects no file. Removing a missing file is not an error.
        fs::remove(target);
        if (c.existing) WriteFile(target, kOldContent, c.oldMode);
        TTextGraphic graphic;
        graphic.text = "new";
        {
            // The guard spans just the save, so the umask under test has no effect on the
            // preparation or the checks.
            const TUmask mask(c.umask);
            graphic.SaveToFile(target.string());
        }
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(Entries(folder_), std::vector<std::string>{"out.gif"});
    }
}

TEST_F(GraphicSave, AFileThatCannotBeCreatedRaisesTheCreateErrorNamingTheTarget) {
    WriteFile(folder_ / "plain", "a file, not a folder", 0644);
    fs::create_directory(folder_ / "locked");
    WriteFile(folder_ / "locked" / "kept.gif", kOldContent, kOldMode);
    // Locked only after kept.gif was written, because creating a file needs write permission on
    // the folder.
    ASSERT_EQ(::chmod((folder_ / "locked").c_str(), 0555), 0);
    fs::create_directory(folder_ / "folder.gif");
    struct {
        const char* name;
        fs::path target;
        // The system's text for the error: ENOENT, ENOTDIR, EISDIR and EACCES in the order of the
        // cases.
        const char* reason;
        bool needsPermissions;
    } const cases[] = {
        {"missing folder", folder_ / "missing" / "x.gif", "No such file or directory", false},
        {"folder part is a file", folder_ / "plain" / "x.gif", "Not a directory", false},
        {"target is a folder", folder_ / "folder.gif", "Is a directory", false},
        {"read-only folder over an existing file", folder_ / "locked" / "kept.gif", "Permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root passes over permission bits, so the save into the read-only folder would succeed
        // and replace kept.gif. The case is left out then, and the checks after the loop still
        // hold.
        if (c.needsPermissions && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": permissions do not stop root\n";
            continue;
        }
        TTextGraphic graphic;
        graphic.text = "new";
        try {
            graphic.SaveToFile(c.target.string());
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.target.string() + "\". " + c.reason);
        }
    }
    EXPECT_EQ(ReadFile(folder_ / "locked" / "kept.gif"), kOldContent);
    EXPECT_EQ(Entries(folder_ / "locked"), std::vector<std::string>{"kept.gif"});
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"folder.gif", "locked", "plain"}));
}

TEST_F(GraphicSave, AFailedRenameRaisesTheCreateErrorAndRemovesTheTemporaryFile) {
    // The target becomes a folder while the graphic is being written.
    const fs::path target = folder_ / "late.gif";
    TTextGraphic graphic;
    graphic.text = "new";
    // The target does not exist when the save starts, so a check made at that point finds nothing
    // wrong. By the time the new file should take its place the name belongs to a folder, and a
    // file cannot be renamed over a folder. The file inside shows afterwards that the folder was
    // left alone.
    graphic.duringSave = [&] {
        fs::create_directory(target);
        WriteFile(target / "inside", "x", 0644);
    };
    try {
        graphic.SaveToFile(target.string());
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        // rfind with position 0 can match only at the start, so this is a test for the prefix. The
        // cause at the end of the message is left open and printed if the check fails.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + target.string() + "\". ", 0), 0u) << e.what();
    }
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"late.gif"});
    EXPECT_EQ(Entries(target), std::vector<std::string>{"inside"});
}

TEST_F(GraphicSave, ALinkIsKeptAndTheFileItNamesIsReplaced) {
    fs::create_directory(folder_ / "real");
    fs::create_directory(folder_ / "links");
    struct {
        const char* name;
        std::string linkText;  // relative to the links folder when not absolute
        fs::path real;
        bool realExists;
    } const cases[] = {
        {"absolute link", (folder_ / "real" / "a.gif").string(), folder_ / "real" / "a.gif", true},
        {"relative link", "../real/b.gif", folder_ / "real" / "b.gif", true},
        {"link to a link", "c-hop", folder_ / "real" / "c.gif", true},
        {"dangling link", "../real/d.gif", folder_ / "real" / "d.gif", false},
    };
    // The middle of a chain: "link to a link.gif" names c-hop, which names ../real/c.gif. Both
    // relative texts are resolved from the links folder, not from the working directory.
    fs::create_symlink("../real/c.gif", folder_ / "links" / "c-hop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.realExists) WriteFile(c.real, kOldContent, kOldMode);
        const fs::path link = folder_ / "links" / (std::string(c.name) + ".gif");
        fs::create_symlink(c.linkText, link);
        TTextGraphic graphic;
        graphic.text = "new";
        graphic.SaveToFile(link.string());
        EXPECT_TRUE(fs::is_symlink(link));
        // The link's own text must be unchanged too: a link made anew with another path to the
        // same file would pass the check above.
        EXPECT_EQ(fs::read_symlink(link), c.linkText);
        EXPECT_EQ(ReadFile(c.real), "new");
        // The file behind the dangling link is new, so its mode depends on the umask of the test
        // run and is not checked.
        if (c.realExists) {
            EXPECT_EQ(ModeOf(c.real), kOldMode);
        }
    }
    // d.gif was created through the dangling link. The exact list also shows that no temporary
    // file stayed beside the real files.
    EXPECT_EQ(Entries(folder_ / "real"), (std::vector<std::string>{"a.gif", "b.gif", "c.gif", "d.gif"}));
    // Four links made by the loop and c-hop. A sixth entry would be something a save left next to
    // the links.
    EXPECT_EQ(Entries(folder_ / "links").size(), 5u);
}

TEST_F(GraphicSave, APipeIsWrittenToNotReplaced) {
    const fs::path fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader that is there before the writer keeps what it writes.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the read end open without waiting for a writer. With a reader present,
    // opening the pipe for writing does not wait either, so one thread can play both sides.
    ASSERT_GE(reader, 0);
    TTextGraphic graphic;
    graphic.text = "through the pipe";
    // The 16 bytes fit in the pipe's own buffer, so the save can finish before anything is read.
    graphic.SaveToFile(fifo.string());
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read answers -1, which would become a huge length as size_t, so it counts as no
    // text.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"pipe"});
}


// --- Files private from the first moment, signals and kills ------------------

// Where a save puts its new file while it is written: without a name where
// the system allows it, else a hidden named one. A child process without
// /proc (in a mount namespace of its own) cannot link an unnamed file, so it
// takes the named one.
enum class TNewFile { Unnamed, Named };

const char* NameOf(TNewFile kind) { return kind == TNewFile::Unnamed ? "unnamed new file" : "named new file"; }

// Opens without O_CREAT, so the file must exist already. The text goes out in a single write
// because the kernel accepts an id map in one write only, and a short write counts as a failure.
bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// In a fresh mount namespace (inside a user namespace unless we are root),
// an empty file system over /proc.
bool HideProc() {
    // Both ids are read before unshare: inside a new user namespace without a map they would read
    // as the overflow id instead.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root first tries a mount namespace alone. If that is refused, as it can be in a container,
    // root takes the same way through a user namespace as everyone else.
    if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // An unprivileged process may write gid_map only after setgroups has been denied, so this
        // line has to come before the maps.
        WriteText("/proc/self/setgroups", "deny");
        // Maps one id to itself, for example "1000 1000 1", so the child keeps its user and group
        // and owns the same files as before.
        if (!WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return false;
    }
    // Makes the mounts private first, so that the one below does not spread to the parent's
    // namespace and hide /proc there too.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Comes last because the id maps above are written through /proc.
    return ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Differs from the codes 0 to 3 that the bodies return, so a skipped case cannot be mistaken for a
// result.
constexpr int kChildCannotHideProc = 77;

// Runs body in a child process, with /proc hidden for a named new file; the
// child exits with what body answers. Answers the child's wait status.
int InChild(TNewFile kind, const std::function<int()>& body) {
    // fork copies unwritten output along with the rest of the memory, so it is flushed while there
    // is only one process to print it.
    std::cout.flush();
    const pid_t child = ::fork();
    // The child works on a copy of the test's memory, so nothing body changes there, nor a failed
    // expectation, reaches the parent: its exit code or the signal that ended it has to carry the
    // result. _exit skips exit handlers and static destructors, which belong to the parent's run.
    if (child == 0) {
        if (kind == TNewFile::Named && !HideProc()) ::_exit(kChildCannotHideProc);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The exit code means something only if the child exited by itself, so WIFEXITED is asked first.
bool CannotHideProc(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kChildCannotHideProc; }

constexpr const char* kNoNamespace = "no mount namespace of our own can be made here, so no save can be kept "
                                     "from linking an unnamed file";

// Whether every file in folder but keep, and the descriptor, are closed to others.
bool PrivateWhileWritten(const fs::path& folder, const std::string& keep, int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || (info.st_mode & 077) != 0) return false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() == keep) continue;
        if (::lstat(entry.path().c_str(), &info) != 0 || (info.st_mode & 077) != 0) return false;
    }
    return true;
}

TEST_F(GraphicSave, TheNewFileIsClosedToOthersUntilItTakesTheTargetsPlace) {
    struct {
        const char* name;
        bool existing;
        mode_t oldMode;
        mode_t expected;
    } const cases[] = {
        {"a private target under umask 0", true, 0600, 0600},
        {"a target open to all under umask 0", true, 0666, 0666},
        {"a new file under umask 0", false, 0, 0666},
    };
    // The content goes out in two halves of 524288 bytes, so the rights can be checked with the
    // file empty and again when it is half written. The finished file has 1048576 bytes.
    constexpr size_t kHalf = 512 * 1024;
    for (TNewFile kind : {TNewFile::Unnamed, TNewFile::Named}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(NameOf(kind)) + ": " + c.name);
            const fs::path target = folder_ / "private.gif";
            fs::remove(target);
            if (c.existing) WriteFile(target, kOldContent, c.oldMode);
            // Child exit codes: 0 as expected, 1 open to others while written,
            // 2 a name where none was expected or the reverse, 3 a failed save.
            const int status = InChild(kind, [&] {
                // Under umask 0 nothing narrows the mode given at creation, so a file created too
                // wide is seen. The change stays in the child.
                const TUmask mask(0);
                const std::string half(kHalf, 's');
                try {
                    // Used directly rather than through SaveToFile, because the test needs the
                    // stream's descriptor and a pause between the two writes.
                    TReplacementFile file(target.string());
                    auto* stream = dynamic_cast<TBufferedWriteStream*>(file.Stream());
                    if (stream == nullptr) return 3;
                    if (!PrivateWhileWritten(folder_, "private.gif", stream->Handle())) return 1;
                    stream->WriteBuffer(half.data(), static_cast<int32_t>(half.size()));
                    if (!PrivateWhileWritten(folder_, "private.gif", stream->Handle())) return 1;
                    // Counts entries beyond the target. With an old file, 1 entry means unnamed
                    // and 2 mean named; without one, 0 and 1.
                    const bool named = Entries(folder_).size() > (c.existing ? 1u : 0u);
                    if (named != (kind == TNewFile::Named)) return 2;
                    stream->WriteBuffer(half.data(), static_cast<int32_t>(half.size()));
                    file.Commit();
                } catch (const std::exception&) {
                    return 3;
                }
                return 0;
            });
            if (CannotHideProc(status)) {
                std::cout << "[ SKIPPED  ] " << NameOf(kind) << ": " << kNoNamespace << "\n";
                // A refusal to hide /proc does not depend on the case, so the remaining cases of
                // this kind are not tried.
                break;
            }
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // Checked after Commit: the rights that were withheld during writing, such as those of
            // 0666, must be there now.
            EXPECT_EQ(ModeOf(target), c.expected);
            EXPECT_EQ(fs::file_size(target), 2 * kHalf);
            EXPECT_EQ(Entries(folder_), std::vector<std::string>{"private.gif"});
        }
    }
}

// A signal in the middle of a save, sent by the graphic while it writes.
TEST_F(GraphicSave, ASignalThatEndsTheProcessLeavesTheOldFileWholeAndNothingElse) {
    for (TNewFile kind : {TNewFile::Unnamed, TNewFile::Named}) {
        // The default action of these four is to end the process, and the child sets no handler of
        // its own.
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
            SCOPED_TRACE(std::string(NameOf(kind)) + ": " + strsignal(signal));
            const fs::path target = folder_ / "picture.gif";
            WriteFile(target, kOldContent, kOldMode);
            const int status = InChild(kind, [&] {
                TTextGraphic graphic;
                graphic.text.assign(1 << 20, 'n');
                graphic.duringSave = [signal] { ::raise(signal); };
                graphic.SaveToFile(target.string());
                // Reached only if the child outlives the signal. The child then exits normally and
                // the WIFSIGNALED check fails.
                return 0;
            });
            if (CannotHideProc(status)) {
                std::cout << "[ SKIPPED  ] " << NameOf(kind) << ": " << kNoNamespace << "\n";
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << "the signal did not end the child";
            // The child must die of the signal that was sent, not exit with a code after a
            // clean-up, so that whoever waits for it learns the true cause.
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(ReadFile(target), kOldContent);
            EXPECT_EQ(ModeOf(target), kOldMode);
            EXPECT_EQ(Entries(folder_), std::vector<std::string>{"picture.gif"});
        }
    }
}

// SIGKILL cannot be caught: an unnamed new file goes with the process, a named
// one stays until the next save of the same target removes it.
TEST_F(GraphicSave, AKilledSaveLeavesNothingOnceTheNextSaveOfTheTargetRan) {
    for (TNewFile kind : {TNewFile::Unnamed, TNewFile::Named}) {
        SCOPED_TRACE(NameOf(kind));
        const fs::path target = folder_ / "picture.gif";
        WriteFile(target, kOldContent, kOldMode);
        // A second target in the same folder, saved later to show that a save cleans up after its
        // own target only.
        WriteFile(folder_ / "other.gif", kOldContent, kOldMode);
        const int status = InChild(kind, [&] {
            TTextGraphic graphic;
            graphic.text.assign(1 << 20, 'k');
            graphic.duringSave = [] { ::raise(SIGKILL); };
            graphic.SaveToFile(target.string());
            return 0;
        });
        if (CannotHideProc(status)) {
            std::cout << "[ SKIPPED  ] " << NameOf(kind) << ": " << kNoNamespace << "\n";
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ReadFile(target), kOldContent);
        std::vector<std::string> left = Entries(folder_);
        if (kind == TNewFile::Unnamed) {
            EXPECT_EQ(left, (std::vector<std::string>{"other.gif", "picture.gif"}));
        } else {
            // The two pictures and the abandoned file. A dot sorts before letters, so the hidden
            // name is left[0].
            ASSERT_EQ(left.size(), 3u);
            EXPECT_EQ(left[0].rfind(".picture.gif.", 0), 0u) << left[0];
            EXPECT_EQ(ModeOf(folder_ / left[0]) & 077, 0u);
        }
        // A save of another file leaves it; the next save of the target does not.
        TTextGraphic graphic;
        // These saves run in the parent, outside the child's namespace and with /proc in view, so
        // the clean-up has to find a named leftover whichever kind of new file the next save uses
        // itself.
        graphic.text = "new";
        graphic.SaveToFile((folder_ / "other.gif").string());
        // Replacing other.gif neither adds nor removes a name, so the count stays at 2 after an
        // unnamed file and at 3 after a named one.
        EXPECT_EQ(Entries(folder_).size(), left.size());
        graphic.SaveToFile(target.string());
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"other.gif", "picture.gif"}));
        fs::remove(folder_ / "other.gif");
    }
}

TEST_F(GraphicSave, HiddenFilesOfLiveWritersAndOfOtherTargetsAreKept) {
    const fs::path target = folder_ / "picture.gif";
    WriteFile(target, kOldContent, kOldMode);
    // Another save of the target, still writing: it holds its lock.
    const fs::path live = folder_ / ".picture.gif.Live01.tmp";
    WriteFile(live, "being written", 0600);
    const int liveHandle = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(liveHandle, 0);
    // An flock lock belongs to the open file description, not to the process. A second open of the
    // same file therefore finds it taken, even though the save below runs in this very process.
    ASSERT_EQ(::flock(liveHandle, LOCK_EX), 0);
    // A hidden file of an earlier version, without a lock: kept while it is
    // recent, removed once it has not changed for a day.
    const fs::path recent = folder_ / ".picture.gif.Old001";
    const fs::path dayOld = folder_ / ".picture.gif.Old002";
    WriteFile(recent, "recent", 0600);
    WriteFile(dayOld, "old", 0600);
    // Access and modification time, both two days back and so well past the limit of one day.
    const timespec times[2] = {{::time(nullptr) - 2 * 24 * 3600, 0}, {::time(nullptr) - 2 * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dayOld.c_str(), times, 0), 0);
    // Names that only look alike.
    WriteFile(folder_ / ".picture.gif.bak", "not ours", 0600);
    // The hyphen sets this name apart from the six letters and digits of the names above, and
    // ".bak" has just three characters there.
    WriteFile(folder_ / ".picture.gif.Ab-123.tmp", "not ours", 0600);
    WriteFile(folder_ / ".other.gif.Abc123.tmp", "another target's", 0600);

    TTextGraphic graphic;
    graphic.text = "new";
    // The handle is closed only after this call, because closing it would release the lock and
    // turn the live file into a leftover.
    graphic.SaveToFile(target.string());
    ::close(liveHandle);
    EXPECT_EQ(ReadFile(target), "new");
    // Of the hidden files just .picture.gif.Old002 is gone. The list is in byte order, where
    // capitals come before small letters, so "Old001" stands before "bak".
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{".other.gif.Abc123.tmp", ".picture.gif.Ab-123.tmp",
                                                         ".picture.gif.Live01.tmp", ".picture.gif.Old001",
                                                         ".picture.gif.bak", "picture.gif"}));
}

// The one look of a writer of many files: every target's hidden files whose
// lock is free, nothing else.
TEST_F(GraphicSave, AFolderWideCleanUpRemovesTheFreeHiddenFilesOfEveryTarget) {
    // Nobody holds this file open, so its lock is free and it is the one entry the call should
    // remove.
    WriteFile(folder_ / ".frame-000.png.Abc123.tmp", "left by a kill", 0600);
    WriteFile(folder_ / ".frame-001.bmp.Xyz789.tmp", "being written", 0600);
    const int liveHandle = ::open((folder_ / ".frame-001.bmp.Xyz789.tmp").c_str(), O_RDONLY);
    ASSERT_GE(liveHandle, 0);
    ASSERT_EQ(::flock(liveHandle, LOCK_EX), 0);
    WriteFile(folder_ / ".frame-002.png.Old001", "an earlier version's", 0600);
    // Has the random part and the ending but no target name in front, so it does not count as a
    // replacement file.
    WriteFile(folder_ / ".Abc123.tmp", "no target", 0600);
    WriteFile(folder_ / "frame-000.png", "a picture", 0644);
    RemoveStaleReplacementsIn(folder_.string());
    ::close(liveHandle);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{".Abc123.tmp", ".frame-001.bmp.Xyz789.tmp",
                                                         ".frame-002.png.Old001", "frame-000.png"}));
}

// A program's own handlers are called, not replaced, and are back in place
// once the save is over; a signal the program ignores stays ignored.
TEST_F(GraphicSave, TheProgramsOwnSignalHandlersAreCalledAndPutBack) {
    const fs::path target = folder_ / "picture.gif";
    WriteFile(target, kOldContent, kOldMode);
    // Child exit codes: 0 as expected, 1 the handler not called, 2 a
    // disposition not put back, 3 the save failed.
    static volatile sig_atomic_t calls = 0;
    // Signal dispositions belong to the whole process, so the test changes them in a child and
    // leaves those of the test program alone.
    const int status = InChild(TNewFile::Named, [&] {
        struct sigaction own {};
        // The handler returns, so the save has to carry on after SIGINT and finish. Being a lambda
        // without captures it converts to a plain function pointer, and it can still reach calls
        // because that is static.
        own.sa_handler = [](int) { calls = calls + 1; };
        sigemptyset(&own.sa_mask);
        ::sigaction(SIGINT, &own, nullptr);
        ::signal(SIGHUP, SIG_IGN);
        TTextGraphic graphic;
        graphic.text = "new";
        graphic.duringSave = [] {
            ::raise(SIGINT);
            ::raise(SIGHUP);
        };
        try {
            graphic.SaveToFile(target.string());
        } catch (const std::exception&) {
            return 3;
        }
        // Exactly one call is expected: 0 would mean the handler was bypassed, 2 that the signal
        // was delivered to it twice.
        if (calls != 1) return 1;
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler != own.sa_handler) return 2;
        ::sigaction(SIGHUP, nullptr, &now);
        if (now.sa_handler != SIG_IGN) return 2;
        ::sigaction(SIGTERM, nullptr, &now);
        // The child never touched SIGTERM, so the default must be back after the save.
        if (now.sa_handler != SIG_DFL) return 2;
        return 0;
    });
    if (CannotHideProc(status)) GTEST_SKIP() << kNoNamespace;
    // If SIGINT or SIGHUP had met its default action during the save, the child would have been
    // ended by it and would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"picture.gif"});
}

TEST_F(GraphicSave, AFullDeviceIsNamedAsTheCause) {
    struct stat info {};
    // Asks for a character device, so that an ordinary file of that name is not taken for the
    // device that refuses writes with ENOSPC.
    if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) GTEST_SKIP() << "this system has no /dev/full";
    TTextGraphic graphic;
    graphic.text = "GIF89a";
    try {
        // Six bytes may reach the device only when the stream is flushed, so an error that shows
        // up that late has to be reported as well.
        graphic.SaveToFile("/dev/full");
        ADD_FAILURE() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". No space left on device");
    }
}

}  // namespace
