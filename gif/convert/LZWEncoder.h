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

// A faster string table that codes exactly as THashTable does. Any table
// that finds every string it holds gives the same codes; THashTable differs
// only where the walk of a key meets no empty slot, which makes the encoder
// start its table again. That walk doubles the slot modulo 8009, and the
// slots 1 to 8008 fall into two cycles of 4004 (slot 0 starts a walk into the
// cycle of 8008): a walk meets no empty slot exactly when every slot of its
// cycle (and slot 0, for a walk from there) is taken. Counting the keys each
// cycle holds tells when, without the walk. The strings themselves are kept
// in slots with a multiplicative hash and linear probing, at most a quarter
// full, so that a look-up rarely reads more than one word.
class TFastStringTable {
public:
    // The table holds at most 4094 keys, in up to 65536 slots: so sparse that
    // a look-up almost always reads one word. A small frame, which cannot
    // add that many keys, gets a table as much larger than its pixel count,
    // so that emptying it costs little.
    static constexpr int32_t kMaxSlotBits = 16;
    static constexpr int32_t kMinSlotBits = 8;
    static constexpr int32_t kSparseness = 4;  // bits of slots above the bits of the most keys
    // A frame of fewer pixels codes too little to repay faulting in a table
    // that sparse (a quarter megabyte): its table is at most a quarter full.
    static constexpr int64_t kSparseFrom = int64_t{1} << 16;
    static constexpr int32_t kDenseSparseness = 2;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
    static constexpr uint32_t kHashFactor = 0x9E3779B1u;  // 2^32 divided by the golden ratio
    // Fewer keys than one cycle has slots cannot fill it: until then the
    // cycles need no counting at all (with a minimum code size of 8 the
    // table never holds that many).
    static constexpr int32_t kCountedFrom = 4004;

    // A table for a frame of pixelCount pixels.
    explicit TFastStringTable(int64_t pixelCount);
    // Hands the slots back, empty, to the thread's store.
    ~TFastStringTable();
    TFastStringTable(const TFastStringTable&) = delete;
    TFastStringTable& operator=(const TFastStringTable&) = delete;

    void ClearSlots();
    // As THashTable::FindOrPlace: the code of key, or -1 with emptySlot set
    // to where key would be stored, -1 when THashTable would have no room.
    int16_t FindOrPlace(uint32_t key, int32_t& emptySlot) {
        uint32_t slot = (key * kHashFactor) >> shift_;
        for (;;) {
            const uint32_t entry = slotArray_[slot];
            if (entry == kEmptySlot) break;
            if ((entry >> THashTable::kCodeBits) == key) return static_cast<int16_t>(entry & THashTable::kCodeMask);
            slot = (slot + 1) & mask_;
        }
        emptySlot = keys_ < kCountedFrom || HasRoomFor(key) ? static_cast<int32_t>(slot) : -1;
        return -1;
    }
    void StoreAt(int32_t slot, uint32_t key, int16_t code) {
        slotArray_[static_cast<size_t>(slot)] = (key << THashTable::kCodeBits) | (static_cast<uint32_t>(code) & THashTable::kCodeMask);
        if (keys_ < kFilledRecord) filled_[static_cast<size_t>(keys_)] = static_cast<uint16_t>(slot);
        if (++keys_ >= kCountedFrom) Count(key);
    }

    // The slots a thread keeps between tables, all empty: most frames are
    // small and an optimiser codes each several times, so a fresh table
    // every time (a quarter megabyte to fault in and fill) would cost more
    // than the coding itself.
    struct TSlotStore {
        std::unique_ptr<uint32_t[]> slots;
        int32_t count = 0;
    };

private:
    // The slots taken since the last emptying, in the order they were; an
    // emptying resets those alone while there are few. Slot numbers fit in
    // 16 bits (kMaxSlotBits), and a table never holds more keys than codes.
    static constexpr int32_t kFilledRecord = 4096;
    static_assert(kMaxSlotBits <= 16);

    // Whether THashTable's walk for key would meet an empty slot.
    bool HasRoomFor(uint32_t key) const;
    // Counts a key THashTable would hold where it would hold it; on the
    // first call counts every key held so far.
    void Count(uint32_t key);

    int32_t slotCount_;
    uint32_t mask_;
    int32_t shift_;
    // At least slotCount_ slots, those past slotCount_ never used (and so
    // always empty); taken from the thread's store where it has enough.
    TSlotStore store_;
    uint32_t* slotArray_;
    int32_t keys_ = 0;
    std::array<uint16_t, kFilledRecord> filled_;
    // Once counted: the keys THashTable would hold in each cycle of its
    // walk, and whether slot 0 is taken.
    bool counted_ = false;
    std::array<int32_t, 2> cycleKeys_{};
    bool slotZeroTaken_ = false;
};

// Which string table the LZW encoder keeps; both give the same bytes.
enum class TStringTableKind : uint8_t { stFast, stHashTable };

class TLZWEncoder final : public TGIFEncoder {
public:
    // The next free code that restarts the table instead of being assigned.
    static constexpr int16_t kTableRestartCode = 4095;

    explicit TLZWEncoder(TStringTableKind table = TStringTableKind::stFast) : tableKind_(table) {}

protected:
    void EmitCode(int16_t code) override;
    void EmitClear() override;
    void EncodePixels() override;

private:
    // The compression loop over one stretch of pixels, its state in locals;
    // answers the codes it sent. Cached: the child cache is asked first.
    template <class Table, bool Cached>
    int32_t EncodeSpan(Table& table, const uint8_t* pixels, int32_t count);
    void ClearChildCache() { childCache_->fill(0); }
    void ClearStringTable();

    // The string table remembers every string; in front of it, each code
    // remembers the last string one pixel longer that was looked up or added
    // (kCachedFlag | pixel << 12 | code). Images repeat such steps often, and
    // one load answers them without walking the table.
    static constexpr uint32_t kCachedFlag = 0x100000;
    using TChildCache = std::array<uint32_t, 4096>;
    std::unique_ptr<TChildCache> childCache_;

    int16_t prefixCode_ = 0;
    int16_t nextCode_ = 0;
    TStringTableKind tableKind_;
    // One of the two, for the duration of EncodePixels.
    std::unique_ptr<THashTable> stringTable_;
    std::unique_ptr<TFastStringTable> fastTable_;
};
