// The header item: signature, Logical Screen Descriptor and global colour table.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/model/GIFGlobalColorMap.h"
#include "gif/model/GIFItem.h"

// Packed byte of the Logical Screen Descriptor.
inline constexpr uint8_t kGlobalColorTableFlag = 0x80;
// Example of the whole byte: 0xF7 has the table flag set, colour resolution 7, no sort flag and
// size field 7.
inline constexpr uint8_t kColorResolutionMask = 0x70;
inline constexpr int kColorResolutionShift = 4;
inline constexpr uint8_t kGlobalSortFlag = 0x08;
// A size field of n stands for 2 << n table entries: 1 gives 4, and 7 gives 256.
inline constexpr uint8_t kColorTableSizeMask = 0x07;

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* ownerImage);
    ~TGIFHeader() override;

    std::string ClassName() const override { return "TGIFHeader"; }

    // The Logical Screen Descriptor as it stands in the stream (7 bytes).
    struct TLogicalScreen {
        uint16_t LogicalWidth;
        uint16_t LogicalHeight;
        uint8_t ScreenPacked;
        uint8_t BackgroundIndex;
        uint8_t PixelAspect;
    };

    // The Logical Screen Descriptor's fields. Setting the size here skips the
    // image's check that frames fit: TGIFImage::SetWidth is the usual way.
    uint16_t LogicalWidth() const { return screen_.LogicalWidth; }
    uint16_t LogicalHeight() const { return screen_.LogicalHeight; }
    uint8_t ScreenPacked() const { return screen_.ScreenPacked; }
    uint8_t BackgroundIndex() const { return screen_.BackgroundIndex; }
    uint8_t PixelAspect() const { return screen_.PixelAspect; }
    void SetLogicalWidth(uint16_t value) { screen_.LogicalWidth = value; }
    void SetLogicalHeight(uint16_t value) { screen_.LogicalHeight = value; }
    // Lasts only until the next SaveToStream, where PrepareFields works the byte out afresh.
    void SetScreenPacked(uint8_t value) { screen_.ScreenPacked = value; }
    void SetBackgroundIndex(uint8_t value) { screen_.BackgroundIndex = value; }
    void SetPixelAspect(uint8_t value) { screen_.PixelAspect = value; }

    // The global colour table, never null (ColorCount 0 when there is none).
    TGIFGlobalColorMap* GlobalColorMap() const { return globalColorMap_.get(); }

    // An empty table and a zeroed screen descriptor.
    void ResetHeader();
    // From another header: its screen and table; from a colour map: a reset
    // header with that table.
    void Assign(TPersistent* source) override;
    // Recomputes ScreenPacked from the colour maps of the image before a write.
    void PrepareFields();
    // A sorted table or a nonzero pixel aspect calls for 89a; otherwise 87a is enough.
    FormatVersion RequiredVersion() override;
    // "GIF", the version the image needs, the screen descriptor and the table;
    // "Unsupported GIF version" for an image without frames.
    void SaveToStream(TStream* stream) override;
    // "Invalid GIF signature" unless the data start with "GIF".
    void LoadFromStream(TStream* stream) override;

    // The table's entry at BackgroundIndex (see TGIFColorMap::ColorAt).
    TColor BackgroundColor();
    // Bits per pixel of the global table (0 without one), and that less one.
    int32_t ColorBits() const { return globalColorMap_->ColorBits(); }
    // One less than the bit depth, the form in which the packed byte stores it: 8 bits give 7.
    int32_t ColorResolution() const { return ColorBits() - 1; }

private:
    TLogicalScreen screen_{};
    // Made in the constructor and kept until the destructor, so methods use it without a null
    // check.
    std::unique_ptr<TGIFGlobalColorMap> globalColorMap_;
};
