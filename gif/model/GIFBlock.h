// One raw data sub-block: its size and its bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/Classes.h"

class TGIFBlock : public TObject {
public:
    // size bytes (1 to 255), all 0.
    explicit TGIFBlock(uint8_t size);

    std::string ClassName() const override { return "TGIFBlock"; }
    uint8_t SubBlockSize() const { return size_; }
    uint8_t* BlockBytes() { return bytes_.get(); }
    const uint8_t* BlockBytes() const { return bytes_.get(); }

    // Size byte and bytes.
    void SaveToStream(TStream* stream) const;
    // The bytes only; the caller has read the size byte.
    void LoadFromStream(TStream* stream);

private:
    uint8_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};
