// Memory of a frame's colour indices. Fresh memory costs a page fault and the
// kernel's clearing of each 4 KiB page at its first touch, and for frames of
// megabytes that costs more than decoding into them. So buffers of some size
// come from mappings in huge pages (2 MiB, where the system has them): one
// fault per 2 MiB. A frame of many megabytes gets a mapping of its own; smaller
// ones are cut one after the other from shared chunks, so that the 40 frames of
// a screen capture share a few huge pages instead of faulting 225 pages each;
// while no such buffer is alive, the next one comes from the heap, so that a
// lone frame of a megabyte does not take a whole huge page.
// A chunk is unmapped when its last buffer is freed; the newest one stays to be
// cut again, its pages beyond the first huge page left for the system to take
// back when it needs them. A chunk costs at most one partly used huge page
// beyond its buffers. Small buffers come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TPixelMemory {
public:
    struct TChunk;

    // Frees what Allocate gave, whichever way it came.
    struct TFree {
        size_t size = 0;
        TChunk* chunk = nullptr;  // not owned: the chunk the buffer was cut from
        void operator()(uint8_t* memory) const;
    };
    using TBuffer = std::unique_ptr<uint8_t[], TFree>;

    // size bytes, not cleared; raises std::bad_alloc when there is no memory.
    // Safe to call from any thread.
    static TBuffer Allocate(size_t size);

    // From this size on a buffer is cut from a chunk.
    static constexpr size_t kChunkedFrom = size_t{64} << 10;
    // The size of a chunk, and above a quarter of it a buffer is mapped alone.
    static constexpr size_t kChunkSize = size_t{32} << 20;
    static constexpr size_t kMappedFrom = kChunkSize / 4 + 1;
};

// The colour indices of one frame. A frame of a few pixels keeps them inside
// this object, in the place of the chunk reference that only bigger buffers
// need: an animation of many tiny frames then costs no allocation per frame.
// Bigger buffers come from TPixelMemory. Not thread-safe; moves by Adopt only.
class TPixelBuffer {
public:
    // Up to this many bytes live inside the object.
    static constexpr size_t kInlineBytes = sizeof(void*);

    TPixelBuffer() = default;
    ~TPixelBuffer() { Release(); }
    TPixelBuffer(const TPixelBuffer&) = delete;
    TPixelBuffer& operator=(const TPixelBuffer&) = delete;

    // size bytes, not cleared, in place of the bytes held before; none for 0.
    // size is at most INT32_MAX. Raises std::bad_alloc when there is no memory.
    void Allocate(size_t size);
    void Release();
    // Frees what this holds and takes over what other holds; other is left empty.
    void Adopt(TPixelBuffer& other);

    uint8_t* Data() const { return data_; }
    uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    int32_t Size() const { return size_; }
    bool IsInline() const { return data_ != nullptr && data_ == inline_; }

private:
    uint8_t* data_ = nullptr;  // owned unless it points at inline_
    int32_t size_ = 0;
    union {
        TPixelMemory::TChunk* chunk_ = nullptr;  // not owned: what the buffer was cut from
        uint8_t inline_[kInlineBytes];
    };
};

