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

#include "PainterTestSupport.h"
#include "ScratchDir.h"
#include "ToolProcess.h"
#include "gif/GIFImage.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/PngImage.h"

using namespace korvane::win;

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

// --- Transparency kept

std::vector<uint8_t> PngPixels(const std::string& path) {
    TPngImage png;
    png.LoadFromFile(path);
    std::vector<uint8_t> bgra;
    for (int y = 0; y < png.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(png.Bitmap()->ScanLine(y));
        bgra.insert(bgra.end(), row, row + static_cast<size_t>(png.GetWidth()) * 4);
    }
    return bgra;
}

// As browsers show GIFs: the screen starts transparent and restoring the
// background makes a frame's area transparent again. ImageMagick fills the
// screen with the GIF's background colour instead, opaque where no frame
// has transparency. So where a composed PNG is opaque, ImageMagick's
// coalesced frame shows the same colour, opaque; where it is transparent,
// ImageMagick's is transparent or shows the background colour. Frames that
// restore the background are compared too.
bool ComparableWithAlpha(const std::string& file) {
    constexpr int64_t kMaxComposedPixels = 4'000'000;
    TGIFImage image;
    try {
        image.LoadFromFile(file);
    } catch (const std::exception&) {
        return false;
    }
    if (image.FrameCount() < 2) return false;
    if (int64_t{image.GetWidth()} * image.GetHeight() * image.FrameCount() > kMaxComposedPixels) return false;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->EffectiveColorMap()->ColorCount() == 0) return false;
    }
    return true;
}

TEST(GifkitFrames, ComposedPngsEqualImageMagickCoalesceInColourAndAlpha) {
    if (Shell("convert -version") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "the shared corpus is absent: " << kCorpus;
    const ScratchDir dir("frames");
    int compared = 0;
    int attempted = 0;
    int transparent = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        const std::string file = entry.path().string();
        if (entry.path().extension() != ".gif" || !ComparableWithAlpha(file)) continue;
        TGIFImage image;
        image.LoadFromFile(file);
        const int width = image.GetWidth();
        const int height = image.GetHeight();
        const COLORREF background = image.GlobalColorTable()->ColorCount() > 0
                                        ? ColorToRGB(image.BackgroundColor())
                                        : RGB(255, 255, 255);
        ++attempted;
        const std::string ours = dir / ("ours-" + std::to_string(attempted));
        const std::string theirs = dir / ("im-" + std::to_string(attempted) + ".rgba");
        if (Gifkit("frames --composed '" + file + "' " + ours) != 0) {
            ADD_FAILURE() << "gifkit failed on " << file;
            continue;
        }
        if (Shell("convert '" + file + "' -coalesce -depth 8 RGBA:" + theirs) != 0) continue;
        std::ifstream raw(theirs, std::ios::binary);
        const std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        const std::vector<std::string> steps = Files(ours);
        const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        if (rgba.size() != frameBytes * steps.size()) {
            ADD_FAILURE() << file << ": " << steps.size() << " steps of " << width << " x " << height << ", "
                          << rgba.size() << " bytes from ImageMagick";
            continue;
        }
        ++compared;
        bool anyTransparent = false;
        for (size_t s = 0; s < steps.size(); ++s) {
            const std::vector<uint8_t> bgra = PngPixels(ours + "/" + steps[s]);
            ASSERT_EQ(bgra.size(), frameBytes) << file;
            int mismatches = 0;
            for (size_t p = 0; p < frameBytes; p += 4) {
                const uint8_t* im = rgba.data() + s * frameBytes + p;
                const uint8_t* px = bgra.data() + p;
                if (px[3] == 0) {
                    anyTransparent = true;
                    if (im[3] != 0 && (im[3] != 255 || RGB(im[0], im[1], im[2]) != background)) ++mismatches;
                } else if (px[3] != 255 || im[3] != 255 || px[2] != im[0] || px[1] != im[1] || px[0] != im[2]) {
                    ++mismatches;
                }
            }
            EXPECT_EQ(mismatches, 0) << file << " step " << s;
        }
        if (anyTransparent) ++transparent;
    }
    EXPECT_GT(transparent, 0);
    std::printf("compared %d animations, %d with transparent pixels\n", compared, transparent);
}

// The screen's pixels after each step of a pass onto transparency, alpha
// included.
std::vector<std::vector<uint8_t>> TransparentSteps(TGIFImage& image) {
    std::vector<std::vector<uint8_t>> steps;
    TGIFComposedFrames frames(image, csTransparent);
    while (frames.Next()) {
        std::vector<uint8_t>& step = steps.emplace_back();
        for (int y = 0; y < frames.Screen().GetHeight(); ++y) {
            const auto* row = static_cast<const uint8_t*>(frames.Screen().ScanLine(y));
            step.insert(step.end(), row, row + static_cast<size_t>(frames.Screen().GetWidth()) * 4);
        }
    }
    return steps;
}

// 4 x 2, the background index 4 (white), every disposal and transparency:
// 0: the whole screen red, transparent (index 0) but for x = 0 and x = 3 of the top row.
// 1: lime at (1, 0) to (2, 0), restored to the background.
// 2: blue at (3, 1), restoring the previous picture.
// 3: yellow at (0, 1), kept.
std::unique_ptr<TGIFImage> TransparentAnimation() {
    using namespace painter_test;
    auto image = MakeAnimation(
        4, 2,
        {{.width = 4, .height = 2, .color = kBlack, .delay = 10, .disposal = fdKeep, .transparentIndex = kBlack,
          .loopCount = 0, .pixels = {{0, 0, kRed}, {3, 0, kRed}}},
         {.left = 1, .width = 2, .color = kLime, .delay = 10, .disposal = fdRestoreBackground},
         {.left = 3, .top = 1, .color = kBlue, .delay = 10, .disposal = fdRestorePrevious},
         {.top = 1, .color = kYellow, .delay = 10, .disposal = fdKeep}});
    image->ImageHeader()->SetBackgroundIndex(kWhite);
    return image;
}

// GIF -> frames -> GIF keeps the transparency: the composed PNGs made into a
// GIF again compose to the same pixels, alpha included, and a frame's own
// PNG made into a GIF is that frame with its transparent pixels.
TEST(GifkitFrames, TransparencySurvivesFramesAndConvertBack) {
    const ScratchDir dir("frames");
    auto source = TransparentAnimation();
    source->SaveToFile(dir / "source.gif");
    const std::vector<std::vector<uint8_t>> expected = TransparentSteps(*source);
    ASSERT_EQ(expected.size(), 4u);
    // Frame 0's pixel (1, 0) is transparent, and after frame 1 the background restored there is too.
    EXPECT_EQ(expected[0][1 * 4 + 3], 0);
    EXPECT_EQ(expected[2][1 * 4 + 3], 0);

    ASSERT_EQ(Gifkit("frames --composed " + (dir / "source.gif") + " " + (dir / "composed")), 0);
    ASSERT_EQ(Files(dir / "composed").size(), 4u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(PngPixels(dir / ("composed/frame-00" + std::to_string(i) + ".png")), expected[i]) << i;
    ASSERT_EQ(Gifkit("convert " + (dir / "composed") + " " + (dir / "back.gif")), 0);
    TGIFImage back;
    back.LoadFromFile(dir / "back.gif");
    EXPECT_EQ(TransparentSteps(back), expected);

    ASSERT_EQ(Gifkit("frames " + (dir / "source.gif") + " " + (dir / "own")), 0);
    ASSERT_EQ(Files(dir / "own").size(), 4u);
    ASSERT_EQ(Gifkit("convert " + (dir / "own/frame-000.png") + " " + (dir / "first.gif")), 0);
    TGIFImage first;
    first.LoadFromFile(dir / "first.gif");
    EXPECT_EQ(TransparentSteps(first), std::vector<std::vector<uint8_t>>{expected[0]});
    // A frame's own PNG has the frame's size.
    const std::vector<uint8_t> blue = PngPixels(dir / "own/frame-002.png");
    EXPECT_EQ(blue, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
}

// Pillow reads the composed PNGs as RGBA with the same alpha.
TEST(GifkitFrames, PillowReadsTheTransparencyOfTheComposedPngs) {
    const char* const python = "/usr/bin/python3";  // Debian's python3-pil lives there
    if (Shell(std::string(python) + " -c 'import PIL'") != 0)
        GTEST_SKIP() << "Pillow for /usr/bin/python3 is not installed (scripts/install-deps.sh installs it)";
    const ScratchDir dir("frames");
    auto source = TransparentAnimation();
    source->SaveToFile(dir / "source.gif");
    ASSERT_EQ(Gifkit("frames --composed " + (dir / "source.gif") + " " + (dir / "composed")), 0);
    const std::string script = dir / "alpha.py";
    std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "print(im.mode, ''.join('T' if p[3] == 0 else 'O' for p in im.getdata()))\n";
    const ProcessRun run = RunCommand(std::string(python) + " " + script + " " + (dir / "composed/frame-001.png"));
    EXPECT_EQ(run.status, 0);
    // After frame 1: red, lime, lime, red over a bottom row left transparent.
    EXPECT_EQ(run.out, "RGBA OOOOTTTT\n");
}

// A failed run takes away the folders it made and what it wrote into them;
// a folder that was there stays.
TEST(GifkitFrames, AFailedRunLeavesNoNewFolderBehind) {
    const ScratchDir dir("frames");
    const std::string hostile = std::string(KORVANE_TEST_DATA_DIR) + "/hostile/screen-20000-one-frame.gif";
    // 64 x 64: a plain frame, whose PNG is small, then one of noise, whose PNG
    // passes the file size limit set below.
    auto image = painter_test::MakeAnimation(64, 64, {{.width = 64, .height = 64, .delay = 1},
                                                      {.width = 64, .height = 64, .delay = 1}});
    uint32_t seed = 12345;
    TGIFSubImage* noisy = image->FrameAt(1);
    for (int32_t i = 0; i < noisy->IndexDataSize(); ++i) {
        seed = seed * 1103515245 + 12345;
        noisy->IndexData()[i] = static_cast<uint8_t>((seed >> 16) % 6);
    }
    image->SaveToFile(dir / "noisy.gif");
    struct Case {
        const char* name;
        std::string command;
    };
    const std::string gifkit = KORVANE_GIFKIT;
    const Case cases[] = {
        {"a missing file", gifkit + " frames " + (dir / "missing.gif") + " " + (dir / "new/a/b")},
        {"a screen past the drawing limit", gifkit + " frames --composed " + hostile + " " + (dir / "new/a/b")},
        // SIGXFSZ ignored: a write past the limit fails with EFBIG.
        {"a picture that cannot be written",
         "trap '' XFSZ; ulimit -f 4; " + gifkit + " frames --composed " + (dir / "noisy.gif") + " " +
             (dir / "new/a/b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shell(c.command), 1);
        EXPECT_FALSE(fs::exists(dir / "new"));
    }
    // Into a folder that was there the run keeps the pictures it wrote whole.
    fs::create_directory(dir / "there");
    EXPECT_EQ(Shell("trap '' XFSZ; ulimit -f 4; " + gifkit + " frames --composed " + (dir / "noisy.gif") + " " +
                    (dir / "there")),
              1);
    EXPECT_EQ(Files(dir / "there"), std::vector<std::string>{"frame-000.png"});
    // Without the limit the same run writes both.
    EXPECT_EQ(Gifkit("frames --composed " + (dir / "noisy.gif") + " " + (dir / "new/a/b")), 0);
    EXPECT_EQ(Files(dir / "new/a/b"), (std::vector<std::string>{"frame-000.png", "frame-001.png"}));
}

}  // namespace
