// gifkit optimize as a user runs it: each step flag reaches the optimiser,
// the sizes it prints are those of the files, failures and bad usage leave
// the output as it was, and every optimised animation is read by giflib as
// our reader holds it, opens in Pillow, and plays in ImageMagick as the
// original does: the same pictures for the same hundredths of a second.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TwoPixelGif.h"
#include "ToolProcess.h"
#include "GifkitRun.h"
#include "SamePictures.h"
#include "ScratchDir.h"
#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFCommentExtension.h"

#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibMemory.h"
#endif

using namespace korvane::win;

namespace fs = std::filesystem;

namespace {

const std::string kCorpus = KORVANE_CORPUS_DIR;
const char* const kPython = "/usr/bin/python3";  // Debian's python3-pil lives there


// --- Animations made here -----------------------------------------------------

using PixelOf = std::function<uint8_t(int x, int y)>;

struct FrameSpec {
    int left, top, width, height;
    uint16_t delay;
    FrameDisposal disposal;
    int transparent = -1;  // the transparent index, -1 for none
    int localColors = 0;   // a local table of this many colours
    bool interlaced = false;
};

TColor ColorOf(int i) { return static_cast<TColor>((i * 37 % 256) | ((i * 91 % 256) << 8) | ((i * 53 % 256) << 16)); }

TGIFSubImage* AddFrame(TGIFImage& image, const FrameSpec& shape, const PixelOf& pixel) {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    for (int i = 0; i < shape.localColors; ++i) frame->LocalColorMap()->AppendColor(ColorOf(200 + i));
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    control->SetDelayTime(shape.delay);
    control->SetDisposalMethod(shape.disposal);
    if (shape.transparent >= 0) {
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(static_cast<uint8_t>(shape.transparent));
    }
    frame->Extensions()->AppendItem(std::move(control));
    frame->PlaceFrame(static_cast<uint16_t>(shape.left), static_cast<uint16_t>(shape.top),
                      static_cast<uint16_t>(shape.width), static_cast<uint16_t>(shape.height));
    frame->SetInterlaced(shape.interlaced);
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) frame->IndexData()[y * shape.width + x] = pixel(x, y);
    TGIFSubImage* raw = frame.get();
    image.FrameList()->AppendItem(std::move(frame));
    return raw;
}

void StartImage(TGIFImage& image, int width, int height, int globalColors) {
    image.ImageHeader()->SetLogicalWidth(static_cast<uint16_t>(width));
    image.ImageHeader()->SetLogicalHeight(static_cast<uint16_t>(height));
    for (int i = 0; i < globalColors; ++i) image.GlobalColorTable()->AppendColor(ColorOf(i));
}

void AddLoop(TGIFSubImage* frame) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
    loop->SetLoopCount(0);
    frame->Extensions()->AppendItem(std::move(loop));
}

void AddComment(TGIFSubImage* frame, const std::string& text) {
    auto comment = std::make_unique<TGIFCommentExtension>(frame);
    comment->CommentLines()->Add(text);
    frame->Extensions()->AppendItem(std::move(comment));
}

// What a screen recorder writes: every frame whole and opaque, a square
// moving over a chequered backdrop, the last frame a repeat of the one before.
void MovingSquare(TGIFImage& image) {
    constexpr int kWidth = 48, kHeight = 32, kFrames = 8, kSide = 8;
    StartImage(image, kWidth, kHeight, 16);
    for (int f = 0; f < kFrames; ++f) {
        const int at = 4 + 5 * std::min(f, kFrames - 2);
        TGIFSubImage* frame = AddFrame(image, {0, 0, kWidth, kHeight, 6, fdKeep}, [at](int x, int y) {
            if (x >= at && x < at + kSide && y >= 12 && y < 12 + kSide) return uint8_t{12};
            return static_cast<uint8_t>(1 + (x / 6 + y / 6) % 3);
        });
        if (f == 0) AddLoop(frame);
    }
}

// Layers of every kind: an opaque backdrop with a comment; a transparent
// frame with a wide transparent border, kept; a transparent one cleared to
// the background after it; an interlaced frame on a local table, restored to
// what was before it; and a last frame that repeats the backdrop but for a
// corner.
void Layers(TGIFImage& image) {
    constexpr int kWidth = 40, kHeight = 24;
    constexpr int kTransparent = 7;
    StartImage(image, kWidth, kHeight, 8);
    const PixelOf backdrop = [](int x, int y) { return static_cast<uint8_t>((x + 2 * y) / 9 % 6); };
    TGIFSubImage* first = AddFrame(image, {0, 0, kWidth, kHeight, 20, fdKeep}, backdrop);
    AddLoop(first);
    AddComment(first, "made for the optimiser");
    AddFrame(image, {5, 5, 14, 10, 15, fdKeep, kTransparent}, [](int x, int y) {
        return static_cast<uint8_t>(x >= 4 && x < 9 && y >= 3 && y < 7 ? 6 : kTransparent);
    });
    AddFrame(image, {24, 14, 10, 6, 10, fdRestoreBackground, kTransparent},
             [](int x, int y) { return static_cast<uint8_t>((x + y) % 3 == 0 ? kTransparent : 6); });
    AddFrame(image, {2, 2, 20, 11, 12, fdRestorePrevious, -1, 16, true},
             [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 16); });
    AddFrame(image, {0, 0, kWidth, kHeight, 25, fdKeep}, [&](int x, int y) {
        return x > 30 && y > 15 ? uint8_t{6} : backdrop(x, y);
    });
}

// --- What the readers see -----------------------------------------------------

// One frame as a reader holds it: bounds, timing, and its pixels as RGBA
// (red | green << 8 | blue << 16 | alpha << 24, 0 where transparent).
struct Frame {
    int left = 0, top = 0, width = 0, height = 0, delay = 0, disposal = 0;
    std::vector<uint32_t> pixels;
    bool operator==(const Frame&) const = default;
};

uint32_t Opaque(int r, int g, int b) { return static_cast<uint32_t>(r | g << 8 | b << 16) | 0xFF000000u; }

// A frame without pixels is written as its extensions alone, which other
// readers pass over: it is left out.
std::vector<Frame> OurFrames(const std::string& path) {
    TGIFImage image;
    image.LoadFromFile(path);
    std::vector<Frame> frames;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* source = image.FrameAt(i);
        if (source->IsEmpty()) continue;
        Frame frame{source->FrameLeft(), source->FrameTop(), source->FrameWidth(), source->FrameHeight(), 0, 0, {}};
        int transparent = -1;
        if (TGIFGraphicControlExtension* control = source->ControlExtension()) {
            frame.delay = control->GetDelayTime();
            frame.disposal = control->GetDisposalMethod();
            if (source->IsTransparent()) transparent = control->GetTransparentIndex();
        }
        TGIFColorMap* map = source->EffectiveColorMap();
        for (int32_t p = 0; p < source->IndexDataSize(); ++p) {
            const int index = source->IndexData()[p];
            const TColor c = index < map->ColorCount() ? map->ColorAt(index) : 0;
            frame.pixels.push_back(index == transparent ? 0 : Opaque(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

#ifdef KORVANE_HAVE_GIFLIB
std::optional<std::vector<Frame>> GiflibFrames(const std::string& path) {
    const std::string bytes = ReadFile(path);
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    MemoryReader input{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (gif == nullptr) return std::nullopt;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return std::nullopt;
    }
    std::vector<Frame> frames;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        Frame frame{saved.ImageDesc.Left, saved.ImageDesc.Top, saved.ImageDesc.Width, saved.ImageDesc.Height, 0, 0, {}};
        GraphicsControlBlock gcb{};
        int transparent = -1;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            frame.delay = gcb.DelayTime;
            frame.disposal = gcb.DisposalMode;
            transparent = gcb.TransparentColor;
        }
        const ColorMapObject* map = saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : gif->SColorMap;
        for (int p = 0; p < frame.width * frame.height; ++p) {
            const int index = saved.RasterBits[p];
            const GifColorType c = map != nullptr && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            frame.pixels.push_back(index == transparent ? 0 : Opaque(c.Red, c.Green, c.Blue));
        }
        frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return frames;
}
#endif

// Pillow decodes every frame; answers how many, or -1 when it fails.
int PillowFrameCount(const std::string& path) {
    const ProcessRun run = RunCommand(std::string(kPython) +
                                      " -c 'import sys\n"
                                      "from PIL import Image\n"
                                      "im = Image.open(sys.argv[1])\n"
                                      "for i in range(getattr(im, \"n_frames\", 1)):\n"
                                      "    im.seek(i); im.convert(\"RGBA\").tobytes()\n"
                                      "print(getattr(im, \"n_frames\", 1))' " +
                                      path + " 2>/dev/null");
    return run.status == 0 ? std::atoi(run.out.c_str()) : -1;
}

// One picture of an animation on the screen and how long it stays there.
struct Step {
    int hundredths;
    int width, height;
    std::string rgba;
};

// How long the component's painter shows a frame: no delay for the default
// time, a very short one for the shortest. The optimiser keeps what the
// painter shows; a frame it removes gives its time, so reckoned, to the
// frame before.
int ShownFor(int delay) { return delay == 0 ? kPainterDefaultDelay : std::max(delay, kPainterMinimumDelay); }

// ImageMagick's coalesced frames, one step per frame as long as it is shown,
// consecutive equal pictures merged into one step. None when it cannot read
// the file.
std::optional<std::vector<Step>> MagickTimeline(const std::string& path, const std::string& delaysFile) {
    const ProcessRun raw = RunCommand("convert " + path + " -coalesce -format '%w %h %T\\n' -write info:" +
                                      delaysFile + " -depth 8 rgba:- 2>/dev/null");
    if (raw.status != 0) return std::nullopt;
    std::istringstream lines(ReadFile(delaysFile));
    std::vector<Step> steps;
    size_t at = 0;
    int width = 0, height = 0, delay = 0;
    while (lines >> width >> height >> delay) {
        const size_t size = static_cast<size_t>(width) * height * 4;
        if (raw.out.size() - at < size) return std::nullopt;
        std::string picture = raw.out.substr(at, size);
        at += size;
        if (!steps.empty() && steps.back().width == width && steps.back().height == height &&
            steps.back().rgba == picture)
            steps.back().hundredths += ShownFor(delay);
        else
            steps.push_back(Step{ShownFor(delay), width, height, std::move(picture)});
    }
    if (steps.empty()) return std::nullopt;
    return steps;
}

// The optimised animation shows, hundredth by hundredth, what the original
// shows on every pixel the original makes opaque. A still picture shows for
// ever, whatever the delays say.
void ExpectSameTimeline(const std::vector<Step>& original, const std::vector<Step>& optimised) {
    if (original.size() == 1) {
        ASSERT_EQ(optimised.size(), 1u) << "a still picture became an animation";
    } else {
        int total = 0, optimisedTotal = 0;
        for (const Step& s : original) total += s.hundredths;
        for (const Step& s : optimised) optimisedTotal += s.hundredths;
        ASSERT_EQ(optimisedTotal, total) << "hundredths of one pass";
    }
    size_t a = 0, b = 0;
    int leftA = original[0].hundredths, leftB = optimised[0].hundredths, now = 0;
    while (a < original.size() && b < optimised.size()) {
        const Step& want = original[a];
        const Step& shown = optimised[b];
        ASSERT_EQ(shown.width, want.width) << "at " << now << " hundredths";
        ASSERT_EQ(shown.height, want.height) << "at " << now << " hundredths";
        int wrong = 0;
        size_t first = 0;
        for (size_t p = 0; p < want.rgba.size(); p += 4)
            if (want.rgba[p + 3] != 0 && want.rgba.compare(p, 4, shown.rgba, p, 4) != 0 && wrong++ == 0) first = p / 4;
        ASSERT_EQ(wrong, 0) << "pixels shown otherwise at " << now << " hundredths (steps " << a << " and " << b
                            << "), the first at " << first % static_cast<size_t>(want.width) << ","
                            << first / static_cast<size_t>(want.width);
        if (original.size() == 1) break;
        const int passed = std::min(leftA, leftB);
        now += passed;
        leftA -= passed;
        leftB -= passed;
        if (leftA == 0 && ++a < original.size()) leftA = original[a].hundredths;
        if (leftB == 0 && ++b < optimised.size()) leftB = optimised[b].hundredths;
    }
}

std::string MissingPeer() {
    if (!Available(std::string(kPython) + " -c 'import PIL'"))
        return "Pillow for /usr/bin/python3 is not installed (scripts/install-deps.sh installs it)";
    if (!Available("convert -version"))
        return "ImageMagick's convert is not installed (scripts/install-deps.sh installs it)";
#ifndef KORVANE_HAVE_GIFLIB
    return "giflib was not found when the tests were built";
#endif
    return "";
}

// Optimises original with every step and checks what each reader makes of
// the result.
void CheckOptimised(const std::string& original, const ScratchDir& scratch) {
    SCOPED_TRACE(original);
    const std::string optimised = scratch / "optimised.gif";
    fs::remove(optimised);
    const ToolRun run = Gifkit("optimize " + original + " " + optimised);
    ASSERT_EQ(run.status, 0) << Gifkit("optimize " + original + " " + optimised, true).out;

    std::vector<Frame> ours;
    try {
        ours = OurFrames(optimised);
    } catch (const std::exception& e) {
        FAIL() << "we cannot read the optimised file: " << e.what();
    }
#ifdef KORVANE_HAVE_GIFLIB
    const auto giflib = GiflibFrames(optimised);
    ASSERT_TRUE(giflib.has_value()) << "giflib cannot read the optimised file";
    EXPECT_TRUE(*giflib == ours) << "giflib reads other frames than we do";
#endif
    EXPECT_EQ(PillowFrameCount(optimised), static_cast<int>(ours.size())) << "Pillow's frames";

    const auto before = MagickTimeline(original, scratch / "delays.txt");
    ASSERT_TRUE(before.has_value()) << "ImageMagick cannot read the original";
    const auto after = MagickTimeline(optimised, scratch / "delays.txt");
    ASSERT_TRUE(after.has_value()) << "ImageMagick cannot read the optimised file";
    ExpectSameTimeline(*before, *after);
}

// --- The command ----------------------------------------------------------------

// 8 x 6 on a global table of 16 colours of which a few are used: an opaque
// frame with a comment, an opaque frame that repeats it but for a 2 x 2
// block, and a transparent frame whose only visible pixels are two at (4, 2)
// and (5, 3).
void StepFixture(TGIFImage& image) {
    constexpr int kWidth = 8, kHeight = 6;
    constexpr int kTransparent = 7;
    StartImage(image, kWidth, kHeight, 16);
    const PixelOf stripes = [](int x, int y) { return static_cast<uint8_t>((x + y) % 3); };
    TGIFSubImage* first = AddFrame(image, {0, 0, kWidth, kHeight, 10, fdKeep}, stripes);
    AddLoop(first);
    AddComment(first, "a comment");
    AddFrame(image, {0, 0, kWidth, kHeight, 10, fdKeep}, [&](int x, int y) {
        return x >= 2 && x < 4 && y >= 2 && y < 4 ? uint8_t{3} : stripes(x, y);
    });
    AddFrame(image, {0, 0, kWidth, kHeight, 10, fdKeep, kTransparent}, [](int x, int y) {
        return static_cast<uint8_t>((x == 4 && y == 2) || (x == 5 && y == 3) ? 4 : kTransparent);
    });
}

bool HasComment(TGIFSubImage* frame) {
    for (int32_t k = 0; k < frame->Extensions()->ItemCount(); ++k)
        if (dynamic_cast<TGIFCommentExtension*>(frame->Extensions()->ExtensionAt(k)) != nullptr) return true;
    return false;
}

// `gifkit info --json` of a file without its "file" field.
std::string InfoWithoutName(const std::string& file) {
    std::string json = Gifkit("info --json " + file).out;
    const std::string field = "\"file\":\"" + file + "\",";
    const size_t at = json.find(field);
    if (at != std::string::npos) json.erase(at, field.size());
    return json;
}

TEST(GifkitOptimize, EachStepOptionRunsItsStepAndNoneRunsAllFour) {
    const ScratchDir scratch("optimize");
    const std::string in = scratch / "in.gif";
    {
        TGIFImage image;
        StepFixture(image);
        image.SaveToFile(in);
    }
    struct {
        const char* options;
        bool trim, hide, cleanUp, colorMaps;
    } const cases[] = {
        {"--trim", true, false, false, false},
        {"--hide", false, true, false, false},
        {"--cleanup", false, false, true, false},
        {"--colormaps", false, false, false, true},
        {"--hide --trim", true, true, false, false},
        {"", true, true, true, true},
        {"--trim --hide --cleanup --colormaps", true, true, true, true},
        {"-- ", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = scratch / "out.gif";
        ASSERT_EQ(Gifkit("optimize " + std::string(c.options) + " " + in + " " + out).status, 0);
        TGIFImage image;
        image.LoadFromFile(out);
        ASSERT_EQ(image.FrameCount(), 3);
        EXPECT_EQ(image.FrameAt(2)->FrameBoundsRect() == Rect(4, 2, 6, 4), c.trim);
        EXPECT_EQ(image.FrameAt(1)->IsTransparent(), c.hide);
        EXPECT_EQ(!HasComment(image.FrameAt(0)), c.cleanUp);
        // The logical screen's packed byte: the global table's sort flag.
        constexpr size_t kScreenPacked = 10;
        constexpr char kSortFlag = 0x08;
        EXPECT_EQ((ReadFile(out).at(kScreenPacked) & kSortFlag) != 0, c.colorMaps);
        EXPECT_EQ(image.GlobalColorTable()->ColorCount() < 16, c.colorMaps);
    }

    // The run-length encoder writes other bytes of the same frames.
    const std::string lzw = scratch / "lzw.gif";
    const std::string rle = scratch / "rle.gif";
    ASSERT_EQ(Gifkit("optimize --encoder lzw " + in + " " + lzw).status, 0);
    ASSERT_EQ(Gifkit("optimize --encoder rle " + in + " " + rle).status, 0);
    EXPECT_NE(ReadFile(rle), ReadFile(lzw));
    EXPECT_EQ(InfoWithoutName(rle), InfoWithoutName(lzw));
    EXPECT_EQ(ReadFile(scratch / "out.gif"), ReadFile(lzw)) << "LZW is the default";
}

TEST(GifkitOptimize, PrintsTheSizesOfBothFilesAndTheirRatio) {
    const ScratchDir scratch("optimize");
    const std::string in = scratch / "in.gif";
    {
        TGIFImage image;
        MovingSquare(image);
        image.SaveToFile(in);
    }
    const std::string out = scratch / "out.gif";
    const ToolRun run = Gifkit("optimize " + in + " " + out);
    ASSERT_EQ(run.status, 0);
    const uintmax_t inBytes = fs::file_size(in), outBytes = fs::file_size(out);
    std::array<char, 32> ratio{};
    std::snprintf(ratio.data(), ratio.size(), "%.4f", static_cast<double>(outBytes) / static_cast<double>(inBytes));
    EXPECT_EQ(run.out, in + ": " + std::to_string(inBytes) + " bytes\n" + out + ": " + std::to_string(outBytes) +
                           " bytes\nratio: " + ratio.data() + "\n");
    // Without a terminal there is no progress bar, and nothing else goes to
    // standard error.
    EXPECT_EQ(Gifkit("optimize " + in + " " + out, true).out, "");

    // A device has no size to read back: the bytes written are counted, and
    // the report goes to standard error, where it cannot end up in the GIF.
    const ToolRun device = Gifkit("optimize " + in + " /dev/null", true);
    ASSERT_EQ(device.status, 0);
    EXPECT_NE(device.out.find("/dev/null: " + std::to_string(outBytes) + " bytes\n"), std::string::npos) << device.out;
    EXPECT_EQ(Gifkit("optimize " + in + " /dev/null").out, "");
}

TEST(GifkitOptimize, AFailureGivesOneNamesTheFileAndLeavesTheOutputAsItWas) {
    const ScratchDir scratch("optimize");
    WriteFile(scratch / "text.gif", "not a picture at all");
    WriteFile(scratch / "truncated.gif", kTwoPixels.substr(0, 16));
    // Codes clear 4, 0, 3, end 5: index 3 lies outside the table; it is no
    // failure (see PixelsPastTheirTableAreWrittenToShowTheSame), and it stays
    // in the folder.
    std::string badIndex = kTwoPixels;
    badIndex[kFirstCodeByte] = '\xC4';
    WriteFile(scratch / "bad-index.gif", badIndex);
    WriteFile(scratch / "good.gif", kTwoPixels);
    fs::create_directory(scratch / "folder");
    const std::vector<std::string> inputs = {"bad-index.gif", "folder", "good.gif", "text.gif", "truncated.gif"};
    struct {
        const char* name;
        std::string in;
        std::string out;
        const char* message;  // on standard error, after the file it concerns
    } const cases[] = {
        {"not a GIF", scratch / "text.gif", scratch / "out.gif", "text.gif: Invalid GIF signature"},
        {"cut off in the colour table", scratch / "truncated.gif", scratch / "out.gif",
         "truncated.gif: Premature end of data"},
        {"missing input", scratch / "none.gif", scratch / "out.gif", "none.gif: Cannot open file"},
        {"input is a folder", scratch / "folder", scratch / "out.gif", "folder: Cannot open file"},
        {"missing output folder", scratch / "good.gif", scratch / "missing/out.gif",
         "missing/out.gif: Cannot create file"},
        {"output is a folder", scratch / "good.gif", scratch / "folder", "folder: Cannot create file"},
    };
    for (const bool outExists : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (outExists ? ", over an existing file" : ""));
            const bool outIsFile = c.out != scratch / "folder";
            const bool canExist = outIsFile && fs::exists(fs::path(c.out).parent_path());
            if (outIsFile) fs::remove(c.out);
            if (outExists && canExist) WriteFile(c.out, "the previous output");
            const ToolRun errors = Gifkit("optimize " + c.in + " " + c.out, true);
            EXPECT_EQ(errors.status, 1);
            EXPECT_NE(errors.out.find("gifkit: "), std::string::npos) << errors.out;
            EXPECT_NE(errors.out.find(c.message), std::string::npos) << errors.out;
            EXPECT_EQ(Gifkit("optimize " + c.in + " " + c.out).out, "") << "no sizes after a failure";
            if (outExists && canExist) {
                EXPECT_EQ(ReadFile(c.out), "the previous output");
            } else if (outIsFile) {
                EXPECT_FALSE(fs::exists(c.out));
            }
            if (outIsFile) fs::remove(c.out);
            EXPECT_EQ(scratch.Entries(), inputs) << "no file left behind";
        }
    }
}

TEST(GifkitOptimize, BadUsageGivesTwoAndWritesNothing) {
    const ScratchDir scratch("optimize");
    const std::string in = scratch / "in.gif";
    const std::string out = scratch / "out.gif";
    WriteFile(in, kTwoPixels);
    struct {
        std::string args;
        const char* message;
    } const cases[] = {
        {"optimize", "optimize needs IN and OUT"},
        {"optimize " + in, "optimize needs IN and OUT"},
        {"optimize --trim " + in, "optimize needs IN and OUT"},
        {"optimize " + in + " " + out + " " + scratch / "extra.gif", "optimize needs IN and OUT"},
        {"optimize --encoder", "--encoder needs lzw or rle"},
        {"optimize " + in + " " + out + " --encoder", "--encoder needs lzw or rle"},
        {"optimize --encoder zip " + in + " " + out, "unknown encoder: zip"},
        {"optimize --Trim " + in + " " + out, "unknown option for optimize: --Trim"},
        {"optimize --reduce mono " + in + " " + out, "unknown option for optimize: --reduce"},
        {"optimize --lossy=10001 " + in + " " + out, "--lossy needs a level from 0 to 10000: 10001"},
        {"optimize --lossy=-1 " + in + " " + out, "--lossy needs a level from 0 to 10000: -1"},
        {"optimize --lossy= " + in + " " + out, "--lossy needs a level from 0 to 10000: "},
        {"optimize --lossy=20x " + in + " " + out, "--lossy needs a level from 0 to 10000: 20x"},
        {"optimize --lossy 20 " + in + " " + out, "optimize needs IN and OUT"},
        {"optimise " + in + " " + out, "unknown command: optimise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Gifkit(c.args, true);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Try 'gifkit --help'."), std::string::npos) << run.out;
    }
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"in.gif"});

    const std::string helps[] = {"--help", "optimize --help", "optimize -h", "optimize --trim -h " + in + " " + out};
    for (const std::string& help : helps) {
        SCOPED_TRACE(help);
        const ToolRun run = Gifkit(help);
        EXPECT_EQ(run.status, 0);
        for (const char* text : {"optimize [--trim] [--hide] [--cleanup] [--colormaps] [--smallest-frames]\n"
                                 "           [--share-colormaps] [--transparent-index] [--keep-full-table]\n"
                                 "           [--lossy[=N]] [--encoder lzw|rle] IN OUT",
                                 "comments, plain-text extensions", "application extensions other than the loop count",
                                 "a one-frame image loses its loop"})
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"in.gif"});
}

// --- The readers ----------------------------------------------------------------

TEST(GifkitOptimize, AnimationsMadeHereLookTheSameToEveryReader) {
    if (const std::string missing = MissingPeer(); !missing.empty()) GTEST_SKIP() << missing;
    const ScratchDir scratch("optimize");
    const struct {
        const char* name;
        void (*build)(TGIFImage&);
    } cases[] = {{"moving-square.gif", MovingSquare}, {"layers.gif", Layers}};
    for (const auto& c : cases) {
        TGIFImage image;
        c.build(image);
        const std::string original = scratch / c.name;
        image.SaveToFile(original);
        CheckOptimised(original, scratch);
        // Both lose what repeats the frame before.
        EXPECT_LT(fs::file_size(scratch / "optimised.gif"), fs::file_size(original)) << c.name;
    }
}

TEST(GifkitOptimize, CorpusAnimationsLookTheSameToEveryReader) {
    // Disposals of every kind, local tables, interlacing, frames reaching past
    // the screen, comments, XMP data and unknown application extensions.
    const char* const files[] = {
        "ancell-gif-test-suite/dispose-restore-previous.gif",
        "libgd/gif-conformance/valid/dispose_background.gif",
        "serenity-gifsuite/gifsuite_files/animated_transparent_frame_restoreprev_loop.gif",
        "serenity-gifsuite/gifsuite_files/animated_interlaced_loop.gif",
        "blink/animated-10color.gif",
        "blink/animated-gif-with-offsets.gif",
        "libvips/cogs.gif",
        "image-gif/samples/beacon_xmp.gif",
        "pillow/second_frame_comment.gif",
        "gdk-pixbuf/test-animation.gif",
        "wuffs/muybridge.gif",
        "giflib/pic/fire.gif",
    };
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "corpus not present: " << kCorpus;
    if (const std::string missing = MissingPeer(); !missing.empty()) GTEST_SKIP() << missing;
    const ScratchDir scratch("optimize");
    for (const char* name : files) {
        const std::string original = kCorpus + "/" + name;
        if (!fs::exists(original)) {
            ADD_FAILURE() << "corpus file missing: " << original;
            continue;
        }
        CheckOptimised(original, scratch);
    }
}

TEST(GifkitOptimize, NeverWritesMoreThanItsInputAndSaysSoWhenNothingPays) {
    const ScratchDir scratch("optimize");
    const std::string in = scratch / "in.gif";
    {
        TGIFImage image;
        MovingSquare(image);
        image.SaveToFile(in);
    }
    // Optimised once, the file has nothing more to give: the second run
    // writes its bytes as they are.
    const std::string once = scratch / "once.gif";
    const std::string twice = scratch / "twice.gif";
    ASSERT_EQ(Gifkit("optimize " + in + " " + once).status, 0);
    const ToolRun again = Gifkit("optimize " + once + " " + twice);
    ASSERT_EQ(again.status, 0);
    EXPECT_LE(fs::file_size(twice), fs::file_size(once));
    if (fs::file_size(twice) == fs::file_size(once)) {
        EXPECT_EQ(ReadFile(twice), ReadFile(once));
        EXPECT_NE(again.out.find("(the input unchanged: optimising did not make it smaller)"), std::string::npos)
            << again.out;
    }
    // A file the steps can only make larger: one tiny frame in a file
    // written tightly by hand.
    const std::string tight = scratch / "tight.gif";
    WriteFile(tight, kTwoPixels);
    const std::string out = scratch / "out.gif";
    for (const char* options : {"", "--trim --hide --cleanup --colormaps ", "--encoder rle "}) {
        SCOPED_TRACE(options);
        const ToolRun run = Gifkit(std::string("optimize ") + options + tight + " " + out);
        ASSERT_EQ(run.status, 0);
        EXPECT_LE(fs::file_size(out), kTwoPixels.size());
    }
    const ToolRun rle = Gifkit("optimize --encoder rle " + tight + " " + out);
    EXPECT_EQ(ReadFile(out), kTwoPixels);
    EXPECT_NE(rle.out.find("unchanged"), std::string::npos) << rle.out;
}

// Pixels past their colour table show black in our painter (as in browsers);
// every run writes them with a table that holds them, black past its colours,
// so that the output shows the same pictures and every reader agrees on them:
// giflib reads the frames we read, and ImageMagick, which refuses the input
// ("invalid colormap index"), reads the output. Where the wider table makes
// the file no smaller, the input's own bytes are the output, as ever.
TEST(GifkitOptimize, PixelsPastTheirTableAreWrittenToShowTheSame) {
    const ScratchDir scratch("optimize");
    // The two pixels with 3 as the second (codes clear 4, 0, 3, end 5), past
    // the global table of two colours.
    std::string pastTable = kTwoPixels;
    pastTable[kFirstCodeByte] = '\xC4';
    const std::string fixture = scratch / "past-table.gif";
    WriteFile(fixture, pastTable);
    const std::string data = KORVANE_TEST_DATA_DIR;
    const std::string out = scratch / "out.gif";
    for (const std::string& in : {fixture, data + "/optimizer/pixels-past-the-table.gif",
                                  data + "/optimizer/table-of-stray-pixels.gif"}) {
        for (const char* options : {"", "--lossy ", "--trim --hide --cleanup --colormaps ", "--encoder rle "}) {
            SCOPED_TRACE(in + " " + options);
            fs::remove(out);
            const ToolRun run = Gifkit(std::string("optimize ") + options + in + " " + out);
            ASSERT_EQ(run.status, 0) << Gifkit(std::string("optimize ") + options + in + " " + out, true).out;
            EXPECT_LE(fs::file_size(out), fs::file_size(in));
            TGIFImage before, after;
            before.LoadFromFile(in);
            after.LoadFromFile(out);
            ExpectSamePictures(before, after);
            // Where the wider table does not pay, the input's own bytes.
            if (ReadFile(out) == ReadFile(in)) {
                EXPECT_NE(run.out.find("(the input unchanged: optimising did not make it smaller)"), std::string::npos)
                    << run.out;
                EXPECT_NE(in, data + "/optimizer/pixels-past-the-table.gif") << "an animation that optimising shrinks";
                continue;
            }
#ifdef KORVANE_HAVE_GIFLIB
            const auto giflib = GiflibFrames(out);
            ASSERT_TRUE(giflib.has_value());
            EXPECT_TRUE(*giflib == OurFrames(out)) << "giflib reads other frames than we do";
#endif
            if (MissingPeer().empty()) {
                EXPECT_TRUE(MagickTimeline(out, scratch / "delays.txt").has_value()) << "ImageMagick cannot read it";
            }
        }
    }
}

TEST(GifkitOptimize, ADashIsStandardInputOrOutputAndTheReportThenGoesToStandardError) {
    const ScratchDir scratch("optimize");
    const std::string in = scratch / "in.gif";
    {
        TGIFImage image;
        Layers(image);
        image.SaveToFile(in);
    }
    const std::string file = scratch / "file.gif";
    ASSERT_EQ(Gifkit("optimize " + in + " " + file).status, 0);
    const std::string gifkit = KORVANE_GIFKIT;
    const std::string piped = scratch / "piped.gif";
    const std::string report = scratch / "report.txt";
    ASSERT_EQ(std::system(("cat " + in + " | " + gifkit + " optimize - - > " + piped + " 2> " + report).c_str()), 0);
    EXPECT_EQ(ReadFile(piped), ReadFile(file)) << "the GIF alone on standard output";
    EXPECT_NE(ReadFile(report).find("-: " + std::to_string(fs::file_size(in)) + " bytes\n"), std::string::npos)
        << ReadFile(report);
    // A device as OUT: the picture, and nothing but the picture.
    ASSERT_EQ(std::system((gifkit + " optimize " + in + " /dev/stdout > " + piped + " 2> " + report).c_str()), 0);
    EXPECT_EQ(ReadFile(piped), ReadFile(file));
    EXPECT_NE(ReadFile(report).find("ratio: "), std::string::npos);
}

TEST(GifkitOptimize, LossyIsOffByDefaultSmallerOnRequestAndReportsThePsnr) {
    const ScratchDir scratch("optimize");
    // A photo-like animation: a smooth gradient that shifts, with noise.
    TGIFImage image;
    StartImage(image, 96, 64, 0);
    for (int i = 0; i < 256; ++i)
        image.GlobalColorTable()->AppendColor(static_cast<TColor>(i | (255 - i) << 8 | (i / 2) << 16));
    std::mt19937 random(8);
    for (int f = 0; f < 4; ++f)
        AddFrame(image, {0, 0, 96, 64, 10, fdKeep}, [&](int x, int y) {
            return static_cast<uint8_t>(std::clamp<int>((x + y + 9 * f) * 2 + static_cast<int>(random() % 7) - 3, 0, 255));
        });
    const std::string in = scratch / "in.gif";
    image.SaveToFile(in);
    const std::string lossless = scratch / "lossless.gif";
    const std::string zero = scratch / "zero.gif";
    const std::string lossy = scratch / "lossy.gif";
    const ToolRun plain = Gifkit("optimize " + in + " " + lossless);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("psnr"), std::string::npos);
    ASSERT_EQ(Gifkit("optimize --lossy=0 " + in + " " + zero).status, 0);
    EXPECT_EQ(ReadFile(zero), ReadFile(lossless)) << "level 0 changes nothing";
    const ToolRun run = Gifkit("optimize --lossy " + in + " " + lossy);
    ASSERT_EQ(run.status, 0);
    EXPECT_LT(fs::file_size(lossy), fs::file_size(lossless));
    const size_t at = run.out.find("psnr: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const double psnr = std::atof(run.out.c_str() + at + 6);
    EXPECT_GT(psnr, 30.0) << run.out;
    EXPECT_LT(psnr, 99.0) << run.out;
    EXPECT_NE(run.out.find("(lossy 20)"), std::string::npos) << run.out;
    // Every pixel within the level's distance of its colour; transparency as it was.
    TGIFImage a, b;
    a.LoadFromFile(lossless);
    b.LoadFromFile(lossy);
    TGIFComposedFrames fa(a), fb(b);
    while (fa.Next()) {
        ASSERT_TRUE(fb.Next());
        for (int32_t y = 0; y < 64; ++y) {
            const auto* ra = static_cast<const uint8_t*>(fa.Screen().ScanLine(y));
            const auto* rb = static_cast<const uint8_t*>(fb.Screen().ScanLine(y));
            for (int32_t x = 0; x < 96; ++x) {
                int d2 = 0;
                for (int c = 0; c < 3; ++c) d2 += (ra[3 * x + c] - rb[3 * x + c]) * (ra[3 * x + c] - rb[3 * x + c]);
                ASSERT_LE(d2, LossySquaredDistance(kDefaultLossyLevel)) << x << "," << y;
            }
        }
    }
}

}  // namespace
