// An optimised animation looks the same as the original at every moment of a
// pass: the composed pictures and the time each is shown, once consecutive
// equal pictures are merged, match pixel for pixel and hundredth for
// hundredth. Checked with every optimiser step alone and all of them together
// on the corpus, the test data and generated animations that mix disposal
// methods, transparency, local colour maps and frames that overlap, cover or
// miss each other; the comparison itself is checked first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ComposedSteps.h"
#include "CorpusFiles.h"
#include "PainterTestSupport.h"
#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"

namespace fs = std::filesystem;

namespace {

using painter_test::FrameSpec;
using painter_test::kBlue;
using painter_test::kLime;
using painter_test::kNoControl;
using painter_test::kRed;
using painter_test::kWhite;
using painter_test::kYellow;
using painter_test::MakeAnimation;

struct TOptionSet {
    OptimizeOptions options;
    const char* name;
};

// Each step alone, then all of them; each better choice, then all of them
// with every choice.
constexpr OptimizeOptions kSmallestHidden = optHideUnchanged | optSmallestFrames;
constexpr TOptionSet kOptionSets[] = {
    {optTrimFrames, "optTrimFrames"},
    {optHideUnchanged, "optHideUnchanged"},
    {optCleanUp, "optCleanUp"},
    {optColorMaps, "optColorMaps"},
    {kAllOptimizeOptions, "kAllOptimizeOptions"},
    {kSmallestHidden, "optHideUnchanged | optSmallestFrames"},
    {optShareColorMaps, "optShareColorMaps"},
    {kSmallestOptimizeOptions, "kSmallestOptimizeOptions"},
};

// --- A browser's way of composing
//
// A page shows the animation on a canvas that starts transparent, so the
// page shows through wherever no frame has drawn; a frame that restores the
// background makes its area transparent again. An optimised animation must
// keep that transparency too. Pixels are 0 where transparent, else
// 0xFF000000 | red << 16 | green << 8 | blue; an index past its table is a
// colour of its own. Frames without an image are no frames to a browser.
// The times are the painter's, so that only the pictures are compared here.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kPastTheTable = 0x01000000u;

struct TCanvasStep {
    std::vector<uint32_t> pixels;
    int32_t hundredths = 0;
};

std::vector<TCanvasStep> BrowserTimeline(TGIFImage& image) {
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    std::vector<uint32_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(std::max(height, 0)), 0);
    std::vector<TCanvasStep> steps;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty()) continue;
        const FrameDisposal disposal = frame->Disposal();
        const std::vector<uint32_t> before = canvas;
        TGIFColorMap* map = frame->EffectiveColorMap();
        if (map->ColorCount() == 0 && image.FrameCount() > 0) map = image.FrameAt(0)->EffectiveColorMap();
        const int32_t transparent = frame->IsTransparent() && frame->ControlExtension() != nullptr
                                        ? frame->ControlExtension()->GetTransparentIndex()
                                        : -1;
        const int32_t left = frame->FrameLeft(), top = frame->FrameTop();
        const int32_t right = std::min(width, left + frame->FrameWidth());
        const int32_t bottom = std::min(height, top + frame->FrameHeight());
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                const uint8_t index =
                    frame->IndexData()[static_cast<size_t>(y - top) * frame->FrameWidth() + (x - left)];
                if (index == transparent) continue;
                uint32_t color = kPastTheTable | index;
                if (index < map->ColorCount()) {
                    const TGIFColorMap::TGIFColor& c = map->Entries()[index];
                    color = kOpaque | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
                }
                canvas[static_cast<size_t>(y) * width + x] = color;
            }
        const int32_t delay = frame->DelayCentiseconds();
        const int32_t shown = delay == 0 ? kPainterDefaultDelay : std::max(delay, kPainterMinimumDelay);
        if (!steps.empty() && steps.back().pixels == canvas)
            steps.back().hundredths += shown;
        else
            steps.push_back(TCanvasStep{canvas, shown});
        if (disposal == fdRestoreBackground) {
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = left; x < right; ++x) canvas[static_cast<size_t>(y) * width + x] = 0;
        } else if (disposal == fdRestorePrevious) {
            canvas = before;
        }
    }
    return steps;
}

// Empty when both show the same canvases for the same times.
std::string BrowserDifference(const std::vector<TCanvasStep>& expected, const std::vector<TCanvasStep>& actual,
                              int32_t width) {
    // One picture is shown at every moment, however long.
    if (expected.size() == 1 && actual.size() == 1 && expected[0].pixels == actual[0].pixels) return {};
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i].pixels != actual[i].pixels) {
            size_t at = 0;
            while (at < expected[i].pixels.size() && expected[i].pixels[at] == actual[i].pixels[at]) ++at;
            std::ostringstream s;
            s << "browser: step " << i << " differs at (" << at % static_cast<size_t>(std::max(width, 1)) << ", "
              << at / static_cast<size_t>(std::max(width, 1)) << "): " << std::hex << expected[i].pixels[at] << " became "
              << actual[i].pixels[at];
            return s.str();
        }
        if (i + 1 < expected.size() && expected[i].hundredths != actual[i].hundredths)
            return "browser: step " + std::to_string(i) + " shown " + std::to_string(actual[i].hundredths) +
                   " hundredths, expected " + std::to_string(expected[i].hundredths);
    }
    if (expected.size() != actual.size())
        return "browser: " + std::to_string(actual.size()) + " steps, expected " + std::to_string(expected.size());
    return {};
}

constexpr int32_t kReductionBits = 8;

using Bytes = std::vector<uint8_t>;

Bytes Saved(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(&stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// The image the bytes hold, or none when they do not load.
std::unique_ptr<TGIFImage> Loaded(const Bytes& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    auto image = std::make_unique<TGIFImage>();
    try {
        image->LoadFromStream(&stream);
    } catch (const GIFException&) {
        return nullptr;
    }
    return image;
}

// Empty when the bytes, optimised with the options, look as `expected`, the
// original's timeline; otherwise what differs.
std::string OptimisedDifference(const Bytes& bytes, OptimizeOptions options, const TComposedTimeline& expected,
                                TColor backdrop) {
    std::unique_ptr<TGIFImage> original = Loaded(bytes);
    std::unique_ptr<TGIFImage> copy = Loaded(bytes);
    if (!copy || !original) return "the second load failed";
    try {
        const std::vector<TCanvasStep> browser = BrowserTimeline(*original);
        copy->OptimizeImage(options, rdNone, dkNearestColor, kReductionBits);
        const std::string difference = DescribeTimelineDifference(expected, Timeline(ComposeOnePass(*copy, backdrop)));
        if (!difference.empty()) return difference;
        return BrowserDifference(browser, BrowserTimeline(*copy), copy->GetWidth());
    } catch (const std::exception& e) {
        return std::string("optimising or composing raised: ") + e.what();
    }
}

// --- The comparison itself

// Steps of one pass of a MakeAnimation image, with its own backdrop.
TComposedTimeline Steps(const std::vector<FrameSpec>& specs, uint16_t width = 2, uint16_t height = 2) {
    auto image = MakeAnimation(width, height, specs);
    return ComposeOnePass(*image, ComposedBackdrop(*image));
}

std::vector<int32_t> Times(const TComposedTimeline& timeline) {
    std::vector<int32_t> times;
    for (const TComposedStep& step : timeline.steps) times.push_back(step.hundredths);
    return times;
}

TEST(ComposedSteps, TimesAreThePaintersWaitsIncludingTheLastFrames) {
    // No control extension and delay 0 wait the default 10; 2 is raised to
    // 3 and 2000 lowered to 1000; the last frame waits its own delay before
    // the next pass would start.
    const TComposedTimeline steps = Steps({FrameSpec{0, 0, 2, 2, kRed, kNoControl},
                                           FrameSpec{0, 0, 2, 2, kLime, 0},
                                           FrameSpec{0, 0, 2, 2, kBlue, 2},
                                           FrameSpec{0, 0, 2, 2, kWhite, 2000},
                                           FrameSpec{0, 0, 2, 2, kYellow, 40}});
    EXPECT_EQ(Times(steps), (std::vector<int32_t>{10, 10, 3, 1000, 40}));
    ASSERT_EQ(steps.steps.size(), 5u);
    EXPECT_EQ(steps.steps[1].rgb, (std::vector<uint8_t>{0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0}));
}

TEST(ComposedSteps, EqualPicturesMergeAndAStillPictureHasNoTime) {
    // Red for 5 + 7, lime for 4 + 6: the last frame is all transparent.
    const TComposedTimeline steps =
        Steps({FrameSpec{0, 0, 2, 2, kRed, 5}, FrameSpec{0, 0, 2, 2, kRed, 7}, FrameSpec{0, 0, 2, 2, kLime, 4},
               FrameSpec{0, 0, 1, 1, kBlue, 6, fdKeep, kBlue}});
    EXPECT_EQ(Times(Timeline(steps)), (std::vector<int32_t>{12, 10}));

    // One picture all the pass long shows the same as a still image of it.
    const TComposedTimeline twoReds = Timeline(Steps({FrameSpec{0, 0, 2, 2, kRed, 5}, FrameSpec{0, 0, 2, 2, kRed, 9}}));
    const TComposedTimeline still = Timeline(Steps({FrameSpec{0, 0, 2, 2, kRed, 5}}));
    EXPECT_EQ(Times(still), (std::vector<int32_t>{kShownToTheEnd}));
    EXPECT_EQ(DescribeTimelineDifference(twoReds, still), "");
}

TEST(ComposedSteps, AnImageLooksLikeASecondLoadOfItself) {
    auto image = MakeAnimation(4, 3, {FrameSpec{0, 0, 4, 3, kRed, 5, fdKeep},
                                      FrameSpec{1, 1, 2, 2, kLime, 0, fdRestorePrevious, kLime},
                                      FrameSpec{2, 0, 2, 3, kBlue, 7, fdRestoreBackground},
                                      FrameSpec{0, 0, 1, 1, kWhite, kNoControl}});
    const Bytes bytes = Saved(*image);
    const std::unique_ptr<TGIFImage> first = Loaded(bytes);
    const std::unique_ptr<TGIFImage> second = Loaded(bytes);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(DescribeTimelineDifference(Timeline(ComposeOnePass(*first, clWhite)),
                                         Timeline(ComposeOnePass(*second, clWhite))),
              "");
}

struct TChange {
    const char* name;
    std::vector<FrameSpec> frames;
    const char* difference;  // start of the description
};

void PrintTo(const TChange& change, std::ostream* out) { *out << change.name; }

// A red screen, a blue square kept on it, a lime pixel restored to what was
// before and a yellow frame restored to the background; every change below
// shows on the screen at some moment.
std::vector<FrameSpec> BaseFrames() {
    return {FrameSpec{0, 0, 3, 3, kRed, 10, fdKeep}, FrameSpec{1, 1, 2, 2, kBlue, 20, fdKeep},
            FrameSpec{0, 0, 1, 1, kLime, 30, fdRestorePrevious}, FrameSpec{0, 2, 3, 1, kYellow, 40, fdRestoreBackground},
            FrameSpec{2, 0, 1, 1, kWhite, 50, fdKeep}};
}

std::vector<TChange> Changes() {
    std::vector<TChange> changes;
    auto change = [&](const char* name, const char* difference, auto edit) {
        std::vector<FrameSpec> frames = BaseFrames();
        edit(frames);
        changes.push_back({name, frames, difference});
    };
    change("OnePixel", "step 1 (from 10 hundredths): pixel (2, 2)",
           [](auto& f) { f[1].pixels = {{1, 1, kLime}}; });
    change("MiddleDelay", "step 1 (from 10 hundredths): shown for 21", [](auto& f) { f[1].delay = 21; });
    change("LastDelay", "step 4 (from 100 hundredths): shown for 3", [](auto& f) { f[4].delay = 1; });
    change("DelayZeroIsNotNothing", "step 2 (from 30 hundredths): shown for 10", [](auto& f) { f[2].delay = 0; });
    change("KeptInsteadOfRestored", "step 3 (from 60 hundredths): pixel (0, 0)",
           [](auto& f) { f[2].disposal = fdKeep; });
    change("RestoredInsteadOfKept", "step 2 (from 30 hundredths): pixel (1, 1)",
           [](auto& f) { f[1].disposal = fdRestoreBackground; });
    // The blue square vanishes: red stays on for its time too.
    change("TransparentColour", "step 0 (from 0 hundredths): shown for 30",
           [](auto& f) { f[1].transparentIndex = kBlue; });
    change("FramesSwapped", "step 1 (from 10 hundredths): pixel (0, 0)", [](auto& f) { std::swap(f[1], f[2]); });
    change("FrameLeftOut", "4 pictures, expected 5", [](auto& f) { f.erase(f.begin() + 4); });
    return changes;
}

class ComposedStepsChange : public testing::TestWithParam<TChange> {};

TEST_P(ComposedStepsChange, IsSeen) {
    const TComposedTimeline base = Timeline(Steps(BaseFrames(), 3, 3));
    const TComposedTimeline changed = Timeline(Steps(GetParam().frames, 3, 3));
    const std::string difference = DescribeTimelineDifference(base, changed);
    EXPECT_EQ(difference.substr(0, std::string(GetParam().difference).size()), GetParam().difference) << difference;
}

INSTANTIATE_TEST_SUITE_P(Table, ComposedStepsChange, testing::ValuesIn(Changes()),
                         [](const testing::TestParamInfo<TChange>& info) { return std::string(info.param.name); });

// --- The corpus and the test data

// Larger animations cost more time than they add: their frames are made of
// the same few kinds of block as the small ones.
constexpr int64_t kMaxScreenPixelsTimesFrames = int64_t{1} << 20;

// Empty when the file, optimised with each option set, looks as it did;
// `skipped` tells why a file was not compared.
std::string FileDifference(const std::string& path, std::string& skipped) {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    const Bytes bytes(stream.Memory(), stream.Memory() + stream.Size());
    std::unique_ptr<TGIFImage> original = Loaded(bytes);
    if (!original) {
        skipped = "does not load";
        return {};
    }
    const int64_t cost = int64_t{original->GetWidth()} * original->GetHeight() * std::max(original->FrameCount(), 1);
    if (cost > kMaxScreenPixelsTimesFrames) {
        skipped = "too large";
        return {};
    }
    const TColor backdrop = ComposedBackdrop(*original);
    TComposedTimeline expected;
    try {
        expected = Timeline(ComposeOnePass(*original, backdrop));
    } catch (const std::exception& e) {
        skipped = std::string("not drawn: ") + e.what();
        return {};
    }
    std::string differences;
    for (const TOptionSet& set : kOptionSets) {
        const std::string difference = OptimisedDifference(bytes, set.options, expected, backdrop);
        if (!difference.empty()) differences += std::string("\n  ") + set.name + ": " + difference;
    }
    return differences;
}

// The files in groups, one per folder of the corpus and one for the test
// data, so that a few hundred small files do not cost a process each.
std::vector<std::string> FileGroups() {
    std::vector<std::string> groups;
    std::error_code error;
    if (fs::is_directory(KORVANE_CORPUS_DIR, error))
        for (const auto& entry : fs::directory_iterator(KORVANE_CORPUS_DIR, error))
            if (entry.is_directory()) groups.push_back(entry.path().string());
    std::sort(groups.begin(), groups.end());
    // The missing corpus is a group of its own, so that its absence shows.
    if (groups.empty()) groups.emplace_back();
    groups.push_back(KORVANE_TEST_DATA_DIR);
    return groups;
}

class OptimizeLooksSameFiles : public testing::TestWithParam<std::string> {};

TEST_P(OptimizeLooksSameFiles, WithEveryOption) {
    if (GetParam().empty()) GTEST_SKIP() << "the corpus is not present: " << KORVANE_CORPUS_DIR;
    const std::string folder = GetParam() + "/";
    int compared = 0;
    std::string skips;
    for (const std::string& path : CorpusGifFiles()) {
        if (!path.starts_with(folder)) continue;
        const std::string name = path.substr(folder.size());
        std::string skipped;
        const std::string difference = FileDifference(path, skipped);
        EXPECT_EQ(difference, "") << name;
        if (skipped.empty())
            ++compared;
        else
            skips += "\n  " + name + ": " + skipped;
    }
    std::printf("compared %d files%s\n", compared, skips.empty() ? "" : ("; left out:" + skips).c_str());
}

std::string GroupName(const testing::TestParamInfo<std::string>& info) {
    if (info.param.empty()) return "CorpusMissing";
    std::string name = info.param == KORVANE_TEST_DATA_DIR ? "TestData" : fs::path(info.param).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, OptimizeLooksSameFiles, testing::ValuesIn(FileGroups()), GroupName);

// --- Generated animations

// A frame as it is written: bounds (which may reach past the screen), colour
// indices, its own colour map (none when empty) and what its extensions say.
struct TFrameRecipe {
    uint16_t left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> localMap;  // 0xRRGGBB
    bool control = true;
    uint16_t delay = 0;
    uint8_t disposal = fdUnspecified;
    int transparent = -1;
    int loopCount = -1;
    bool comment = false;
};

struct TAnimationRecipe {
    uint16_t width = 1, height = 1;
    std::vector<uint32_t> globalMap;
    uint8_t background = 0;
    std::vector<TFrameRecipe> frames;
};

TColor RgbColor(uint32_t rgb) {
    return TGIFColorMap::TripleToColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                       static_cast<uint8_t>(rgb));
}

// The recipe built in the object model.
std::unique_ptr<TGIFImage> Built(const TAnimationRecipe& recipe) {
    auto built = std::make_unique<TGIFImage>();
    TGIFImage& image = *built;
    for (uint32_t rgb : recipe.globalMap) image.GlobalColorTable()->AppendColor(RgbColor(rgb));
    image.ImageHeader()->SetBackgroundIndex(recipe.background);
    for (const TFrameRecipe& r : recipe.frames) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        TGIFSubImage* f = frame.get();
        for (uint32_t rgb : r.localMap) f->LocalColorMap()->AppendColor(RgbColor(rgb));
        if (r.loopCount >= 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(f);
            loop->SetLoopCount(static_cast<uint16_t>(r.loopCount));
            f->Extensions()->AppendItem(std::move(loop));
        }
        if (r.comment) {
            auto comment = std::make_unique<TGIFCommentExtension>(f);
            comment->CommentLines()->Add("made by the test");
            f->Extensions()->AppendItem(std::move(comment));
        }
        if (r.control) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(f);
            control->SetDelayTime(r.delay);
            control->SetDisposalMethod(static_cast<FrameDisposal>(r.disposal));
            if (r.transparent >= 0) {
                control->SetTransparentIndex(static_cast<uint8_t>(r.transparent));
                control->SetTransparentFlag(true);
            }
            f->Extensions()->AppendItem(std::move(control));
        }
        f->PlaceFrame(r.left, r.top, r.width, r.height);
        std::copy(r.pixels.begin(), r.pixels.end(), f->IndexData());
        image.FrameList()->AppendItem(std::move(frame));
    }
    // Set last: placing a frame grows the screen to hold it.
    image.ImageHeader()->SetLogicalWidth(recipe.width);
    image.ImageHeader()->SetLogicalHeight(recipe.height);
    return built;
}

// The recipe as GIF bytes, as a file holds it.
Bytes Written(const TAnimationRecipe& recipe) { return Saved(*Built(recipe)); }

// The recipe as the code that makes it, to turn a failing case into a fixture.
std::string Described(const TAnimationRecipe& recipe) {
    std::ostringstream text;
    auto colours = [&](const std::vector<uint32_t>& map) {
        text << "{";
        for (size_t i = 0; i < map.size(); ++i) text << (i ? ", " : "") << "0x" << std::hex << map[i] << std::dec;
        text << "}";
    };
    text << "{" << recipe.width << ", " << recipe.height << ", ";
    colours(recipe.globalMap);
    text << ", " << int(recipe.background) << ", {\n";
    for (const TFrameRecipe& r : recipe.frames) {
        text << "  {" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ", {";
        for (size_t i = 0; i < r.pixels.size(); ++i) text << (i ? ", " : "") << int(r.pixels[i]);
        text << "}, ";
        colours(r.localMap);
        text << ", " << (r.control ? "true" : "false") << ", " << r.delay << ", " << int(r.disposal) << ", "
             << r.transparent << ", " << r.loopCount << ", " << (r.comment ? "true" : "false") << "},\n";
    }
    text << "}}";
    return text.str();
}

// A small generator whose numbers are the same with every standard library.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        // splitmix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint64_t state_;
};

// A few colours, so that maps hold the same colour at several indexes and
// different maps share colours.
constexpr uint32_t kFewColours[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::vector<uint32_t> RandomMap(TRandom& random, const std::vector<uint32_t>& shareWith) {
    static constexpr int kSizes[] = {1, 2, 3, 4, 6, 16, 255, 256};
    const int size = random.Chance(70) ? kSizes[random.Below(std::size(kSizes))] : random.Between(1, 256);
    std::vector<uint32_t> map;
    const int kind = random.Below(3);
    for (int i = 0; i < size; ++i) {
        if (kind == 0 || (kind == 1 && shareWith.empty()))
            map.push_back(kFewColours[random.Below(std::size(kFewColours))]);
        else if (kind == 1)
            map.push_back(shareWith[static_cast<size_t>(random.Below(static_cast<int>(shareWith.size())))]);
        else
            map.push_back(random.Next() & 0xFFFFFF);
    }
    return map;
}

uint16_t RandomDelay(TRandom& random) {
    const int kind = random.Below(100);
    if (kind < 20) return 0;
    if (kind < 30) return static_cast<uint16_t>(random.Between(1, 2));
    if (kind < 85) return static_cast<uint16_t>(random.Between(3, 30));
    if (kind < 95) return static_cast<uint16_t>(random.Between(100, 1500));
    return static_cast<uint16_t>(random.Between(60000, 65535));
}

TAnimationRecipe RandomAnimation(uint64_t seed) {
    TRandom random(seed);
    TAnimationRecipe recipe;
    recipe.width = static_cast<uint16_t>(random.Between(1, 10));
    recipe.height = static_cast<uint16_t>(random.Between(1, 10));
    if (random.Chance(85)) recipe.globalMap = RandomMap(random, {});
    recipe.background = static_cast<uint8_t>(random.Below(static_cast<int>(recipe.globalMap.size()) + 1));
    const int frames = random.Between(3, 8);
    for (int n = 0; n < frames; ++n) {
        TFrameRecipe r;
        // Bounds: the whole screen, inside it, reaching past its edges, or
        // beside it.
        const int kind = random.Below(100);
        if (kind < 25) {
            r.width = recipe.width;
            r.height = recipe.height;
        } else if (kind < 75) {
            r.left = static_cast<uint16_t>(random.Below(recipe.width));
            r.top = static_cast<uint16_t>(random.Below(recipe.height));
            r.width = static_cast<uint16_t>(random.Between(1, recipe.width - r.left));
            r.height = static_cast<uint16_t>(random.Between(1, recipe.height - r.top));
        } else if (kind < 93) {
            r.left = static_cast<uint16_t>(random.Below(recipe.width + 1));
            r.top = static_cast<uint16_t>(random.Below(recipe.height + 1));
            r.width = static_cast<uint16_t>(random.Between(1, recipe.width + 3));
            r.height = static_cast<uint16_t>(random.Between(1, recipe.height + 3));
        } else {
            // Right of the screen, below it, or both.
            const int side = random.Below(3);
            r.left = static_cast<uint16_t>(side == 1 ? random.Below(recipe.width) : recipe.width + random.Below(4));
            r.top = static_cast<uint16_t>(side == 0 ? random.Below(recipe.height) : recipe.height + random.Below(4));
            r.width = static_cast<uint16_t>(random.Between(1, 3));
            r.height = static_cast<uint16_t>(random.Between(1, 3));
        }
        // Without a global map a frame may have no colour map either: it is
        // drawn with the image's palette, frame 0's map.
        const bool colourless = recipe.globalMap.empty() && n > 0 && random.Chance(20);
        if (!colourless && (recipe.globalMap.empty() || random.Chance(25)))
            r.localMap = RandomMap(random, recipe.globalMap);
        const std::vector<uint32_t>& map =
            colourless ? recipe.frames.front().localMap : r.localMap.empty() ? recipe.globalMap : r.localMap;
        const int colours = static_cast<int>(map.size());

        r.pixels.resize(static_cast<size_t>(r.width) * r.height);
        const TFrameRecipe* before = n > 0 ? &recipe.frames.back() : nullptr;
        const bool repeats = before != nullptr && random.Chance(40);
        const bool flat = random.Chance(25);
        const uint8_t flatIndex = static_cast<uint8_t>(random.Below(colours));
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                uint8_t& pixel = r.pixels[static_cast<size_t>(y) * r.width + x];
                pixel = flat ? flatIndex : static_cast<uint8_t>(random.Below(colours));
                // Repeat what the frame before has at the same place.
                if (!repeats) continue;
                const int bx = r.left + x - before->left;
                const int by = r.top + y - before->top;
                if (bx >= 0 && by >= 0 && bx < before->width && by < before->height && random.Chance(70)) {
                    const uint8_t index = before->pixels[static_cast<size_t>(by) * before->width + bx];
                    if (index < colours) pixel = index;
                }
            }
        }

        // Now and then a pixel past the end of its map, as some files have.
        if (colours < kMaxColors && random.Chance(5))
            r.pixels[static_cast<size_t>(random.Below(static_cast<int>(r.pixels.size())))] =
                static_cast<uint8_t>(random.Between(colours, std::min(colours + 2, kMaxColors - 1)));

        r.control = random.Chance(85);
        if (r.control) {
            r.delay = RandomDelay(random);
            r.disposal = static_cast<uint8_t>(random.Chance(92) ? random.Below(4) : random.Between(4, 7));
            if (random.Chance(50)) {
                // Mostly a colour the frame uses, so that some pixels vanish.
                r.transparent = random.Chance(70) ? r.pixels[static_cast<size_t>(random.Below(
                                                        static_cast<int>(r.pixels.size())))]
                                                  : random.Below(colours);
                const int shape = random.Below(100);
                if (shape < 12) {
                    std::fill(r.pixels.begin(), r.pixels.end(), static_cast<uint8_t>(r.transparent));
                } else if (shape < 40) {
                    // A transparent border to trim.
                    for (int y = 0; y < r.height; ++y)
                        for (int x = 0; x < r.width; ++x)
                            if (x == 0 || y == 0 || x == r.width - 1 || y == r.height - 1)
                                r.pixels[static_cast<size_t>(y) * r.width + x] = static_cast<uint8_t>(r.transparent);
                }
            }
        }
        if (n == 0 && random.Chance(20)) r.loopCount = random.Below(3);
        r.comment = random.Chance(10);
        recipe.frames.push_back(std::move(r));
    }
    return recipe;
}

// Empty when the recipe, optimised with the options, looks as it did. It is
// written and loaded as a file holds it; pixels past their map cannot be
// written, so such a recipe is built in the object model twice instead.
std::string RecipeDifference(const TAnimationRecipe& recipe, OptimizeOptions options) {
    Bytes bytes;
    try {
        bytes = Written(recipe);
    } catch (const GIFException&) {
    }
    std::unique_ptr<TGIFImage> original = bytes.empty() ? Built(recipe) : Loaded(bytes);
    std::unique_ptr<TGIFImage> copy = bytes.empty() ? Built(recipe) : Loaded(bytes);
    if (!original || !copy) return "the recipe does not load";
    const TColor backdrop = ComposedBackdrop(*original);
    try {
        const TComposedTimeline expected = Timeline(ComposeOnePass(*original, backdrop));
        const std::vector<TCanvasStep> browser = BrowserTimeline(*original);
        copy->OptimizeImage(options, rdNone, dkNearestColor, kReductionBits);
        const std::string difference = DescribeTimelineDifference(expected, Timeline(ComposeOnePass(*copy, backdrop)));
        if (!difference.empty()) return difference;
        return BrowserDifference(browser, BrowserTimeline(*copy), copy->GetWidth());
    } catch (const std::exception& e) {
        return std::string("composing or optimising raised: ") + e.what();
    }
}

constexpr uint64_t kGeneratedAnimations = 400;
constexpr int kReportedCases = 8;

TEST(OptimizeLooksSame, GeneratedAnimations) {
    int failures = 0;
    for (uint64_t seed = 0; seed < kGeneratedAnimations; ++seed) {
        const TAnimationRecipe recipe = RandomAnimation(seed);
        std::string differences;
        // No step at all: the copy looks as the original.
        for (OptimizeOptions options : {OptimizeOptions{0}, optTrimFrames, optHideUnchanged, optCleanUp, optColorMaps,
                                        kAllOptimizeOptions, kSmallestHidden, optShareColorMaps,
                                        kSmallestOptimizeOptions}) {
            const std::string difference = RecipeDifference(recipe, options);
            if (!difference.empty()) differences += "\n  options " + std::to_string(options) + ": " + difference;
        }
        if (differences.empty()) continue;
        if (++failures <= kReportedCases)
            ADD_FAILURE() << "seed " << seed << differences << "\n" << Described(recipe);
    }
    EXPECT_EQ(failures, 0) << "generated animations that do not look the same";
}

// --- Cases found by the generator and the fuzzer, reduced to a few pixels

struct TLookFixture {
    const char* name;
    OptimizeOptions options;  // the step that changed the look
    TAnimationRecipe recipe;
};

void PrintTo(const TLookFixture& fixture, std::ostream* out) { *out << fixture.name; }

std::vector<TLookFixture> LookFixtures() {
    constexpr uint32_t kRedRgb = 0xFF0000, kLimeRgb = 0x00FF00, kBlackRgb = 0x000000, kBlueRgb = 0x0000FF;
    return {
        // Without a global map, a frame without a map of its own is drawn
        // with the image's palette, frame 0's map: red then black.
        {"FrameWithoutAnyMapIsDrawnWithFrame0sMap", optColorMaps,
         {1, 1, {}, 0,
          {{0, 0, 1, 1, {1}, {kBlackRgb, kRedRgb}, true, 10, fdKeep, -1, -1, false},
           {0, 0, 1, 1, {0}, {}, true, 10, fdKeep, -1, -1, false}}}},
        // The only pixel of frame 0 lies past its two-colour map, and no pixel
        // uses either colour: the map must still draw the frame.
        {"MapWhosePixelsLiePastItsEnd", optColorMaps,
         {1, 1, {}, 0,
          {{0, 0, 1, 1, {2}, {kRedRgb, kLimeRgb}, true, 10, fdKeep, -1, -1, false},
           {0, 0, 1, 1, {1}, {kRedRgb, kLimeRgb}, true, 10, fdKeep, -1, -1, false}}}},
        // Frame 1 repeats red at (0, 0) and shows index 2, past the map,
        // at (1, 0): the transparent colour added for the repeated pixel must
        // not take index 2.
        {"AddedTransparentIndexThatPixelsPastTheMapUse", optHideUnchanged,
         {2, 1, {kRedRgb, kLimeRgb}, 0,
          {{0, 0, 2, 1, {0, 0}, {}, true, 10, fdKeep, -1, -1, false},
           {0, 0, 2, 1, {0, 2}, {}, true, 10, fdKeep, -1, -1, false}}}},
        // A transparent frame that restores the background, off the screen:
        // trimmed to nothing it must go, not stay as a frame without pixels,
        // which ends the pass.
        {"RestoringFrameOffTheScreenTrimmedToNothing", optTrimFrames,
         {2, 1, {kRedRgb, kLimeRgb}, 0,
          {{0, 0, 2, 1, {1, 1}, {}, true, 10, fdKeep, -1, -1, false},
           {5, 5, 1, 1, {0}, {}, true, 10, fdRestoreBackground, 0, -1, false},
           {0, 0, 2, 1, {0, 0}, {}, true, 10, fdKeep, -1, -1, false}}}},
        {"FirstFrameOffTheScreenTrimmedToNothing", optTrimFrames,
         {1, 1, {kBlackRgb}, 0,
          {{2, 2, 1, 1, {0}, {}, true, 0, fdRestoreBackground, 0, -1, false},
           {0, 0, 1, 1, {0}, {kBlueRgb}, true, 0, fdUnspecified, -1, -1, false}}}},
    };
}

class OptimizeLooksSameFixture : public testing::TestWithParam<TLookFixture> {};

TEST_P(OptimizeLooksSameFixture, WithItsStepAndAll) {
    for (OptimizeOptions options : {GetParam().options, kAllOptimizeOptions, kSmallestOptimizeOptions})
        EXPECT_EQ(RecipeDifference(GetParam().recipe, options), "") << "options " << int(options);
}

INSTANTIATE_TEST_SUITE_P(Reduced, OptimizeLooksSameFixture, testing::ValuesIn(LookFixtures()),
                         [](const testing::TestParamInfo<TLookFixture>& info) { return std::string(info.param.name); });

}  // namespace
