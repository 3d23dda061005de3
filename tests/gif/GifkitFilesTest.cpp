// gifkit and the files around it: a save that a signal or a kill interrupts
// leaves the old output whole and nothing beside it; a full disk is named as
// the cause; an input that changes while it is read ends no process with a
// signal, and one far larger than reading could accept is refused at once;
// the pictures of `gifkit frames` appear only complete.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GifkitRun.h"
#include "ScratchDir.h"
#include "ToolProcess.h"
#include "gif/GIFImage.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr const char* kOldOutput = "the old output, which must stay whole";

// An animation of noise, which LZW cannot shrink: frames x (side x side)
// bytes of pixels and about as many in the file.
void WriteNoiseGif(const std::string& path, int side, int frames) {
    TGIFImage image;
    image.ImageHeader()->SetLogicalWidth(static_cast<uint16_t>(side));
    image.ImageHeader()->SetLogicalHeight(static_cast<uint16_t>(side));
    for (int i = 0; i < 256; ++i)
        image.GlobalColorTable()->AppendColor(static_cast<TColor>(i | ((255 - i) << 8) | ((i * 7 & 255) << 16)));
    std::mt19937 random(7);
    for (int f = 0; f < frames; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->PlaceFrame(0, 0, static_cast<uint16_t>(side), static_cast<uint16_t>(side));
        uint8_t* pixels = frame->IndexData();
        for (int i = 0; i < side * side; ++i) pixels[i] = static_cast<uint8_t>(random());
        image.FrameList()->AppendItem(std::move(frame));
    }
    image.SaveToFile(path);
}

// gifkit started without a shell, so that a signal reaches it and not a shell.
pid_t StartGifkit(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KORVANE_GIFKIT};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Whether the process has a file of folder open other than those named in
// skip: a save has begun writing. A file without a name shows as
// "folder/#inode (deleted)".
bool WritesInto(pid_t pid, const std::string& folder, const std::vector<std::string>& skip) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        if (error) continue;
        const std::string text = target.string();
        if (text.rfind(folder + "/", 0) != 0) continue;
        bool skipped = false;
        for (const std::string& name : skip) skipped = skipped || text == folder + "/" + name;
        if (!skipped) return true;
    }
    return false;
}

// Whether the process holds a file of folder open or mapped.
bool ReadsFrom(pid_t pid, const std::string& folder) {
    if (WritesInto(pid, folder, {})) return true;
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    return maps.find(folder + "/") != std::string::npos;
}

// Waits until the process writes into folder, for at most a few seconds;
// false when it ended or never did.
bool AwaitWriting(pid_t pid, const std::string& folder, const std::vector<std::string>& skip) {
    for (int i = 0; i < 20000; ++i) {
        if (WritesInto(pid, folder, skip)) return true;
        int status = 0;
        // Reaped here when it ended: the caller then does not wait for it.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(100us);
    }
    return false;
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The large input, made once for the suite in a folder of its own.
class GifkitFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = testing::TempDir() + "gifkit-files-input-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // 24 frames of 640 x 640: about 10 MB, a save of a good part of a second.
        WriteNoiseGif(BigGif(), 640, 24);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    static std::string BigGif() { return (fs::path(folder_) / "big.gif").string(); }

    static std::string folder_;
};

std::string GifkitFiles::folder_;

TEST_F(GifkitFiles, ASignalOrAKillDuringALargeSaveLeavesTheOldOutputWholeAndNothingElse) {
    ScratchDir dir("gifkit-files");
    const std::string folder = fs::canonical(dir / "").string();
    fs::copy_file(BigGif(), dir / "in.gif");
    ASSERT_EQ(Gifkit("recode " + dir / "in.gif" + " " + dir / "reference.gif").status, 0);
    const std::string reference = ReadFile(dir / "reference.gif");
    struct {
        const char* command;
        std::vector<std::string> args;
    } const commands[] = {
        {"recode", {"recode", dir / "in.gif", dir / "out.gif"}},
        {"optimize", {"optimize", dir / "in.gif", dir / "out.gif"}},
    };
    for (const auto& command : commands) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGKILL}) {
            for (auto delay : {0us, 20000us}) {
                SCOPED_TRACE(std::string(command.command) + ", " + strsignal(signal) + " " +
                             std::to_string(delay.count()) + " us into the save");
                WriteFile(dir / "out.gif", kOldOutput);
                ::chmod((dir / "out.gif").c_str(), 0600);
                const pid_t pid = StartGifkit(command.args);
                ASSERT_GT(pid, 0);
                const bool saving = AwaitWriting(pid, folder, {"in.gif"});
                if (saving) {
                    std::this_thread::sleep_for(delay);
                    ::kill(pid, signal);
                    const int status = WaitFor(pid);
                    // It may have finished just before the signal came.
                    if (WIFSIGNALED(status)) {
                        EXPECT_EQ(WTERMSIG(status), signal);
                    }
                }
                const std::string out = ReadFile(dir / "out.gif");
                EXPECT_TRUE(out == kOldOutput || (command.command == std::string("recode") && out == reference) ||
                            (command.command != std::string("recode") && out.size() > 1000))
                    << "out.gif holds " << out.size() << " bytes";
                std::vector<std::string> left = dir.Entries();
                // A kill between naming the new file and renaming it may leave
                // a hidden file; the next save of the target removes it.
                if (signal == SIGKILL && left.size() > 3 && IsHidden(left[0])) {
                    ASSERT_EQ(Gifkit("recode " + dir / "in.gif" + " " + dir / "out.gif").status, 0);
                    left = dir.Entries();
                }
                EXPECT_EQ(left, (std::vector<std::string>{"in.gif", "out.gif", "reference.gif"}));
            }
        }
    }
}

TEST_F(GifkitFiles, AFullDiskIsNamedAsTheCause) {
    ScratchDir dir("gifkit-files");
    struct stat info {};
    if (::stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode)) {
        const ToolRun run = Gifkit("recode " + BigGif() + " /dev/full", true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("No space left on device"), std::string::npos) << run.out;
    } else {
        std::cout << "[ SKIPPED  ] /dev/full: this system has none\n";
    }
    // A small file system of its own, full before the output is complete: in
    // a mount namespace inside a user namespace, where the system allows one.
    if (!Available("unshare -rm true")) GTEST_SKIP() << "no mount namespace of our own can be made here";
    fs::create_directory(dir / "small");
    const std::string script = "mount -t tmpfs -o size=256k none " + dir / "small" + " && printf '" + kOldOutput +
                               "' > " + dir / "small/out.gif" + " && " + KORVANE_GIFKIT + " recode " + BigGif() +
                               " " + dir / "small/out.gif" + "; echo status \\$?; cat " + dir / "small/out.gif" +
                               "; echo; ls -A " + dir / "small";
    const ProcessRun run = RunCommand("unshare -rm sh -c \"" + script + "\" 2>&1");
    if (run.out.find("status") == std::string::npos) GTEST_SKIP() << "no tmpfs can be mounted here: " << run.out;
    EXPECT_NE(run.out.find("Cannot write file \"" + dir / "small/out.gif" + "\". No space left on device"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("status 1"), std::string::npos) << run.out;
    // The old file whole and alone.
    EXPECT_NE(run.out.find(std::string(kOldOutput) + "\nout.gif\n"), std::string::npos) << run.out;
}

TEST_F(GifkitFiles, AnInputThatShrinksWhileItIsReadEndsNoProcessWithASignal) {
    ScratchDir dir("gifkit-files");
    const std::string folder = fs::canonical(dir / "").string();
    const auto size = static_cast<off_t>(fs::file_size(BigGif()));
    struct {
        const char* command;
        std::vector<std::string> args;
    } const commands[] = {
        {"info", {"info", dir / "in.gif"}},
        {"recode", {"recode", dir / "in.gif", dir / "out.gif"}},
        {"optimize", {"optimize", dir / "in.gif", dir / "out.gif"}},
        {"frames", {"frames", dir / "in.gif", dir / "frames"}},
        {"convert", {"convert", dir / "in.gif", dir / "out.gif"}},
    };
    for (const auto& command : commands) {
        for (off_t left : {size / 2, off_t{0}}) {
            for (auto delay : {0us, 20000us}) {
                SCOPED_TRACE(std::string(command.command) + ", cut to " + std::to_string(left) + " bytes after " +
                             std::to_string(delay.count()) + " us");
                fs::copy_file(BigGif(), dir / "in.gif", fs::copy_options::overwrite_existing);
                const pid_t pid = StartGifkit(command.args);
                ASSERT_GT(pid, 0);
                // From the moment it opened the input.
                for (int i = 0; i < 20000 && !ReadsFrom(pid, folder); ++i) std::this_thread::sleep_for(50us);
                std::this_thread::sleep_for(delay);
                ASSERT_EQ(::truncate((dir / "in.gif").c_str(), left), 0);
                const int status = WaitFor(pid);
                ASSERT_TRUE(WIFEXITED(status)) << "ended by " << strsignal(WTERMSIG(status));
                EXPECT_LE(WEXITSTATUS(status), 1);
                fs::remove_all(dir / "frames");
            }
        }
    }
}

TEST_F(GifkitFiles, AnInputFarLargerThanReadingAcceptsIsRefusedBeforeItIsRead) {
    ScratchDir dir("gifkit-files");
    // 4 GiB of nothing behind a GIF header: a sparse file, written at once.
    const std::string sparse = dir / "sparse.gif";
    WriteFile(sparse, std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13));
    if (::truncate(sparse.c_str(), off_t{4} << 30) != 0) GTEST_SKIP() << "no sparse file of 4 GiB can be made here";
    const std::string message = "File size exceeds the reading limit";
    for (const std::string& command :
         {"info " + sparse, "info --json " + sparse, "recode " + sparse + " " + dir / "out.gif",
          "optimize " + sparse + " " + dir / "out.gif", "frames " + sparse + " " + dir / "frames",
          "convert " + sparse + " " + dir / "out.gif"}) {
        SCOPED_TRACE(command);
        // The message of the size, which is told before any byte is read.
        const ToolRun run = Gifkit(command, true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
}

// A pipe tells no size: it is read to its end (within the same bound) and
// loads as the file does.
TEST_F(GifkitFiles, APipedInputLoadsAsTheFileDoes) {
    const ProcessRun piped = RunCommand("cat " + BigGif() + " | " + KORVANE_GIFKIT + " info /dev/stdin");
    const ProcessRun file = RunCommand(std::string(KORVANE_GIFKIT) + " info " + BigGif());
    EXPECT_EQ(piped.status, 0);
    ASSERT_EQ(file.status, 0);
    // The same report but for the file's name on its first line.
    EXPECT_EQ(piped.out.substr(piped.out.find('\n')), file.out.substr(file.out.find('\n')));
}

// A picture file of `gifkit frames` is there complete or not at all, however
// the run ends: each one ends as its format ends.
TEST_F(GifkitFiles, FramesThatAKillInterruptsAreCompleteOrAbsent) {
    ScratchDir dir("gifkit-files");
    const std::string folder = fs::canonical(dir / "").string();
    for (const char* format : {"png", "bmp"}) {
        for (auto delay : {1000us, 20000us, 80000us}) {
            SCOPED_TRACE(std::string(format) + ", killed " + std::to_string(delay.count()) + " us in");
            fs::create_directory(dir / "frames");
            const pid_t pid = StartGifkit({"frames", "--format", format, BigGif(), dir / "frames"});
            ASSERT_GT(pid, 0);
            for (int i = 0; i < 20000 && !WritesInto(pid, folder + "/frames", {}); ++i)
                std::this_thread::sleep_for(50us);
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
            WaitFor(pid);
            for (const auto& entry : fs::directory_iterator(dir / "frames")) {
                const std::string name = entry.path().filename().string();
                if (IsHidden(name)) continue;  // a kill between naming and renaming
                const std::string bytes = ReadFile(entry.path().string());
                if (std::string(format) == "png") {
                    // The last chunk, IEND with its CRC.
                    EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12))
                        << name;
                } else {
                    ASSERT_GE(bytes.size(), 6u) << name;
                    uint32_t declared = 0;
                    std::memcpy(&declared, bytes.data() + 2, sizeof declared);
                    EXPECT_EQ(declared, bytes.size()) << name;
                }
            }
            fs::remove_all(dir / "frames");
        }
    }
}

TEST_F(GifkitFiles, FramesWrittenInFullLeaveNothingElse) {
    ScratchDir dir("gifkit-files");
    ASSERT_EQ(Gifkit("frames --format bmp " + BigGif() + " " + dir / "frames").status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "frames")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "frame-000.bmp");
    EXPECT_EQ(names.back(), "frame-023.bmp");
    // A frame of 640 x 640 at 8 bits: headers, 256 colours and the rows.
    EXPECT_EQ(fs::file_size(dir / "frames/frame-000.bmp"), 14u + 40u + 1024u + 640u * 640u);
}

}  // namespace
