// The looping extension ("NETSCAPE2.0", also read for "ANIMEXTS1.0"): loop
// count and buffer size of an animation.
#pragma once

#include "gif/model/GIFApplicationExtension.h"

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    // Identifier "NETSCAPE2.0", loop count 0, no buffer size. Players look for
    // it in front of the first frame.
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);

    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ExtensionClass() const override { return ClassInfo(); }

    // The number of passes the animation plays; 0 means without end.
    uint16_t LoopCount() const { return loopCount_; }
    void SetLoopCount(uint16_t value) { loopCount_ = value; }
    // Bytes a player should buffer; 0 (not written) when not given.
    uint32_t BufferSize() const { return bufferSize_; }
    void SetBufferSize(uint32_t value) { bufferSize_ = value; }

    void WriteAppData(TStream* stream) override;
    void ReadAppData(TStream* stream) override;

private:
    uint16_t loopCount_ = 0;
    uint32_t bufferSize_ = 0;
};
