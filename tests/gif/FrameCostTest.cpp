// What a frame holds when it holds little: pixels of a few bytes inside the
// frame, a local colour map and an extension list made only when asked for,
// by any thread, once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/model/PixelMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Fill(uint8_t* bytes, size_t size, uint8_t seed) {
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
}

bool Holds(const uint8_t* bytes, size_t size, uint8_t seed) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<uint8_t>(seed + i * 13)) return false;
    return true;
}

TEST(PixelBuffer, EverySizeHoldsItsBytesAndMovesWhole) {
    const size_t sizes[] = {0,
                            1,
                            TPixelBuffer::kInlineBytes,
                            TPixelBuffer::kInlineBytes + 1,
                            TPixelMemory::kChunkedFrom,
                            TPixelMemory::kMappedFrom};
    for (size_t size : sizes) {
        for (size_t other : sizes) {
            SCOPED_TRACE(std::to_string(size) + " bytes adopted by a buffer of " + std::to_string(other));
            TPixelBuffer source;
            source.Allocate(size);
            ASSERT_EQ(source.Size(), static_cast<int32_t>(size));
            ASSERT_EQ(source.Data() != nullptr, size > 0);
            EXPECT_EQ(source.IsInline(), size > 0 && size <= TPixelBuffer::kInlineBytes);
            Fill(source.Data(), size, 7);
            TPixelBuffer target;
            target.Allocate(other);
            Fill(target.Data(), other, 99);
            target.Adopt(source);
            EXPECT_EQ(source.Data(), nullptr);
            EXPECT_EQ(source.Size(), 0);
            ASSERT_EQ(target.Size(), static_cast<int32_t>(size));
            EXPECT_TRUE(Holds(target.Data(), size, 7));
            // Allocating again replaces the bytes of either kind.
            target.Allocate(other);
            EXPECT_EQ(target.Size(), static_cast<int32_t>(other));
        }
    }
}

// "GIF89a", a 4 x 4 screen with a 2-entry global table, one 3 x 2 image of
// index 0 without a local table or extensions, the trailer.
Bytes PlainStream() {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    const Bytes image = {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00};
    out.insert(out.end(), image.begin(), image.end());
    out.push_back(0x3B);
    return out;
}

TEST(FrameCost, AFrameReadWithoutTableOrExtensionsMakesNeither) {
    TMemoryStream stream;
    const Bytes bytes = PlainStream();
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    TGIFImage image;
    image.LoadFromStream(&stream);
    ASSERT_EQ(image.FrameCount(), 1);
    TGIFSubImage* frame = image.FrameAt(0);
    EXPECT_EQ(frame->LocalColorCount(), 0);
    EXPECT_EQ(frame->ExtensionCount(), 0);
    EXPECT_EQ(frame->ExtensionsIfAny(), nullptr);
    EXPECT_EQ(frame->ColorBits(), 0);
    // Written and read back, still without making them: no table, no extensions.
    TMemoryStream written;
    image.SaveToStream(&written);
    EXPECT_EQ(frame->ExtensionsIfAny(), nullptr);
    written.SetPosition(0);
    TGIFImage copy;
    copy.LoadFromStream(&written);
    ASSERT_EQ(copy.FrameCount(), 1);
    EXPECT_EQ(copy.FrameAt(0)->LocalColorCount(), 0);
    EXPECT_EQ(copy.FrameAt(0)->ExtensionCount(), 0);
    EXPECT_EQ(Bytes(copy.FrameAt(0)->IndexData(), copy.FrameAt(0)->IndexData() + 6), Bytes(6, 0));
    // Asked for, they are the frame's own, empty, and the same on every call.
    TGIFLocalColorMap* map = frame->LocalColorMap();
    EXPECT_EQ(map->OwnerFrame(), frame);
    EXPECT_EQ(map->ColorCount(), 0);
    EXPECT_EQ(frame->LocalColorMap(), map);
    TGIFExtensionList* list = frame->Extensions();
    EXPECT_EQ(list->OwnerImage(), &image);
    EXPECT_EQ(frame->ExtensionsIfAny(), list);
}

TEST(FrameCost, PixelsOfAFewBytesSurviveCropAndCopy) {
    // 3 x 3 = 9 pixels live outside the frame, the 2 x 2 crop of them inside;
    // a copy of the frame holds the same pixels either way.
    TGIFImage image;
    auto owned = std::make_unique<TGIFSubImage>(&image);
    TGIFSubImage* frame = owned.get();
    image.FrameList()->AppendItem(std::move(owned));
    frame->PlaceFrame(0, 0, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) frame->ScanlineAt(y)[x] = static_cast<uint8_t>(10 * y + x);
    TGIFSubImage wholeCopy(&image);
    wholeCopy.Assign(frame);
    ASSERT_EQ(wholeCopy.IndexDataSize(), 9);
    EXPECT_EQ(std::memcmp(wholeCopy.IndexData(), frame->IndexData(), 9), 0);

    frame->CropPixels(1, 1, 2, 2);
    ASSERT_EQ(frame->IndexDataSize(), 4);
    const Bytes expected = {11, 12, 21, 22};
    EXPECT_EQ(Bytes(frame->IndexData(), frame->IndexData() + 4), expected);
    TGIFSubImage croppedCopy(&image);
    croppedCopy.Assign(frame);
    ASSERT_EQ(croppedCopy.IndexDataSize(), 4);
    EXPECT_EQ(Bytes(croppedCopy.IndexData(), croppedCopy.IndexData() + 4), expected);
}

TEST(FrameCost, ThreadsAskingAtOnceGetTheSameMapAndList) {
    constexpr int kThreads = 8;
    constexpr int kFrames = 2000;
    TGIFImage image;
    std::vector<std::unique_ptr<TGIFSubImage>> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back(std::make_unique<TGIFSubImage>(&image));
    std::vector<std::vector<const void*>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (const auto& frame : frames) {
                seen[t].push_back(frame->LocalColorMap());
                seen[t].push_back(frame->Extensions());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(frames[static_cast<size_t>(i)]->LocalColorMap()->OwnerFrame(),
                                                frames[static_cast<size_t>(i)].get());
}

}  // namespace
