// Saving a graphic to a file: the file it replaces survives every failure,
// and a save that succeeds leaves no trace but the new content.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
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

#include "platform/vcl/Graphic.h"

namespace {

namespace fs = std::filesystem;

// A graphic whose stored form is a given text; it can fail after writing it,
// and run something of the test's in the middle of a save.
class TTextGraphic : public TGraphic {
public:
    // The class info is a function-local static, so each call returns the same pointer, and its
    // factory makes a new graphic with empty text.
    static TGraphicClass Info() {
        static const TGraphicClassInfo info{"TTextGraphic", [] { return std::unique_ptr<TGraphic>(new TTextGraphic); }};
        return &info;
    }
    std::string ClassName() const override { return "TTextGraphic"; }
    TGraphicClass GraphicClass() const override { return Info(); }
    void Draw(TCanvas*, const TRect&) override {}
    bool GetEmpty() override { return text.empty(); }
    int32_t GetWidth() override { return 0; }
    int32_t GetHeight() override { return 0; }
    void SetWidth(int32_t) override {}
    void SetHeight(int32_t) override {}
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream* stream) override {
        // The text goes out raw, with no length or terminator, so after a successful save the
        // file's content equals text byte for byte.
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        // The hook runs once the bytes are handed to the stream but before SaveToStream returns,
        // so what it changes on disk happens in mid-save.
        if (duringSave) duringSave();
        if (failAfterWriting) throw EInvalidGraphicOperation("The picture cannot be written");
    }

    std::string text;
    bool failAfterWriting = false;
    std::function<void()> duringSave;
};

// Returns an empty string for a file that cannot be opened, so a missing file shows up as a
// content mismatch rather than an exception.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of its statement, so the content is written out before
// chmod. The explicit chmod makes the mode exact whatever the umask is. A failed ASSERT here
// returns only from this helper, not from the calling test.
void WriteFile(const fs::path& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Uses lstat, so a symbolic link is reported as itself and not as the file it names. ASSERT needs
// a void function, hence EXPECT; on failure the caller gets a zeroed struct.
struct stat StatOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 0100640
// becomes 0640.
mode_t ModeOf(const fs::path& path) { return StatOf(path).st_mode & 07777; }

// Directory order is unspecified, so the names are sorted to compare with a fixed list. Hidden
// names are included, so a leftover temporary file in the folder shows up under any name.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The process's umask for the life of the guard.
class TUmask {
public:
    // umask can only be read by setting it, so one call installs the new mask and yields the old
    // one to restore.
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
    explicit TFileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // The signal must be ignored before the limit drops, because the default action of SIGXFSZ
        // ends the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse: the limit goes back up before the old handler returns, so
    // no write can meet the low limit with the default action in place.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Gives each test a fresh folder of its own, so a listing of it shows just what the test and its
// saves left there.
class GraphicSave : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "korvane-save-XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so pattern holds the real folder name only after
        // this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // A test may have left a folder read-only.
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
        ::chmod(folder_.c_str(), 0755);
        fs::remove_all(folder_);
    }

    fs::path folder_;
};

// Longer than "new" and "GIF89a partial", so writing over the old bytes without truncating would
// leave a visible tail.
constexpr const char* kOldContent = "the old file, longer than what replaces it";
// Differs from the 0644 that a plain create gives under umask 022, so losing the old mode would be
// noticed there.
constexpr mode_t kOldMode = 0640;

// One way for a save to fail. arrange prepares the graphic and may fill the caller's limit
// pointer, which keeps the guard alive after arrange returns; expectFailure then runs the save and
// checks its exception.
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
             // 65536 bytes against a limit of 4096, so the file cannot take the whole text.
             g.text.assign(64 * 1024, 'x');
             limit = std::make_unique<TFileSizeLimit>(4096);
         },
         [](const std::string& target, TGraphic& g) {
             try {
                 g.SaveToFile(target);
                 ADD_FAILURE() << "no exception";
             } catch (const EWriteError& e) {
                 EXPECT_STREQ(e.what(), SWriteError);
             }
         }},
    };
    for (const TFailedSave& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder_ / "picture.gif";
        WriteFile(target, kOldContent, kOldMode);
        // The inode tells an untouched file from one recreated with the same content and mode.
        const ino_t oldInode = StatOf(target).st_ino;
        TTextGraphic graphic;
        std::unique_ptr<TFileSizeLimit> limit;
        c.arrange(graphic, limit);
        c.expectFailure(target.string(), graphic);
        // Lifts the limit before the next case writes its files.
        limit.reset();
        EXPECT_EQ(ReadFile(target), kOldContent);
        EXPECT_EQ(ModeOf(target), kOldMode);
        EXPECT_EQ(StatOf(target).st_ino, oldInode);
        EXPECT_EQ(Entries(folder_), std::vector<std::string>{"picture.gif"});
    }
}

// An existing file hands its mode on whatever the umask; a new one gets 0666 without the umask
// bits, so 027 gives 0640 and 0 gives 0666.
TEST_F(GraphicSave, ASaveReplacesTheContentWithTheOldModeOrThatOfAPlainCreate) {
    struct {
        const char* name;
        bool existing;
        mode_t oldMode;
        mode_t umask;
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
        // Clears the previous case's file, or the new-file cases would be replacements. Removing a
        // file that is not there is no error.
        fs::remove(target);
        if (c.existing) WriteFile(target, kOldContent, c.oldMode);
        TTextGraphic graphic;
        graphic.text = "new";
        {
            // The mask covers just the save and is restored before the checks.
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
    // Mode 0555 still allows listing and reading, so the checks at the end work, but no entry can
    // be created or renamed in the folder. The file itself stays writable by its owner, so the
    // refusal has to come from the folder.
    ASSERT_EQ(::chmod((folder_ / "locked").c_str(), 0555), 0);
    fs::create_directory(folder_ / "folder.gif");
    struct {
        const char* name;
        fs::path target;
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
        // Root bypasses permission bits, so this row would not fail as expected. Skipping the row
        // alone keeps the other cases and the final checks running.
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
            // The message must carry the path as the caller gave it, not the name of a temporary
            // file.
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.target.string() + "\". " + c.reason);
        }
    }
    EXPECT_EQ(ReadFile(folder_ / "locked" / "kept.gif"), kOldContent);
    EXPECT_EQ(Entries(folder_ / "locked"), std::vector<std::string>{"kept.gif"});
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"folder.gif", "locked", "plain"}));
}

TEST_F(GraphicSave, AFailedRenameRaisesTheCreateErrorAndRemovesTheTemporaryFile) {
    // The target becomes a folder while the graphic is being written.
    const fs::path target = folder_ / "late.gif";
    TTextGraphic graphic;
    graphic.text = "new";
    // A file cannot be renamed over a folder, so the save fails at its last step. The target name
    // must still be free when the hook runs, and the file inside later shows that the folder was
    // left alone.
    graphic.duringSave = [&] {
        fs::create_directory(target);
        WriteFile(target / "inside", "x", 0644);
    };
    try {
        graphic.SaveToFile(target.string());
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        // rfind with position 0 tests for a prefix; the system's reason after it is left open.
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
    // The middle hop of the third case: its link names c-hop, which leads on to real/c.gif.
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
        // Compares the stored link text, so a link recreated with another spelling of the same
        // path would fail.
        EXPECT_EQ(fs::read_symlink(link), c.linkText);
        EXPECT_EQ(ReadFile(c.real), "new");
        if (c.realExists) {
            EXPECT_EQ(ModeOf(c.real), kOldMode);
        }
    }
    EXPECT_EQ(Entries(folder_ / "real"), (std::vector<std::string>{"a.gif", "b.gif", "c.gif", "d.gif"}));
    // The links of the four cases and c-hop, with no temporary file beside them.
    EXPECT_EQ(Entries(folder_ / "links").size(), 5u);
}

TEST_F(GraphicSave, APipeIsWrittenToNotReplaced) {
    const fs::path fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader that is there before the writer keeps what it writes.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TTextGraphic graphic;
    graphic.text = "through the pipe";
    graphic.SaveToFile(fifo.string());
    char buffer[64] = {};
    // The 16 bytes wait in the pipe's buffer after the save. With nothing to read, the
    // non-blocking read returns 0 or -1, which the next check turns into an empty string.
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"pipe"});
}

}  // namespace
