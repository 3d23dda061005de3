// The colour map optimisation: count how often each colour is used, order the
// map by falling use, rewrite the pixels that use it and drop unused colours.
#include <algorithm>
#include <cstring>

#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/model/GIFGlobalColorMap.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFHeader.h"
#include "gif/model/GIFLocalColorMap.h"
#include "gif/model/GIFSubImage.h"

namespace {

void ClearHistogram(TColorUseHistogram& histogram) {
    for (int32_t i = 0; i < kMaxColors; ++i) histogram[static_cast<size_t>(i)] = TColorUse{0, i};
}

void CountPixels(const TGIFSubImage& frame, TColorUseHistogram& histogram) {
    const uint8_t* pixels = frame.IndexData();
    if (pixels == nullptr) return;
    // Four partial tallies keep consecutive equal pixels from waiting on each other.
    std::array<std::array<uint64_t, kMaxColors>, 4> tallies{};
    const int32_t size = frame.IndexDataSize();
    int32_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++tallies[0][pixels[i]];
        ++tallies[1][pixels[i + 1]];
        ++tallies[2][pixels[i + 2]];
        ++tallies[3][pixels[i + 3]];
    }
    for (; i < size; ++i) ++tallies[0][pixels[i]];
    for (size_t v = 0; v < kMaxColors; ++v)
        histogram[v].UseCount += tallies[0][v] + tallies[1][v] + tallies[2][v] + tallies[3][v];
}

void RemapFrame(TGIFSubImage& frame, const TColorIndexTable& table, int32_t colorCount) {
    if (uint8_t* pixels = frame.IndexData()) {
        const int32_t size = frame.IndexDataSize();
        for (int32_t i = 0; i < size; ++i) pixels[i] = table[pixels[i]];
    }
    if (frame.IsTransparent() && frame.ControlExtension() != nullptr) {
        const uint8_t index = frame.ControlExtension()->GetTransparentIndex();
        // An index past the map names no colour and keeps its value.
        if (index < colorCount) frame.ControlExtension()->SetTransparentIndex(table[index]);
    }
}

// The quicksort of the optimisation, by falling use count. Equal counts do not
// keep their order; the result is still fully determined by the input.
void SortByFallingUse(TColorUseHistogram& entries, int32_t lo, int32_t hi) {
    int32_t i = 0;
    do {
        i = lo;
        int32_t j = hi;
        const uint64_t pivot = entries[static_cast<size_t>((lo + hi) / 2)].UseCount;
        do {
            while (entries[static_cast<size_t>(i)].UseCount > pivot) ++i;
            while (entries[static_cast<size_t>(j)].UseCount < pivot) --j;
            if (i <= j) {
                std::swap(entries[static_cast<size_t>(i)], entries[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) SortByFallingUse(entries, lo, j);
        lo = i;
    } while (i < hi);
}

template <class Visit>
void ForFramesUsing(const TGIFColorMap* map, TGIFImage* image, Visit visit) {
    if (image == nullptr) return;
    for (int32_t i = 0; i < image->FrameCount(); ++i) {
        TGIFSubImage* frame = image->FrameAt(i);
        if (frame->EffectiveColorMap() == map) visit(*frame);
    }
}

}  // namespace

bool ContainsIndex(const uint8_t* bytes, uint8_t value, int32_t count) {
    if (bytes == nullptr || count <= 0) return false;
    return std::memchr(bytes, value, static_cast<size_t>(count)) != nullptr;
}

bool SortMapByUse(TGIFColorMap* map) {
    const int32_t count = map->ColorCount();
    if (count <= 1) return false;
    map->SetSorted(true);

    TColorUseHistogram histogram;
    map->ColorUseHistogram(histogram);
    // A reserved colour that no pixel uses still stays in the map: it counts
    // as used once.
    const int32_t reserved = map->ReservedIndex();
    if (reserved >= 0 && reserved < count && histogram[static_cast<size_t>(reserved)].UseCount == 0)
        histogram[static_cast<size_t>(reserved)].UseCount = 1;
    bool pixelsUseMap = false;
    for (const TColorUse& use : histogram) pixelsUseMap = pixelsUseMap || use.UseCount > 0;
    SortByFallingUse(histogram, 0, count - 1);

    bool unchanged = true;
    for (int32_t k = 0; k < count; ++k)
        if (histogram[static_cast<size_t>(k)].OldIndex != k) unchanged = false;
    if (unchanged) return true;

    TColorIndexTable table;
    for (int32_t v = 0; v < kMaxColors; ++v) table[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    for (int32_t k = 0; k < count; ++k)
        table[static_cast<size_t>(histogram[static_cast<size_t>(k)].OldIndex)] = static_cast<uint8_t>(k);
    map->RemapPixels(table);
    map->RemapReservedIndex(table);

    std::array<TGIFColorMap::TGIFColor, kMaxColors> moved{};
    TGIFColorMap::TGIFColor* entries = map->Entries();
    for (int32_t k = 0; k < count; ++k) moved[table[static_cast<size_t>(k)]] = entries[k];
    std::copy_n(moved.begin(), count, entries);

    int32_t newCount = count;
    for (int32_t k = 0; k < count; ++k) {
        if (histogram[static_cast<size_t>(k)].UseCount == 0) {
            newCount = k;
            break;
        }
    }
    // Pixels that all lie past the map still draw through it: emptied, the
    // map would leave them no colour table at all (or a local map would give
    // way to the global one), so one colour stays.
    if (newCount == 0 && pixelsUseMap) newCount = 1;
    map->TruncateColors(newCount);
    map->NotifyChanged();
    return true;
}

// --- Global colour table -------------------------------------------------------

void TGIFGlobalColorMap::ColorUseHistogram(TColorUseHistogram& histogram) {
    ClearHistogram(histogram);
    ForFramesUsing(this, header_ != nullptr ? header_->OwnerImage() : nullptr,
                   [&](TGIFSubImage& frame) { CountPixels(frame, histogram); });
}

void TGIFGlobalColorMap::RemapPixels(const TColorIndexTable& table) {
    const int32_t count = ColorCount();
    ForFramesUsing(this, header_ != nullptr ? header_->OwnerImage() : nullptr,
                   [&](TGIFSubImage& frame) { RemapFrame(frame, table, count); });
}

bool TGIFGlobalColorMap::OptimizeColorMap() {
    TGIFImage* image = header_ != nullptr ? header_->OwnerImage() : nullptr;
    if (image == nullptr || image->FrameCount() == 0) return false;
    return Linked(GIFImageFeatures().sortMapByUse, "Optimising colour tables")(this);
}

int32_t TGIFGlobalColorMap::ReservedIndex() const {
    return header_ != nullptr ? header_->BackgroundIndex() : -1;
}

void TGIFGlobalColorMap::RemapReservedIndex(const TColorIndexTable& table) {
    if (header_ != nullptr) header_->SetBackgroundIndex(table[header_->BackgroundIndex()]);
}

// --- Local colour table ----------------------------------------------------------

void TGIFLocalColorMap::ColorUseHistogram(TColorUseHistogram& histogram) {
    ClearHistogram(histogram);
    if (ownerFrame_ != nullptr) CountPixels(*ownerFrame_, histogram);
}

void TGIFLocalColorMap::RemapPixels(const TColorIndexTable& table) {
    if (ownerFrame_ != nullptr) RemapFrame(*ownerFrame_, table, ColorCount());
}

// Through GIFImageFeatures.h: only programs that optimise tables link the sorting.
bool TGIFLocalColorMap::OptimizeColorMap() {
    return Linked(GIFImageFeatures().sortMapByUse, "Optimising colour tables")(this);
}
