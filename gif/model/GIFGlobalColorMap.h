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

private:
    TGIFHeader* header_;  // not owned: the header owns this map
};
