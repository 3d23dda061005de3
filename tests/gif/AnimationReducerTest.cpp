// The animation reducer: what its frames show when a decoder lays them over
// one another is what it says the screen shows, within the quality's
// tolerance of every source pixel; a steady fade is drawn ahead of itself; a
// kept pixel takes the colour of the pixel before it where that shows it
// better; the banded mapping does not depend on the number of cores; each
// step down the quality knob gives smaller frames and a worse picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "TrueColorPictures.h"
#include "gif/GIFImage.h"
#include "gif/convert/AnimationReducer.h"
#include "gif/convert/QualityReduction.h"

namespace {

constexpr int kBgr = 3;

// A screen as a decoder shows it: frames laid over it, their transparent
// pixels leaving what was there.
class TDecodedScreen {
public:
    TDecodedScreen(int width, int height) : width_(width), bgr_(static_cast<size_t>(width) * height * kBgr, 0) {}
    void Show(const TReducedFrame& frame) {
        if (frame.unchanged) return;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const uint8_t index = frame.indexes[static_cast<size_t>(y) * frame.width + x];
                if (index == frame.transparentIndex) continue;
                ASSERT_LT(index, frame.palette.size());
                const TRgb& c = frame.palette[index];
                uint8_t* at = bgr_.data() + (static_cast<size_t>(frame.top + y) * width_ + frame.left + x) * kBgr;
                at[0] = c.blue;
                at[1] = c.green;
                at[2] = c.red;
            }
    }
    const std::vector<uint8_t>& Bgr() const { return bgr_; }

private:
    int width_;
    std::vector<uint8_t> bgr_;
};

uint8_t Level(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Four stripes of flat colours, each moved by offset(t, x, y) on every channel.
std::vector<uint8_t> Stripes(int width, int height, int t, const std::function<int(int, int, int)>& offset) {
    const TRgb bases[] = {{200, 150, 100}, {90, 160, 220}, {40, 40, 80}, {230, 210, 30}};
    std::vector<uint8_t> bgr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TRgb& base = bases[x * 4 / width];
            const int d = offset(t, x, y);
            bgr.insert(bgr.end(), {Level(base.blue + d), Level(base.green + d), Level(base.red + d)});
        }
    return bgr;
}

TEST(AnimationReducer, FramesShowWhatItSaysWithinTheToleranceOfEveryPixel) {
    constexpr int kWidth = 48, kHeight = 12, kFrames = 40;
    const int tolerance = QualityUnchangedTolerance(kDefaultQuality);
    struct Case {
        const char* name;
        std::function<int(int, int, int)> offset;  // frame, x, y
    } const cases[] = {
        {"a fade by one level a frame", [](int t, int, int) { return -t; }},
        {"a fade by three levels a frame", [](int t, int, int) { return -3 * t; }},
        {"a fade that stops", [](int t, int, int) { return -2 * std::min(t, 13); }},
        {"a fade that turns back", [](int t, int, int) { return t < 20 ? -2 * t : 2 * t - 80; }},
        {"a fade that speeds up", [](int t, int, int) { return -(t * t) / 6; }},
        {"a fade that reaches black", [](int t, int, int) { return -6 * t; }},
        {"flicker", [](int t, int, int) { return t % 2 * 5; }},
        {"a fade in columns of their own pace", [](int t, int x, int) { return -(t * (x % 5)) / 2; }},
        {"noise of a level", [](int t, int x, int y) { return static_cast<int>((t * 7 + x * 13 + y * 31) % 3) - 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnimationReducer reducer(kWidth, kHeight, kDefaultQuality, 256, false);
        TDecodedScreen screen(kWidth, kHeight);
        for (int t = 0; t < kFrames; ++t) {
            SCOPED_TRACE("frame " + std::to_string(t));
            const std::vector<uint8_t> source = Stripes(kWidth, kHeight, t, c.offset);
            screen.Show(reducer.Reduce(source.data(), kWidth * kBgr, nullptr));
            ASSERT_EQ(screen.Bgr(), reducer.Shown());
            int worst = 0;
            for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(source[i] - screen.Bgr()[i]));
            ASSERT_LE(worst, tolerance);
        }
    }
}

TEST(AnimationReducer, ASteadyFadeIsDrawnAheadOfItself) {
    constexpr int kWidth = 16, kHeight = 4, kFrames = 40;
    const int tolerance = QualityUnchangedTolerance(kDefaultQuality);
    TAnimationReducer reducer(kWidth, kHeight, kDefaultQuality, 256, false);
    int drawing = 0, ahead = 0;
    for (int t = 0; t < kFrames; ++t) {
        // One level darker every frame.
        const std::vector<uint8_t> source(static_cast<size_t>(kWidth) * kHeight * kBgr, Level(200 - t));
        const TReducedFrame frame = reducer.Reduce(source.data(), kWidth * kBgr, nullptr);
        if (frame.unchanged) continue;
        ++drawing;
        if (reducer.Shown()[0] < source[0]) ++ahead;
    }
    // Drawn from the pixel itself the fade would be drawn again every
    // tolerance + 1 frames; drawn ahead, every 2 x tolerance + 1.
    EXPECT_LE(drawing, 1 + (kFrames - tolerance - 1) / (2 * tolerance + 1) + 1);
    EXPECT_GE(ahead, 1);
}

TEST(AnimationReducer, AKeptPixelTakesTheColourBeforeItWhereThatShowsItBetter) {
    // Five pixels in a row, blue, green, red: the ends jump (and are drawn),
    // the others move by three levels (and are kept). The second then takes
    // the first's colour, which is its own; the third moved on one channel
    // only, and what shows is nearer to it; the fourth follows a kept pixel.
    const std::vector<uint8_t> before = {250, 250, 250, 100, 100, 100, 100, 100, 100, 100, 100, 100, 250, 250, 250};
    const std::vector<uint8_t> after = {103, 103, 103, 103, 103, 103, 103, 100, 100, 103, 103, 103, 103, 103, 103};
    TAnimationReducer reducer(5, 1, kDefaultQuality, 256, false);
    reducer.Reduce(before.data(), before.size(), nullptr);
    const TReducedFrame frame = reducer.Reduce(after.data(), after.size(), nullptr);
    ASSERT_EQ(frame.width, 5);
    ASSERT_GE(frame.transparentIndex, 0);
    const auto clear = static_cast<uint8_t>(frame.transparentIndex);
    const uint8_t drawn = frame.indexes[0];
    EXPECT_EQ(frame.indexes, (std::vector<uint8_t>{drawn, drawn, clear, clear, drawn}));
    EXPECT_EQ(reducer.Shown(), (std::vector<uint8_t>{103, 103, 103, 103, 103, 103, 100, 100, 100, 100, 100, 100, 103,
                                                     103, 103}));
}

TEST(AnimationReducer, BandsMapTheSameOnOneCoreAsOnMany) {
    // Rows of a photo-like picture, mapped in bands by as many workers as the
    // machine has, and band by band on one thread as a single walk with the
    // lead-in rows would.
    constexpr int kWidth = 1001, kHeight = 3 * kBandRows + 11;  // enough work for three cores
    const std::vector<truecolor::Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, 21);
    std::vector<uint8_t> bgr;
    for (const truecolor::Rgb& c : photo) bgr.insert(bgr.end(), {c.b, c.g, c.r});
    TColorHistogram histogram;
    for (int y = 0; y < kHeight; ++y) histogram.AddRow(bgr.data() + static_cast<size_t>(y) * kWidth * kBgr, kWidth, nullptr);
    const std::vector<TRgb> palette = FitPalette(histogram, 64, kDefaultQuality);
    std::vector<uint8_t> banded(static_cast<size_t>(kWidth) * kHeight), walked(banded.size());
    TMappedRows rows;
    for (int y = 0; y < kHeight; ++y) {
        rows.bgr.push_back(bgr.data() + static_cast<size_t>(y) * kWidth * kBgr);
        rows.indexes.push_back(banded.data() + static_cast<size_t>(y) * kWidth);
    }
    MapRows(palette, kWidth, kDefaultQuality, rows, 0);
    const TNearestColor nearest(palette);
    std::vector<uint8_t> discarded(kWidth);
    for (int begin = 0; begin < kHeight; begin += kBandRows) {
        TQualityMapper mapper(nearest, kWidth, kDefaultQuality);
        for (int y = std::max(0, begin - kLeadInRows); y < std::min(kHeight, begin + kBandRows); ++y)
            mapper.MapRow(rows.bgr[static_cast<size_t>(y)], nullptr, 0,
                          y < begin ? discarded.data() : walked.data() + static_cast<size_t>(y) * kWidth);
    }
    EXPECT_EQ(banded, walked);
    // And the bands hardly differ from one walk down the whole picture.
    std::vector<uint8_t> whole(banded.size());
    TQualityMapper mapper(nearest, kWidth, kDefaultQuality);
    for (int y = 0; y < kHeight; ++y)
        mapper.MapRow(rows.bgr[static_cast<size_t>(y)], nullptr, 0, whole.data() + static_cast<size_t>(y) * kWidth);
    auto psnrOf = [&](const std::vector<uint8_t>& indexes) {
        std::vector<truecolor::Rgb> shown;
        for (uint8_t i : indexes) shown.push_back({palette[i].red, palette[i].green, palette[i].blue});
        return truecolor::Psnr(shown, photo);
    };
    EXPECT_NEAR(psnrOf(banded), psnrOf(whole), 0.05);
}

TEST(AnimationReducer, LowerQualitiesGiveSmallerFramesAndWorsePictures) {
    // A photo-like clip: its top half pans by a pixel a frame, its bottom
    // half stands still under sensor noise of a few levels. Reduced at each
    // quality, its frames are coded as a GIF codes them (LZW at the width
    // of their tables, plus the tables) and shown as a decoder shows them.
    constexpr int kWidth = 128, kHeight = 96, kFrames = 10, kNoise = 3;
    const std::vector<truecolor::Rgb> photo = truecolor::PhotoPixels(kWidth + kFrames, kHeight, 5);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> noise(-kNoise, kNoise);
    std::vector<std::vector<uint8_t>> clip;
    for (int t = 0; t < kFrames; ++t) {
        std::vector<uint8_t> bgr;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool panned = y < kHeight / 2;
                const truecolor::Rgb& c = photo[static_cast<size_t>(y) * (kWidth + kFrames) + x + (panned ? t : 0)];
                const int d = panned ? 0 : noise(rng);
                bgr.insert(bgr.end(), {Level(c.b + d), Level(c.g + d), Level(c.r + d)});
            }
        clip.push_back(std::move(bgr));
    }
    struct Result {
        size_t bytes = 0;
        double psnr = 0;
    };
    auto reduce = [&](int quality) {
        TAnimationReducer reducer(kWidth, kHeight, quality, kMaxReductionColors, false);
        TDecodedScreen screen(kWidth, kHeight);
        Result result;
        double psnrSum = 0;
        for (const std::vector<uint8_t>& bgr : clip) {
            const TReducedFrame frame = reducer.Reduce(bgr.data(), static_cast<size_t>(kWidth) * kBgr, nullptr);
            screen.Show(frame);
            uint8_t bits = 2;
            while ((1u << bits) < frame.palette.size()) ++bits;
            TMemoryStream coded;
            TGIFEncoder::Create(ekLZW)->EncodeFrame(&coded, bits, frame.width, frame.height, false,
                                                    frame.indexes.data(), static_cast<int32_t>(frame.palette.size()));
            result.bytes += Contents(coded).size() + (size_t{3} << bits);
            std::vector<truecolor::Rgb> shown, source;
            for (size_t i = 0; i < bgr.size(); i += kBgr) {
                shown.push_back({screen.Bgr()[i + 2], screen.Bgr()[i + 1], screen.Bgr()[i]});
                source.push_back({bgr[i + 2], bgr[i + 1], bgr[i]});
            }
            psnrSum += truecolor::Psnr(shown, source);
        }
        result.psnr = psnrSum / kFrames;
        return result;
    };
    // From the default down: never larger; below the quality that gets all
    // the colours every step of the table is smaller and shows worse.
    const int qualities[] = {kDefaultQuality, 75, 60, 50, 40, 30, 20, 10, 1};
    Result above = reduce(qualities[0]);
    for (size_t i = 1; i < std::size(qualities); ++i) {
        const int quality = qualities[i];
        const Result now = reduce(quality);
        SCOPED_TRACE("quality " + std::to_string(quality) + ": " + std::to_string(now.bytes) + " bytes, " +
                     std::to_string(now.psnr) + " dB; the quality above: " + std::to_string(above.bytes) +
                     " bytes, " + std::to_string(above.psnr) + " dB");
        EXPECT_LE(now.bytes, above.bytes);
        if (quality < kFullColorsQuality) {
            EXPECT_LT(now.bytes, above.bytes);
            EXPECT_LT(now.psnr, above.psnr);
        }
        above = now;
    }
}

TEST(AnimationReducer, QualitiesBelowFullColoursHalveTheColoursEveryTwelveSteps) {
    const struct {
        int quality, colors, expected;
    } cases[] = {
        {100, 256, 256}, {60, 256, 256}, {60, 17, 17}, {59, 256, 242}, {48, 256, 128}, {36, 256, 64},
        {24, 256, 32}, {1, 256, 8}, {1, 16, 2}, {0, 256, 8}, {30, 2, 2}, {61, 300, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualityColors(c.quality, c.colors), c.expected) << c.quality << ", " << c.colors;
    // The unchanged tolerance keeps rising below 60, one step at a time.
    for (int quality = kMaxReductionQuality; quality > kMinReductionQuality; --quality)
        EXPECT_LE(QualityUnchangedTolerance(quality), QualityUnchangedTolerance(quality - 1)) << quality;
    EXPECT_EQ(QualityUnchangedTolerance(kFullColorsQuality), 32);
    EXPECT_EQ(QualityUnchangedTolerance(kMinReductionQuality), 64);
}

}  // namespace
