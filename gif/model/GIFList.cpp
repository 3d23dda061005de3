#include "gif/model/GIFList.h"

#include <algorithm>

#include "gif/image/GIFImage.h"

TGIFList::~TGIFList() { ClearItems(); }

void TGIFList::ReportWarning(Severity severity, const std::string& message) {
    if (ownerImage_ != nullptr) ownerImage_->ReportWarning(this, severity, message);
}

void TGIFList::SaveToStream(TStream* stream) {
    for (int32_t i = 0; i < ItemCount(); ++i) ItemAt(i)->SaveToStream(stream);
}

TGIFItem* TGIFList::ItemAt(int32_t index) const {
    if (index < 0 || index >= ItemCount()) throw EListError(Format(SListIndexError, index));
    return itemStore_[static_cast<size_t>(index)].get();
}

int32_t TGIFList::AppendItem(std::unique_ptr<TGIFItem> item) {
    itemStore_.push_back(std::move(item));
    return ItemCount() - 1;
}

void TGIFList::DeleteItem(int32_t index) {
    ItemAt(index);  // range check
    // Out of the store first: the item's destructor then finds nothing to remove.
    std::unique_ptr<TGIFItem> item = std::move(itemStore_[static_cast<size_t>(index)]);
    itemStore_.erase(itemStore_.begin() + index);
    item.reset();
}

void TGIFList::ClearItems() {
    // The whole store is taken out first and freed in list order: each item's
    // destructor then finds an empty list at once, which keeps clearing a list
    // of 100,000 frames linear instead of quadratic.
    std::vector<std::unique_ptr<TGIFItem>> items = std::move(itemStore_);
    itemStore_.clear();
    for (std::unique_ptr<TGIFItem>& item : items) item.reset();
}

void TGIFList::RemoveItem(TGIFItem* item) {
    const int32_t index = IndexOfItem(item);
    if (index < 0) return;
    // The caller (usually the item's own destructor) takes over the object.
    (void)itemStore_[static_cast<size_t>(index)].release();
    itemStore_.erase(itemStore_.begin() + index);
}

int32_t TGIFList::IndexOfItem(const TGIFItem* item) const {
    const auto it = std::find_if(itemStore_.begin(), itemStore_.end(),
                                 [item](const std::unique_ptr<TGIFItem>& p) { return p.get() == item; });
    return it == itemStore_.end() ? -1 : static_cast<int32_t>(it - itemStore_.begin());
}
