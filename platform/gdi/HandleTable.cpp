#include "platform/gdi/GdiObjects.h"

#include <cstring>

namespace korvane::win {

namespace gdi {
namespace {
// A handle value packs a slot index and the slot's generation, so that a
// deleted handle never names the object that reuses its slot.
constexpr uintptr_t kGenerationShift = 20;
constexpr uintptr_t kSlotMask = (uintptr_t{1} << kGenerationShift) - 1;
// Slot numbers start at 1 so that no handle is null.
constexpr uint32_t kFirstSlot = 1;
}  // namespace

HandleTable& HandleTable::Instance() {
    static HandleTable table;
    return table;
}

HGDIOBJ HandleTable::Add(std::shared_ptr<GdiObject> object) {
    std::lock_guard lock(mutex_);
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        if (slots_.empty()) {
            slots_.resize(kFirstSlot);
            generations_.resize(kFirstSlot);
        }
        slot = static_cast<uint32_t>(slots_.size());
        if (slot > kSlotMask) return nullptr;
        slots_.emplace_back();
        generations_.push_back(0);
    }
    slots_[slot] = std::move(object);
    const uintptr_t value = (static_cast<uintptr_t>(generations_[slot]) << kGenerationShift) | slot;
    return reinterpret_cast<HGDIOBJ>(value);
}

std::shared_ptr<GdiObject> HandleTable::Find(HGDIOBJ handle) const {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const auto slot = static_cast<size_t>(value & kSlotMask);
    // Compared in full: a value with bits above the generation's (a tagged
    // handle of another kind) names no object.
    const uintptr_t generation = value >> kGenerationShift;
    std::lock_guard lock(mutex_);
    if (slot < kFirstSlot || slot >= slots_.size() || generations_[slot] != generation) return nullptr;
    return slots_[slot];
}

bool HandleTable::Remove(HGDIOBJ handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const auto slot = static_cast<size_t>(value & kSlotMask);
    // Compared in full: a value with bits above the generation's (a tagged
    // handle of another kind) names no object.
    const uintptr_t generation = value >> kGenerationShift;
    std::shared_ptr<GdiObject> released;
    {
        std::lock_guard lock(mutex_);
        if (slot < kFirstSlot || slot >= slots_.size() || generations_[slot] != generation || !slots_[slot])
            return false;
        released = std::move(slots_[slot]);
        slots_[slot].reset();
        generations_[slot] = (generations_[slot] + 1) & 0xFFFFF;
        free_.push_back(static_cast<uint32_t>(slot));
    }
    // The object is destroyed outside the lock: its destructor may release handles itself.
    released.reset();
    return true;
}

}  // namespace gdi

}  // namespace korvane::win
