// The Trailer item: the byte 0x3B that ends a GIF stream.
#pragma once

#include "gif/model/GIFItem.h"

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    std::string ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(TStream* stream) override;
    void LoadFromStream(TStream* stream) override;
};
