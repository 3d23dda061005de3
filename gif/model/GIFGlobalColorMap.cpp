/*
 * Ties the global colour table to its image: warnings and change notices travel through the
 * header, and are dropped when header or image is absent.
 */
#include "gif/model/GIFGlobalColorMap.h"

#include "gif/image/GIFImage.h"
#include "gif/model/GIFHeader.h"

// NotifyChanged still reads header_, so the header has to outlive this map's destructor.
TGIFGlobalColorMap::~TGIFGlobalColorMap() {
    ResetMap();
    NotifyChanged();
}

void TGIFGlobalColorMap::ReportWarning(Severity severity, const std::string& message) {
    if (header_ != nullptr && header_->OwnerImage() != nullptr)
        header_->OwnerImage()->ReportWarning(this, severity, message);
}

void TGIFGlobalColorMap::NotifyChanged() {
    if (header_ != nullptr && header_->OwnerImage() != nullptr) header_->OwnerImage()->SetPalette(nullptr);
}
