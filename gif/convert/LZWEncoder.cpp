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
    nextCode_ = static_cast<int16_t>(clearCodeValue_ + 2);
}

void TLZWEncoder::AddString(uint32_t key) {
    // A walk without an empty slot (keys crowding one cycle of the probe
    // sequence) is a full table as well: both restart it.
    if (nextCode_ >= kTableRestartCode || !stringTable_->AddCode(key, nextCode_))
        EmitClear();
    else
        ++nextCode_;
}

void TLZWEncoder::EncodePixels() {
    stringTable_ = std::make_unique<THashTable>();
    struct TableRelease {
        std::unique_ptr<THashTable>& table;
        ~TableRelease() { table.reset(); }
    } release{stringTable_};

    EmitClear();
    const uint8_t* span = nullptr;
    int32_t count = TakeSpan(span);
    if (count == 0) return;
    if (*span >= indexLimit_) RaiseColorNotInTable();
    prefixCode_ = *span++;
    --count;
    const THashTable& table = *stringTable_;
    const auto limit = static_cast<uint32_t>(indexLimit_);
    for (;;) {
        // The prefix lives in a local while a span is coded; the members
        // follow it at every code sent.
        uint32_t prefix = static_cast<uint32_t>(prefixCode_);
        for (const uint8_t* end = span + count; span != end;) {
            const uint32_t pixel = *span++;
            if (pixel >= limit) {
                prefixCode_ = static_cast<int16_t>(prefix);
                RaiseColorNotInTable();
            }
            const uint32_t key = (prefix << 8) | pixel;
            const int16_t found = table.FindCode(key);
            if (found >= 0) {
                prefix = static_cast<uint32_t>(found);
                continue;
            }
            EmitCode(static_cast<int16_t>(prefix));
            prefix = pixel;
            AddString(key);
        }
        prefixCode_ = static_cast<int16_t>(prefix);
        count = TakeSpan(span);
        if (count == 0) break;
    }
    EmitCode(prefixCode_);
}
