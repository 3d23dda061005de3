// The optimiser's choices of a frame's transparent index and of keeping a
// full LZW string table, and the encoder that keeps it: what giflib and our
// reader read back, and that every picture stays the same.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "GiflibReadBack.h"
#include "PainterTestSupport.h"
#include "SamePictures.h"
#include "gif/GIFImage.h"

namespace {

using painter_test::FrameSpec;
using painter_test::kRed;
using painter_test::MakeAnimation;

Bytes Saved(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(&out);
    return Contents(out);
}

std::unique_ptr<TGIFImage> Loaded(const Bytes& bytes) {
    TMemoryStream in;
    Fill(in, bytes);
    auto image = std::make_unique<TGIFImage>();
    image->LoadFromStream(&in);
    return image;
}

std::vector<uint8_t> Pixels(const TGIFSubImage* frame) {
    return std::vector<uint8_t>(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
}

void GrowGlobalTable(TGIFImage& image, int32_t colors) {
    TGIFColorMap* global = image.GlobalColorTable();
    while (global->ColorCount() < colors) global->AppendColor(static_cast<TColor>(global->ColorCount() * 0x010307));
}

// Rows of noise of the given colours, repeated from row `period` on: strings
// learnt in the first rows serve every later one.
void FillRepeating(TGIFSubImage* frame, int32_t colors, int32_t period, uint32_t seed) {
    std::mt19937 random(seed);
    const int32_t width = frame->FrameWidth();
    for (int32_t y = 0; y < frame->FrameHeight(); ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->IndexData()[y * width + x] =
                y < period ? static_cast<uint8_t>(random() % colors) : frame->IndexData()[(y % period) * width + x];
}

// Noise of colours 0-127 in the top half and of 128-255 below: nothing the
// table learnt above helps below.
void FillTwoHalves(TGIFSubImage* frame, uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i)
        frame->IndexData()[i] = static_cast<uint8_t>(random() % 128 + (i < frame->IndexDataSize() / 2 ? 0 : 128));
}

// --- The encoder that keeps its full table

struct TKeptTableCase {
    const char* name;
    uint16_t width, height;
    int32_t colors;  // of the global table
    int32_t period;  // rows until the noise repeats; 0: noise throughout
    bool interlaced;
};

const TKeptTableCase kKeptTableCases[] = {
    {"repeating rows of 64 colours", 256, 200, 64, 40, false},
    {"the same, interlaced", 256, 200, 64, 40, true},
    {"two colours in 2-bit codes", 300, 300, 2, 0, false},
    {"noise of 256 colours", 200, 200, 256, 0, false},
    {"odd size, 5 colours", 333, 177, 5, 0, true},
};

class KeptTableEncoder : public ::testing::TestWithParam<TKeptTableCase> {};

TEST_P(KeptTableEncoder, CodesWhatGiflibAndOurReaderReadBack) {
    const TKeptTableCase& c = GetParam();
    auto image = MakeAnimation(c.width, c.height, {FrameSpec{0, 0, c.width, c.height, kRed, 10, fdKeep}});
    GrowGlobalTable(*image, c.colors);
    TGIFSubImage* frame = image->FrameAt(0);
    frame->SetInterlaced(c.interlaced);
    FillRepeating(frame, c.colors, c.period == 0 ? c.height : c.period, 5);
    const Bytes restarted = Saved(*image);
    frame->SetKeepsFullTable(true);
    const Bytes kept = Saved(*image);
    EXPECT_NE(kept, restarted) << "the table filled and was kept";
    ExpectGiflibReads(kept, *image);
    auto again = Loaded(kept);
    ASSERT_EQ(again->FrameCount(), 1);
    EXPECT_EQ(Pixels(again->FrameAt(0)), Pixels(frame));
    EXPECT_FALSE(again->FrameAt(0)->KeepsFullTable()) << "a read frame starts with the plain coding";
    if (c.period != 0 && !c.interlaced) {
        EXPECT_LT(kept.size(), restarted.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptTableEncoder, ::testing::ValuesIn(kKeptTableCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST(KeptTableEncoder, RefusesAPixelPastTheTable) {
    auto image = MakeAnimation(200, 100, {FrameSpec{0, 0, 200, 100, kRed, 10, fdKeep}});
    GrowGlobalTable(*image, 16);
    TGIFSubImage* frame = image->FrameAt(0);
    FillRepeating(frame, 16, 100, 9);
    frame->SetKeepsFullTable(true);
    std::vector<uint8_t> pixels(20000, 3);
    pixels[15000] = 200;
    TMemoryStream out;
    EXPECT_GIF_ERROR(TGIFEncoder::Create(ekLZW, true)->EncodeFrame(&out, 4, 200, 100, false, pixels.data(), 16),
                     "Color not in color table");
}

// --- The optimiser's choices

TEST(OptimizerChoices, EachFrameKeepsAFullTableOnlyWhereItCodesSmallerSo) {
    constexpr uint16_t kWidth = 256, kHeight = 200;
    auto image = MakeAnimation(kWidth, kHeight, {FrameSpec{0, 0, kWidth, kHeight, kRed, 10, fdKeep},
                                                 FrameSpec{0, 0, kWidth, kHeight, kRed, 10, fdKeep}});
    GrowGlobalTable(*image, 256);
    FillRepeating(image->FrameAt(0), 64, 40, 1);
    FillTwoHalves(image->FrameAt(1), 2);
    auto plain = Loaded(Saved(*image));
    const size_t before = Saved(*image).size();
    image->OptimizeImage(optKeepFullTable, rdNone, dkNearestColor, 8);
    EXPECT_TRUE(image->FrameAt(0)->KeepsFullTable());
    EXPECT_FALSE(image->FrameAt(1)->KeepsFullTable());
    const Bytes after = Saved(*image);
    EXPECT_LT(after.size(), before);
    ExpectGiflibReads(after, *image);
    auto again = Loaded(after);
    ExpectSamePictures(*plain, *again, {csBackdrop});
    // The run-length encoder has no table to keep.
    auto rle = Loaded(Saved(*plain));
    rle->EncoderSetting = ekRLE;
    rle->OptimizeImage(optKeepFullTable, rdNone, dkNearestColor, 8);
    EXPECT_FALSE(rle->FrameAt(0)->KeepsFullTable());
}

TEST(OptimizerChoices, AFrameOnAFullTableHidesPixelsWithAnIndexItsKeptPixelsDoNotUse) {
    // Frame 0 is noise of all 256 colours; frame 1 repeats it but for a bar
    // of one colour. The table has no room for a transparent colour, so the
    // steps hide nothing; any other index of the table can be the
    // transparent one.
    constexpr uint16_t kSide = 96;
    constexpr uint8_t kBar = 7;
    auto image = MakeAnimation(kSide, kSide, {FrameSpec{0, 0, kSide, kSide, kRed, 10, fdKeep},
                                              FrameSpec{0, 0, kSide, kSide, kRed, 10, fdKeep}});
    GrowGlobalTable(*image, 256);
    std::mt19937 random(4);
    TGIFSubImage* first = image->FrameAt(0);
    TGIFSubImage* second = image->FrameAt(1);
    for (int32_t i = 0; i < first->IndexDataSize(); ++i) {
        first->IndexData()[i] = static_cast<uint8_t>(i < 256 ? i : random() % 256);
        second->IndexData()[i] = i % kSide >= 80 ? kBar : first->IndexData()[i];
    }
    const Bytes original = Saved(*image);
    auto plain = Loaded(original);
    constexpr OptimizeOptions kWithoutIndex = kSmallestOptimizeOptions & ~optChooseTransparentIndex;
    auto without = Loaded(original);
    without->OptimizeImage(kWithoutIndex, rdNone, dkNearestColor, 8);
    EXPECT_FALSE(without->FrameAt(1)->IsTransparent());

    image->OptimizeImage(kSmallestOptimizeOptions, rdNone, dkNearestColor, 8);
    TGIFSubImage* chosen = image->FrameAt(1);
    ASSERT_TRUE(chosen->IsTransparent());
    const int32_t t = chosen->ControlExtension()->GetTransparentIndex();
    EXPECT_LT(t, image->GlobalColorTable()->ColorCount());
    EXPECT_EQ(image->GlobalColorTable()->ColorCount(), 256) << "no colour was added";
    EXPECT_NE(chosen->EffectiveColorMap()->ColorAt(static_cast<uint8_t>(t)),
              image->GlobalColorTable()->ColorAt(kBar));
    const Bytes after = Saved(*image);
    EXPECT_LT(after.size(), Saved(*without).size());
    ExpectGiflibReads(after, *image);
    auto again = Loaded(after);
    ExpectSamePictures(*plain, *again);
}

}  // namespace
