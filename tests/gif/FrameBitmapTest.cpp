// Frame rendering: pixel values, masks and their row padding, progress
// reports, caching, aborts and the dithered path.
#include <gtest/gtest.h>

#include "FrameTestSupport.h"
#include "gif/render/FrameBitmap.h"
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {
using frames::AddFrame;
using frames::MaskBytes;
using frames::PixelValues;
using frames::TestImage;

// 3 x 2 frame: 0 1 2 / 2 1 0.
const std::vector<uint8_t> k3x2 = {0, 1, 2, 2, 1, 0};

TEST(FrameBitmap, PlainFrameKeepsItsIndicesAndReportsProgress) {
    TestImage t;
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, k3x2);
    EXPECT_FALSE(frame->HasFrameBitmap());
    TBitmap* bitmap = frame->GetFrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(frame->HasFrameBitmap());
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    EXPECT_EQ(PixelValues(bitmap), k3x2);
    // The colour table is the image's global table.
    EXPECT_EQ(bitmap->Canvas()->Pixels(0, 0), frames::kColors[0]);
    EXPECT_EQ(bitmap->Canvas()->Pixels(2, 0), frames::kColors[2]);
    EXPECT_EQ(frame->FrameMask(), nullptr);
    EXPECT_FALSE(frame->HasFrameMask());

    ASSERT_EQ(t.rec.progress.size(), 3u);
    EXPECT_EQ(t.rec.progress[0].stage, psStarting);
    EXPECT_EQ(t.rec.progress[0].percent, 0);
    EXPECT_EQ(t.rec.progress[1].stage, psRunning);
    EXPECT_EQ(t.rec.progress[1].percent, 0);
    EXPECT_EQ(t.rec.progress[2].stage, psEnding);
    EXPECT_EQ(t.rec.progress[2].percent, 100);
    for (const auto& report : t.rec.progress) EXPECT_EQ(report.message, "Rendering...");

    // A bitmap receives the rendered frame.
    TBitmap copy;
    copy.Assign(frame);
    EXPECT_EQ(PixelValues(&copy), k3x2);
}

TEST(FrameBitmap, RunningReportsEveryThirtyTwoRows) {
    TestImage t;
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 1, 65, std::vector<uint8_t>(65, 1));
    ASSERT_NE(frame->GetFrameBitmap(), nullptr);
    std::vector<int> running;
    for (const auto& report : t.rec.progress)
        if (report.stage == psRunning) running.push_back(report.percent);
    // Rows 0, 32 and 64 of 65, rounded to the nearest percent.
    EXPECT_EQ(running, (std::vector<int>{0, 49, 98}));
}

TEST(FrameBitmap, MaskMarksTransparentPixelsInRowsPaddedTo16Bits) {
    struct Case {
        const char* name;
        uint16_t width;
        uint16_t height;
        std::vector<uint8_t> indices;
        int transparent;
        std::vector<uint8_t> maskBytes;  // empty: no mask
    };
    std::vector<uint8_t> wide(34, 0);
    wide[0] = wide[8] = wide[16] = 1;  // row 0: pixels 0, 8, 16
    wide[17 + 16] = 1;                 // row 1: pixel 16, alone in the third byte
    const Case cases[] = {
        {"3x2 index 1", 3, 2, k3x2, 1, {0x40, 0x00, 0x40, 0x00}},
        {"3x2 index 0", 3, 2, k3x2, 0, {0x80, 0x00, 0x20, 0x00}},
        {"17 wide: 4-byte rows", 17, 2, wide, 1, {0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00}},
        {"index never used", 3, 2, k3x2, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage t;
        TGIFSubImage* frame = AddFrame(t.image, 0, 0, c.width, c.height, c.indices, c.transparent);
        ASSERT_NE(frame->GetFrameBitmap(), nullptr);
        // The pixels keep their indices under the mask.
        EXPECT_EQ(PixelValues(frame->GetFrameBitmap()), c.indices);
        if (c.maskBytes.empty()) {
            EXPECT_EQ(frame->FrameMask(), nullptr);
            EXPECT_FALSE(frame->HasFrameMask());
        } else {
            ASSERT_TRUE(frame->HasFrameMask());
            EXPECT_EQ(MaskBytes(frame->FrameMask()), c.maskBytes);
        }
    }
}

TEST(FrameBitmap, MaskRowsAndLargeFrames) {
    const std::pair<int32_t, int32_t> rows[] = {{1, 2}, {16, 2}, {17, 4}, {32, 4}, {33, 6}};
    for (auto [width, bytes] : rows) EXPECT_EQ(MaskRowBytes(width), bytes) << width;
    EXPECT_FALSE(StartsMonochrome(1000, 500));  // exactly 500,000 pixels
    EXPECT_TRUE(StartsMonochrome(1001, 500));
    // The product of two 16-bit sizes is taken without overflow.
    EXPECT_TRUE(StartsMonochrome(65535, 65535));
    EXPECT_FALSE(StartsMonochrome(0, 65535));

    // A frame that starts as a 1-bit bitmap still ends as an 8-bit one.
    TestImage t;
    std::vector<uint8_t> pixels(1001 * 500, 2);
    pixels.back() = 3;
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 1001, 500, pixels);
    TBitmap* bitmap = frame->GetFrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    EXPECT_EQ(PixelValues(bitmap), pixels);
}

TEST(FrameBitmap, BuildsOnceAndRebuildsAfterReleaseKeepingTheMask) {
    TestImage t;
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, k3x2, 1);
    TBitmap* first = frame->GetFrameBitmap();
    ASSERT_NE(first, nullptr);
    HBITMAP mask = frame->FrameMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(frame->GetFrameBitmap(), first);
    EXPECT_TRUE(frame->HasFrameMask());  // no rebuild: the mask is not pending
    EXPECT_EQ(t.rec.progress.size(), 3u);

    frame->ReleaseFrameBitmap();
    EXPECT_FALSE(frame->HasFrameBitmap());
    ASSERT_NE(frame->GetFrameBitmap(), nullptr);
    EXPECT_EQ(t.rec.progress.size(), 6u);
    EXPECT_EQ(frame->FrameMask(), mask);
    EXPECT_EQ(MaskBytes(frame->FrameMask()), (std::vector<uint8_t>{0x40, 0x00, 0x40, 0x00}));

    // A released mask is pending again: asking for it builds both.
    frame->ReleaseFrameMask();
    EXPECT_EQ(frame->FrameMask(), nullptr);
    EXPECT_TRUE(frame->HasFrameMask());
    EXPECT_EQ(t.rec.progress.size(), 9u);
    EXPECT_EQ(MaskBytes(frame->FrameMask()), (std::vector<uint8_t>{0x40, 0x00, 0x40, 0x00}));
}

TEST(FrameBitmap, ModifiedPaletteAsksForARedrawAndSignalsTheImage) {
    TestImage t;
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, k3x2);
    std::vector<TObject*> progressSenders;
    std::vector<bool> redraws;
    t.image.OnProgress = [&](TObject* sender, TProgressStage, uint8_t, bool redraw, const TRect&,
                             const std::string&) {
        progressSenders.push_back(sender);
        redraws.push_back(redraw);
    };
    std::vector<TObject*> changeSenders;
    t.image.OnChange = [&](TObject* sender) { changeSenders.push_back(sender); };
    t.image.SetPaletteModified(true);
    ASSERT_NE(frame->GetFrameBitmap(), nullptr);
    for (TObject* sender : progressSenders) EXPECT_EQ(sender, frame);
    // Only the ending report asks for a redraw.
    EXPECT_EQ(redraws, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(changeSenders.empty());
}

TEST(FrameBitmap, EmptyAndResetFrames) {
    TestImage t;
    t.image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&t.image));
    TGIFSubImage* empty = t.image.FrameAt(0);
    EXPECT_EQ(empty->GetFrameBitmap(), nullptr);
    EXPECT_TRUE(t.rec.progress.empty());

    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, k3x2);
    frame->ResetBitmap();
    ASSERT_TRUE(frame->HasFrameBitmap());
    // The empty bitmap stands; nothing is rendered into it.
    EXPECT_TRUE(frame->GetFrameBitmap()->Empty());
    EXPECT_TRUE(t.rec.progress.empty());
}

TEST(FrameBitmap, AbortLeavesNoBitmapAndOtherErrorsPropagate) {
    TestImage t;
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, k3x2, 1);
    std::vector<std::pair<TProgressStage, int>> reports;
    bool abort = true;
    t.image.OnProgress = [&](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&,
                             const std::string&) {
        reports.emplace_back(stage, percent);
        if (stage != psRunning) return;
        if (abort) Abort();
        throw EOutOfResources("Out of system resources");
    };
    EXPECT_EQ(frame->GetFrameBitmap(), nullptr);
    EXPECT_FALSE(frame->HasFrameBitmap());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(psEnding, 0));

    reports.clear();
    abort = false;
    EXPECT_THROW(frame->GetFrameBitmap(), EOutOfResources);
    EXPECT_FALSE(frame->HasFrameBitmap());
    EXPECT_EQ(reports.back(), std::make_pair(psEnding, 0));

    // Rendering works again once nothing interferes.
    t.image.OnProgress = nullptr;
    frame->ReleaseFrameMask();
    ASSERT_NE(frame->GetFrameBitmap(), nullptr);
    EXPECT_NE(frame->FrameMask(), nullptr);
}

TEST(FrameBitmap, NoColourTableAnywhereFails) {
    Recorder rec;
    TGIFImage image;
    rec.Attach(image);
    TGIFSubImage* frame = AddFrame(image, 0, 0, 3, 2, k3x2);
    EXPECT_GIF_ERROR(frame->GetFrameBitmap(), "No global or local color table defined");
    EXPECT_FALSE(frame->HasFrameBitmap());
    EXPECT_FALSE(image.PaletteQueryBusy);
}

TEST(FrameBitmap, DitheredFrameUsesTheCube) {
    TestImage t;
    t.image.DrawFlags &= static_cast<TGIFDrawOptions>(~dfDitherPaletteOnly);
    ASSERT_TRUE(t.image.ShouldDither());
    // Red, green, blue and white are cube colours: entry 36 r + 6 g + b.
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 2, 2, {0, 1, 2, 3});
    TBitmap* bitmap = frame->GetFrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PixelValues(bitmap), (std::vector<uint8_t>{180, 30, 5, 215}));
    EXPECT_EQ(bitmap->Canvas()->Pixels(0, 0), frames::kColors[0]);

    // An index beyond the table's colours is taken as black, never read past the table.
    TGIFSubImage* beyond = AddFrame(t.image, 0, 0, 2, 1, {200, 3});
    ASSERT_NE(beyond->GetFrameBitmap(), nullptr);
    EXPECT_EQ(PixelValues(beyond->GetFrameBitmap()), (std::vector<uint8_t>{0, 215}));
}

// The plain builder sets the mask eight pixels at a time; rows of every
// length around a byte's width, with transparent pixels anywhere, get exactly
// the bits of their transparent pixels.
TEST(FrameBitmap, MaskBitsMatchTheTransparentPixelsAtEveryRowLength) {
    for (const uint16_t width : {1, 7, 8, 9, 15, 16, 17, 33}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        TestImage t;
        constexpr uint16_t kHeight = 3;
        std::vector<uint8_t> indices(size_t{width} * kHeight);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 7 + i / 5) % 5);
        TGIFSubImage* frame = AddFrame(t.image, 0, 0, width, kHeight, indices, 4);
        ASSERT_NE(frame->GetFrameBitmap(), nullptr);
        ASSERT_TRUE(frame->HasFrameMask());
        const int rowBytes = (width + 15) / 16 * 2;
        std::vector<uint8_t> expected(static_cast<size_t>(rowBytes) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < width; ++x)
                if (indices[static_cast<size_t>(y) * width + x] == 4)
                    expected[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        EXPECT_EQ(MaskBytes(frame->FrameMask()), expected);
        EXPECT_EQ(PixelValues(frame->GetFrameBitmap()), indices);
    }
}

TEST(FrameBitmap, DitheredMaskFollowsTheSerpentineWalk) {
    TestImage t;
    t.image.DrawFlags &= static_cast<TGIFDrawOptions>(~dfDitherPaletteOnly);
    // Index 4 (10, 20, 30) is transparent: first pixel of row 0, and the
    // third pixel of row 1, which is walked right to left.
    TGIFSubImage* frame = AddFrame(t.image, 0, 0, 3, 2, {4, 0, 3, 1, 2, 4}, 4);
    TBitmap* bitmap = frame->GetFrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(frame->HasFrameMask());
    EXPECT_EQ(MaskBytes(frame->FrameMask()), (std::vector<uint8_t>{0x80, 0x00, 0x20, 0x00}));
    // Hidden pixels hold the cube entry nearest to the transparent colour.
    TNetscapeColorLookup lookup(nullptr);
    BYTE r = 0, g = 0, b = 0;
    const uint8_t fill = lookup.MatchColor(10, 20, 30, r, g, b);
    EXPECT_EQ(PixelValues(bitmap), (std::vector<uint8_t>{fill, 180, 215, 30, 5, fill}));
}

}  // namespace
