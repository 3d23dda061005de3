// The image's file loading refuses a GIF file larger than reading could
// accept before reading any of it: a 4 GiB file with a GIF header is refused
// at once, the image keeping what it held, through the image and through the
// picture framework alike; a file within the bound loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "ScratchDir.h"
#include "TwoPixelGif.h"
#include "gif/GIFImage.h"
#include "gif/model/GIFLimits.h"
#include "platform/vcl/Picture.h"

namespace {

void WriteFile(const std::string& name, const std::string& bytes) {
    TFileStream file(name, fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const GIFException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Puts the process-wide image limit back as it was.
class ImageFileLimit : public ::testing::Test {
protected:
    void TearDown() override { SetMaxImagePixelBytes(imageBytes_); }

private:
    int64_t imageBytes_ = GetMaxImagePixelBytes();
};

TEST_F(ImageFileLimit, AFourGibibyteFileIsRefusedBeforeItIsRead) {
    ScratchDir dir("image-file-limit");
    const std::string sparse = dir / "sparse.gif";
    // A GIF header and screen, then 4 GiB of nothing: a sparse file, made at once.
    WriteFile(sparse, std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13));
    if (::truncate(sparse.c_str(), off_t{4} << 30) != 0) GTEST_SKIP() << "no sparse file of 4 GiB can be made here";
    ASSERT_LT(MaxGIFFileBytes(), int64_t{4} << 30);

    TGIFImage image;
    WriteFile(dir / "two.gif", kTwoPixels);
    image.LoadFromFile(dir / "two.gif");
    EXPECT_EQ(MessageOf([&] { image.LoadFromFile(sparse); }), kFileTooLarge);
    // Refused before the image was touched: it still shows its two pixels.
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.GetWidth(), 2);

    // The picture framework finds the GIF by its signature and refuses it the same way.
    TPicture picture;
    EXPECT_EQ(MessageOf([&] { picture.LoadFromFile(sparse); }), kFileTooLarge);
    EXPECT_EQ(picture.Graphic(), nullptr);
}

// The bound is twice the image limit, the image's own where it sets one. The
// file is the two-pixel GIF padded after its trailer to 2,000 bytes, which
// reading never looks at: only the size decides.
TEST_F(ImageFileLimit, TheBoundIsTwiceTheImageLimitTheImagesOwnFirst) {
    ScratchDir dir("image-file-limit");
    constexpr int64_t kFileBytes = 2000;
    const std::string name = dir / "padded.gif";
    WriteFile(name, kTwoPixels + std::string(kFileBytes - kTwoPixels.size(), '\0'));
    struct Case {
        const char* what;
        int64_t processLimit;
        std::optional<int64_t> imageLimit;
        bool refused;
    };
    const Case cases[] = {
        {"process limit of half the file", kFileBytes / 2, std::nullopt, false},
        {"process limit a byte short of half", kFileBytes / 2 - 1, std::nullopt, true},
        {"image limit of half under a short process limit", kFileBytes / 2 - 1, kFileBytes / 2, false},
        {"image limit a byte short under a large process limit", int64_t{1} << 30, kFileBytes / 2 - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMaxImagePixelBytes(c.processLimit);
        TGIFImage image;
        if (c.imageLimit) image.SetLimits({.MaxImagePixelBytes = c.imageLimit});
        if (c.refused) {
            EXPECT_EQ(MessageOf([&] { image.LoadFromFile(name); }), kFileTooLarge);
            EXPECT_EQ(image.FrameCount(), 0);
        } else {
            EXPECT_EQ(MessageOf([&] { image.LoadFromFile(name); }), "(no exception)");
            EXPECT_EQ(image.FrameCount(), 1);
        }
    }
}

}  // namespace
