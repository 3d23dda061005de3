// Images on several threads: separate images on separate threads (a server
// that loads, composes, draws and writes on eight threads at once), and one
// image read, composed and drawn by eight threads at once, its frame bitmaps,
// masks and palettes built lazily by whichever thread asks first. Every
// thread's results must equal those of one thread working alone. make tsan
// runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PainterTestSupport.h"
#include "gif/GIFImage.h"

using namespace korvane::win;

namespace {

using namespace painter_test;

constexpr int kThreads = 8;

// FNV-1a over a bitmap's rows, as 32-bit pixels.
uint64_t PixelHash(TBitmap& bitmap) {
    bitmap.SetPixelFormat(pf32bit);
    uint64_t hash = 14695981039346656037ull;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
        for (int32_t i = 0; i < bitmap.GetWidth() * 4; ++i) {
            if (i % 4 == 3) continue;  // the spare byte
            hash = (hash ^ row[i]) * 1099511628211ull;
        }
    }
    return hash;
}

// An animation of every disposal, transparent frames among them, on a
// screen large enough that building a frame bitmap takes a while.
std::string AnimationBytes() {
    std::vector<FrameSpec> frames = {
        {.width = 96, .height = 64, .color = kRed, .delay = 2, .disposal = fdKeep},
        {.left = 8, .top = 4, .width = 40, .height = 30, .color = kLime, .delay = 2,
         .disposal = fdRestoreBackground, .transparentIndex = kBlack, .pixels = {{0, 0, kBlack}, {5, 7, kBlack}}},
        {.left = 30, .top = 20, .width = 50, .height = 40, .color = kBlue, .delay = 2, .disposal = fdRestorePrevious,
         .transparentIndex = kWhite, .pixels = {{1, 1, kWhite}, {2, 2, kWhite}, {49, 39, kWhite}}},
        {.left = 0, .top = 32, .width = 96, .height = 32, .color = kYellow, .delay = 2, .disposal = fdKeep,
         .transparentIndex = kRed, .pixels = {{10, 10, kRed}}},
        {.left = 50, .top = 0, .width = 46, .height = 20, .color = kWhite, .delay = 2, .disposal = fdRestorePrevious},
    };
    frames.front().loopCount = 0;
    auto image = MakeAnimation(96, 64, frames);
    TMemoryStream stream;
    image->SaveToStream(&stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void Load(TGIFImage& image, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    image.LoadFromStream(&stream);
}

// What one thread alone sees of an image.
struct Results {
    std::vector<uint64_t> composed;      // the screen after each frame
    std::vector<uint64_t> frameBitmaps;  // each frame's own bitmap
    std::vector<bool> masks;             // whether each frame has a mask
    uint64_t drawn = 0;                  // the first frame drawn still, through its mask
    int32_t frameCount = 0;
    std::optional<int32_t> loopCount;

    bool operator==(const Results&) const = default;
};

Results Observe(TGIFImage& image) {
    Results results;
    results.frameCount = image.FrameCount();
    results.loopCount = image.LoopCount();
    TGIFComposedFrames frames(image);
    while (frames.Next()) results.composed.push_back(PixelHash(frames.Screen()));
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        results.masks.push_back(frame->HasFrameMask());
        // Copied through the frame, which takes its turn; the frame's own
        // bitmap (GetFrameBitmap) is shared by every thread.
        TBitmap copy;
        copy.Assign(frame);
        results.frameBitmaps.push_back(PixelHash(copy));
    }
    TBitmap target;
    target.SetPixelFormat(pf32bit);
    target.SetSize(image.GetWidth(), image.GetHeight());
    target.Canvas()->Brush()->SetColor(clFuchsia);
    target.Canvas()->FillRect(Rect(0, 0, image.GetWidth(), image.GetHeight()));
    image.Draw(target.Canvas(), Rect(0, 0, image.GetWidth(), image.GetHeight()));
    results.drawn = PixelHash(target);
    return results;
}

// Still drawing: the first frame through its mask, no painter.
void DrawStill(TGIFImage& image) { image.DrawFlags &= static_cast<TGIFDrawOptions>(~dfPlayAnimation); }

TEST(SharedImageThreads, EightThreadServerOfSeparateImages) {
    const std::string bytes = AnimationBytes();
    TGIFImage alone;
    Load(alone, bytes);
    DrawStill(alone);
    const Results expected = Observe(alone);
    ASSERT_EQ(expected.composed.size(), 5u);
    TMemoryStream written;
    alone.SaveToStream(&written);

    constexpr int kJobsPerThread = 6;
    std::atomic<int> mismatches{0}, failures{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int job = 0; job < kJobsPerThread; ++job) {
                try {
                    TGIFImage image;
                    Load(image, bytes);
                    DrawStill(image);
                    if (!(Observe(image) == expected)) ++mismatches;
                    TMemoryStream out;
                    image.SaveToStream(&out);
                    if (out.Size() != written.Size() ||
                        std::memcmp(out.Memory(), written.Memory(), static_cast<size_t>(out.Size())) != 0)
                        ++mismatches;
                } catch (const Exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

TEST(SharedImageThreads, OneImageReadComposedAndDrawnByEightThreads) {
    const std::string bytes = AnimationBytes();
    TGIFImage alone;
    Load(alone, bytes);
    DrawStill(alone);
    const Results expected = Observe(alone);

    // Fresh, so that the threads race to build its frame bitmaps, masks and
    // palettes; a few rounds, each on an image of its own.
    for (int round = 0; round < 3; ++round) {
        TGIFImage shared;
        Load(shared, bytes);
        DrawStill(shared);
        std::atomic<int> mismatches{0}, failures{0};
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                try {
                    // Threads begin at different frames, so that they build
                    // different frames' caches at the same moment.
                    TBitmap screen;
                    const int32_t index = t % shared.FrameCount();
                    shared.ComposeFrame(index, screen);
                    if (PixelHash(screen) != expected.composed[static_cast<size_t>(index)]) ++mismatches;
                    if (!(Observe(shared) == expected)) ++mismatches;
                    // The questions, through a const image.
                    const TGIFImage& reader = shared;
                    if (reader.GetWidth() != 96 || reader.GetHeight() != 64 || reader.GetEmpty() ||
                        reader.LoopCount() != 0 || reader.FrameAt(1)->PixelAt(5, 7) != kBlack ||
                        reader.FrameAt(1)->TransparentIndex() != kBlack || reader.MaxBitsPerPixel() != 3)
                        ++mismatches;
                } catch (const Exception&) {
                    ++failures;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches.load(), 0) << "round " << round;
        EXPECT_EQ(failures.load(), 0) << "round " << round;
    }
}

}  // namespace
