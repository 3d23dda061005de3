// Application Extension of an identifier nobody here knows: its data are held
// as raw sub-blocks and written back unchanged.
#pragma once

#include <memory>
#include <vector>

#include "gif/model/GIFApplicationExtension.h"
#include "gif/model/GIFBlock.h"

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* frame);

    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ExtensionClass() const override { return ClassInfo(); }

    // The data sub-blocks in stream order; BlockAt raises std::out_of_range
    // outside them. The extension owns them.
    int32_t BlockCount() const { return static_cast<int32_t>(rawBlocks_.size()); }
    TGIFBlock* BlockAt(int32_t index) const { return rawBlocks_.at(static_cast<size_t>(index)).get(); }
    void AppendBlock(std::unique_ptr<TGIFBlock> block) { rawBlocks_.push_back(std::move(block)); }

    void WriteAppData(TStream* stream) override;
    void ReadAppData(TStream* stream) override;

private:
    std::vector<std::unique_ptr<TGIFBlock>> rawBlocks_;
};
