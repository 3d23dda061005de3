// The ditherers: serpentine walk, where a single error lands, truncating
// division, skipped pixels, and every kernel against an independent serpentine
// diffusion written here from the kernel tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gif/render/DitherKind.h"
#include "gif/render/FloydSteinbergDitherer.h"
#include "gif/render/MonochromeLookup.h"
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {

// A weight given to the pixel dx columns ahead (in the walking direction) and
// dy rows below.
struct Tap {
    int dx, dy, weight;
};
struct KernelTable {
    DitherKind kind;
    const char* name;
    int divisor;
    std::vector<Tap> taps;
};

const std::vector<KernelTable>& Kernels() {
    static const std::vector<KernelTable> kernels = {
        {dkFloydSteinberg, "TFloydSteinbergDitherer", 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
        {dkStucki, "TStuckiDitherer", 42,
         {{1, 0, 8}, {2, 0, 4},
          {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
          {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
        {dkSierra, "TSierraDitherer", 32,
         {{1, 0, 5}, {2, 0, 3},
          {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
          {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
        {dkJarvisJudiceNinke, "TJaJuNiDitherer", 48,
         {{1, 0, 7}, {2, 0, 5},
          {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
          {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
        {dkStevensonArce, "TSteveArcheDitherer", 200,
         {{2, 0, 32},
          {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16},
          {-2, 2, 12}, {0, 2, 26}, {2, 2, 12},
          {-3, 3, 5}, {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}}},
        {dkBurkes, "TBurkesDitherer", 32,
         {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
    };
    return kernels;
}

struct Rgb {
    BYTE r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Answers every colour with itself (index = red), except that when armed it
// answers one pixel with a colour `error` below the asked one, in all channels.
class ScriptedLookup : public TColorLookup {
public:
    ScriptedLookup() : TColorLookup(nullptr) { colorCount_ = 256; }
    BYTE MatchColor(BYTE red, BYTE green, BYTE blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override {
        outRed = static_cast<BYTE>(red - armedError);
        outGreen = static_cast<BYTE>(green - armedError);
        outBlue = static_cast<BYTE>(blue - armedError);
        armedError = 0;
        return outRed;
    }
    int armedError = 0;
};

// One picture walked the way callers walk it; answers the chosen colour of each
// pixel, and calls `before` ahead of every pixel.
template <class Before>
std::vector<std::vector<Rgb>> Walk(TDitherEngine& ditherer, const std::vector<std::vector<Rgb>>& picture,
                                   Before before, std::vector<std::vector<BYTE>>* indices = nullptr) {
    const int width = ditherer.Width();
    std::vector<std::vector<Rgb>> out(picture.size(), std::vector<Rgb>(width));
    if (indices) indices->assign(picture.size(), std::vector<BYTE>(width));
    for (size_t y = 0; y < picture.size(); ++y) {
        for (int x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column()) {
            before(static_cast<int>(y), x);
            const Rgb& in = picture[y][x];
            Rgb& o = out[y][x];
            const BYTE index = ditherer.DitherPixel(in.r, in.g, in.b, o.r, o.g, o.b);
            if (indices) (*indices)[y][x] = index;
        }
        ditherer.NextRow();
    }
    return out;
}

std::vector<std::vector<Rgb>> Flat(int width, int height, BYTE grey) {
    return std::vector<std::vector<Rgb>>(height, std::vector<Rgb>(width, Rgb{grey, grey, grey}));
}

std::vector<std::vector<Rgb>> Gradient(int width, int height) {
    std::vector<std::vector<Rgb>> picture(height, std::vector<Rgb>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture[y][x] = {static_cast<BYTE>(x * 255 / std::max(width - 1, 1)),
                             static_cast<BYTE>(y * 255 / std::max(height - 1, 1)),
                             static_cast<BYTE>(40 + (x + y) * 170 / std::max(width + height - 2, 1))};
    return picture;
}

TEST(DitherTest, FactoryMakesEachKindAndRefusesOthers) {
    TNetscapeColorLookup lookup(nullptr);
    EXPECT_EQ(CreateDitherer(dkNearestColor, 3, &lookup)->ClassName(), "TDitherEngine");
    for (const auto& k : Kernels()) EXPECT_EQ(CreateDitherer(k.kind, 3, &lookup)->ClassName(), k.name);
    EXPECT_EQ(CreateDitherer(static_cast<DitherKind>(kLastDitherKind + 1), 3, &lookup), nullptr);
}

TEST(DitherTest, RowsAlternateDirection) {
    TNetscapeColorLookup lookup(nullptr);
    const std::vector<int> expected = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
    for (int kind = dkNearestColor; kind <= kLastDitherKind; ++kind) {
        SCOPED_TRACE(kind);
        auto ditherer = CreateDitherer(static_cast<DitherKind>(kind), 4, &lookup);
        std::vector<int> visited;
        Walk(*ditherer, Gradient(4, 3), [&](int, int x) { visited.push_back(x); });
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(ditherer->Direction(), -1);  // three rows ended
        EXPECT_EQ(ditherer->Column(), 3);
    }
}

TEST(DitherTest, NearestColorIgnoresNeighbours) {
    TNetscapeColorLookup lookup(nullptr);
    const auto picture = Gradient(7, 5);
    TDitherEngine ditherer(7, &lookup);
    std::vector<std::vector<BYTE>> indices;
    const auto out = Walk(ditherer, picture, [](int, int) {}, &indices);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            Rgb expected;
            const Rgb& in = picture[y][x];
            EXPECT_EQ(indices[y][x], lookup.MatchColor(in.r, in.g, in.b, expected.r, expected.g, expected.b));
            EXPECT_EQ(out[y][x], expected);
        }
}

TEST(DitherTest, PaletteColoursPassUnchanged) {
    TNetscapeColorLookup lookup(nullptr);
    std::vector<std::vector<Rgb>> picture(4, std::vector<Rgb>(6));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            picture[y][x] = {static_cast<BYTE>(51 * x), static_cast<BYTE>(51 * (5 - y)), static_cast<BYTE>(51 * ((x + y) % 6))};
    for (const auto& k : Kernels()) {
        SCOPED_TRACE(k.name);
        auto ditherer = CreateDitherer(k.kind, 6, &lookup);
        std::vector<std::vector<BYTE>> indices;
        EXPECT_EQ(Walk(*ditherer, picture, [](int, int) {}, &indices), picture);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(indices[y][x], 36 * x + 6 * (5 - y) + (x + y) % 6);
    }
}

// One pixel errs by exactly the divisor, so each neighbour is adjusted by its
// weight; every other pixel, in every row, must stay untouched. The erring pixel
// is in a left-to-right row and then in a right-to-left row.
TEST(DitherTest, SingleErrorReachesExactlyTheKernelNeighbours) {
    constexpr int kWidth = 9;
    constexpr int kHeight = 6;
    constexpr int kColumn = 4;
    constexpr BYTE kGrey = 220;
    for (const auto& k : Kernels()) {
        for (int errorRow : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k.name << ", error in row " << errorRow);
            const int direction = errorRow % 2 == 0 ? 1 : -1;
            std::map<std::pair<int, int>, int> expected;  // (row, column) -> adjustment
            for (const Tap& t : k.taps) expected[{errorRow + t.dy, kColumn + direction * t.dx}] = t.weight;

            ScriptedLookup lookup;
            auto ditherer = CreateDitherer(k.kind, kWidth, &lookup);
            const auto out = Walk(*ditherer, Flat(kWidth, kHeight, kGrey), [&](int y, int x) {
                if (y == errorRow && x == kColumn) lookup.armedError = k.divisor;
            });
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    if (y == errorRow && x == kColumn) {
                        EXPECT_EQ(out[y][x].r, kGrey - k.divisor);
                        continue;
                    }
                    const auto it = expected.find({y, x});
                    const int adjustment = it == expected.end() ? 0 : it->second;
                    EXPECT_EQ(out[y][x], (Rgb{BYTE(kGrey + adjustment), BYTE(kGrey + adjustment), BYTE(kGrey + adjustment)}))
                        << "row " << y << " column " << x;
                }
        }
    }
}

// Corrections are (sum + divisor / 2) / divisor with truncation toward zero:
// with Burkes the next pixel gets 8e, so e = -3 (sum -24) adjusts by 0 where
// rounding down would give -1.
TEST(DitherTest, BurkesCorrectionTruncatesTowardZero) {
    struct Case {
        int error, adjustment;
    };
    for (const Case c : {Case{-2, 0}, Case{-3, 0}, Case{-6, -1}, Case{-7, -1}, Case{-10, -2}, Case{1, 0},
                         Case{2, 1}, Case{5, 1}, Case{6, 2}}) {
        SCOPED_TRACE(c.error);
        ScriptedLookup lookup;
        auto ditherer = CreateDitherer(dkBurkes, 2, &lookup);
        const auto out = Walk(*ditherer, Flat(2, 1, 128), [&](int, int x) {
            if (x == 0) lookup.armedError = c.error;
        });
        EXPECT_EQ(out[0][1].r, 128 + c.adjustment);
    }
}

// A skipped pixel neither receives nor passes error, and the error cursors stay
// where they were: the pixel after the gap reads what the kernel put one step
// ahead of the last quantised pixel (for Floyd-Steinberg, the carry waits).
TEST(DitherTest, SkippedPixelLeavesTheErrorCursorsInPlace) {
    constexpr BYTE kGrey = 220;
    for (const auto& k : Kernels()) {
        SCOPED_TRACE(k.name);
        int ahead = 0;
        for (const Tap& t : k.taps)
            if (t.dx == 1 && t.dy == 0) ahead = t.weight;
        ScriptedLookup lookup;
        auto ditherer = CreateDitherer(k.kind, 3, &lookup);
        BYTE r, g, b;
        lookup.armedError = k.divisor;
        ditherer->DitherPixel(kGrey, kGrey, kGrey, r, g, b);
        ditherer->StepColumn();
        EXPECT_EQ(ditherer->Column(), 2);
        ditherer->DitherPixel(kGrey, kGrey, kGrey, r, g, b);
        EXPECT_EQ(r, kGrey + ahead);
    }
}

TEST(DitherTest, FloydSteinbergHalftonesMidGreyToHalfWhite) {
    constexpr int kSize = 32;
    TMonochromeLookup lookup(nullptr);
    TFloydSteinbergDitherer ditherer(kSize, &lookup);
    std::vector<std::vector<BYTE>> indices;
    Walk(ditherer, Flat(kSize, kSize, 128), [](int, int) {}, &indices);
    int white = 0;
    for (const auto& row : indices) white += static_cast<int>(std::count(row.begin(), row.end(), 1));
    EXPECT_NEAR(white, kSize * kSize / 2, kSize * kSize / 50);
}

// Full-range input through the cube with the strongest errors: adjusted values
// stay inside 0..255, so white stays white and black stays black.
TEST(DitherTest, AdjustedValuesAreClamped) {
    TNetscapeColorLookup lookup(nullptr);
    std::vector<std::vector<Rgb>> picture(6, std::vector<Rgb>(5));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x) picture[y][x] = (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 25, 230};
    for (const auto& k : Kernels()) {
        SCOPED_TRACE(k.name);
        auto ditherer = CreateDitherer(k.kind, 5, &lookup);
        const auto out = Walk(*ditherer, picture, [](int, int) {});
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 5; ++x)
                if ((x + y) % 2) EXPECT_EQ(out[y][x], (Rgb{255, 255, 255}));
                else EXPECT_EQ(out[y][x].r, 0);
    }
}

// Textbook serpentine error diffusion over a whole-picture error buffer: the
// error of each channel goes to the taps mirrored by the walking direction,
// taps outside the picture are dropped, and each pixel is corrected by its
// accumulated sum with truncating division.
std::vector<std::vector<BYTE>> ReferenceDither(const KernelTable& k, const std::vector<std::vector<Rgb>>& picture) {
    const int height = static_cast<int>(picture.size());
    const int width = static_cast<int>(picture[0].size());
    std::vector<std::vector<std::array<long, 3>>> sums(height, std::vector<std::array<long, 3>>(width, {0, 0, 0}));
    std::vector<std::vector<BYTE>> indices(height, std::vector<BYTE>(width));
    for (int y = 0; y < height; ++y) {
        const int direction = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < width; ++i) {
            const int x = direction > 0 ? i : width - 1 - i;
            const std::array<int, 3> in{picture[y][x].r, picture[y][x].g, picture[y][x].b};
            std::array<int, 3> level{}, error{};
            for (int c = 0; c < 3; ++c) {
                const long correction = (sums[y][x][c] + k.divisor / 2) / k.divisor;
                const int v = static_cast<int>(std::clamp<long>(in[c] + correction, 0, 255));
                level[c] = (v + 3) / 51;  // nearest of 0, 51, ..., 255 as the cube places its levels
                error[c] = v - 51 * level[c];
            }
            indices[y][x] = static_cast<BYTE>(36 * level[0] + 6 * level[1] + level[2]);
            for (const Tap& t : k.taps) {
                const int tx = x + direction * t.dx;
                const int ty = y + t.dy;
                if (tx < 0 || tx >= width || ty >= height) continue;
                for (int c = 0; c < 3; ++c) sums[ty][tx][c] += static_cast<long>(t.weight) * error[c];
            }
        }
    }
    return indices;
}

TEST(DitherTest, KernelsMatchAnIndependentDiffusion) {
    TNetscapeColorLookup lookup(nullptr);
    struct Size {
        int width, height;
    };
    for (const auto& k : Kernels())
        for (const Size s : {Size{1, 7}, Size{2, 5}, Size{3, 4}, Size{7, 7}, Size{16, 9}}) {
            SCOPED_TRACE(testing::Message() << k.name << " " << s.width << "x" << s.height);
            const auto picture = Gradient(s.width, s.height);
            auto ditherer = CreateDitherer(k.kind, s.width, &lookup);
            std::vector<std::vector<BYTE>> indices;
            Walk(*ditherer, picture, [](int, int) {}, &indices);
            EXPECT_EQ(indices, ReferenceDither(k, picture));
        }
}

}  // namespace
