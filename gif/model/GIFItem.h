// One block of a GIF stream in the object model.
#pragma once

#include <string>

#include "gif/model/GIFTypes.h"
#include "platform/rtl/Classes.h"

class TGIFImage;

class TGIFItem : public TPersistent {
public:
    // ownerImage may be null for an item made on its own.
    explicit TGIFItem(TGIFImage* ownerImage) : ownerImage_(ownerImage) {}
    ~TGIFItem() override = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    std::string ClassName() const override { return "TGIFItem"; }

    // The image the item belongs to, or null; not owned.
    TGIFImage* OwnerImage() const { return ownerImage_; }

    // The oldest format version that can hold the item.
    virtual FormatVersion RequiredVersion() { return fv87a; }
    // Passes the warning to the owner image with this item as sender; reading goes on.
    virtual void ReportWarning(Severity severity, const std::string& message);
    // Write or read exactly this item's block at the stream's position.
    virtual void SaveToStream(TStream* stream) = 0;
    virtual void LoadFromStream(TStream* stream) = 0;
    // The item's block alone in a file of its own (created or replaced).
    void SaveItemToFile(const std::string& fileName);
    void LoadItemFromFile(const std::string& fileName);

private:
    TGIFImage* ownerImage_;  // not owned; fixed for the item's life
};
