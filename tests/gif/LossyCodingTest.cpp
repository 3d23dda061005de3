// Lossy LZW: what every composed picture shows stays within the level's
// distance of the lossless picture, as our painter and a browser compose it;
// transparency where the page shows through stays as it was; the rewritten
// pixels are written and read back exactly; the same input gives the same
// bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ModelTestSupport.h"
#include "PainterTestSupport.h"
#include "gif/convert/FrameChoices.h"
#include "gif/convert/LossyCoding.h"
#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibReadBack.h"
#endif

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr uint8_t kClear = 255;  // the transparent index of the frames that have one

Bytes Saved(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(&out);
    const auto* first = static_cast<const uint8_t*>(out.Memory());
    return Bytes(first, first + out.Size());
}

std::unique_ptr<TGIFImage> Loaded(const Bytes& bytes) {
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetPosition(0);
    auto image = std::make_unique<TGIFImage>();
    image->LoadFromStream(&in);
    return image;
}

TGIFSubImage* AddFrame(TGIFImage& image, int left, int top, int width, int height, FrameDisposal disposal,
                       bool transparent) {
    auto owned = std::make_unique<TGIFSubImage>(&image);
    TGIFSubImage* frame = owned.get();
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelayTime(10);
    control->SetDisposalMethod(disposal);
    if (transparent) {
        control->SetTransparentIndex(kClear);
        control->SetTransparentFlag(true);
        frame->SetIsTransparent(true);
    }
    frame->Extensions()->AppendItem(std::move(control));
    frame->PlaceFrame(static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height));
    image.FrameList()->AppendItem(std::move(owned));
    return frame;
}

// A photo-like animation on a table of 255 colours of a smooth ramp (index
// 255 is the transparent one): a noisy gradient, a part of it moving, a frame
// that restores the background, one that restores the picture before it, and
// transparent holes over what the page behind a browser's canvas shows.
std::unique_ptr<TGIFImage> PhotoLikeAnimation() {
    auto image = std::make_unique<TGIFImage>();
    image->ImageHeader()->SetLogicalWidth(kWidth);
    image->ImageHeader()->SetLogicalHeight(kHeight);
    for (int i = 0; i < 255; ++i)
        image->GlobalColorTable()->AppendColor(static_cast<TColor>(i | (255 - i) / 2 << 8 | (i * 7 % 256) / 4 << 16));
    image->GlobalColorTable()->AppendColor(clBlack);
    std::mt19937 random(24);
    auto gradient = [&](int x, int y, int shift) {
        return static_cast<uint8_t>(std::clamp<int>((x + y + shift) * 2 + static_cast<int>(random() % 5) - 2, 0, 254));
    };
    TGIFSubImage* first = AddFrame(*image, 0, 0, kWidth, kHeight, fdKeep, true);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            first->IndexData()[y * kWidth + x] = (x < 4 && y < 4) ? kClear : gradient(x, y, 0);
    const struct {
        int left, top, width, height;
        FrameDisposal disposal;
    } later[] = {{4, 2, 30, 20, fdKeep}, {10, 6, 24, 18, fdRestoreBackground}, {2, 4, 40, 24, fdRestorePrevious},
                 {0, 0, kWidth, kHeight, fdKeep}};
    for (int f = 0; f < 4; ++f) {
        const auto& l = later[f];
        TGIFSubImage* frame = AddFrame(*image, l.left, l.top, l.width, l.height, l.disposal, true);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                frame->IndexData()[y * l.width + x] =
                    (x + y) % 9 == 0 ? kClear : gradient(l.left + x, l.top + y, 3 * (f + 1));
    }
    return image;
}

// The squared RGB distance of every pixel of every picture, as our painter
// (backdrop) and a browser (a canvas that starts transparent) compose them,
// at most limit2; alpha the same everywhere.
void ExpectPicturesWithin(TGIFImage& expected, TGIFImage& actual, int32_t limit2) {
    for (ComposedScreen kind : {csBackdrop, csTransparent}) {
        SCOPED_TRACE(kind == csBackdrop ? "backdrop" : "transparent canvas");
        const int bytes = kind == csBackdrop ? 3 : 4;
        TGIFComposedFrames a(expected, kind), b(actual, kind);
        int pictures = 0;
        while (a.Next()) {
            ASSERT_TRUE(b.Next());
            ++pictures;
            for (int y = 0; y < a.Screen().GetHeight(); ++y) {
                const auto* ra = static_cast<const uint8_t*>(a.Screen().ScanLine(y));
                const auto* rb = static_cast<const uint8_t*>(b.Screen().ScanLine(y));
                for (int x = 0; x < a.Screen().GetWidth(); ++x) {
                    const uint8_t* pa = ra + x * bytes;
                    const uint8_t* pb = rb + x * bytes;
                    if (bytes == 4) {
                        ASSERT_EQ(pa[3], pb[3]) << "alpha at " << x << "," << y << " of picture " << pictures;
                    }
                    int d2 = 0;
                    for (int c = 0; c < 3; ++c) d2 += (pa[c] - pb[c]) * (pa[c] - pb[c]);
                    ASSERT_LE(d2, limit2) << x << "," << y << " of picture " << pictures;
                }
            }
        }
        EXPECT_FALSE(b.Next());
        EXPECT_EQ(pictures, expected.FrameCount());
    }
}

TEST(LossyCoding, EveryPictureStaysWithinTheLevelsDistanceAndIsWrittenAsHeld) {
    for (const int32_t level : {1, kDefaultLossyLevel, 200}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        auto lossless = PhotoLikeAnimation();
        lossless->OptimizeImage(kSmallestOptimizeOptions, rdNone, dkNearestColor, 8);
        const Bytes losslessBytes = Saved(*lossless);
        auto image = Loaded(losslessBytes);
        ApplyLossyCoding(*image, level);
        ExpectPicturesWithin(*lossless, *image, LossySquaredDistance(level));
        // No frame codes larger than it did lossless.
        auto reference = Loaded(losslessBytes);
        for (int32_t i = 0; i < image->FrameCount(); ++i) {
            TGIFSubImage* a = reference->FrameAt(i);
            TGIFSubImage* b = image->FrameAt(i);
            if (a->IsEmpty()) continue;
            auto coded = [&](TGIFSubImage* f) {
                return CodedPixelBytes(f->IndexData(), f->FrameWidth(), f->FrameHeight(), f->IsInterlaced(),
                                       f->LocalColorCount() > 0 ? 1 << f->ColorBits() : 0, image->MaxBitsPerPixel(),
                                       f->TransparentIndex(), ekLZW, f->KeepsFullTable());
            };
            EXPECT_LE(coded(b), coded(a)) << "frame " << i;
        }
        const Bytes written = Saved(*image);
        if (level >= kDefaultLossyLevel) {
            EXPECT_LT(written.size(), losslessBytes.size());
        }
        // Read back, by us and by giflib, exactly as held.
        auto again = Loaded(written);
        ASSERT_EQ(again->FrameCount(), image->FrameCount());
        for (int32_t i = 0; i < image->FrameCount(); ++i) {
            TGIFSubImage* held = image->FrameAt(i);
            TGIFSubImage* read = again->FrameAt(i);
            ASSERT_EQ(read->IndexDataSize(), held->IndexDataSize());
            EXPECT_EQ(0, std::memcmp(read->IndexData(), held->IndexData(), static_cast<size_t>(held->IndexDataSize())))
                << "frame " << i;
        }
#ifdef KORVANE_HAVE_GIFLIB
        ExpectGiflibReads(written, *image);
#endif
        // The same input, the same bytes.
        auto twice = Loaded(losslessBytes);
        ApplyLossyCoding(*twice, level);
        EXPECT_EQ(Saved(*twice), written);
    }
}

TEST(LossyCoding, LevelZeroChangesNothing) {
    auto image = PhotoLikeAnimation();
    const Bytes before = Saved(*image);
    ApplyLossyCoding(*image, 0);
    EXPECT_EQ(Saved(*image), before);
}

// A frame that repeats the picture before it one step of the ramp lighter
// (no pixel the same, so the lossless optimiser hides none) becomes nearly
// all transparent: the screen already shows colours close enough.
TEST(LossyCoding, PixelsCloseToWhatTheScreenShowsBecomeTransparent) {
    auto image = std::make_unique<TGIFImage>();
    image->ImageHeader()->SetLogicalWidth(kWidth);
    image->ImageHeader()->SetLogicalHeight(kHeight);
    for (int i = 0; i < 256; ++i) image->GlobalColorTable()->AppendColor(static_cast<TColor>(i * 0x010101));
    std::mt19937 random(5);
    TGIFSubImage* first = AddFrame(*image, 0, 0, kWidth, kHeight, fdKeep, false);
    for (int32_t i = 0; i < first->IndexDataSize(); ++i) first->IndexData()[i] = static_cast<uint8_t>(random() % 32 * 7);
    TGIFSubImage* second = AddFrame(*image, 0, 0, kWidth, kHeight, fdKeep, true);
    for (int32_t i = 0; i < second->IndexDataSize(); ++i)
        second->IndexData()[i] = static_cast<uint8_t>(first->IndexData()[i] + 1);
    const Bytes losslessBytes = Saved(*image);
    auto lossless = Loaded(losslessBytes);
    ApplyLossyCoding(*image, kDefaultLossyLevel);
    const TGIFSubImage* rewritten = image->FrameAt(1);
    int clear = 0;
    for (int32_t i = 0; i < rewritten->IndexDataSize(); ++i) clear += rewritten->IndexData()[i] == kClear ? 1 : 0;
    EXPECT_GT(clear, rewritten->IndexDataSize() * 9 / 10);
    ExpectPicturesWithin(*lossless, *image, LossySquaredDistance(kDefaultLossyLevel));
    EXPECT_LT(Saved(*image).size() * 4, losslessBytes.size() * 3);
}

// Values past the colour table show what each reader makes of them: they
// stay, and no other pixel takes one.
TEST(LossyCoding, PixelsPastTheTableKeepTheirValue) {
    auto image = std::make_unique<TGIFImage>();
    image->ImageHeader()->SetLogicalWidth(kWidth);
    image->ImageHeader()->SetLogicalHeight(kHeight);
    for (int i = 0; i < 8; ++i) image->GlobalColorTable()->AppendColor(static_cast<TColor>(i * 0x030303));
    TGIFSubImage* frame = AddFrame(*image, 0, 0, kWidth, kHeight, fdKeep, false);
    std::mt19937 random(3);
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i)
        frame->IndexData()[i] = static_cast<uint8_t>(i % 97 == 0 ? 9 + i % 3 : random() % 8);
    const std::vector<uint8_t> before(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
    ApplyLossyCoding(*image, 200);
    int changed = 0;
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i) {
        const uint8_t v = frame->IndexData()[i];
        if (before[static_cast<size_t>(i)] >= 8) {
            ASSERT_EQ(v, before[static_cast<size_t>(i)]) << i;
        } else {
            ASSERT_LT(v, 8) << i;
        }
        changed += v != before[static_cast<size_t>(i)] ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
}

}  // namespace
