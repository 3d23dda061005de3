/*
 * Stores a single block in a file of its own by running the block's SaveToStream or LoadFromStream
 * on a file stream.
 */
#include "gif/model/GIFItem.h"

#include "gif/image/GIFImage.h"

void TGIFItem::ReportWarning(Severity severity, const std::string& message) {
    if (ownerImage_ != nullptr) ownerImage_->ReportWarning(this, severity, message);
}

void TGIFItem::SaveItemToFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(&stream);
}

void TGIFItem::LoadItemFromFile(const std::string& fileName) {
    // Others may read the file during the load, but not write to it.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}
