// A GIF colour table: up to 256 entries of red, green, blue bytes.
#pragma once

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

    int32_t ColorCount() const { return colorCount_; }
    int32_t Capacity() const { return capacity_; }
    bool IsSorted() const { return isSorted_; }
    // Only the colour map optimiser and Assign may claim an order.
    void SetSorted(bool value) { isSorted_ = value; }
    const TGIFColor* Entries() const { return entries_.get(); }
    TGIFColor* Entries() { return entries_.get(); }

    void ResetMap();
    void EnsureCapacity(int32_t n);
    void LoadFromStream(TStream* stream, int32_t count);
    void SaveToStream(TStream* stream);
    int32_t ColorBits() const { return BitsForColors(colorCount_); }

    static TGIFColor ColorToTriple(TColor color);
    static TColor TripleToColor(uint8_t red, uint8_t green, uint8_t blue);

    int32_t FindColor(TColor color) const;
    int32_t AppendColor(TColor color);
    int32_t AppendUniqueColor(TColor color);
    void RemoveColor(int32_t index);
    TColor ColorAt(int32_t index);

    void LoadFromPalette(HPALETTE palette);
    void LoadFromRGBQuads(const RGBQUAD* quads, int32_t count);
    // The colour table of the DIB selected into the device context.
    void LoadFromDIBColors(HDC dc);
    // A new palette of the entries (or none for an empty map); the caller deletes it.
    HPALETTE MakePalette() const;

    void Assign(TPersistent* source) override;

private:
    std::unique_ptr<TGIFColor[]> entries_;
    int32_t colorCount_ = 0;
    int32_t capacity_ = 0;
    bool isSorted_ = false;
};
