// What we write is read back exactly as we hold it: every file of the corpus
// and of the test data that loads, saved with each encoder, decodes in giflib
// to the indices, bounds, tables and controls we hold, and loads again into the
// same model; generated frames of every size and kind do the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusFiles.h"
#include "ModelTestSupport.h"
#include "SamePictures.h"
#include "gif/GIFImage.h"

#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibReadBack.h"
#endif

namespace fs = std::filesystem;

namespace {

Bytes ItemBytes(TGIFItem* item) {
    TMemoryStream out;
    item->SaveToStream(&out);
    return Contents(out);
}

Bytes MapEntries(const TGIFColorMap* map) {
    const auto* first = reinterpret_cast<const uint8_t*>(map->Entries());
    return map->ColorCount() == 0 ? Bytes{} : Bytes(first, first + 3 * map->ColorCount());
}

bool ImageAfter(TGIFImage& image, int32_t index) {
    for (int32_t i = index + 1; i < image.FrameCount(); ++i)
        if (!image.FrameAt(i)->IsEmpty()) return true;
    return false;
}

// Whether the extension at e is anything but a Graphic Control Extension
// without a plain-text extension after it in its list, before another one.
bool GovernsText(TGIFExtensionList& list, int32_t e) {
    if (dynamic_cast<TGIFGraphicControlExtension*>(list.ExtensionAt(e)) == nullptr) return true;
    for (int32_t n = e + 1; n < list.ItemCount(); ++n) {
        if (dynamic_cast<TGIFGraphicControlExtension*>(list.ExtensionAt(n)) != nullptr) return false;
        if (dynamic_cast<TGIFTextExtension*>(list.ExtensionAt(n)) != nullptr) return true;
    }
    return false;
}

// Everything the model holds of an image, as text, so that a difference
// shows where it is. As a stream is read: the extensions of a frame without an
// image belong to the next image (the stream cannot keep them apart), but a
// Graphic Control Extension of such a frame is not written before that image,
// which it would change; a frame with neither leaves no trace.
std::string Describe(TGIFImage& image) {
    std::ostringstream s;
    TGIFHeader* header = image.ImageHeader();
    s << "screen " << header->LogicalWidth() << "x" << header->LogicalHeight() << " bg "
      << int(header->BackgroundIndex()) << " aspect " << int(header->PixelAspect()) << " global "
      << testing::PrintToString(MapEntries(header->GlobalColorMap())) << " sorted "
      << header->GlobalColorMap()->IsSorted() << "\n";
    std::string extensions;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        TGIFExtensionList* list = frame->Extensions();
        for (int32_t e = 0; e < list->ItemCount(); ++e) {
            if (frame->IsEmpty() && ImageAfter(image, i) && !GovernsText(*list, e)) continue;
            extensions += "  extension " + testing::PrintToString(ItemBytes(list->ItemAt(e))) + "\n";
        }
        if (frame->IsEmpty()) continue;
        s << "frame\n" << extensions;
        extensions.clear();
        s << "  at " << frame->FrameLeft() << "," << frame->FrameTop() << " " << frame->FrameWidth() << "x"
          << frame->FrameHeight() << " interlaced " << frame->IsInterlaced() << " local "
          << testing::PrintToString(MapEntries(frame->LocalColorMap())) << " sorted "
          << frame->LocalColorMap()->IsSorted() << "\n";
        const uint8_t* pixels = frame->IndexData();
        s << "  pixels " << std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pixels),
                                                                          static_cast<size_t>(frame->IndexDataSize())))
          << "\n";
    }
    if (!extensions.empty()) s << "trailing\n" << extensions;
    return s.str();
}

// Whether a frame's pixels name indices past the table they draw through,
// so that it is written with a wider table of its own.
bool HasPaddedTable(TGIFImage& image) {
    for (int32_t i = 0; i < image.FrameCount(); ++i)
        if (!image.FrameAt(i)->IsEmpty() && image.FrameAt(i)->PaddedTable().bits > 0) return true;
    return false;
}

class RoundtripFile : public testing::TestWithParam<std::string> {};

TEST_P(RoundtripFile, WrittenWithEitherEncoderReadsBackAsHeld) {
    TGIFImage image;
    TMemoryStream in;
    in.LoadFromFile(GetParam());
    try {
        image.LoadFromStream(&in);
    } catch (const Exception&) {
        GTEST_SKIP() << "does not load";
    }
    const std::string held = Describe(image);
    const bool padded = HasPaddedTable(image);
#ifdef KORVANE_HAVE_GIFLIB
    // Where giflib reads the original, it must read what we write too.
    // (giflib refuses a stream without any image.)
    const bool giflibReads = GiflibReads(Contents(in)) && !HasBareExtension(image) && HasImage(image);
#endif
    for (EncoderKind kind : {ekLZW, ekRLE}) {
        SCOPED_TRACE(kind == ekLZW ? "LZW" : "RLE");
        image.EncoderSetting = kind;
        TMemoryStream out;
        if (image.GetEmpty()) {
            EXPECT_GIF_ERROR(image.SaveToStream(&out), "Unsupported GIF version");
            continue;
        }
        image.SaveToStream(&out);
        EXPECT_EQ(Describe(image), held) << "saving changed the image";
        const Bytes written = Contents(out);
#ifdef KORVANE_HAVE_GIFLIB
        if (giflibReads) ExpectGiflibReads(written, image);
#endif
        TGIFImage again;
        out.SetPosition(0);
        again.LoadFromStream(&out);
        if (!padded) {
            EXPECT_EQ(Describe(again), held);
            continue;
        }
        // Indices past a frame's table come back as they were, now inside a
        // wider table of the frame's own, and show what they showed (where
        // our painter can show the original: not without any colour table).
        std::vector<TGIFSubImage*> held, read;
        for (int32_t i = 0; i < image.FrameCount(); ++i)
            if (!image.FrameAt(i)->IsEmpty()) held.push_back(image.FrameAt(i));
        for (int32_t i = 0; i < again.FrameCount(); ++i)
            if (!again.FrameAt(i)->IsEmpty()) read.push_back(again.FrameAt(i));
        ASSERT_EQ(read.size(), held.size());
        for (size_t i = 0; i < held.size(); ++i) {
            ASSERT_EQ(read[i]->IndexDataSize(), held[i]->IndexDataSize());
            EXPECT_EQ(0, std::memcmp(read[i]->IndexData(), held[i]->IndexData(),
                                     static_cast<size_t>(held[i]->IndexDataSize())))
                << "frame " << i;
        }
        bool composes = true;
        try {
            TGIFComposedFrames probe(image);
            while (probe.Next()) {
            }
        } catch (const Exception&) {
            composes = false;
        }
        if (composes) ExpectSamePictures(image, again);
    }
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).filename().stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundtripFile, testing::ValuesIn(CorpusGifFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RoundtripFile);

TEST(Roundtrip, CorpusIsThere) {
    if (!fs::is_directory(KORVANE_CORPUS_DIR)) GTEST_SKIP() << "the shared corpus is absent: " << KORVANE_CORPUS_DIR;
    EXPECT_GT(CorpusGifFiles().size(), 100u);
}

TEST(Roundtrip, AFailingDestinationRaisesAndLeavesTheImageAsItWas) {
    const std::string path = std::string(KORVANE_CORPUS_DIR) + "/ancell-gif-test-suite/animation.gif";
    if (!fs::exists(path)) GTEST_SKIP() << "the shared corpus is absent: " << path;
    TGIFImage image;
    TMemoryStream in;
    in.LoadFromFile(path);
    image.LoadFromStream(&in);
    const std::string held = Describe(image);
    TMemoryStream whole;
    image.SaveToStream(&whole);
    Recorder rec;
    rec.Attach(image);
    // In the header, in the first frame's data, in a later frame, at the trailer.
    for (int64_t room : {int64_t{3}, int64_t{40}, whole.Size() / 2, whole.Size() - 1}) {
        for (EncoderKind kind : {ekLZW, ekRLE}) {
            SCOPED_TRACE(testing::Message() << "room " << room << " kind " << int(kind));
            image.EncoderSetting = kind;
            FailingStream out(room);
            rec.progress.clear();
            try {
                image.SaveToStream(&out);
                ADD_FAILURE() << "no exception";
            } catch (const EWriteError& e) {
                EXPECT_EQ(e.Message(), "Stream write error");
            }
            ASSERT_FALSE(rec.progress.empty());
            EXPECT_EQ(rec.progress.back().stage, psEnding);
            EXPECT_EQ(rec.progress.back().percent, 0);
            EXPECT_EQ(Describe(image), held);
        }
    }
}

#ifdef KORVANE_HAVE_GIFLIB
// Generated frames: sizes from 1 x 1 to 2000 x 1000, 2 to 256 colours, random,
// run-heavy and constant pixels, plain and interlaced, both encoders.
TEST(Roundtrip, GeneratedFramesReadBackInGiflib) {
    std::mt19937 random(99);
    struct Size {
        int width, height;
    };
    std::vector<Size> sizes = {{1, 1}, {1, 9}, {9, 1}, {2000, 1000}, {255, 3}, {256, 257}};
    for (int i = 0; i < 24; ++i)
        sizes.push_back({1 + static_cast<int>(random() % 700), 1 + static_cast<int>(random() % 300)});
    int round = 0;
    for (const Size& size : sizes) {
        for (int style = 0; style < 3; ++style, ++round) {
            const int colors = round % 7 == 0 ? 256 : 2 + static_cast<int>(random() % 255);
            TGIFImage image;
            image.ImageHeader()->SetLogicalWidth(static_cast<uint16_t>(size.width));
            image.ImageHeader()->SetLogicalHeight(static_cast<uint16_t>(size.height));
            auto frame = std::make_unique<TGIFSubImage>(&image);
            for (int c = 0; c < colors; ++c)
                frame->LocalColorMap()->AppendColor(static_cast<TColor>(random() & 0xFFFFFF));
            frame->PlaceFrame(0, 0, static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height));
            frame->SetInterlaced(round % 4 == 3);
            uint8_t* pixels = frame->IndexData();
            uint8_t value = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
            for (int32_t p = 0; p < frame->IndexDataSize(); ++p) {
                if (style == 0 || (style == 1 && random() % 40 == 0))
                    value = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
                pixels[p] = value;
            }
            image.FrameList()->AppendItem(std::move(frame));
            for (EncoderKind kind : {ekLZW, ekRLE}) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " colours " << colors
                                                << " style " << style << (kind == ekLZW ? " LZW" : " RLE"));
                image.EncoderSetting = kind;
                TMemoryStream out;
                image.SaveToStream(&out);
                ExpectGiflibReads(Contents(out), image);
            }
        }
    }
}
#endif

}  // namespace

namespace {

// What the frames write one after the other on one thread.
Bytes FrameByFrame(TGIFImage& image) {
    TMemoryStream out;
    image.ImageHeader()->SaveToStream(&out);
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        try {
            image.FrameAt(i)->SaveToStream(&out);
        } catch (const GIFException&) {
            return Contents(out);
        }
    }
    PutByte(&out, 0x3B);
    return Contents(out);
}

Bytes Saved(TGIFImage& image) {
    TMemoryStream out;
    try {
        image.SaveToStream(&out);
    } catch (const GIFException&) {
    }
    return Contents(out);
}

}  // namespace

TEST(Roundtrip, FramesCodedOnSeveralCoresGiveTheBytesOfOneFrameAfterTheOther) {
    // Enough pixels to spread over every core, in frames of every kind: on
    // the global table and on local ones, interlaced, empty, and one whose
    // pixel past its table gives it a wider table.
    std::mt19937 random(5);
    for (bool pastTable : {false, true}) {
        SCOPED_TRACE(pastTable ? "a pixel past its table" : "every pixel on its table");
        TGIFImage image;
        image.ImageHeader()->SetLogicalWidth(640);
        image.ImageHeader()->SetLogicalHeight(480);
        for (int c = 0; c < 200; ++c) image.GlobalColorTable()->AppendColor(static_cast<TColor>(random() & 0xFFFFFF));
        for (int f = 0; f < 23; ++f) {
            auto frame = std::make_unique<TGIFSubImage>(&image);
            if (f % 7 == 5) {
                image.FrameList()->AppendItem(std::move(frame));  // no image
                continue;
            }
            const int colours = f % 3 == 0 ? 16 : 0;
            for (int c = 0; c < colours; ++c) frame->LocalColorMap()->AppendColor(static_cast<TColor>(random() & 0xFFFFFF));
            const int width = 100 + static_cast<int>(random() % 540);
            const int height = 50 + static_cast<int>(random() % 430);
            frame->PlaceFrame(0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
            frame->SetInterlaced(f % 4 == 1);
            const int limit = colours > 0 ? colours : 200;
            for (int i = 0; i < width * height; ++i)
                frame->IndexData()[i] = static_cast<uint8_t>((i / (1 + f) + random() % 3) % limit);
            if (pastTable && f == 15) frame->IndexData()[width * height / 2] = 16 + 1;
            image.FrameList()->AppendItem(std::move(frame));
        }
        ASSERT_EQ(image.FrameAt(15)->LocalColorMap()->ColorCount(), 16);
        const Bytes expected = FrameByFrame(image);
        EXPECT_EQ(Saved(image), expected);
    }
}
