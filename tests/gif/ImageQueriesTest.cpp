// The simple answers of an image and its frames: loop count, comments, delay
// and disposal, and whether two images store the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "gif/GIFImage.h"

namespace {

const std::string kCorpus = KORVANE_CORPUS_DIR;

Bytes Loop(uint8_t count) {
    return Cat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, count, 0x00, 0x00}});
}
// Graphic Control Extension: disposal in bits 2 to 4, delay in hundredths.
Bytes Control(uint8_t disposal, uint8_t delay) {
    return {0x21, 0xF9, 0x04, static_cast<uint8_t>(disposal << 2), delay, 0x00, 0x00, 0x00};
}

// Frame 0: a loop extension (3 passes), a comment of two sub-blocks "ab" and
// "cd", restore-previous with delay 7. Frame 1: two control extensions
// (restore-background, delay 4, then keep, delay 2) and a second loop
// extension (9). A comment "z" after the last image.
Bytes Described() {
    return Cat({fx::kGIF89a, fx::kScreen2x1, Loop(3), {0x21, 0xFE, 0x02, 'a', 'b', 0x02, 'c', 'd', 0x00},
                Control(fdRestorePrevious, 7), fx::kImage2x1, fx::kPixels11, Control(fdRestoreBackground, 4),
                Control(fdKeep, 2), Loop(9), fx::kImage2x1, fx::kPixels11, {0x21, 0xFE, 0x01, 'z', 0x00},
                fx::kTrailer});
}

std::unique_ptr<TGIFImage> Load(const Bytes& bytes) {
    auto image = std::make_unique<TGIFImage>();
    TMemoryStream in;
    Fill(in, bytes);
    image->LoadFromStream(&in);
    return image;
}

TEST(ImageQueries, ReadTheExtensionsForTheCaller) {
    auto image = Load(Described());
    ASSERT_EQ(image->FrameCount(), 3);  // the comment after the last image makes a frame without pixels
    EXPECT_EQ(image->LoopCount(), std::optional<int32_t>(3));
    EXPECT_EQ(image->Comments(), (std::vector<std::string>{"abcd", "z"}));
    EXPECT_EQ(image->FrameAt(0)->DelayCentiseconds(), 7);
    EXPECT_EQ(image->FrameAt(0)->Disposal(), fdRestorePrevious);
    // The painter waits by the first control extension and plays the last one's disposal.
    EXPECT_EQ(image->FrameAt(1)->DelayCentiseconds(), 4);
    EXPECT_EQ(image->FrameAt(1)->Disposal(), fdKeep);
    EXPECT_EQ(image->FrameAt(2)->DelayCentiseconds(), 0);
    EXPECT_EQ(image->FrameAt(2)->Disposal(), fdUnspecified);

    auto still = Load(fx::Still());
    EXPECT_EQ(still->LoopCount(), std::nullopt);
    EXPECT_TRUE(still->Comments().empty());
    EXPECT_EQ(still->FrameAt(0)->DelayCentiseconds(), 0);
    EXPECT_EQ(still->FrameAt(0)->Disposal(), fdUnspecified);

    // 0 is "forever" as the file stores it; values 4 to 7 stay as stored.
    auto forever = Load(Cat({fx::kGIF89a, fx::kScreen2x1, Loop(0), Control(5, 0), fx::kImage2x1, fx::kPixels11,
                             fx::kTrailer}));
    EXPECT_EQ(forever->LoopCount(), std::optional<int32_t>(0));
    EXPECT_EQ(forever->FrameAt(0)->Disposal(), 5);
}

// What gifsicle --info reports for a few files of the corpus.
TEST(ImageQueries, AgreeWithGifsicleOnCorpusFiles) {
    if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "the corpus is not present: " << kCorpus;
    struct Case {
        const char* file;
        std::optional<int32_t> loop;
        std::vector<std::string> comments;
        std::vector<std::pair<uint16_t, FrameDisposal>> firstFrames;  // delay, disposal
    };
    const std::vector<Case> cases = {
        {"ancell-gif-test-suite/comment.gif", std::nullopt, {"Hello World!"}, {{0, fdUnspecified}}},
        {"ancell-gif-test-suite/loop-once.gif", 1, {}, {}},
        {"ancell-gif-test-suite/loop-max.gif", 65535, {}, {}},
        {"ancell-gif-test-suite/animation-speed.gif", 0, {}, {{25, fdUnspecified}, {50, fdUnspecified}}},
        {"ancell-gif-test-suite/dispose-restore-previous.gif", 0, {}, {{0, fdUnspecified}, {50, fdRestorePrevious}}},
        {"gdk-pixbuf/test-animation.gif", 0, {"Created with GIMP"}, {{10, fdRestoreBackground}}},
        {"blink/gif-loop-count.gif", std::nullopt, {}, {{6, fdKeep}, {6, fdRestoreBackground}}},
        // The comment comes after the last image.
        {"giflib/pic/welcome2.gif", 1000,
         {"This animated GIF is created by Fairy Suryana\r\nhttp://members.aol.com/BeatFacto/\r\n"
          "http://www.dewa.com/\r\n\r\nFairy Suryana DJ paling jago se dunia!!!!!!"},
         {{100, fdRestoreBackground}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TGIFImage image;
        image.LoadFromFile(kCorpus + "/" + c.file);
        EXPECT_EQ(image.LoopCount(), c.loop);
        EXPECT_EQ(image.Comments(), c.comments);
        for (size_t i = 0; i < c.firstFrames.size(); ++i) {
            EXPECT_EQ(image.FrameAt(static_cast<int32_t>(i))->DelayCentiseconds(), c.firstFrames[i].first) << i;
            EXPECT_EQ(image.FrameAt(static_cast<int32_t>(i))->Disposal(), c.firstFrames[i].second) << i;
        }
    }
    TGIFImage large;
    large.LoadFromFile(kCorpus + "/ancell-gif-test-suite/large-comment.gif");
    ASSERT_EQ(large.Comments().size(), 1u);
    // Many sub-blocks joined without anything between them.
    EXPECT_GT(large.Comments()[0].size(), 255u * 40);
    EXPECT_EQ(large.Comments()[0].find("World!Hello"), std::string::npos);
    EXPECT_EQ(large.Comments()[0].substr(0, 25), "Hello World! Hello World!");
}

TEST(ImageQueries, ImagesLoadedFromTheSameBytesStoreTheSameBytes) {
    std::vector<Bytes> sources = {Described(), fx::Still()};
    if (std::filesystem::is_directory(kCorpus)) {
        TMemoryStream file;
        file.LoadFromFile(kCorpus + "/gdk-pixbuf/test-animation.gif");
        sources.push_back(Contents(file));
    }
    for (const Bytes& bytes : sources) {
        auto a = Load(bytes);
        auto b = Load(bytes);
        EXPECT_TRUE(a->StoresSameBytes(b.get()));
        EXPECT_TRUE(b->StoresSameBytes(a.get()));
        // Equals still answers for this very object only.
        EXPECT_FALSE(a->Equals(b.get()));
    }
    if (sources.size() < 3) return;
    // Each image is written with its own encoder: the same pixels in other codes.
    auto lzw = Load(sources.back());
    auto rle = Load(sources.back());
    rle->EncoderSetting = ekRLE;
    EXPECT_FALSE(lzw->StoresSameBytes(rle.get()));
}

TEST(ImageQueries, OneChangeMakesImagesStoreDifferentBytes) {
    const std::vector<std::pair<const char*, std::function<void(TGIFImage&)>>> changes = {
        {"pixel", [](TGIFImage& image) { image.FrameAt(1)->IndexData()[1] ^= 1; }},
        {"delay", [](TGIFImage& image) { image.FrameAt(0)->ControlExtension()->SetDelayTime(8); }},
        {"comment",
         [](TGIFImage& image) {
             auto* comment = dynamic_cast<TGIFCommentExtension*>(image.FrameAt(2)->Extensions()->ExtensionAt(0));
             ASSERT_NE(comment, nullptr);
             comment->CommentLines()->Clear();
             comment->CommentLines()->Add("y");
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto a = Load(Described());
        auto b = Load(Described());
        change(*b);
        EXPECT_FALSE(a->StoresSameBytes(b.get()));
    }
}

TEST(ImageQueries, StoredBytesOfEmptyImagesAndOtherGraphics) {
    auto image = Load(fx::Still());
    TGIFImage empty;
    TGIFImage otherEmpty;
    TBitmap bitmap;
    EXPECT_TRUE(image->StoresSameBytes(image.get()));
    EXPECT_TRUE(empty.StoresSameBytes(&otherEmpty));
    EXPECT_FALSE(empty.StoresSameBytes(image.get()));
    EXPECT_FALSE(image->StoresSameBytes(&empty));
    EXPECT_FALSE(image->StoresSameBytes(&bitmap));
    EXPECT_FALSE(image->StoresSameBytes(nullptr));

    // The comparison is no save of the caller's: no progress is reported,
    // and the handler stays in place.
    int reports = 0;
    image->OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++reports; };
    auto copy = Load(fx::Still());
    EXPECT_TRUE(image->StoresSameBytes(copy.get()));
    EXPECT_EQ(reports, 0);
    TMemoryStream out;
    image->SaveToStream(&out);
    EXPECT_GT(reports, 0);
}

}  // namespace
