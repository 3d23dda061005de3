// Plain Text Extension (label 0x01): a text grid and its lines.
#pragma once

#include <memory>

#include "gif/model/GIFExtension.h"

inline constexpr uint8_t kPlainTextLabel = 0x01;

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* frame);

    std::string ClassName() const override { return "TGIFTextExtension"; }
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ExtensionClass() const override { return ClassInfo(); }
    uint8_t ExtensionLabel() const override { return kPlainTextLabel; }

    // The 13 bytes after the label, held as they stand in the stream.
    struct TTextBlock {
        uint8_t BlockSize;
        uint16_t GridLeft;
        uint16_t GridTop;
        uint16_t GridWidth;
        uint16_t GridHeight;
        uint8_t CharCellWidth;
        uint8_t CharCellHeight;
        uint8_t TextForeground;
        uint8_t TextBackground;
    };
    // The text grid in pixels of the logical screen, the cell size in pixels
    // and the colour indices of text and background.
    TTextBlock& TextBlock() { return block_; }
    const TTextBlock& TextBlock() const { return block_; }
    // The text; owned, never null. Kept and written back, never drawn.
    TStringList* TextLines() const { return textLines_.get(); }

    void SaveToStream(TStream* stream) override;
    void LoadFromStream(TStream* stream) override;

private:
    TTextBlock block_;
    std::unique_ptr<TStringList> textLines_;
};
