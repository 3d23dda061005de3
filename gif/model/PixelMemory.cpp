#include "gif/model/PixelMemory.h"

#include <sys/mman.h>

#include <new>

void TPixelMemory::TFree::operator()(uint8_t* memory) const {
    if (memory == nullptr) return;
    if (size >= kMappedFrom)
        munmap(memory, size);
    else
        delete[] memory;
}

TPixelMemory::TBuffer TPixelMemory::Allocate(size_t size) {
    if (size < kMappedFrom) return TBuffer(new uint8_t[size], TFree{size});
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Both only advice: huge pages where the system allows them, then all
    // pages present at once; without either the buffer works the same.
    madvise(memory, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(memory, size, MADV_POPULATE_WRITE);
#endif
    return TBuffer(static_cast<uint8_t*>(memory), TFree{size});
}
