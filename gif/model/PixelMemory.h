// Memory of a frame's colour indices. A frame buffer of megabytes is mapped on
// its own, in huge pages where the system has them, and its pages are made
// present in one step when it is allocated, instead of one page fault at each
// first touch of a 4 KiB page: for such a frame those faults cost more than
// decoding into it. Smaller buffers come from the heap, which reuses memory;
// a huge page would be mostly wasted on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TPixelMemory {
public:
    // Frees what Allocate gave, heap or mapping alike.
    struct TFree {
        size_t size = 0;
        void operator()(uint8_t* memory) const;
    };
    using TBuffer = std::unique_ptr<uint8_t[], TFree>;

    // size bytes, not cleared (the kernel's fresh pages are zero, the heap's
    // need not be); raises std::bad_alloc when there is no memory.
    static TBuffer Allocate(size_t size);

    // From this size (one huge page) on a buffer is a mapping of its own.
    static constexpr size_t kMappedFrom = size_t{2} << 20;
};
