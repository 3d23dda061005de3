// Global memory blocks: process-wide, addressed by handle, locked for access.
// A block keeps its address while it exists, so locking only counts.
#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdi/Windows.h"

namespace korvane::win {

namespace {
struct Block {
    std::vector<BYTE> bytes;
    int locks = 0;
};

struct GlobalHeap {
    std::mutex mutex;
    std::map<uintptr_t, Block> blocks;
    uintptr_t next = 1;
};

GlobalHeap& Heap() {
    static GlobalHeap heap;
    return heap;
}

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
// Handle values step by this much so that they never look like small integers.
constexpr uintptr_t kHandleStep = 0x10;
// A tag bit that no GDI object's (or icon's) handle has: a memory block's
// handle never names a bitmap or a palette, which the clipboard relies on when
// it tells the kinds of data apart.
static_assert(sizeof(uintptr_t) == 8, "memory handles keep their tag in bit 61");
constexpr uintptr_t kMemoryTag = uintptr_t{1} << 61;
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if ((flags & ~kKnownFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GlobalHeap& heap = Heap();
    try {
        Block block;
        // Memory is always zeroed: GMEM_ZEROINIT costs nothing extra here.
        block.bytes.assign(bytes, 0);
        std::lock_guard lock(heap.mutex);
        const uintptr_t id = heap.next | kMemoryTag;
        heap.next += kHandleStep;
        heap.blocks.emplace(id, std::move(block));
        return reinterpret_cast<HGLOBAL>(id);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    } catch (const std::length_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

void* GlobalLock(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++it->second.locks;
    // A zero-byte block has no address to hand out.
    return it->second.bytes.empty() ? nullptr : it->second.bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.locks > 0) --it->second.locks;
    SetLastError(ERROR_SUCCESS);
    return it->second.locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    if (heap.blocks.erase(reinterpret_cast<uintptr_t>(memory)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
}

UINT GlobalFlags(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    return static_cast<UINT>(std::min(it->second.locks, static_cast<int>(GMEM_LOCKCOUNT)));
}

}  // namespace korvane::win
