#include "gif/model/PixelMemory.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Buffers in a chunk start on a cache line.
constexpr size_t kBufferAlignment = 64;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

// An anonymous mapping of size bytes (a multiple of the huge page) that starts
// on a huge page, with the advice to back it with huge pages; the advice may go
// unheeded, which only costs speed.
uint8_t* MapHuge(size_t size) {
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<uint8_t*>(raw);
    auto* aligned = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
    if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
    uint8_t* end = start + size + kHugePage;
    if (end > aligned + size) munmap(aligned + size, static_cast<size_t>(end - (aligned + size)));
    madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

}  // namespace

// The header of a chunk, at the start of its own mapping: unmapping the chunk
// frees it too, and nothing else owns it.
struct TPixelMemory::TChunk {
    size_t used = 0;
    size_t live = 0;  // buffers cut from it and not yet freed
};

namespace {

static_assert(sizeof(TPixelMemory::TChunk) <= kBufferAlignment, "the chunk header fits before the first buffer");

std::mutex chunkLock;
// The chunk buffers are cut from now; it stays mapped while it is the newest.
TPixelMemory::TChunk* currentChunk = nullptr;
// Buffers of chunk size alive, from the heap or a chunk. When there is none, a
// buffer below a huge page goes to the heap: a lone frame of a megabyte (a
// still picture) then costs no partly used huge page; from the second on (an
// animation) frames share chunks.
size_t chunkSizedLive = 0;

void ReleaseChunk(TPixelMemory::TChunk* chunk) { munmap(chunk, TPixelMemory::kChunkSize); }

}  // namespace

void TPixelMemory::TFree::operator()(uint8_t* memory) const {
    if (memory == nullptr) return;
    if (chunk != nullptr) {
        std::lock_guard<std::mutex> guard(chunkLock);
        --chunkSizedLive;
        if (--chunk->live > 0) return;
        if (chunk == currentChunk) {
            // Cut again from the start. Its pages go back to the system when
            // the system needs them, and stay for the next buffers otherwise.
            madvise(reinterpret_cast<uint8_t*>(chunk) + kHugePage, RoundUp(chunk->used, kHugePage) - kHugePage, MADV_FREE);
            chunk->used = kBufferAlignment;
            return;
        }
        ReleaseChunk(chunk);
    } else if (size >= kMappedFrom) {
        munmap(memory, RoundUp(size, kHugePage));
    } else {
        if (size >= kChunkedFrom) {
            std::lock_guard<std::mutex> guard(chunkLock);
            --chunkSizedLive;
        }
        delete[] memory;
    }
}

TPixelMemory::TBuffer TPixelMemory::Allocate(size_t size) {
    if (size < kChunkedFrom) return TBuffer(new uint8_t[size], TFree{size, nullptr});
    if (size >= kMappedFrom) return TBuffer(MapHuge(RoundUp(size, kHugePage)), TFree{size, nullptr});
    const size_t step = RoundUp(size, kBufferAlignment);
    std::lock_guard<std::mutex> guard(chunkLock);
    if (chunkSizedLive == 0 && size < kHugePage) {
        TBuffer buffer(new uint8_t[size], TFree{size, nullptr});
        ++chunkSizedLive;
        return buffer;
    }
    if (currentChunk == nullptr || currentChunk->used + step > kChunkSize) {
        auto* fresh = new (MapHuge(kChunkSize)) TChunk{kBufferAlignment, 0};
        if (currentChunk != nullptr && currentChunk->live == 0) ReleaseChunk(currentChunk);
        currentChunk = fresh;
    }
    uint8_t* memory = reinterpret_cast<uint8_t*>(currentChunk) + currentChunk->used;
    currentChunk->used += step;
    ++currentChunk->live;
    ++chunkSizedLive;
    return TBuffer(memory, TFree{size, currentChunk});
}

// --- TPixelBuffer ---------------------------------------------------------------

void TPixelBuffer::Allocate(size_t size) {
    Release();
    if (size == 0) return;
    if (size <= kInlineBytes) {
        data_ = inline_;
    } else {
        TPixelMemory::TBuffer buffer = TPixelMemory::Allocate(size);
        chunk_ = buffer.get_deleter().chunk;
        data_ = buffer.release();
    }
    size_ = static_cast<int32_t>(size);
}

void TPixelBuffer::Release() {
    if (data_ != nullptr && data_ != inline_)
        TPixelMemory::TFree{static_cast<size_t>(size_), chunk_}(data_);
    data_ = nullptr;
    size_ = 0;
    chunk_ = nullptr;
}

void TPixelBuffer::Adopt(TPixelBuffer& other) {
    if (&other == this) return;
    Release();
    if (other.IsInline()) {
        std::memcpy(inline_, other.inline_, kInlineBytes);
        data_ = inline_;
    } else {
        data_ = other.data_;
        chunk_ = other.chunk_;
    }
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.chunk_ = nullptr;
}

