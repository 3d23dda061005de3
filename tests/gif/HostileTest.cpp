// Hostile input: every file of tests/data/hostile (README.md there is the
// table of files and what each must do), the big cases built here, every
// truncation of a small valid file, and the reading limits on pixel data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HostileTable.h"
#include "gif/GIFImage.h"
#include "gif/model/GIFLimits.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;


// Every message with which loading may refuse a stream.
const std::set<std::string>& LoadMessages() {
    static const std::set<std::string> messages = {
        gifmsg::PrematureEnd,        gifmsg::InvalidSignature,   gifmsg::UnsupportedVersion,
        gifmsg::UnknownExtension,    gifmsg::InvalidExtensionIntroducer, gifmsg::ExtensionLabelMismatch,
        gifmsg::InvalidData,         gifmsg::CircularTableEntry,
        gifmsg::InvalidColorIndex,   gifmsg::ColorTableEmpty,    gifmsg::WidthTooSmall,
        gifmsg::HeightTooSmall,      gifmsg::FrameTooLarge,      gifmsg::ImageTooLarge,
        gifmsg::TooManyFrames,
    };
    return messages;
}

struct TOutcome {
    bool loaded = false;
    std::string error;
    int32_t frames = 0;
    int64_t positionAfter = 0;
};

// What a loaded image writes must load again. (Its frames may differ: frames
// without an image merge with the next when written, empty ones vanish.)
// Writing may refuse: no pixel encoder in this build, an image without a version.
void ExpectWrittenCopyLoads(TGIFImage& image) {
    TMemoryStream written;
    try {
        image.SaveToStream(&written);
    } catch (const EInvalidGraphicOperation&) {
        return;
    } catch (const GIFException&) {
        return;
    }
    written.SetPosition(0);
    TGIFImage copy;
    try {
        copy.LoadFromStream(&written);
    } catch (const GIFException& e) {
        ADD_FAILURE() << "the written copy does not load: " << e.Message();
    }
}

// Loads bytes from offset 0 of a stream; any exception but a GIFException escapes.
TOutcome Load(const Bytes& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    TGIFImage image;
    TOutcome outcome;
    try {
        image.LoadFromStream(&stream);
        outcome.loaded = true;
        outcome.frames = image.FrameCount();
    } catch (const GIFException& e) {
        outcome.error = e.Message();
    }
    outcome.positionAfter = stream.Position();
    if (outcome.loaded) ExpectWrittenCopyLoads(image);
    return outcome;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Checks an outcome against `loads`, `fails: <message>` or `any`.
void ExpectOutcome(const TOutcome& outcome, const std::string& expect) {
    if (!outcome.loaded) {
        EXPECT_TRUE(LoadMessages().count(outcome.error)) << "not one of our messages: " << outcome.error;
        // A failed load puts the stream back where loading began.
        EXPECT_EQ(outcome.positionAfter, 0);
    }
    if (expect == "loads") {
        EXPECT_TRUE(outcome.loaded) << "failed with: " << outcome.error;
    } else if (expect.starts_with("fails: ")) {
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, expect.substr(7));
    } else {
        EXPECT_EQ(expect, "any") << "unknown expectation";
    }
}

TEST(HostileTable, NamesExactlyTheFilesOfTheFolder) {
    std::set<std::string> listed;
    for (const THostileFile& row : HostileTable()) {
        EXPECT_TRUE(listed.insert(row.file).second) << "listed twice: " << row.file;
        EXPECT_TRUE(fs::is_regular_file(kHostileDir / row.file)) << "listed but missing: " << row.file;
    }
    ASSERT_FALSE(listed.empty());
    for (const auto& entry : fs::directory_iterator(kHostileDir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".gif")) {
            EXPECT_TRUE(listed.count(name)) << "no row in README.md: " << name;
        }
    }
}

class HostileFile : public testing::TestWithParam<THostileFile> {};

TEST_P(HostileFile, LoadsOrFailsWithOurMessage) {
    ExpectOutcome(Load(ReadFile(kHostileDir / GetParam().file)), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(HostileTable()), HostileTestName);

// --- Pieces of streams built here -------------------------------------------

void Append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }
void AppendWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// "GIF89a", a logical screen with a 2-entry global table (black, white).
Bytes Header(uint16_t width, uint16_t height) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    AppendWord(out, width);
    AppendWord(out, height);
    Append(out, {0x80, 0x00, 0x00, 0, 0, 0, 0xFF, 0xFF, 0xFF});
    return out;
}

// An image of width x height whose data are clear, end (minimum code size 2:
// 3-bit codes 4 and 5 make the byte 0x2C): every pixel keeps the fill value.
Bytes EmptyImage(uint16_t width, uint16_t height) {
    Bytes out = {0x2C, 0, 0, 0, 0};
    AppendWord(out, width);
    AppendWord(out, height);
    Append(out, {0x00, 0x02, 0x01, 0x2C, 0x00});
    return out;
}

const Bytes kTrailer = {0x3B};
// Graphic Control Extension: no transparency, delay 0.
const Bytes kControl = {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};

Bytes Frames(uint16_t screen, std::initializer_list<std::pair<uint16_t, uint16_t>> sizes) {
    Bytes out = Header(screen, screen);
    for (const auto& [width, height] : sizes) Append(out, EmptyImage(width, height));
    Append(out, kTrailer);
    return out;
}

// --- Big cases ----------------------------------------------------------------

TEST(HostileStream, CommentOf16MegabytesLoads) {
    constexpr size_t kCommentBytes = size_t{16} << 20;
    constexpr size_t kSubBlock = 255;
    Bytes bytes = Header(1, 1);
    Append(bytes, {0x21, 0xFE});
    for (size_t done = 0; done < kCommentBytes; done += kSubBlock) {
        bytes.push_back(static_cast<uint8_t>(kSubBlock));
        bytes.insert(bytes.end(), kSubBlock, 'x');
    }
    bytes.push_back(0x00);
    Append(bytes, EmptyImage(1, 1));
    Append(bytes, kTrailer);
    const TOutcome outcome = Load(bytes);
    ExpectOutcome(outcome, "loads");
    EXPECT_EQ(outcome.frames, 1);
}

TEST(HostileStream, HundredThousandExtensionOnlyFramesLoad) {
    // Each Graphic Control Extension is followed by a stray zero byte, which
    // ends the frame's extensions: every one becomes a frame without an image.
    constexpr int32_t kFrames = 100000;
    Bytes bytes = Header(1, 1);
    for (int32_t i = 0; i < kFrames; ++i) {
        Append(bytes, kControl);
        bytes.push_back(0x00);
    }
    Append(bytes, kTrailer);
    const TOutcome outcome = Load(bytes);
    ExpectOutcome(outcome, "loads");
    EXPECT_EQ(outcome.frames, kFrames);
}

TEST(HostileStream, EveryTruncationOfAValidFile) {
    const Bytes whole = ReadFile(kHostileDir / "valid.gif");
    ASSERT_FALSE(whole.empty());
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("truncated to " + std::to_string(length) + " bytes");
        ExpectOutcome(Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))), "any");
    }
}

// --- Reading limits -------------------------------------------------------------

// Lowers the limits for one test and puts the defaults back on every way out.
class TLimitScope {
public:
    TLimitScope(int64_t framePixels, int64_t imageBytes) {
        SetMaxFramePixels(framePixels);
        SetMaxImagePixelBytes(imageBytes);
    }
    ~TLimitScope() {
        SetMaxFramePixels(kDefaultMaxFramePixels);
        SetMaxImagePixelBytes(kDefaultMaxImagePixelBytes);
    }
    TLimitScope(const TLimitScope&) = delete;
    TLimitScope& operator=(const TLimitScope&) = delete;
};

TEST(ReadingLimits, DefaultsAreDocumented) {
    EXPECT_EQ(GetMaxFramePixels(), int64_t{16384} * 16384);
    EXPECT_EQ(GetMaxImagePixelBytes(), int64_t{1} << 30);
}

TEST(ReadingLimits, FramesAndImagesAtAndPastTheLimits) {
    // Limits of 100 pixels a frame and, for the image, 250 bytes of pixels
    // beside what three frames cost.
    const Bytes withControl = [] {
        Bytes out = Header(20, 20);
        Append(out, kControl);
        Append(out, EmptyImage(10, 10));
        Append(out, EmptyImage(10, 10));
        Append(out, EmptyImage(5, 10));
        Append(out, kTrailer);
        return out;
    }();
    struct TCase {
        const char* what;
        Bytes stream;
        const char* expect;
    } cases[] = {
        {"a frame of exactly 100 pixels", Frames(20, {{10, 10}}), "loads"},
        {"a frame of 110 pixels", Frames(20, {{10, 11}}), "fails: Frame size exceeds the reading limit"},
        {"a frame 101 wide and 1 high", Frames(200, {{101, 1}}), "fails: Frame size exceeds the reading limit"},
        {"a zero-sized frame on a 11 x 11 screen", Frames(11, {{0, 0}}),
         "fails: Frame size exceeds the reading limit"},
        {"frames of 100, 100 and 50 pixels: 250 in all", Frames(20, {{10, 10}, {10, 10}, {5, 10}}), "loads"},
        {"frames of 100, 100 and 51 pixels", Frames(20, {{10, 10}, {10, 10}, {51, 1}}),
         "fails: Image pixel data exceed the reading limit"},
        {"a fourth frame, of a single pixel", Frames(20, {{10, 10}, {10, 10}, {5, 10}, {1, 1}}),
         "fails: Image frames and extensions exceed the reading limit"},
        {"the three frames with an extension", withControl,
         "fails: Image frames and extensions exceed the reading limit"},
    };
    TLimitScope limits(100, 250 + 3 * kFrameReadCost);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectOutcome(Load(c.stream), c.expect);
    }
}

TEST(ReadingLimits, StreamsOfTinyFramesAreRefusedOnceTheirObjectsPassTheLimit) {
    // Streams of a few bytes a frame or extension whose objects cost far more
    // than their pixels, under an image limit of 1 MiB (the default of 1 GiB
    // takes millions of frames to pass): each is refused once what its frames
    // and extensions cost passes the limit, and loads when it stays below.
    constexpr int64_t kImageBytes = int64_t{1} << 20;
    constexpr int64_t kTinyFrameCost = kFrameReadCost + 1;
    constexpr int32_t kFramesThatFit = static_cast<int32_t>(kImageBytes / kTinyFrameCost);
    constexpr int32_t kExtensionsThatFit = static_cast<int32_t>((kImageBytes - kFrameReadCost) / kExtensionReadCost);
    constexpr int32_t kExtensionFramesThatFit =
        static_cast<int32_t>(kImageBytes / (kFrameReadCost + kExtensionReadCost));
    const Bytes comment = {0x21, 0xFE, 0x00};
    auto tinyFrames = [](int32_t count) {
        Bytes out = Header(1, 1);
        for (int32_t i = 0; i < count; ++i) Append(out, EmptyImage(1, 1));
        Append(out, kTrailer);
        return out;
    };
    // Each control extension ends at a stray zero byte: a frame without an image.
    auto extensionFrames = [](int32_t count) {
        Bytes out = Header(1, 1);
        for (int32_t i = 0; i < count; ++i) {
            Append(out, kControl);
            out.push_back(0x00);
        }
        Append(out, kTrailer);
        return out;
    };
    auto commentsInOneFrame = [&comment](int32_t count) {
        Bytes out = Header(1, 1);
        for (int32_t i = 0; i < count; ++i) Append(out, comment);
        Append(out, EmptyImage(1, 1));
        Append(out, kTrailer);
        return out;
    };
    struct TCase {
        const char* what;
        Bytes stream;
        const char* expect;
    } cases[] = {
        {"1 x 1 frames that fit", tinyFrames(kFramesThatFit), "loads"},
        {"one 1 x 1 frame more", tinyFrames(kFramesThatFit + 1),
         "fails: Image frames and extensions exceed the reading limit"},
        {"five times as many 1 x 1 frames", tinyFrames(5 * kFramesThatFit),
         "fails: Image frames and extensions exceed the reading limit"},
        {"frames of a control extension alone", extensionFrames(kExtensionFramesThatFit + 1),
         "fails: Image frames and extensions exceed the reading limit"},
        {"comments in front of one frame that fit", commentsInOneFrame(kExtensionsThatFit - 1), "loads"},
        {"comments in front of one frame", commentsInOneFrame(kExtensionsThatFit + 1),
         "fails: Image frames and extensions exceed the reading limit"},
    };
    TLimitScope limits(kDefaultMaxFramePixels, kImageBytes);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectOutcome(Load(c.stream), c.expect);
    }
}

TEST(ReadingLimits, EachLoadCountsItsOwnFrames) {
    // Two loads of 200 pixel bytes and two frames each under a limit that
    // holds two frames, into the same image: the count of the first must not
    // carry over into the second, nor that of a failed load.
    TLimitScope limits(100, 250 + 2 * kFrameReadCost);
    const Bytes fits = Frames(20, {{10, 10}, {10, 10}});
    const Bytes tooMuch = Frames(20, {{10, 10}, {10, 10}, {10, 10}});
    TGIFImage image;
    for (const Bytes* bytes : {&fits, &tooMuch, &fits}) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes->data(), static_cast<int32_t>(bytes->size()));
        stream.SetPosition(0);
        if (bytes == &tooMuch) {
            EXPECT_THROW(image.LoadFromStream(&stream), GIFException);
        } else {
            EXPECT_NO_THROW(image.LoadFromStream(&stream));
            EXPECT_EQ(image.FrameCount(), 2);
        }
    }
}

TEST(ReadingLimits, FramesBuiltByProgramAreNotLimited) {
    TLimitScope limits(100, 250);
    TGIFImage image;
    auto frame = std::make_unique<TGIFSubImage>(&image);
    TGIFSubImage* placed = frame.get();
    image.FrameList()->AppendItem(std::move(frame));
    placed->PlaceFrame(0, 0, 30, 30);
    EXPECT_EQ(placed->IndexDataSize(), 900);
}

}  // namespace
