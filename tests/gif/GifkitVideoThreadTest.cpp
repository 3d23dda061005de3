// gifkit convert decodes a video's next frame on a thread of its own while the
// frame before is reduced and written, and codes and writes a frame on another
// while the next is reduced. These runs go through those hand-overs with the
// videos' lengths, cuts, rates and inputs a user gives, through a decoding
// error raised on that thread, and against --threads 1, which does every step
// in turn; `make tsan` runs them with gifkit built under ThreadSanitizer, whose
// reports would show on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GifkitRun.h"
#include "ScratchDir.h"
#include "ToolProcess.h"
#include "gif/GIFImage.h"

#ifdef KORVANE_GIFKIT
namespace {

namespace fs = std::filesystem;

int FrameCount(const std::string& path) {
    TGIFImage image;
    image.LoadFromFile(path);
    return image.FrameCount();
}

TEST(GifkitVideoThread, FramesDecodedAheadComeInOrderAndErrorsReachTheRun) {
    if (RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const ScratchDir scratch("video-thread");
    // FFV1 decodes on the calling thread; MPEG-4 part 2 also on libavcodec's own frame threads.
    const std::string ffv1 = scratch / "clip.mkv";
    const std::string mpeg4 = scratch / "clip.avi";
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i mandelbrot=size=64x48:rate=10 -t 2 -c:v ffv1 " + ffv1).status, 0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=20 -t 1.5 -c:v mpeg4 -q:v 3 " + mpeg4)
                  .status,
              0);
    const std::string bytes = ReadFile(ffv1);
    const std::string cut = scratch / "cut.mkv";
    WriteFile(cut, bytes.substr(0, bytes.size() * 6 / 10));

    const std::string out = scratch / "out.gif";
    // Every frame kept (none merged with the one before), so that each is counted.
    const std::string exact = "--quality 100 ";
    struct {
        std::string args;
        int frames;  // -1: the run fails with the message
        const char* message;
    } const cases[] = {
        {exact + ffv1, 20, nullptr},
        {exact + "--fps 5 --width 32 " + ffv1, 10, nullptr},
        {exact + "--start 0.5 --duration 0.5 " + ffv1, 5, nullptr},
        {exact + mpeg4, 30, nullptr},
        {exact + "- < " + mpeg4, 30, nullptr},
        {cut, -1, "cut.mkv: the video is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string first;
        // Twice: what is written must not depend on how the two threads meet.
        for (int run = 0; run < 2; ++run) {
            fs::remove(out);
            const ToolRun done = Gifkit("convert " + c.args + " " + out, true);
            EXPECT_EQ(done.out.find("ThreadSanitizer"), std::string::npos) << done.out;
            if (c.frames < 0) {
                EXPECT_EQ(done.status, 1);
                EXPECT_NE(done.out.find(c.message), std::string::npos) << done.out;
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            ASSERT_EQ(done.status, 0) << done.out;
            EXPECT_EQ(FrameCount(out), c.frames);
            if (run == 0) {
                first = ReadFile(out);
            } else {
                EXPECT_EQ(ReadFile(out), first);
            }
        }
    }
}

// The stages overlap, the output does not show it: the bytes of every kind of
// input (video, picture frames with transparency, a resized and matted GIF)
// are those of one thread doing every step in turn, on standard output too.
TEST(GifkitVideoThread, OverlappedStagesWriteTheBytesOfOneThread) {
    if (RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const ScratchDir scratch("video-stages");
    const std::string clip = scratch / "clip.mkv";
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i mandelbrot=size=96x64:rate=10 -t 2 -c:v ffv1 " + clip).status, 0);
    // Frames whose alpha moves: the frames are drawn whole on a cleared screen.
    const std::string frames = scratch / "frames";
    fs::create_directories(frames);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=80x60:rate=10 -t 1 -vf "
                         "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(mod(X+3*N,20),10),255,60)'\" " +
                         frames + "/f%02d.png")
                  .status,
              0);
    const std::string gif = scratch / "anim.gif";
    ASSERT_EQ(Gifkit("convert --quality 100 " + frames + " " + gif).status, 0);
    const std::string cases[] = {
        clip,
        "--quality 60 --colors 32 --fps 7 " + clip,
        frames,
        "--width 40 --matte '#336699' " + gif,
        "--start 0.5 --duration 1 " + clip,
        "--loop 3 " + clip + " " + frames,
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const ToolRun serial = Gifkit("convert --threads 1 " + args + " -");
        ASSERT_EQ(serial.status, 0);
        ASSERT_GT(serial.out.size(), 0u);
        for (int run = 0; run < 2; ++run) {
            const ToolRun overlapped = Gifkit("convert " + args + " -");
            EXPECT_EQ(overlapped.status, 0);
            EXPECT_TRUE(overlapped.out == serial.out) << overlapped.out.size() << " bytes, not " << serial.out.size();
        }
    }
    const ToolRun none = Gifkit("convert --threads 0 " + clip + " -", true);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.out.find("--threads needs a whole number from 1 to 256, not '0'"), std::string::npos) << none.out;
}

}  // namespace
#endif
