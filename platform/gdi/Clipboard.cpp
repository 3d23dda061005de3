// The process-wide clipboard store: an ordered list of (format, handle) items
// and the thread that has it open.
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gdi/Windows.h"

namespace korvane::win {

namespace {

// The format alone tells what data names: a GDI object for CF_BITMAP and CF_PALETTE, a global
// memory block for all others. Checking and freeing both rest on that split.
struct Item {
    UINT format;
    HANDLE data;
};

// All fields are guarded by mutex. A format has at most one item, because SetClipboardData
// overwrites an existing one, and opener means something only while open is true.
struct ClipboardStore {
    std::mutex mutex;
    std::vector<Item> items;
    bool open = false;
    std::thread::id opener;
    DWORD sequence = 0;
};

ClipboardStore& Store() {
    static ClipboardStore store;
    return store;
}

// The caller must hold store.mutex, since open and opener have to be read as a pair.
bool OpenedByThisThread(const ClipboardStore& store) {
    return store.open && store.opener == std::this_thread::get_id();
}

// Whether the handle is an object of the kind the format carries.
bool FitsFormat(UINT format, HANDLE data) {
    switch (format) {
        case CF_BITMAP:
            return GetObjectType(data) == OBJ_BITMAP;
        case CF_PALETTE:
            return GetObjectType(data) == OBJ_PAL;
        default:
            // GlobalFlags gives a live block's lock count and GMEM_INVALID_HANDLE for anything
            // else, so a bitmap handle offered under a memory format is refused.
            return GlobalFlags(HandleCast<HGLOBAL>(data)) != GMEM_INVALID_HANDLE;
    }
}

// Must split formats the same way as FitsFormat: a further format that carries a GDI object needs
// a case in both.
void Release(const Item& item) {
    if (item.format == CF_BITMAP || item.format == CF_PALETTE)
        DeleteObject(item.data);
    else
        GlobalFree(HandleCast<HGLOBAL>(item.data));
}

}  // namespace

BOOL OpenClipboard(HWND /*owner*/) {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    // The opening thread may open again, but openings are not counted: a single CloseClipboard
    // ends them all.
    if (store.open && store.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    store.open = true;
    store.opener = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    if (!OpenedByThisThread(store)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    store.open = false;
    store.opener = {};
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipboardStore& store = Store();
    // Items are swapped out under the mutex and freed after it is released, so other threads do
    // not wait on the store while objects are deleted.
    std::vector<Item> released;
    {
        std::lock_guard lock(store.mutex);
        if (!OpenedByThisThread(store)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        released.swap(store.items);
        ++store.sequence;
    }
    for (const Item& item : released) Release(item);
    return TRUE;
}

// On success the clipboard owns the handle and frees it when it is replaced or emptied; on a null
// return the handle still belongs to the caller.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    ClipboardStore& store = Store();
    if (format == 0 || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Item replaced{0, nullptr};
    {
        std::lock_guard lock(store.mutex);
        if (!OpenedByThisThread(store)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        if (!FitsFormat(format, data)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        bool placed = false;
        for (Item& item : store.items) {
            if (item.format != format) continue;
            // Setting the same handle again must not mark it as replaced, or the data just stored
            // would be freed below.
            if (item.data != data) replaced = item;
            item.data = data;
            placed = true;
        }
        if (!placed) store.items.push_back({format, data});
        ++store.sequence;
    }
    if (replaced.data != nullptr) Release(replaced);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    if (!OpenedByThisThread(store)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    for (const Item& item : store.items)
        if (item.format == format) return item.data;
    // Cleared so that a caller can tell an absent format from a clipboard it has not opened, as
    // both return null.
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    for (const Item& item : store.items)
        if (item.format == format) return TRUE;
    return FALSE;
}

int CountClipboardFormats() {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    return static_cast<int>(store.items.size());
}

// Start with 0 and pass each result back in: with formats 8 and 2 stored in that order, 0 gives 8,
// 8 gives 2 and 2 gives 0, the end.
UINT EnumClipboardFormats(UINT format) {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    SetLastError(ERROR_SUCCESS);
    if (format == 0) return store.items.empty() ? 0 : store.items.front().format;
    // Written as i + 1 so that an empty list does not wrap around below zero.
    for (size_t i = 0; i + 1 < store.items.size(); ++i)
        if (store.items[i].format == format) return store.items[i + 1].format;
    return 0;
}

DWORD GetClipboardSequenceNumber() {
    ClipboardStore& store = Store();
    std::lock_guard lock(store.mutex);
    return store.sequence;
}

}  // namespace korvane::win
