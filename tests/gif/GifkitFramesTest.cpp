// gifkit frames: the files it writes for a small animation, and its composed
// steps against ImageMagick's coalesced frames on the corpus.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "gif/GIFImage.h"
#include "platform/vcl/Bitmap.h"

namespace fs = std::filesystem;

namespace {

// Runs the gifkit command line tool as a child process and checks its exit status and the bitmaps
// it leaves in a scratch folder. The first tests use a tiny two-frame GIF written from bytes, so
// each expected pixel is known by hand; another checks that a huge screen is refused. The last
// walks a corpus, filters it through Comparable, and sets each composed step beside the matching
// ImageMagick frame. That pairing rests on Files returning names in sorted order.
const std::string kCorpus = KORVANE_CORPUS_DIR;

// Returns the command's exit status, or -1 when the shell did not exit normally. As real exit
// statuses are 0 to 255, -1 cannot be mistaken for one. The redirection is appended to the text,
// so it covers the last command in it.
int Shell(const std::string& command) {
    const int raw = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The arguments go through the shell as they are, so a path that may hold spaces has to be quoted
// by the caller.
int Gifkit(const std::string& args) { return Shell(std::string(KORVANE_GIFKIT) + " " + args); }

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that was never created gives an empty list instead of an exception, so callers can
    // check for "nothing written" without knowing whether the folder exists.
    if (!fs::is_directory(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order. Sorting puts frame-000 before frame-001, so the
    // position in the list serves as the step number.
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<TBitmap> LoadBmp(const std::string& path) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(path);
    return bitmap;
}

// GIF89a, 2 x 1 screen, global table black, red, lime, blue (background 3).
// Frame 0: a loop extension, then the whole screen of index 1.
// Frame 1: a Graphic Control Extension (delay 5, keep), then x = 1 of index 2.
const std::vector<uint8_t> kTwoFrames = {
    'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x01, 0x00, 0x81, 0x03, 0x00,  // screen, 4 colours
    0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,  // the table
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',  // loop extension
    0x03, 0x01, 0x00, 0x00, 0x00,                                            // count 0
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00,              // 2 x 1 at 0, 0
    0x02, 0x02, 0x4C, 0x0A, 0x00,                                            // clear, 1, 1, end
    0x21, 0xF9, 0x04, 0x04, 0x05, 0x00, 0x00, 0x00,                          // keep, delay 5
    0x2C, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,              // 1 x 1 at 1, 0
    0x02, 0x02, 0x54, 0x01, 0x00,                                            // clear, 2, end
    0x3B};

std::string WriteFixture(const ScratchDir& dir) {
    const std::string path = dir / "two.gif";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // gifkit opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kTwoFrames.data()),
                                                static_cast<std::streamsize>(kTwoFrames.size()));
    return path;
}

TEST(GifkitFrames, WritesEachFramesOwnBitmap) {
    const ScratchDir dir("frames");
    ASSERT_EQ(Gifkit("frames --format bmp " + WriteFixture(dir) + " " + (dir / "out")), 0);
    ASSERT_EQ(Files(dir / "out"), (std::vector<std::string>{"frame-000.bmp", "frame-001.bmp"}));
    auto first = LoadBmp(dir / "out/frame-000.bmp");
    auto second = LoadBmp(dir / "out/frame-001.bmp");
    EXPECT_EQ(first->GetWidth(), 2);
    EXPECT_EQ(first->Canvas()->Pixels(1, 0), clRed);
    // Without --composed the bitmap has the frame's own size, so its x = 0 is x = 1 on the screen.
    EXPECT_EQ(second->GetWidth(), 1);
    EXPECT_EQ(second->Canvas()->Pixels(0, 0), clLime);
}

TEST(GifkitFrames, ComposedStepsShowThePictureOnTheScreen) {
    const ScratchDir dir("frames");
    // The loop extension asks for endless play; the tool shows one pass.
    ASSERT_EQ(Gifkit("frames --composed --format bmp " + WriteFixture(dir) + " " + (dir / "out")), 0);
    ASSERT_EQ(Files(dir / "out"), (std::vector<std::string>{"frame-000.bmp", "frame-001.bmp"}));
    auto first = LoadBmp(dir / "out/frame-000.bmp");
    auto second = LoadBmp(dir / "out/frame-001.bmp");
    ASSERT_EQ(second->GetWidth(), 2);
    EXPECT_EQ(first->Canvas()->Pixels(1, 0), clRed);
    // Frame 1 covers only x = 1; the red here is what frame 0 left on the screen.
    EXPECT_EQ(second->Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(second->Canvas()->Pixels(1, 0), clLime);
}

TEST(GifkitFrames, WritesPngByDefaultAndRefusesBadUsage) {
    const ScratchDir dir("frames");
    const std::string gif = WriteFixture(dir);
    ASSERT_EQ(Gifkit("frames " + gif + " " + (dir / "png")), 0);
    std::ifstream png(dir / "png/frame-000.png", std::ios::binary);
    // Starts as eight zero bytes, so a missing or short file fails the comparison below.
    std::string head(8, '\0');
    png.read(head.data(), 8);
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
    // Status 2 stands for bad usage, here an unsupported format and then a missing output folder;
    // status 1 is for an input that cannot be opened.
    EXPECT_EQ(Gifkit("frames --format gif " + gif + " " + (dir / "x")), 2);
    EXPECT_EQ(Gifkit("frames " + gif), 2);
    EXPECT_EQ(Gifkit("frames " + (dir / "missing.gif") + " " + (dir / "x")), 1);
}

TEST(GifkitFrames, RefusesToComposeOnAScreenPastTheDrawingLimit) {
    const ScratchDir dir("frames");
    const std::string hostile = std::string(KORVANE_TEST_DATA_DIR) + "/hostile/screen-20000-one-frame.gif";
    // The message is needed as well as the status, so this uses popen instead of Gifkit, with
    // standard error joined to the pipe.
    const std::string command = std::string(KORVANE_GIFKIT) + " frames --composed " + hostile + " " + (dir / "out") +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for the tool and gives a wait status, decoded as in Shell.
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(output.find("Drawing area of 20000 x 20000 pixels exceeds the drawing limit"), std::string::npos)
        << output;
    EXPECT_TRUE(Files(dir / "out").empty());
}

// --- Against ImageMagick

// Animations whose frames all have pixels, colours (a frame without any
// colour table has none defined) and no disposal method 2, small enough to
// compare quickly. Values 4 to 7 show as "not specified" on both sides.
bool Comparable(const std::string& file) {
    // Counted over all frames: 400 x 500 with 20 frames is exactly 4,000,000 and still passes, 21
    // frames do not.
    constexpr int64_t kMaxComposedPixels = 4'000'000;
    TGIFImage image;
    try {
        image.LoadFromFile(file);
    } catch (const std::exception&) {
        // A file our reader rejects is left out of the comparison, not reported as a failure.
        return false;
    }
    if (image.FrameCount() < 2) return false;
    // Widening the first factor makes the whole product 64-bit; 65535 x 65535 alone would overflow
    // 32 bits.
    if (int64_t{image.GetWidth()} * image.GetHeight() * image.FrameCount() > kMaxComposedPixels) return false;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->EffectiveColorMap()->ColorCount() == 0) return false;
        const TGIFGraphicControlExtension* control = frame->ControlExtension();
        if (control != nullptr && control->GetDisposalMethod() == fdRestoreBackground) return false;
    }
    return true;
}

TEST(GifkitFrames, ComposedStepsEqualImageMagickCoalesceWhereOpaque) {
    if (Shell("convert -version") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "the shared corpus is absent: " << kCorpus;
    const ScratchDir dir("frames");
    int compared = 0;
    // Numbers the output names, so it also counts files that are dropped later; compared counts
    // only those that reach the pixel check.
    int attempted = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        const std::string file = entry.path().string();
        if (entry.path().extension() != ".gif" || !Comparable(file)) continue;
        TGIFImage image;
        image.LoadFromFile(file);
        const int width = image.GetWidth();
        const int height = image.GetHeight();
        // Every file gets folders of its own: one that ImageMagick refuses leaves its steps behind.
        ++attempted;
        const std::string ours = dir / ("ours-" + std::to_string(attempted));
        const std::string theirs = dir / ("im-" + std::to_string(attempted) + ".rgba");
        if (Gifkit("frames --composed --format bmp '" + file + "' " + ours) != 0) {
            ADD_FAILURE() << "gifkit failed on " << file;
            continue;
        }
        // A file ImageMagick refuses is passed over, whereas a gifkit failure above is reported.
        if (Shell("convert '" + file + "' -coalesce -depth 8 RGBA:" + theirs) != 0) continue;
        std::ifstream raw(theirs, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        const std::vector<std::string> steps = Files(ours);
        const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        // Equal sizes mean equal step counts and keep the indexing below inside rgba. For 2 x 1
        // pixels and two steps, 8 x 2 = 16 bytes are expected.
        if (rgba.size() != frameBytes * steps.size()) {
            ADD_FAILURE() << file << ": " << steps.size() << " steps of " << width << " x " << height << ", "
                          << rgba.size() << " bytes from ImageMagick";
            continue;
        }
        ++compared;
        for (size_t s = 0; s < steps.size(); ++s) {
            auto bitmap = LoadBmp(ours + "/" + steps[s]);
            // Fixes the row layout at three bytes a pixel, which the x * 3 below relies on.
            bitmap->SetPixelFormat(pf24bit);
            int mismatches = 0;
            for (int y = 0; y < height; ++y) {
                const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
                for (int x = 0; x < width; ++x) {
                    // Skips whole steps, then rows, then pixels. On a 10 x 5 screen, step 2, y =
                    // 1, x = 3 starts at 2 * 200 + 13 * 4 = 452.
                    const uint8_t* im = rgba.data() + s * frameBytes + (static_cast<size_t>(y) * width + x) * 4;
                    if (im[3] != 0xFF) continue;  // not opaque in the GIF
                    const uint8_t* px = row + x * 3;  // blue, green, red
                    if (px[2] != im[0] || px[1] != im[1] || px[0] != im[2]) ++mismatches;
                }
            }
            EXPECT_EQ(mismatches, 0) << file << " step " << s;
        }
    }
    // Fails when every file was filtered out or refused, so the test cannot pass without comparing
    // anything.
    EXPECT_GT(compared, 0);
    std::printf("compared %d animations\n", compared);
}

}  // namespace
