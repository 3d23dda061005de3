// Every GIF of the shared corpus and of the test data: loading never crashes or
// hangs, fails only with the component's own messages, and, for every file that
// giflib decodes, gives the same frames and the same colour indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CorpusFiles.h"
#include "gif/GIFImage.h"

#ifdef KORVANE_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace fs = std::filesystem;

namespace {

// Every message with which loading may legitimately refuse a file.
const std::set<std::string>& LoadMessages() {
    // Built once on first use. The lookup is by exact text, so a new loader message must be added
    // here or files that trigger it fail.
    static const std::set<std::string> messages = {
        gifmsg::PrematureEnd,         gifmsg::InvalidSignature,      gifmsg::UnknownExtension,
        gifmsg::InvalidExtensionIntroducer, gifmsg::ExtensionLabelMismatch,
        gifmsg::InvalidData,          gifmsg::CircularTableEntry,    gifmsg::InvalidColorIndex,
        gifmsg::ColorTableEmpty,      gifmsg::WidthTooSmall,         gifmsg::HeightTooSmall,
        gifmsg::FrameTooLarge,        gifmsg::ImageTooLarge,
    };
    return messages;
}

// The common form of one frame for both decoders. The defaults describe a frame without a graphic
// control extension; -1 means no transparent colour, since 0 is a valid index.
struct FrameFacts {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = -1;
    int disposal = 0;
    int delay = 0;
    std::vector<uint8_t> pixels;
};

struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<FrameFacts> frames;
};

// Other exception types are not caught here, so they escape and fail the test.
Decoded DecodeOurs(const std::string& path) {
    Decoded result;
    TGIFImage image;
    try {
        TMemoryStream stream;
        stream.LoadFromFile(path);
        image.LoadFromStream(&stream);
        result.ok = true;
    } catch (const GIFException& e) {
        result.error = e.Message();
        return result;
    } catch (const EOutOfMemory& e) {
        // A frame too large to hold at all.
        result.error = e.Message();
        // This text too must be in LoadMessages, because the test treats both kinds of failure
        // alike.
        return result;
    }
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        // Skipping these keeps positions in step with giflib, which saves one entry per image.
        if (frame->IsEmpty()) continue;  // extensions without an image
        FrameFacts f;
        f.left = frame->FrameLeft();
        f.top = frame->FrameTop();
        f.width = frame->FrameWidth();
        f.height = frame->FrameHeight();
        f.interlaced = frame->IsInterlaced();
        if (TGIFGraphicControlExtension* control = frame->ControlExtension()) {
            // With the flag clear the stored index means nothing, so -1 stays, the value giflib
            // also reports for no transparency.
            if (control->GetTransparentFlag()) f.transparent = control->GetTransparentIndex();
            f.disposal = control->GetDisposalMethod();
            f.delay = control->GetDelayTime();
        }
        // Copied, because the image and its index data end with this function.
        f.pixels.assign(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
        result.frames.push_back(std::move(f));
    }
    return result;
}

#ifdef KORVANE_HAVE_GIFLIB
Decoded DecodeGiflib(const std::string& path) {
    Decoded result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        // GifErrorString gives null for codes it doesn't know, and a std::string must not be built
        // from null.
        result.error = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return result;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error is read before the close, which frees gif.
        result.error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
        DGifCloseFile(gif, &error);
        return result;
    }
    result.ok = true;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        FrameFacts f;
        f.left = saved.ImageDesc.Left;
        f.top = saved.ImageDesc.Top;
        f.width = saved.ImageDesc.Width;
        f.height = saved.ImageDesc.Height;
        f.interlaced = saved.ImageDesc.Interlace;
        GraphicsControlBlock gcb{};
        // Without a control block the call fails and the defaults must stay; the zeroed gcb would
        // turn "none" into transparent index 0.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            f.transparent = gcb.TransparentColor;
            f.disposal = gcb.DisposalMode;
            f.delay = gcb.DelayTime;
        }
        // Widened before multiplying: 65535 x 65535 is 4294836225, more than an int holds.
        const size_t size = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
        if (saved.RasterBits != nullptr) f.pixels.assign(saved.RasterBits, saved.RasterBits + size);
        result.frames.push_back(std::move(f));
    }
    // Closing frees the saved images, so this comes after the pixels are copied.
    DGifCloseFile(gif, &error);
    return result;
}
#endif

class CorpusFile : public testing::TestWithParam<std::string> {};

// Two stages: a refusal must carry a known message, then, where giflib is built in, its result is
// the reference. A file only we can decode passes.
TEST_P(CorpusFile, LoadsSafelyAndMatchesGiflib) {
    const std::string& path = GetParam();
    const Decoded ours = DecodeOurs(path);
    if (!ours.ok) {
        EXPECT_TRUE(LoadMessages().count(ours.error)) << "unexpected failure message: " << ours.error;
    }
#ifdef KORVANE_HAVE_GIFLIB
    const Decoded theirs = DecodeGiflib(path);
    if (!theirs.ok) return;  // malformed for giflib: surviving it is all we ask
    ASSERT_TRUE(ours.ok) << "giflib decodes the file, we fail with: " << ours.error;
    // Fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ(ours.frames.size(), theirs.frames.size());
    for (size_t i = 0; i < ours.frames.size(); ++i) {
        const FrameFacts& a = ours.frames[i];
        const FrameFacts& b = theirs.frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.interlaced, b.interlaced);
        EXPECT_EQ(a.transparent, b.transparent);
        EXPECT_EQ(a.disposal, b.disposal);
        EXPECT_EQ(a.delay, b.delay);
        // Fatal as well: std::mismatch below walks the second range for the length of the first.
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        const auto mismatch = std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin());
        // The streamed values are evaluated only on failure, so the end iterators are not
        // dereferenced when all pixels agree.
        EXPECT_TRUE(mismatch.first == a.pixels.end())
            << "first differing pixel at offset " << (mismatch.first - a.pixels.begin()) << ": ours "
            << int(*mismatch.first) << ", giflib " << int(*mismatch.second);
    }
#endif
}

// Test names allow only letters, digits and underscores, and must be unique. "a-b.gif" and
// "a_b.gif" both become "a_b_gif", so the index in the sorted list is appended. A path outside the
// corpus comes out starting with ".." and is named relative to the test data instead.
std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).lexically_relative(KORVANE_CORPUS_DIR).string();
    if (name.starts_with("..")) name = "data_" + fs::path(info.param).lexically_relative(KORVANE_TEST_DATA_DIR).string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(CorpusGifFiles()), TestName);
// With no files found the suite has no instances, which gtest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusFile);

}  // namespace
