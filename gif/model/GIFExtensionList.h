// The extensions of a frame, in stream order.
#pragma once

#include "gif/model/GIFExtension.h"
#include "gif/model/GIFList.h"

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFExtensionList"; }
    TGIFExtension* ExtensionAt(int32_t index) const;
    // parent: the frame the extensions belong to.
    void LoadFromStream(TStream* stream, TObject* parent) override;
};
