// A TBitmap saved as PNG through the PNG class: its pixels read back as they
// were, a 32-bit bitmap's alpha kept by the rule it is saved with (a wholly
// transparent one stays transparent with paStraight), files written whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"

namespace {

constexpr int kW = 5, kH = 3;

// A 32-bit bitmap whose every pixel has the given alpha, colours varying.
std::unique_ptr<TBitmap> Bgra(uint8_t alpha) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < kW; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(40 * x);
            row[x * 4 + 1] = static_cast<uint8_t>(90 * y);
            row[x * 4 + 2] = 200;
            row[x * 4 + 3] = alpha;
        }
    }
    return bitmap;
}

std::vector<uint8_t> Pixels(TBitmap* bitmap) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < bitmap->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
        pixels.insert(pixels.end(), row, row + bitmap->Width() * 4);
    }
    return pixels;
}

// What the PNG class reads back from the bitmap saved with alpha.
std::vector<uint8_t> RoundTrip(TBitmap* bitmap, TPngAlpha alpha) {
    TMemoryStream stream;
    bitmap->SaveToPngStream(&stream, alpha);
    EXPECT_TRUE(TPngImage::HasSignature(stream.Memory(), static_cast<size_t>(stream.Size())));
    stream.SetPosition(0);
    TPngImage png;
    png.LoadFromStream(&stream);
    return Pixels(png.Bitmap());
}

TEST(BitmapPng, AThirtyTwoBitBitmapKeepsItsAlphaByTheRuleItIsSavedWith) {
    struct Case {
        const char* name;
        uint8_t alpha;         // of every pixel
        TPngAlpha rule;
        uint8_t alphaReadBack;
    };
    const Case cases[] = {
        {"half alpha, detected", 128, paDetect, 128},
        {"half alpha, straight", 128, paStraight, 128},
        // Bitmaps the platform draws leave the fourth byte 0: detected, that is opaque.
        {"fourth bytes all 0, detected", 0, paDetect, 255},
        {"wholly transparent, straight", 0, paStraight, 0},
        {"opaque, straight", 255, paStraight, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = Bgra(c.alpha);
        std::vector<uint8_t> expected = Pixels(bitmap.get());
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = c.alphaReadBack;
        EXPECT_EQ(RoundTrip(bitmap.get(), c.rule), expected);
    }
}

TEST(BitmapPng, OtherFormatsAreSavedOpaqueAndAnEmptyBitmapIsRefused) {
    auto bitmap = Bgra(255);
    const std::vector<uint8_t> expected = Pixels(bitmap.get());
    bitmap->SetPixelFormat(pf24bit);
    EXPECT_EQ(RoundTrip(bitmap.get(), paStraight), expected);
    TBitmap empty;
    TMemoryStream stream;
    EXPECT_THROW(empty.SaveToPngStream(&stream), EInvalidGraphicOperation);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(BitmapPng, AFileIsWrittenWholeAndFoundAsPng) {
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("bitmap-png-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string name = (dir / "picture.png").string();
    auto bitmap = Bgra(0);
    bitmap->SaveToPngFile(name, paStraight);
    // Nothing beside the picture: it took its name once complete.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);
    TPicture picture;
    picture.LoadFromFile(name);
    auto* png = dynamic_cast<TPngImage*>(picture.Graphic());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(Pixels(png->Bitmap()), Pixels(bitmap.get()));
    std::filesystem::remove_all(dir);
}

}  // namespace
