// Frame buffers of every size class: heap, cut from a shared chunk, mapped
// alone. Each must hold its own bytes while the others are written and freed
// in any order, and a chunk must be cut again once all its buffers are gone.
#include "gif/model/PixelMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(PixelMemory, BuffersOfEverySizeKeepTheirOwnBytes) {
    const std::vector<size_t> sizes{1,
                                    TPixelMemory::kChunkedFrom - 1,
                                    TPixelMemory::kChunkedFrom,
                                    921600,
                                    TPixelMemory::kMappedFrom - 1,
                                    TPixelMemory::kMappedFrom,
                                    size_t{40} << 20};
    std::mt19937 rng(3);
    for (int round = 0; round < 3; ++round) {
        std::vector<TPixelMemory::TBuffer> buffers;
        for (int copy = 0; copy < 4; ++copy)
            for (size_t size : sizes) buffers.push_back(TPixelMemory::Allocate(size));
        for (size_t i = 0; i < buffers.size(); ++i)
            std::memset(buffers[i].get(), static_cast<int>(i + 1), buffers[i].get_deleter().size);
        // Free every other buffer in a shuffled order, then check the rest.
        std::vector<size_t> order(buffers.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t k = 0; k < order.size(); k += 2) buffers[order[k]].reset();
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (!buffers[i]) continue;
            const size_t size = buffers[i].get_deleter().size;
            const uint8_t* bytes = buffers[i].get();
            SCOPED_TRACE(size);
            EXPECT_EQ(bytes[0], static_cast<uint8_t>(i + 1));
            EXPECT_EQ(bytes[size / 2], static_cast<uint8_t>(i + 1));
            EXPECT_EQ(bytes[size - 1], static_cast<uint8_t>(i + 1));
        }
    }
}

TEST(PixelMemory, EmptiedNewestChunkIsCutAgainFromItsStart) {
    // The first buffer of its size alive comes from the heap; the ones after
    // it are cut from a chunk. A fresh chunk first, so that both buffers below
    // fit in it.
    auto lone = TPixelMemory::Allocate(TPixelMemory::kChunkedFrom);
    auto filler = TPixelMemory::Allocate(TPixelMemory::kMappedFrom - 1);
    filler.reset();
    const size_t size = TPixelMemory::kChunkedFrom * 2;
    uint8_t* start = nullptr;
    {
        auto a = TPixelMemory::Allocate(size);
        auto b = TPixelMemory::Allocate(size);
        EXPECT_EQ(b.get(), a.get() + size);  // cut one after the other
        start = a.get();
    }
    // That chunk is the newest and empty now: it hands out the same start.
    auto c = TPixelMemory::Allocate(size);
    EXPECT_EQ(c.get(), start);
}

}  // namespace
