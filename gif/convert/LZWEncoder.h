// Classic LZW: the longest string already in the table is sent as one code,
// and the string one pixel longer gets the next free code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gif/convert/GIFEncoder.h"

// The string table: an open-addressed array of 8009 slots (a prime). A slot
// packs a key (prefix code x 256 + pixel, 20 bits) above a code (12 bits); a
// slot whose key bits are all ones is empty. No code above 4094 is assigned,
// so no key ever has all its bits set.
class THashTable {
public:
    static constexpr int32_t kSlotCount = 8009;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
    static constexpr int32_t kCodeBits = 12;
    static constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;
    // The walk of NextSlot doubles the slot modulo 8009, and 2 has order 4004
    // there: from any start it meets at most 4005 distinct slots (slot 0 leads
    // into a cycle it is not part of) before it repeats. A walk that long has
    // seen every slot it could ever reach.
    static constexpr int32_t kMaxProbes = 4005;

    THashTable();
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    void ClearSlots();
    // Stores key with code in the first empty slot of key's walk. False when
    // the walk has no empty slot: the caller treats the table as full.
    bool AddCode(uint32_t key, int16_t code);
    // The code stored with key, or -1.
    int16_t FindCode(uint32_t key) const {
        int32_t slot = HashSlot(key);
        for (int32_t probes = 0; probes < kMaxProbes; ++probes) {
            const uint32_t entry = slotArray_[static_cast<size_t>(slot)];
            if (entry == kEmptySlot) return -1;
            if ((entry >> kCodeBits) == key) return static_cast<int16_t>(entry & kCodeMask);
            slot = NextSlot(slot);
        }
        return -1;
    }

    // FindCode and the walk of AddCode in one: the code of key, or -1 with
    // emptySlot set to where AddCode would store key (-1 when the walk has no
    // empty slot).
    int16_t FindOrPlace(uint32_t key, int32_t& emptySlot) const {
        int32_t slot = HashSlot(key);
        for (int32_t probes = 0; probes < kMaxProbes; ++probes) {
            const uint32_t entry = slotArray_[static_cast<size_t>(slot)];
            if (entry == kEmptySlot) {
                emptySlot = slot;
                return -1;
            }
            if ((entry >> kCodeBits) == key) return static_cast<int16_t>(entry & kCodeMask);
            slot = NextSlot(slot);
        }
        emptySlot = -1;
        return -1;
    }
    void StoreAt(int32_t slot, uint32_t key, int16_t code) {
        slotArray_[static_cast<size_t>(slot)] = (key << kCodeBits) | (static_cast<uint32_t>(code) & kCodeMask);
    }

    static int32_t HashSlot(uint32_t key) { return static_cast<int32_t>((key ^ (key >> 4)) % kSlotCount); }
    // 2 x slot modulo 8009 for slots 1 to 8008; slot 0 goes to 8008.
    static int32_t NextSlot(int32_t slot) {
        const int32_t d = slot == 0 ? 1 : kSlotCount - slot;
        slot -= d;
        return slot < 0 ? slot + kSlotCount : slot;
    }
    uint32_t SlotAt(int32_t slot) const { return slotArray_[static_cast<size_t>(slot)]; }

private:
    std::unique_ptr<uint32_t[]> slotArray_;
};

class TLZWEncoder final : public TGIFEncoder {
public:
    // The next free code that restarts the table instead of being assigned.
    static constexpr int16_t kTableRestartCode = 4095;

protected:
    void EmitCode(int16_t code) override;
    void EmitClear() override;
    void EncodePixels() override;

private:
    // The compression loop over one stretch of pixels, its state in locals.
    void EncodeSpan(const uint8_t* pixels, int32_t count);
    void ClearChildCache() { childCache_->fill(0); }

    // The string table remembers every string; in front of it, each code
    // remembers the last string one pixel longer that was looked up or added
    // (kCachedFlag | pixel << 12 | code). Images repeat such steps often, and
    // one load answers them without walking the table.
    static constexpr uint32_t kCachedFlag = 0x100000;
    using TChildCache = std::array<uint32_t, 4096>;
    std::unique_ptr<TChildCache> childCache_;

    int16_t prefixCode_ = 0;
    int16_t nextCode_ = 0;
    std::unique_ptr<THashTable> stringTable_;  // for the duration of EncodePixels
};
