// The global colour table, owned by the header.
#pragma once

#include "gif/model/GIFColorMap.h"

class TGIFHeader;

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
    ~TGIFGlobalColorMap() override;

    std::string ClassName() const override { return "TGIFGlobalColorMap"; }
    TGIFHeader* Header() const { return header_; }

    void ReportWarning(Severity severity, const std::string& message) override;
    // The image drops the palette it made from the global table.
    void NotifyChanged() override;

    // Frames whose effective map is this one; the header's background index
    // is reserved, so the backdrop keeps its colour when the map is reordered.
    void ColorUseHistogram(TColorUseHistogram& histogram) override;
    void RemapPixels(const TColorIndexTable& table) override;
    // False when the image has no frames.
    bool OptimizeColorMap() override;
    int32_t ReservedIndex() const override;
    void RemapReservedIndex(const TColorIndexTable& table) override;

private:
    TGIFHeader* header_;  // not owned: the header owns this map
};
