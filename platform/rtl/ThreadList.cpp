/*
 * Wraps each change of the list in a Locked guard, which releases the lock on return and on an
 * exception alike.
 */
#include "platform/rtl/ThreadList.h"

TList* TThreadList::LockList() {
    mutex_.lock();
    return &list_;
}

void TThreadList::UnlockList() { mutex_.unlock(); }

void TThreadList::Add(void* item) {
    Locked items(*this);
    if (duplicates_ == dupAccept || items->IndexOf(item) < 0) {
        items->Add(item);
        return;
    }
    // Under dupIgnore the item is dropped without notice.
    if (duplicates_ == dupError) throw EListError(Format(SDuplicateItem, reinterpret_cast<size_t>(item)));
}

void TThreadList::Remove(void* item) {
    Locked items(*this);
    items->Remove(item);
}

void TThreadList::Clear() {
    Locked items(*this);
    items->Clear();
}
