/*
 * Keeps a colour table in one heap array with a used count, a capacity and a sort flag, and
 * converts it to and from streams, palettes and DIB colours. The loaders empty the table first,
 * make room, and set the count only once the entries are in place. Appending or removing a colour
 * clears the sort flag, which in turn decides the direction FindColor searches. Those edits also
 * end in NotifyChanged, while ResetMap, LoadFromStream and TruncateColors stay silent.
 */
#include "gif/model/GIFColorMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gif/model/GIFStream.h"

using namespace korvane::win;

namespace {
constexpr int32_t kMinCapacity = 16;
constexpr int32_t kCapacityStep = 32;
constexpr int kGreenShift = 8;
constexpr int kBlueShift = 16;
constexpr TColor kByteMask = 0xFF;
}  // namespace

int32_t BitsForColors(int32_t n) {
    if (n <= 0) return 0;
    // Starting at 1 gives a single colour one bit; 5 colours need 3 bits and 256 need 8.
    int32_t bits = 1;
    while ((1 << bits) < n) ++bits;
    return bits;
}

void TGIFColorMap::ResetMap() {
    entries_.reset();
    colorCount_ = 0;
    capacity_ = 0;
    isSorted_ = false;
}

void TGIFColorMap::EnsureCapacity(int32_t n) {
    if (n < capacity_) return;
    // Up to 16 entries take 16, larger requests round up to a multiple of 32: 17 gives 32, 33
    // gives 64.
    int32_t capacity = n <= kMinCapacity ? kMinCapacity : (n + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
    // A request above 256 still gets only 256 entries, so callers must limit their counts
    // themselves.
    capacity = std::min(capacity, kMaxColors);
    auto entries = std::make_unique<TGIFColor[]>(static_cast<size_t>(capacity));
    if (entries_) std::copy_n(entries_.get(), std::min(colorCount_, capacity), entries.get());
    entries_ = std::move(entries);
    capacity_ = capacity;
}

// A colour table: count entries of [red][green][blue].
void TGIFColorMap::LoadFromStream(TStream* stream, int32_t count) {
    // The count must be 0 to 256, as the read below is not clipped to the capacity.
    ResetMap();
    EnsureCapacity(count);
    ReadExact(stream, entries_.get(), count * static_cast<int32_t>(sizeof(TGIFColor)));
    // Set after the read, so a stream that ends early leaves an empty table rather than
    // half-filled entries.
    colorCount_ = count;
}

// The used entries, then black entries up to the next power of two (at least 2),
// so that the size field of the descriptor can describe the table.
void TGIFColorMap::SaveToStream(TStream* stream) {
    if (colorCount_ == 0) return;
    stream->WriteBuffer(entries_.get(), colorCount_ * static_cast<int32_t>(sizeof(TGIFColor)));
    const TGIFColor black{0, 0, 0};
    // With 5 colours ColorBits is 3, so three black entries follow; a single colour gets one.
    for (int32_t i = colorCount_; i < (1 << ColorBits()); ++i) stream->WriteBuffer(&black, sizeof(black));
}

TGIFColorMap::TGIFColor TGIFColorMap::ColorToTriple(TColor color) {
    // Red sits in the lowest byte: 0x00336699 becomes red 0x99, green 0x66, blue 0x33. The top
    // byte is dropped.
    return TGIFColor{static_cast<uint8_t>(color & kByteMask), static_cast<uint8_t>((color >> kGreenShift) & kByteMask),
                     static_cast<uint8_t>((color >> kBlueShift) & kByteMask)};
}

TColor TGIFColorMap::TripleToColor(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<TColor>(red) | (static_cast<TColor>(green) << kGreenShift) |
           (static_cast<TColor>(blue) << kBlueShift);
}

int32_t TGIFColorMap::FindColor(TColor color) const {
    const TGIFColor wanted = ColorToTriple(color);
    auto matches = [&](int32_t i) {
        const TGIFColor& e = entries_[static_cast<size_t>(i)];
        return e.Red == wanted.Red && e.Green == wanted.Green && e.Blue == wanted.Blue;
    };
    // A sorted map puts the important colours first, so its lowest duplicate wins;
    // an unsorted one answers the latest entry.
    if (isSorted_) {
        for (int32_t i = 0; i < colorCount_; ++i)
            if (matches(i)) return i;
    } else {
        for (int32_t i = colorCount_ - 1; i >= 0; --i)
            if (matches(i)) return i;
    }
    return -1;
}

int32_t TGIFColorMap::AppendColor(TColor color) {
    if (colorCount_ >= kMaxColors) RaiseGIFError(gifmsg::ColorTableOverflow);
    // A full array of 16 asks for 17 and grows to 32, which replaces the array and invalidates
    // pointers taken from Entries().
    if (colorCount_ >= capacity_) EnsureCapacity(colorCount_ + 1);
    entries_[static_cast<size_t>(colorCount_)] = ColorToTriple(color);
    const int32_t index = colorCount_++;
    // The new colour lands at the end whatever its importance, so the order can no longer be
    // claimed.
    isSorted_ = false;
    NotifyChanged();
    return index;
}

int32_t TGIFColorMap::AppendUniqueColor(TColor color) {
    // Searching first means that a full table still answers for a colour it holds; only a new one
    // raises the overflow.
    const int32_t index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::RemoveColor(int32_t index) {
    if (index < 0 || index >= colorCount_) RaiseGIFError(gifmsg::InvalidColorIndex);
    // Later entries move down by one, so indexes above the removed one now name a different
    // colour; pixels are not remapped here.
    std::copy(entries_.get() + index + 1, entries_.get() + colorCount_, entries_.get() + index);
    --colorCount_;
    isSorted_ = false;
    NotifyChanged();
}

void TGIFColorMap::TruncateColors(int32_t count) {
    // The clamp can only shrink the table, and a negative count empties it. The sort flag stays,
    // since the front of an ordered table is still ordered.
    colorCount_ = std::clamp(count, 0, colorCount_);
}

TColor TGIFColorMap::ColorAt(int32_t index) {
    if (index < 0 || index >= colorCount_) {
        ReportWarning(svWarning, gifmsg::InvalidColorIndex);
        // Entry 0 can stand in for a bad index only if it exists, so an empty table raises after
        // the warning.
        if (colorCount_ == 0) RaiseGIFError(gifmsg::ColorTableEmpty);
        index = 0;
    }
    const TGIFColor& e = entries_[static_cast<size_t>(index)];
    return TripleToColor(e.Red, e.Green, e.Blue);
}

void TGIFColorMap::LoadFromPalette(HPALETTE palette) {
    ResetMap();
    std::array<PALETTEENTRY, kMaxColors> entries{};
    const auto count = static_cast<int32_t>(GetPaletteEntries(palette, 0, kMaxColors, entries.data()));
    // No entries retrieved leaves the map empty, without a notification.
    if (count <= 0) return;
    EnsureCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        const PALETTEENTRY& pe = entries[static_cast<size_t>(i)];
        entries_[static_cast<size_t>(i)] = TGIFColor{pe.peRed, pe.peGreen, pe.peBlue};
    }
    colorCount_ = count;
    NotifyChanged();
}

void TGIFColorMap::LoadFromRGBQuads(const RGBQUAD* quads, int32_t count) {
    ResetMap();
    if (count <= 0) return;
    count = std::min(count, kMaxColors);
    EnsureCapacity(count);
    for (int32_t i = 0; i < count; ++i)
        entries_[static_cast<size_t>(i)] = TGIFColor{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue};
    colorCount_ = count;
    NotifyChanged();
}

void TGIFColorMap::LoadFromDIBColors(HDC dc) {
    ResetMap();
    std::vector<RGBQUAD> quads(kMaxColors);
    const auto count = static_cast<int32_t>(GetDIBColorTable(dc, 0, kMaxColors, quads.data()));
    LoadFromRGBQuads(quads.data(), count);
    // LoadFromRGBQuads returns before notifying when the device context yields no colours, so this
    // call reports the emptied map.
    NotifyChanged();
}

HPALETTE TGIFColorMap::MakePalette() const {
    if (colorCount_ == 0) return nullptr;
    // LOGPALETTE is a header followed by its entries in one block.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + (colorCount_ - 1) * sizeof(PALETTEENTRY));
    auto* logPalette = reinterpret_cast<LOGPALETTE*>(block.data());
    logPalette->palVersion = kPaletteVersion;
    logPalette->palNumEntries = static_cast<WORD>(colorCount_);
    for (int32_t i = 0; i < colorCount_; ++i) {
        const TGIFColor& e = entries_[static_cast<size_t>(i)];
        logPalette->palPalEntry[i] = PALETTEENTRY{e.Red, e.Green, e.Blue, PC_NOCOLLAPSE};
    }
    return CreatePalette(logPalette);
}

void TGIFColorMap::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TGIFColorMap*>(source);
    if (other == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Must come before ResetMap, which would otherwise erase the very entries to be copied.
    if (other == this) return;
    ResetMap();
    capacity_ = other->capacity_;
    colorCount_ = other->colorCount_;
    isSorted_ = other->isSorted_;
    if (capacity_ > 0) {
        entries_ = std::make_unique<TGIFColor[]>(static_cast<size_t>(capacity_));
        std::copy_n(other->entries_.get(), colorCount_, entries_.get());
    }
    NotifyChanged();
}
