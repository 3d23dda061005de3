// The frames of an image, in stream order, and the block loop that reads them.
#pragma once

#include "gif/model/GIFList.h"
#include "gif/model/GIFSubImage.h"
#include "gif/model/LZWDecoder.h"

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFImageList"; }
    // Frame index (ItemAt as a frame); outside the list EListError.
    TGIFSubImage* FrameAt(int32_t index) const;
    // parent: the owner TGIFImage (anything else raises EInvalidCast).
    // Reads blocks up to the trailer: each frame with the extensions in front
    // of it. Recoverable faults are warnings; the reading limits hold.
    void LoadFromStream(TStream* stream, TObject* parent) override;
    // Every frame, with "Saving..." progress per frame (WriteFrames, linked
    // where writing is: gif/image/GIFImageFeatures.h).
    void SaveToStream(TStream* stream) override;
    // IndexData bytes of the frames that the running LoadFromStream has read so
    // far, with the costs of their objects (GIFLimits.h); 0 when no read runs.
    // Frames check the image's limit with it.
    int64_t PixelBytesRead() const { return reading_ ? pixelBytesRead_ : 0; }
    // Counts the cost of an object that the running read makes (nothing when
    // no read runs), and raises when the image's limit is passed.
    void CountReadObject(int64_t cost);
    // The size of the stream that the running LoadFromStream reads, taken once
    // when it starts; kUnknownStreamSize when no read runs.
    int64_t ReadStreamSize() const { return reading_ ? readStreamSize_ : kUnknownStreamSize; }

private:
    friend void InstallGIFFeatures();
    void WriteFrames(TStream* stream);
    int64_t pixelBytesRead_ = 0;
    int64_t readStreamSize_ = kUnknownStreamSize;
    bool reading_ = false;
};
