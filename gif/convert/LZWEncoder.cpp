#include "gif/convert/LZWEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

// --- THashTable ---------------------------------------------------------------

THashTable::THashTable() : slotArray_(std::make_unique<uint32_t[]>(kSlotCount)) { ClearSlots(); }

void THashTable::ClearSlots() { std::memset(slotArray_.get(), 0xFF, sizeof(uint32_t) * kSlotCount); }

bool THashTable::AddCode(uint32_t key, int16_t code) {
    int32_t slot = HashSlot(key);
    for (int32_t probes = 0; probes < kMaxProbes; ++probes) {
        uint32_t& entry = slotArray_[static_cast<size_t>(slot)];
        if (entry == kEmptySlot) {
            entry = (key << kCodeBits) | (static_cast<uint32_t>(code) & kCodeMask);
            return true;
        }
        slot = NextSlot(slot);
    }
    return false;
}

// --- TFastStringTable ----------------------------------------------------------

namespace {

// The cycle (0 or 1) of THashTable's walk that each slot from 1 on belongs to.
struct TWalkCycles {
    std::array<uint8_t, THashTable::kSlotCount> cycleOf{};
    std::array<int32_t, 2> length{};
    TWalkCycles() {
        std::array<bool, THashTable::kSlotCount> seen{};
        int32_t cycle = 0;
        for (int32_t start = 1; start < THashTable::kSlotCount; ++start) {
            if (seen[static_cast<size_t>(start)]) continue;
            for (int32_t slot = start; !seen[static_cast<size_t>(slot)]; slot = THashTable::NextSlot(slot)) {
                seen[static_cast<size_t>(slot)] = true;
                cycleOf[static_cast<size_t>(slot)] = static_cast<uint8_t>(cycle);
                ++length[static_cast<size_t>(cycle)];
            }
            ++cycle;
        }
    }
};

const TWalkCycles& WalkCycles() {
    static const TWalkCycles cycles;
    return cycles;
}

constexpr int32_t kLastSlot = THashTable::kSlotCount - 1;

}  // namespace

namespace {
int32_t SlotBitsFor(int64_t pixelCount) {
    constexpr int64_t kMostKeys = 4096;
    int32_t bits = 0;
    while ((int64_t{1} << bits) < std::min(pixelCount, kMostKeys)) ++bits;
    const int32_t sparseness = pixelCount < TFastStringTable::kSparseFrom ? TFastStringTable::kDenseSparseness
                                                                          : TFastStringTable::kSparseness;
    return std::clamp(bits + sparseness, TFastStringTable::kMinSlotBits, TFastStringTable::kMaxSlotBits);
}

// Filling a table costs about this many slots' worth per slot reset on its
// own (a write to a line of its own against a stream of writes).
constexpr int64_t kScatteredResetCost = 16;
// The thread's empty slots between tables; each thread of a parallel
// encoding has its own.
thread_local TFastStringTable::TSlotStore tSlotStore;
}  // namespace

TFastStringTable::TFastStringTable(int64_t pixelCount)
    : slotCount_(1 << SlotBitsFor(pixelCount)),
      mask_(static_cast<uint32_t>(slotCount_ - 1)),
      shift_(32 - SlotBitsFor(pixelCount)) {
    if (tSlotStore.count >= slotCount_) {
        store_ = std::exchange(tSlotStore, {});
    } else {
        store_.slots = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(slotCount_));
        store_.count = slotCount_;
        std::memset(store_.slots.get(), 0xFF, sizeof(uint32_t) * static_cast<size_t>(slotCount_));
    }
    slotArray_ = store_.slots.get();
    ClearSlots();
}

TFastStringTable::~TFastStringTable() {
    ClearSlots();
    if (store_.count > tSlotStore.count) tSlotStore = std::move(store_);
}

void TFastStringTable::ClearSlots() {
    // Every slot this table used lies below slotCount_; those past it in a
    // larger store were never touched. A few slots scattered over the table
    // are reset one by one, many faster by filling the whole.
    if (keys_ <= kFilledRecord && int64_t{keys_} * kScatteredResetCost < slotCount_) {
        for (int32_t i = 0; i < keys_; ++i) slotArray_[filled_[static_cast<size_t>(i)]] = kEmptySlot;
    } else {
        std::memset(slotArray_, 0xFF, sizeof(uint32_t) * static_cast<size_t>(slotCount_));
    }
    keys_ = 0;
    counted_ = false;
    cycleKeys_.fill(0);
    slotZeroTaken_ = false;
}

bool TFastStringTable::HasRoomFor(uint32_t key) const {
    const int32_t start = THashTable::HashSlot(key);
    if (start == 0 && !slotZeroTaken_) return true;
    const TWalkCycles& cycles = WalkCycles();
    const uint8_t cycle = cycles.cycleOf[static_cast<size_t>(start == 0 ? kLastSlot : start)];
    return cycleKeys_[cycle] < cycles.length[cycle];
}

void TFastStringTable::Count(uint32_t key) {
    auto count = [this](uint32_t held) {
        const int32_t start = THashTable::HashSlot(held);
        if (start == 0 && !slotZeroTaken_) {
            slotZeroTaken_ = true;
            return;
        }
        ++cycleKeys_[WalkCycles().cycleOf[static_cast<size_t>(start == 0 ? kLastSlot : start)]];
    };
    if (counted_) {
        count(key);
        return;
    }
    // The keys were stored in THashTable's order of adding, and where a key
    // lands there depends only on the keys before it in the same cycle: the
    // counts do not depend on the order they are taken in, but slot 0 goes
    // to the first key that starts there, and only one key can.
    counted_ = true;
    for (int32_t slot = 0; slot < slotCount_; ++slot) {
        const uint32_t entry = slotArray_[static_cast<size_t>(slot)];
        if (entry != kEmptySlot) count(entry >> THashTable::kCodeBits);
    }
}

// --- TLZWEncoder --------------------------------------------------------------

namespace {

// Width at which the code limit stops following the width: at 12 bits the
// limit is 4096, past every code the table assigns, so the width stays.
constexpr int32_t kLastWidth = kMaxCodeBits;
constexpr int16_t kLimitAtLastWidth = 4096;
// Pixels coded at a time before the encoder looks at how long its strings are.
constexpr int32_t kStretch = 16384;
// Strings of this many pixels or more make the child cache pay.
constexpr int64_t kPixelsPerCodeForCache = 4;

}  // namespace

// The width grows after the code that was sent while the next free code had
// just passed the limit: the moment a decoder, one entry behind, widens too.
void TLZWEncoder::EmitCode(int16_t code) {
    if (code == endCodeValue_)
        TGIFEncoder::EmitCode(code);
    else
        PackCode(code);
    if (nextCode_ > codeLimit_ || clearPending_) {
        if (clearPending_) {
            codeSize_ = startCodeSize_;
            codeLimit_ = MaxCodeForSize(codeSize_);
            clearPending_ = false;
        } else {
            ++codeSize_;
            codeLimit_ = codeSize_ == kLastWidth ? kLimitAtLastWidth : MaxCodeForSize(codeSize_);
        }
    }
}

void TLZWEncoder::ClearStringTable() {
    if (stringTable_) stringTable_->ClearSlots();
    if (fastTable_) fastTable_->ClearSlots();
}

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    ClearStringTable();
    ClearChildCache();
    nextCode_ = static_cast<int16_t>(clearCodeValue_ + 2);
}

void TLZWEncoder::EncodePixels() {
    if (tableKind_ == TStringTableKind::stHashTable)
        stringTable_ = std::make_unique<THashTable>();
    else
        fastTable_ = std::make_unique<TFastStringTable>(int64_t{frameWidth_} * frameHeight_);
    childCache_ = std::make_unique_for_overwrite<TChildCache>();  // the first clear code fills it
    struct TableRelease {
        TLZWEncoder& encoder;
        ~TableRelease() {
            encoder.stringTable_.reset();
            encoder.fastTable_.reset();
            encoder.childCache_.reset();
        }
    } release{*this};

    EmitClear();
    const uint8_t* span = nullptr;
    int32_t count = TakeSpan(span);
    if (count == 0) return;
    if (*span >= indexLimit_) RaiseColorNotInTable();
    prefixCode_ = *span;
    // The child cache pays where strings grow long (few codes for many
    // pixels) and costs a load per pixel where they stay short, as in photos:
    // each stretch is coded the way the one before it favoured. The cache
    // only ever answers what the table holds, so the codes are the same
    // either way.
    bool cached = true;
    auto encode = [&](const uint8_t* pixels, int32_t n) {
        while (n > 0) {
            const int32_t part = std::min(n, kStretch);
            int32_t sent = 0;
            if (fastTable_)
                sent = cached ? EncodeSpan<TFastStringTable, true>(*fastTable_, pixels, part)
                              : EncodeSpan<TFastStringTable, false>(*fastTable_, pixels, part);
            else
                sent = EncodeSpan<THashTable, true>(*stringTable_, pixels, part);
            cached = int64_t{sent} * kPixelsPerCodeForCache < part;
            pixels += part;
            n -= part;
        }
    };
    encode(span + 1, count - 1);
    while ((count = TakeSpan(span)) > 0) encode(span, count);
    EmitCode(prefixCode_);
}

// The loop of EncodePixels with what changes at every pixel and code in
// locals: the codes, widths and bits it sends are those of EmitCode, and the
// members hold them again whenever it calls out (EmitClear, a refused pixel)
// and when it returns.
template <class Table, bool Cached>
int32_t TLZWEncoder::EncodeSpan(Table& table, const uint8_t* pixels, int32_t count) {
    int32_t sent = 0;
    TChildCache& cache = *childCache_;
    const auto limit = static_cast<uint32_t>(indexLimit_);
    uint32_t prefix = static_cast<uint32_t>(prefixCode_);
    int32_t next = nextCode_;
    int32_t width = codeSize_;
    int32_t widthLimit = codeLimit_;
    uint64_t bits = bitAccumulator_;
    int32_t held = bitsHeld_;
    auto store = [&] {
        prefixCode_ = static_cast<int16_t>(prefix);
        nextCode_ = static_cast<int16_t>(next);
        codeSize_ = width;
        codeLimit_ = static_cast<int16_t>(widthLimit);
        bitAccumulator_ = static_cast<uint32_t>(bits);
        bitsHeld_ = held;
    };
    auto load = [&] {
        next = nextCode_;
        width = codeSize_;
        widthLimit = codeLimit_;
        bits = bitAccumulator_;
        held = bitsHeld_;
    };
    auto send = [&](uint32_t code) {
        bits |= static_cast<uint64_t>(code) << held;
        held += width;
        StoreBits(bits, held);
    };

    for (const uint8_t* end = pixels + count; pixels != end;) {
        const uint32_t pixel = *pixels++;
        if (pixel >= limit) {
            store();
            RaiseColorNotInTable();
        }
        if constexpr (Cached) {
            const uint32_t cached = cache[prefix];
            if ((cached >> THashTable::kCodeBits) == (kCachedFlag >> THashTable::kCodeBits | pixel)) {
                prefix = cached & THashTable::kCodeMask;
                continue;
            }
        }
        const uint32_t key = (prefix << 8) | pixel;
        int32_t emptySlot = -1;
        const int16_t found = table.FindOrPlace(key, emptySlot);
        if (found >= 0) {
            if constexpr (Cached) cache[prefix] = kCachedFlag | (pixel << THashTable::kCodeBits) | static_cast<uint32_t>(found);
            prefix = static_cast<uint32_t>(found);
            continue;
        }
        // A miss: the prefix goes out, and the width grows after it once
        // the next code has passed what the width can name.
        send(prefix);
        ++sent;
        if (next > widthLimit) {
            ++width;
            widthLimit = width == kLastWidth ? kLimitAtLastWidth : MaxCodeForSize(width);
        }
        if (next >= kTableRestartCode || emptySlot < 0) {
            // A full table, or a walk without an empty slot (keys crowding one
            // cycle of the probe sequence): the table starts again.
            store();
            EmitClear();
            load();
        } else {
            table.StoreAt(emptySlot, key, static_cast<int16_t>(next));
            if constexpr (Cached) cache[prefix] = kCachedFlag | (pixel << THashTable::kCodeBits) | static_cast<uint32_t>(next);
            ++next;
        }
        prefix = pixel;
    }
    store();
    return sent;
}
