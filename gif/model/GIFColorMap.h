// A GIF colour table: up to 256 entries of red, green, blue bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gif/model/GIFTypes.h"
#include "platform/gdi/Windows.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Color.h"

// Smallest b >= 1 with 2^b >= n; 0 for n = 0.
int32_t BitsForColors(int32_t n);

inline constexpr int32_t kMaxColors = 256;

// One entry of the colour use histogram: how many pixels use the colour that
// was at OldIndex. Counts are 64-bit: the frames that share the global table
// can hold more than 2^32 pixels together, and a wrapped count of 0 would drop
// a colour in use.
struct TColorUse {
    uint64_t UseCount;
    int32_t OldIndex;
};
using TColorUseHistogram = std::array<TColorUse, kMaxColors>;
// New index of each old index; values at or past the colour count map to themselves.
using TColorIndexTable = std::array<uint8_t, kMaxColors>;

class TGIFColorMap : public TPersistent {
public:
    // One entry in the byte order of a GIF colour table.
    struct TGIFColor {
        uint8_t Red;
        uint8_t Green;
        uint8_t Blue;
    };

    TGIFColorMap() = default;
    // Subclasses send their change notification from their own destructor.
    ~TGIFColorMap() override = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    std::string ClassName() const override { return "TGIFColorMap"; }

    virtual void ReportWarning(Severity severity, const std::string& message) = 0;
    // Tells the owner that the colours changed, so that it drops palettes made from them.
    virtual void NotifyChanged() = 0;

    // --- Colour map optimisation (gif/convert/ColorMapOptimization.cpp)
    // Sets entry i to (0, i) for every colour, then counts the pixels of the
    // frames that use this map.
    virtual void ColorUseHistogram(TColorUseHistogram& histogram) = 0;
    // Rewrites those frames' pixels and transparent indexes through the table.
    virtual void RemapPixels(const TColorIndexTable& table) = 0;
    // Sorts the map by falling use and drops the colours no pixel uses;
    // answers whether it sorted.
    virtual bool OptimizeColorMap() = 0;
    // An index that must keep its colour even when no pixel uses it and that
    // follows the map's reordering (RemapReservedIndex); -1 for none.
    virtual int32_t ReservedIndex() const { return -1; }
    virtual void RemapReservedIndex(const TColorIndexTable& /*table*/) {}

    // Entries in use, 0 to 256.
    int32_t ColorCount() const { return colorCount_; }
    // Entries allocated, at least ColorCount.
    int32_t Capacity() const { return capacity_; }
    // Whether the table is ordered by falling importance (the sort flag).
    bool IsSorted() const { return isSorted_; }
    // Only the colour map optimiser and Assign may claim an order.
    void SetSorted(bool value) { isSorted_ = value; }
    // The ColorCount entries; null for a table never filled.
    const TGIFColor* Entries() const { return entries_.get(); }
    TGIFColor* Entries() { return entries_.get(); }

    // Empties the table; sends no notification.
    void ResetMap();
    // Room for n entries (at most 256) without changing the colours.
    void EnsureCapacity(int32_t n);
    // Reads count entries of 3 bytes; "Premature end of data" when they are short.
    void LoadFromStream(TStream* stream, int32_t count);
    // The entries, padded with black to 2^ColorBits; nothing for an empty table.
    void SaveToStream(TStream* stream);
    // Bits per pixel that the entries need (1 to 8; 0 for none).
    int32_t ColorBits() const { return BitsForColors(colorCount_); }

    // A TColor (0x00BBGGRR) as the table's bytes, and back.
    static TGIFColor ColorToTriple(TColor color);
    static TColor TripleToColor(uint8_t red, uint8_t green, uint8_t blue);

    // The index of the colour, or -1: the first match in a sorted table, the
    // last in another.
    int32_t FindColor(TColor color) const;
    // Appends the colour and answers its index; a 257th raises "Color table overflow".
    int32_t AppendColor(TColor color);
    // The colour's index, appended when it is not there yet.
    int32_t AppendUniqueColor(TColor color);
    // Removes the entry; outside the table "Invalid color index".
    void RemoveColor(int32_t index);
    // Keeps the first count colours (count at most ColorCount); sends no notification.
    void TruncateColors(int32_t count);
    // Entry index as a TColor. Outside the table a warning, and entry 0 is
    // answered; an empty table raises "Color table is empty".
    TColor ColorAt(int32_t index);

    // Replace the entries with a palette's or a DIB colour table's.
    void LoadFromPalette(korvane::win::HPALETTE palette);
    void LoadFromRGBQuads(const korvane::win::RGBQUAD* quads, int32_t count);
    // The colour table of the DIB selected into the device context.
    void LoadFromDIBColors(korvane::win::HDC dc);
    // A new palette of the entries (or none for an empty map); the caller deletes it.
    korvane::win::HPALETTE MakePalette() const;

    // Copies another colour map's entries and sort flag.
    void Assign(TPersistent* source) override;

private:
    std::unique_ptr<TGIFColor[]> entries_;
    int32_t colorCount_ = 0;
    int32_t capacity_ = 0;
    bool isSorted_ = false;
};

// Orders the map by falling use, remaps the pixels of the frames that use it
// and drops the colours no pixel uses. Answers false, changing nothing, for a
// map of at most one colour.
bool SortMapByUse(TGIFColorMap* map);
// Whether value occurs among the first count bytes.
bool ContainsIndex(const uint8_t* bytes, uint8_t value, int32_t count);

