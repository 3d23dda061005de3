// An extension block that no class here can read: a label nobody registered,
// or an Application Extension whose block is shorter than its identifier. The
// format lets a reader pass over any extension by its sub-blocks, so the block
// is kept, sub-blocks and all, and written back as it stood.
#pragma once

#include <memory>
#include <vector>

#include "gif/model/GIFBlock.h"
#include "gif/model/GIFExtension.h"

class TGIFUnknownExtension : public TGIFExtension {
public:
    explicit TGIFUnknownExtension(TGIFSubImage* frame);

    std::string ClassName() const override { return "TGIFUnknownExtension"; }
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ExtensionClass() const override { return ClassInfo(); }
    // The label the block was read with (0 in a new extension): one class holds every unknown label.
    uint8_t ExtensionLabel() const override { return label_; }

    // Every sub-block after the label, in stream order; for a short Application
    // Extension the first one is its block size byte and the bytes it counts.
    int32_t BlockCount() const { return static_cast<int32_t>(rawBlocks_.size()); }
    TGIFBlock* BlockAt(int32_t index) const { return rawBlocks_.at(static_cast<size_t>(index)).get(); }

    void SaveToStream(TStream* stream) override;
    // Reports the block as one the reader does not know, then reads its sub-blocks.
    void LoadFromStream(TStream* stream) override;

private:
    uint8_t label_ = 0;
    std::vector<std::unique_ptr<TGIFBlock>> rawBlocks_;
};
