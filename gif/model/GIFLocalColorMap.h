// A frame's local colour table, owned by the frame.
#pragma once

#include "gif/model/GIFColorMap.h"

class TGIFSubImage;

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* ownerFrame) : ownerFrame_(ownerFrame) {}
    ~TGIFLocalColorMap() override;

    std::string ClassName() const override { return "TGIFLocalColorMap"; }
    TGIFSubImage* OwnerFrame() const { return ownerFrame_; }
    // For a map made for a frame that never took it (two threads made the
    // frame's map at once): it goes without telling the frame.
    void DetachFromOwner() { ownerFrame_ = nullptr; }

    void ReportWarning(Severity severity, const std::string& message) override;
    // The frame drops its cached palette.
    void NotifyChanged() override;

    // The pixels and transparent index of the owning frame.
    void ColorUseHistogram(TColorUseHistogram& histogram) override;
    void RemapPixels(const TColorIndexTable& table) override;
    bool OptimizeColorMap() override;

private:
    TGIFSubImage* ownerFrame_;  // not owned: the frame owns this map
};
