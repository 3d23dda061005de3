#include "gif/convert/LZWEncoder.h"

#include <cstring>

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

// --- TLZWEncoder --------------------------------------------------------------

namespace {

// Width at which the code limit stops following the width: at 12 bits the
// limit is 4096, past every code the table assigns, so the width stays.
constexpr int32_t kLastWidth = kMaxCodeBits;
constexpr int16_t kLimitAtLastWidth = 4096;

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

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    stringTable_->ClearSlots();
    ClearChildCache();
    nextCode_ = static_cast<int16_t>(clearCodeValue_ + 2);
}

void TLZWEncoder::EncodePixels() {
    stringTable_ = std::make_unique<THashTable>();
    childCache_ = std::make_unique_for_overwrite<TChildCache>();  // the first clear code fills it
    struct TableRelease {
        TLZWEncoder& encoder;
        ~TableRelease() {
            encoder.stringTable_.reset();
            encoder.childCache_.reset();
        }
    } release{*this};

    EmitClear();
    const uint8_t* span = nullptr;
    int32_t count = TakeSpan(span);
    if (count == 0) return;
    if (*span >= indexLimit_) RaiseColorNotInTable();
    prefixCode_ = *span;
    EncodeSpan(span + 1, count - 1);
    while ((count = TakeSpan(span)) > 0) EncodeSpan(span, count);
    EmitCode(prefixCode_);
}

// The loop of EncodePixels with what changes at every pixel and code in
// locals: the codes, widths and bits it sends are those of EmitCode, and the
// members hold them again whenever it calls out (EmitClear, a refused pixel)
// and when it returns.
void TLZWEncoder::EncodeSpan(const uint8_t* pixels, int32_t count) {
    THashTable& table = *stringTable_;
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
        const uint32_t cached = cache[prefix];
        if ((cached >> THashTable::kCodeBits) == (kCachedFlag >> THashTable::kCodeBits | pixel)) {
            prefix = cached & THashTable::kCodeMask;
            continue;
        }
        const uint32_t key = (prefix << 8) | pixel;
        int32_t emptySlot = -1;
        const int16_t found = table.FindOrPlace(key, emptySlot);
        if (found >= 0) {
            cache[prefix] = kCachedFlag | (pixel << THashTable::kCodeBits) | static_cast<uint32_t>(found);
            prefix = static_cast<uint32_t>(found);
            continue;
        }
        // A miss: the prefix goes out, and the width grows after it once
        // the next code has passed what the width can name.
        send(prefix);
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
            cache[prefix] = kCachedFlag | (pixel << THashTable::kCodeBits) | static_cast<uint32_t>(next);
            ++next;
        }
        prefix = pixel;
    }
    store();
}
