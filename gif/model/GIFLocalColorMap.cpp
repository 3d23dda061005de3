/*
 * Routes a local colour table's warnings to the image and its changes to the owning frame, doing
 * neither once detached.
 */
#include "gif/model/GIFLocalColorMap.h"

#include "gif/image/GIFImage.h"
#include "gif/model/GIFSubImage.h"

TGIFLocalColorMap::~TGIFLocalColorMap() {
    ResetMap();
    NotifyChanged();
}

void TGIFLocalColorMap::ReportWarning(Severity severity, const std::string& message) {
    if (ownerFrame_ != nullptr && ownerFrame_->OwnerImage() != nullptr)
        ownerFrame_->OwnerImage()->ReportWarning(this, severity, message);
}

void TGIFLocalColorMap::NotifyChanged() {
    // Null also makes the frame release a rendered bitmap that still has a palette.
    if (ownerFrame_ != nullptr) ownerFrame_->SetFramePalette(nullptr);
}
