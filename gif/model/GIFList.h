// An owned, ordered list of items of the GIF model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gif/model/GIFItem.h"

class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* ownerImage) : ownerImage_(ownerImage) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    std::string ClassName() const override { return "TGIFList"; }
    // The image the list belongs to, or null; not owned.
    TGIFImage* OwnerImage() const { return ownerImage_; }

    // Passes the warning to the owner image with this list as sender.
    virtual void ReportWarning(Severity severity, const std::string& message);
    // Every item in list order.
    virtual void SaveToStream(TStream* stream);
    // parent: the object the items read are made for (the image or a frame).
    virtual void LoadFromStream(TStream* stream, TObject* parent) = 0;

    // Raises EListError "List index out of bounds (n)" outside 0..count-1.
    TGIFItem* ItemAt(int32_t index) const;
    int32_t ItemCount() const { return static_cast<int32_t>(itemStore_.size()); }
    // Appends the item, which the list then owns; answers its index.
    int32_t AppendItem(std::unique_ptr<TGIFItem> item);
    // Takes the item out of the list and frees it.
    void DeleteItem(int32_t index);
    // Frees every item.
    void ClearItems();
    // Takes the item out without freeing it; an item not in the list is ignored.
    // Items call this from their destructor to leave the list they are in.
    void RemoveItem(TGIFItem* item);
    // The item's index, or -1.
    int32_t IndexOfItem(const TGIFItem* item) const;

private:
    TGIFImage* ownerImage_;  // not owned
    std::vector<std::unique_ptr<TGIFItem>> itemStore_;
};
